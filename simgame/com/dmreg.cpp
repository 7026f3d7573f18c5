// "DmReg.dll": SetDllPathW(path, mode) makes the stand-in "dm.dmsoft" creatable from the
// given "dm.dll". Wine does not consult the per-user classes for a ProgID, so the entries
// go under HKEY_CLASSES_ROOT. QVR_DM_THREADING_MODEL chooses the registered model ("Both"
// unless set; "none" registers none), so tests can try every one.
#include <windows.h>

#include <string>

#include "clsid.h"

namespace {

bool SetValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const LSTATUS status =
        RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return status == ERROR_SUCCESS;
}

std::wstring ThreadingModel() {
    wchar_t buffer[32];
    const DWORD n = GetEnvironmentVariableW(L"QVR_DM_THREADING_MODEL", buffer, 32);
    return n > 0 && n < 32 ? std::wstring(buffer, n) : std::wstring(L"Both");
}

}  // namespace

extern "C" int __stdcall SetDllPathW(const wchar_t* path, int /*mode*/) {
    using namespace simgame::com;
    if (!path || !*path) return 0;
    const std::wstring clsidKey = std::wstring(L"CLSID\\") + ClsidText;
    const bool ok = SetValue(std::wstring(ProgId) + L"\\CLSID", nullptr, ClsidText) &&
                    SetValue(clsidKey, nullptr, ProgId) &&
                    SetValue(clsidKey + L"\\ProgID", nullptr, ProgId) &&
                    SetValue(clsidKey + L"\\InprocServer32", nullptr, path);
    if (!ok) return 0;
    const std::wstring model = ThreadingModel();
    // "none": no value at all, as an old component registers itself.
    if (model == L"none") {
        const LSTATUS gone = RegDeleteKeyValueW(HKEY_CLASSES_ROOT, (clsidKey + L"\\InprocServer32").c_str(),
                                                L"ThreadingModel");
        return gone == ERROR_SUCCESS || gone == ERROR_FILE_NOT_FOUND ? 1 : 0;
    }
    return SetValue(clsidKey + L"\\InprocServer32", L"ThreadingModel", model) ? 1 : 0;
}
