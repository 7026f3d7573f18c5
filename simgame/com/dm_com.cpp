// "dm.dll": the simulated game as an in-process COM server with one class, "dm.dmsoft".
// Its objects answer the plug-in's methods through IDispatch, late bound, with BSTR texts,
// over one desktop per process built from the default scenario (QVR_SIM_SCENARIO applies).
//
// Beside the game's methods the stand-in answers a few of its own, for the tests of the
// COM path: Echo(v) gives v back unchanged, Describe(...) names the type and value of every
// argument in the order the caller gave them, Fail(text) fails with text as a deferred
// exception, Delay(ms) takes ms milliseconds and answers when it began and ended ("begin,end",
// microseconds on the process's performance counter). DmLiveObjects() counts the objects not
// yet released, DmNamesAsked() the names looked up with GetIDsOfNames.
#include <windows.h>

#include <oleauto.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "clsid.h"
#include "simgame.h"

namespace {

using simgame::com::ClsidDmsoft;

std::atomic<long> liveObjects{0};
std::atomic<long> serverLocks{0};
std::atomic<long> namesAsked{0};

simgame::Desktop& SharedDesktop() {
    static simgame::Desktop* desktop = [] {
        auto* d = new simgame::Desktop;  // lives as long as the process, as the DLL does
        simgame::BuildDefaultScenario(*d);
        return d;
    }();
    return *desktop;
}

// The methods the object knows; a DISPID is an index in this table.
constexpr const wchar_t* Methods[] = {
    L"FindPicEx",
    L"FindStrEx",
    L"Ocr",
    L"MoveTo",
    L"MoveR",
    L"LeftClick",
    L"LeftDoubleClick",
    L"LeftDown",
    L"LeftUp",
    L"KeyDownChar",
    L"KeyUpChar",
    L"KeyDown",
    L"KeyUp",
    L"KeyPressStr",
    L"SendString",
    L"SetDict",
    L"UseDict",
    L"Capture",
    L"BindWindow",
    L"UnBindWindow",
    L"EnumWindow",
    L"GetWindow",
    L"GetPointWindow",
    L"SetWindowState",
    L"Ver",
    L"Echo",
    L"Describe",
    L"Fail",
    L"Delay",
};
constexpr DISPID DispVer = 24, DispEcho = 25, DispDescribe = 26, DispFail = 27, DispDelay = 28;

long long Microseconds() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return now.QuadPart / frequency.QuadPart * 1000000 + now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

std::wstring Widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string Narrow(const wchar_t* w, UINT len) {
    if (!w || len == 0) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), s.data(), n, nullptr, nullptr);
    return s;
}

BSTR Bstr(const std::string& s) {
    const std::wstring w = Widen(s);
    return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

const VARIANT& Deref(const VARIANT& v) {
    return v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal ? *v.pvarVal : v;
}

// One argument as the game takes it; false when the type has no place there.
bool ToArg(const VARIANT& in, korvane::Arg& out) {
    const VARIANT& v = Deref(in);
    switch (v.vt) {
        case VT_I4:
            out = static_cast<std::int32_t>(v.lVal);
            return true;
        case VT_R8:
            out = v.dblVal;
            return true;
        case VT_R4:
            out = double{v.fltVal};
            return true;
        case VT_BSTR:
            out = Narrow(v.bstrVal, SysStringLen(v.bstrVal));
            return true;
        default: {
            VARIANT i4;
            VariantInit(&i4);
            if (FAILED(VariantChangeType(&i4, const_cast<VARIANT*>(&v), 0, VT_I4))) return false;
            out = static_cast<std::int32_t>(i4.lVal);
            return true;
        }
    }
}

void ToVariant(const korvane::Answer& a, VARIANT& out) {
    VariantInit(&out);
    if (const auto* i = std::get_if<std::int64_t>(&a.value)) {
        out.vt = VT_I4;
        out.lVal = static_cast<LONG>(*i);
    } else if (const auto* d = std::get_if<double>(&a.value)) {
        out.vt = VT_R8;
        out.dblVal = *d;
    } else if (const auto* t = std::get_if<std::string>(&a.value)) {
        out.vt = VT_BSTR;
        out.bstrVal = Bstr(*t);
    }
}

// Fail's exception: the description arrives only when the caller asks for it.
HRESULT __stdcall FillInLater(EXCEPINFO* info) {
    info->bstrDescription = static_cast<BSTR>(info->pvReserved);
    info->pvReserved = nullptr;
    info->scode = DISP_E_EXCEPTION;
    return S_OK;
}

std::string Describe(const DISPPARAMS& params) {
    std::string out;
    for (UINT i = params.cArgs; i-- > 0;) {  // automation passes them last to first
        const VARIANT& v = Deref(params.rgvarg[i]);
        if (!out.empty()) out += '|';
        out += std::to_string(v.vt) + ':';
        switch (v.vt) {
            case VT_I4:
                out += std::to_string(v.lVal);
                break;
            case VT_R8: {
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "%.17g", v.dblVal);
                out += buffer;
                break;
            }
            case VT_BSTR:
                out += Narrow(v.bstrVal, SysStringLen(v.bstrVal));
                break;
            default:
                break;
        }
    }
    return out;
}

