#include "config/environment.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace korvane::config {

namespace {

std::wstring widen(const char* text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
    out.resize(out.size() - 1);
    return out;
}

std::string narrow(const wchar_t* text, std::size_t length) {
    if (length == 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

std::string EnvironmentVariable(const char* name) {
    const std::wstring wideName = widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD n = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return {};
        // Too small: n is the size it needs, its terminator included.
        if (n >= value.size()) {
            value.resize(n);
            continue;
        }
        return narrow(value.data(), n);
    }
}

std::string LocalAppDataFolder() {
    if (std::string local = EnvironmentVariable("LOCALAPPDATA"); !local.empty()) return local;
    wchar_t* path = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path)) && path)
        folder = narrow(path, wcslen(path));
    CoTaskMemFree(path);
    return folder;
}

}  // namespace korvane::config
