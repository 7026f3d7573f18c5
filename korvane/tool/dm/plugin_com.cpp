// The plug-in as the COM component "dm.dmsoft" (Windows only), made creatable for this
// process through SetDllPathW of "DmReg.dll" and called late-bound through IDispatch.
#ifdef _WIN32

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tool/diag_log.h"
#include "tool/dm/plugin.h"

namespace korvane {

namespace {

std::wstring Widen(std::string_view s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string Narrow(const wchar_t* w, int len) {
    if (!w || len <= 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, len, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, len, s.data(), n, nullptr, nullptr);
    return s;
}

std::string ErrorText(HRESULT hr) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(hr), 0,
                                   reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n && buffer) {
        text = Narrow(buffer, static_cast<int>(n));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    }
    if (buffer) LocalFree(buffer);
    if (text.empty()) {
        char code[32];
        std::snprintf(code, sizeof code, "HRESULT 0x%08lX", static_cast<unsigned long>(hr));
        text = code;
    }
    return text;
}

std::wstring WorkingDirectory() {
    const DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring dir(n, L'\0');
    const DWORD got = GetCurrentDirectoryW(n, dir.data());
    dir.resize(got);
    return dir;
}

// Registers "dm.dll" of the working directory for this process. A refusal is logged and
// creation goes on; creating the object then reports what is wrong.
void RegisterPlugin() {
    static HMODULE reg = LoadLibraryW(L"DmReg.dll");
    using SetDllPathW = int(__stdcall*)(const wchar_t*, int);
    auto set = reg ? reinterpret_cast<SetDllPathW>(GetProcAddress(reg, "SetDllPathW")) : nullptr;
    const std::wstring path = WorkingDirectory() + L"\\dm.dll";
    if (!set || set(path.c_str(), 0) == 0) DiagLog().info("插件注册失败！");
}

class ComPlugin final : public Plugin {
public:
    ComPlugin(IUnknown* unknown, IDispatch* dispatch) : unknown_(unknown), dispatch_(dispatch) {}
    ~ComPlugin() override {
        unknown_->Release();
        dispatch_->Release();
        CoUninitialize();
    }

    Result<Answer> Call(std::string_view method, std::span<const Arg> args) noexcept override {
        try {
            std::wstring name = Widen(method);
            LPOLESTR names[1] = {name.data()};
            DISPID id = 0;
            HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
            if (FAILED(hr)) return Fail(ErrorText(hr));

            // Automation takes the arguments last to first.
            std::vector<VARIANTARG> vars(args.size());
            for (std::size_t i = 0; i < args.size(); ++i) {
                VARIANTARG& v = vars[args.size() - 1 - i];
                VariantInit(&v);
                if (const auto* n = std::get_if<std::int32_t>(&args[i])) {
                    v.vt = VT_I4;
                    v.lVal = *n;
                } else if (const auto* d = std::get_if<double>(&args[i])) {
                    v.vt = VT_R8;
                    v.dblVal = *d;
                } else {
                    const std::wstring w = Widen(std::get<std::string>(args[i]));
                    v.vt = VT_BSTR;
                    v.bstrVal = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
                }
            }
            DISPPARAMS params{vars.data(), nullptr, static_cast<UINT>(vars.size()), 0};
            VARIANT result;
            VariantInit(&result);
            EXCEPINFO exception{};
            UINT badArg = 0;
            hr = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                   &result, &exception, &badArg);
            for (auto& v : vars) VariantClear(&v);
            if (FAILED(hr)) {
                std::string text;
                if (hr == DISP_E_EXCEPTION && exception.bstrDescription)
                    text = Narrow(exception.bstrDescription, static_cast<int>(SysStringLen(exception.bstrDescription)));
                if (exception.bstrSource) SysFreeString(exception.bstrSource);
                if (exception.bstrDescription) SysFreeString(exception.bstrDescription);
                if (exception.bstrHelpFile) SysFreeString(exception.bstrHelpFile);
                return Fail(text.empty() ? ErrorText(hr) : text);
            }
            Answer answer = Convert(result);
            VariantClear(&result);
            return answer;
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
    }

private:
    static Answer Convert(const VARIANT& v) {
        Answer a;
        a.type = v.vt;
        switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL:
            break;
        case VT_I1: a.value = std::int64_t{v.cVal}; break;
        case VT_UI1: a.value = std::int64_t{v.bVal}; break;
        case VT_I2: a.value = std::int64_t{v.iVal}; break;
        case VT_UI2: a.value = std::int64_t{v.uiVal}; break;
        case VT_I4: a.value = std::int64_t{v.lVal}; break;
        case VT_UI4: a.value = std::int64_t{v.ulVal}; break;
        case VT_INT: a.value = std::int64_t{v.intVal}; break;
        case VT_UINT: a.value = std::int64_t{v.uintVal}; break;
        case VT_I8: a.value = std::int64_t{v.llVal}; break;
        case VT_BOOL: a.value = std::int64_t{v.boolVal}; break;
        case VT_R4: a.value = double{v.fltVal}; break;
        case VT_R8: a.value = v.dblVal; break;
        case VT_BSTR: a.value = Narrow(v.bstrVal, static_cast<int>(SysStringLen(v.bstrVal))); break;
        default: break;
        }
        return a;
    }

    IUnknown* unknown_;
    IDispatch* dispatch_;
};

}  // namespace

std::unique_ptr<Plugin> LoadPlatformPlugin() {
    RegisterPlugin();
    // Joining fails when the thread has joined already; that is fine.
    (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(L"dm.dmsoft", &clsid);
    if (FAILED(hr)) StopAbnormally(ErrorText(hr));
    IUnknown* unknown = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown));
    if (FAILED(hr)) StopAbnormally(ErrorText(hr));
    IDispatch* dispatch = nullptr;
    hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    if (FAILED(hr)) {
        unknown->Release();
        StopAbnormally(ErrorText(hr));
    }
    return std::make_unique<ComPlugin>(unknown, dispatch);
}

std::unique_ptr<Plugin> LoadSharedPlugin(const std::string& path) {
    StopAbnormally("加载插件失败: " + path + ": shared-library plug-ins are not used on Windows");
}

}  // namespace korvane

#endif