class Dmsoft final : public IDispatch {
  public:
    Dmsoft() : plugin_(SharedDesktop().NewPlugin()) { ++liveObjects; }
    ~Dmsoft() { --liveObjects; }

    HRESULT __stdcall QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG __stdcall AddRef() override { return ++refs_; }
    ULONG __stdcall Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT __stdcall GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT __stdcall GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }

    HRESULT __stdcall GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                    DISPID* ids) override {
        if (!names || !ids || count == 0) return E_INVALIDARG;
        namesAsked += static_cast<long>(count);
        HRESULT hr = S_OK;
        for (UINT n = 0; n < count; ++n) {
            ids[n] = DISPID_UNKNOWN;
            if (n > 0) {  // methods have no named arguments
                hr = DISP_E_UNKNOWNNAME;
                continue;
            }
            for (DISPID i = 0; i < static_cast<DISPID>(std::size(Methods)); ++i)
                if (names[0] && _wcsicmp(names[0], Methods[i]) == 0) ids[0] = i;
            if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }

    HRESULT __stdcall Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                             VARIANT* result, EXCEPINFO* exception, UINT* badArg) override {
        if (id < 0 || id >= static_cast<DISPID>(std::size(Methods))) return DISP_E_MEMBERNOTFOUND;
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        static const DISPPARAMS none{};
        const DISPPARAMS& p = params ? *params : none;
        if (p.cNamedArgs) return DISP_E_NONAMEDARGS;
        try {
            VARIANT answer;
            VariantInit(&answer);
            if (id == DispVer) {
                answer.vt = VT_BSTR;
                answer.bstrVal = Bstr("simgame-com 1");
            } else if (id == DispEcho) {
                if (p.cArgs != 1) return DISP_E_BADPARAMCOUNT;
                if (HRESULT hr = VariantCopyInd(&answer, &p.rgvarg[0]); FAILED(hr)) return hr;
            } else if (id == DispDescribe) {
                answer.vt = VT_BSTR;
                answer.bstrVal = Bstr(Describe(p));
            } else if (id == DispDelay) {
                korvane::Arg ms;
                if (p.cArgs != 1 || !ToArg(p.rgvarg[0], ms) || !std::holds_alternative<std::int32_t>(ms))
                    return DISP_E_BADPARAMCOUNT;
                const long long begin = Microseconds();
                ::Sleep(static_cast<DWORD>(std::get<std::int32_t>(ms)));
                answer.vt = VT_BSTR;
                answer.bstrVal = Bstr(std::to_string(begin) + "," + std::to_string(Microseconds()));
            } else if (id == DispFail) {
                korvane::Arg text;
                if (p.cArgs != 1 || !ToArg(p.rgvarg[0], text)) return DISP_E_BADPARAMCOUNT;
                if (exception) {
                    *exception = EXCEPINFO{};
                    exception->pvReserved = Bstr(
                        std::get_if<std::string>(&text) ? *std::get_if<std::string>(&text) : "");
                    exception->pfnDeferredFillIn = FillInLater;
                }
                return DISP_E_EXCEPTION;
            } else {
                std::vector<korvane::Arg> args(p.cArgs);
                for (UINT i = 0; i < p.cArgs; ++i)
                    if (!ToArg(p.rgvarg[p.cArgs - 1 - i], args[i])) {
                        if (badArg) *badArg = p.cArgs - 1 - i;
                        return DISP_E_TYPEMISMATCH;
                    }
                const std::string method =
                    Narrow(Methods[id], static_cast<UINT>(wcslen(Methods[id])));
                auto called = plugin_->Call(method, args);
                if (!called) {
                    if (exception) {
                        *exception = EXCEPINFO{};
                        exception->bstrDescription = Bstr(called.error().text);
                        exception->scode = DISP_E_EXCEPTION;
                    }
                    return DISP_E_EXCEPTION;
                }
                ToVariant(*called, answer);
            }
            if (result)
                *result = answer;
            else
                VariantClear(&answer);
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

  private:
    std::atomic<ULONG> refs_{1};
    std::unique_ptr<korvane::Plugin> plugin_;
};

class Factory final : public IClassFactory {
  public:
    HRESULT __stdcall QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG __stdcall AddRef() override { return 2; }
    ULONG __stdcall Release() override { return 1; }

    HRESULT __stdcall CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        Dmsoft* object = nullptr;
        try {
            object = new Dmsoft;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        const HRESULT hr = object->QueryInterface(riid, out);
        object->Release();
        return hr;
    }
    HRESULT __stdcall LockServer(BOOL lock) override {
        serverLocks += lock ? 1 : -1;
        return S_OK;
    }
};

Factory factory;

}  // namespace

extern "C" HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualCLSID(clsid, ClsidDmsoft)) return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(riid, out);
}

// The desktop lives in this DLL for the whole process: never unloaded.
extern "C" HRESULT __stdcall DllCanUnloadNow() {
    return S_FALSE;
}

extern "C" long DmLiveObjects() {
    return liveObjects.load();
}

extern "C" long DmNamesAsked() {
    return namesAsked.load();
}
