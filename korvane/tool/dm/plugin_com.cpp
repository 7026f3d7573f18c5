// The plug-in as the COM component "dm.dmsoft" (Windows only), made creatable for this
// process through SetDllPathW of "DmReg.dll" and called late-bound through IDispatch.
//
// A class registered "Both" or "Free" is made and used in the multithreaded apartment: a
// caller that sits in a single-threaded apartment (the GUI thread after OleInitialize) hands
// its call to one MTA thread that lives as long as the process. That thread also keeps the
// MTA alive, so threads that never joined COM (workers) call through the implicit MTA.
//
// A class registered "Apartment", or with no model, would live in one apartment for all
// objects (the creator's, or COM's main one), and every worker's call would wait there in
// turn. Each such object gets a single-threaded apartment of its own instead: a thread that
// makes the object and runs every call on it, so windows run side by side. A class with no
// model is made there through its DLL's class factory, as COM would send it to the main
// apartment otherwise.
//
// Each method's id is asked once per object and kept.
#ifdef _WIN32

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tool/diag_log.h"
#include "tool/dm/plugin.h"
#include "tool/dm/plugin_files.h"

namespace korvane {

namespace {

constexpr const wchar_t* ProgId = L"dm.dmsoft";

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

std::string Narrow(const std::wstring& w) {
    return Narrow(w.data(), static_cast<int>(w.size()));
}

std::string Narrow(BSTR b) {
    return b ? Narrow(b, static_cast<int>(SysStringLen(b))) : std::string();
}

// The system's text for a failure code, and the code itself: "Unknown name. (HRESULT 0x80020006)".
// A "%1" in the text stands for `subject`, the file the failure is about.
std::string ErrorText(HRESULT hr, const std::string& subject = {}) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n && buffer) {
        text = Narrow(buffer, static_cast<int>(n));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        text = FillInserts(text, subject);
    }
    if (buffer) LocalFree(buffer);
    char code[32];
    std::snprintf(code, sizeof code, "HRESULT 0x%08lX", static_cast<unsigned long>(hr));
    return text.empty() ? std::string(code) : text + " (" + code + ")";
}

std::wstring WorkingDirectory() {
    const DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring dir(n, L'\0');
    const DWORD got = GetCurrentDirectoryW(n, dir.data());
    dir.resize(got);
    return dir;
}

bool InSingleThreadedApartment() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (FAILED(CoGetApartmentType(&type, &qualifier))) return false;
    return type == APTTYPE_STA || type == APTTYPE_MAINSTA;
}

// One thread of the multithreaded apartment for the life of the process. Run blocks the
// caller, a thread of a single-threaded apartment, until the job has run there. Its own queue
// uses condition variables only: mingw's libstdc++ loses wake-ups in its futex fallbacks.
class MtaThread {
  public:
    static MtaThread& Get() {
        static MtaThread* instance = new MtaThread;  // never destroyed: the MTA stays up to the end
        return *instance;
    }

    void Run(const std::function<void()>& job) {
        struct Pending {
            std::function<void()> job;
            std::exception_ptr error;
            HANDLE done;
        };
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!done)
            throw std::runtime_error("CreateEvent: " + ErrorText(HRESULT_FROM_WIN32(GetLastError())));
        Pending pending{job, nullptr, done};
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back([&pending] {
                try {
                    pending.job();
                } catch (...) {
                    pending.error = std::current_exception();
                }
                SetEvent(pending.done);
            });
        }
        wake_.notify_all();
        // The caller's apartment may be where COM makes and serves the object (a class with no
        // threading model lives in the main one), so its messages keep flowing while it waits.
        DWORD index = 0;
        HRESULT waited = CoWaitForMultipleHandles(0, INFINITE, 1, &done, &index);
        while (waited == RPC_S_CALLPENDING)
            waited = CoWaitForMultipleHandles(0, INFINITE, 1, &done, &index);
        // The job refers to this frame: never leave before it is over.
        if (FAILED(waited)) WaitForSingleObject(done, INFINITE);
        CloseHandle(done);
        if (pending.error) std::rethrow_exception(pending.error);
    }

  private:
    MtaThread() {
        std::unique_lock lock(mutex_);
        std::thread([this] { loop(); }).detach();
        wake_.wait(lock, [this] { return ready_; });
    }

    void loop() {
        (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        std::unique_lock lock(mutex_);
        ready_ = true;
        wake_.notify_all();
        for (;;) {
            wake_.wait(lock, [this] { return !jobs_.empty(); });
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool ready_ = false;
};

// Waits for `done`; a caller in a single-threaded apartment keeps its messages flowing, as the
// object it waits for may need them.
void WaitForJob(HANDLE done) {
    DWORD index = 0;
    HRESULT waited = CoWaitForMultipleHandles(0, INFINITE, 1, &done, &index);
    while (waited == RPC_S_CALLPENDING)
        waited = CoWaitForMultipleHandles(0, INFINITE, 1, &done, &index);
    // The job refers to the caller's frame: never leave before it is over.
    if (FAILED(waited)) WaitForSingleObject(done, INFINITE);
}

// A single-threaded apartment of one object: its thread runs each job handed to it and pumps
// its messages in between, as an apartment's thread must.
class StaThread {
  public:
    StaThread() {
        wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!wake_)
            throw std::runtime_error("CreateEvent: " + ErrorText(HRESULT_FROM_WIN32(GetLastError())));
        thread_ = std::thread([this] { loop(); });
    }
    ~StaThread() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        SetEvent(wake_);
        thread_.join();
        CloseHandle(wake_);
    }
    StaThread(const StaThread&) = delete;
    StaThread& operator=(const StaThread&) = delete;

    bool OnIt() const { return std::this_thread::get_id() == thread_.get_id(); }

    void Run(const std::function<void()>& job) {
        if (OnIt()) return job();
        std::exception_ptr error;
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!done)
            throw std::runtime_error("CreateEvent: " + ErrorText(HRESULT_FROM_WIN32(GetLastError())));
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back([&] {
                try {
                    job();
                } catch (...) {
                    error = std::current_exception();
                }
                SetEvent(done);
            });
        }
        SetEvent(wake_);
        WaitForJob(done);
        CloseHandle(done);
        if (error) std::rethrow_exception(error);
    }

  private:
    void loop() {
        const bool joined = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        for (;;) {
            std::deque<std::function<void()>> jobs;
            bool stop = false;
            {
                std::lock_guard lock(mutex_);
                jobs.swap(jobs_);
                stop = stop_;
            }
            for (auto& job : jobs) job();
            if (stop) break;
            MsgWaitForMultipleObjects(1, &wake_, FALSE, INFINITE, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        if (joined) CoUninitialize();
    }

    HANDLE wake_ = nullptr;
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    bool stop_ = false;
    std::thread thread_;
};

// Runs f in the MTA: here unless this thread sits in a single-threaded apartment.
template <class F>
void InMta(F&& f) {
    if (InSingleThreadedApartment())
        MtaThread::Get().Run(std::function<void()>(std::forward<F>(f)));
    else
        f();
}

// A plug-in file of the other bitness cannot load into this process: say which, before the
// system's loader answers with its "not a valid Win32 application".
void CheckBitness(const std::wstring& file, std::string_view name) {
    const auto machine = ReadPeMachine(std::filesystem::path(file));
    if (!machine) return;  // missing or unreadable: the loader says why
    if (auto wrong = WrongBitness(name, *machine, sizeof(void*) == 8))
        StopAbnormally("加载插件失败: " + Narrow(file) + ": " + *wrong);
}

// Registers "dm.dll" of the working directory for this process through the "DmReg.dll" beside
// it; returns why it could not, or "" when it did. A refusal is logged and creation goes on: a
// class registered earlier may still be there. A DmReg.dll that did not load is looked for
// again on the next call, so one copied in later counts without a restart.
std::string RegisterPlugin(const std::wstring& folder, const std::wstring& dll) {
    static std::mutex loading;
    static HMODULE reg = nullptr;  // kept once loaded
    std::string reason;
    {
        std::lock_guard lock(loading);
        if (!reg) {
            // By its full path, not the search order (which looks in the program's folder and
            // System32 first); its own dependencies are then looked for beside it.
            const std::wstring path = folder + L"\\DmReg.dll";
            reg = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
            if (!reg) reason = "DmReg.dll: " + ErrorText(HRESULT_FROM_WIN32(GetLastError()), Narrow(path));
        }
    }
    if (reg) {
        using SetDllPathW = int(__stdcall*)(const wchar_t*, int);
        auto set = reinterpret_cast<SetDllPathW>(
            reinterpret_cast<void*>(GetProcAddress(reg, "SetDllPathW")));
        if (!set)
            reason = "DmReg.dll: missing export SetDllPathW";
        else if (set(dll.c_str(), 0) == 0)
            reason = "DmReg.dll: SetDllPathW refused " + Narrow(dll);
    }
    if (!reason.empty()) {
        DiagLog().info("插件注册失败！");
        DiagLog().info("{}", reason);
    }
    return reason;
}

// The arguments of one Invoke, last to first as automation takes them; cleared on every way
// out, a constructor that throws half-way included.
class Arguments {
  public:
    explicit Arguments(std::span<const Arg> args) : vars_(args.size()) {
        for (std::size_t i = 0; i < args.size(); ++i) {
            VARIANTARG& v = vars_.list[args.size() - 1 - i];
            if (const auto* n = std::get_if<std::int32_t>(&args[i])) {
                v.vt = VT_I4;
                v.lVal = *n;
            } else if (const auto* d = std::get_if<double>(&args[i])) {
                v.vt = VT_R8;
                v.dblVal = *d;
            } else {
                const std::wstring w = Widen(std::get<std::string>(args[i]));
                v.bstrVal = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
                if (!v.bstrVal) throw std::bad_alloc();
                v.vt = VT_BSTR;
            }
        }
    }
    DISPPARAMS Params() {
        return DISPPARAMS{vars_.list.data(), nullptr, static_cast<UINT>(vars_.list.size()), 0};
    }

  private:
    // A member, so it owns each string from the moment it is made.
    struct Variants {
        explicit Variants(std::size_t n) : list(n) {
            for (auto& v : list) VariantInit(&v);
        }
        ~Variants() {
            for (auto& v : list) VariantClear(&v);
        }
        Variants(const Variants&) = delete;
        Variants& operator=(const Variants&) = delete;
        std::vector<VARIANTARG> list;
    };
    Variants vars_;
};

struct ExceptionInfo {
    EXCEPINFO info{};
    ~ExceptionInfo() {
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
    }
    std::string Text(HRESULT hr) {
        if (hr != DISP_E_EXCEPTION) return ErrorText(hr);
        if (info.pfnDeferredFillIn) {
            info.pfnDeferredFillIn(&info);
            info.pfnDeferredFillIn = nullptr;
        }
        std::string text = Narrow(info.bstrDescription);
        if (text.empty()) text = ErrorText(info.scode ? info.scode : hr);
        if (info.bstrSource && SysStringLen(info.bstrSource))
            text += " (" + Narrow(info.bstrSource) + ")";
        return text;
    }
};

class ComPlugin final : public Plugin {
  public:
    // home: the object's own apartment, or nullptr for the MTA.
    ComPlugin(IUnknown* unknown, IDispatch* dispatch, bool joinedHere, std::unique_ptr<StaThread> home)
        : unknown_(unknown),
          dispatch_(dispatch),
          joinedOn_(joinedHere ? std::this_thread::get_id() : std::thread::id{}),
          home_(std::move(home)) {}

    ~ComPlugin() override {
        inHome([this] {
            unknown_->Release();
            dispatch_->Release();
        });
        home_.reset();
        // Undo only the join this object's creation made, and only on the thread that made it.
        if (joinedOn_ != std::thread::id{} && joinedOn_ == std::this_thread::get_id())
            CoUninitialize();
    }

    Result<Answer> Call(std::string_view method, std::span<const Arg> args) noexcept override {
        Result<Answer> result = Fail("not called");
        try {
            inHome([&] { result = callHere(method, args); });
        } catch (const std::exception& e) {
            result = Fail(std::string(method) + ": " + e.what());
        }
        return result;
    }

  private:
    template <class F>
    void inHome(F&& f) {
        if (home_)
            home_->Run(std::function<void()>(std::forward<F>(f)));
        else
            InMta(std::forward<F>(f));
    }

    // The method's id, asked of the object the first time only: with a proxy every question
    // is a round trip of its own.
    Result<DISPID> idOf(const std::string& name) {
        {
            std::lock_guard lock(idsMutex_);
            if (auto found = ids_.find(name); found != ids_.end()) return found->second;
        }
        std::wstring wide = Widen(name);
        LPOLESTR names[1] = {wide.data()};
        DISPID id = 0;
        const HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        if (FAILED(hr)) return Fail(name + ": " + ErrorText(hr));
        std::lock_guard lock(idsMutex_);
        ids_.emplace(name, id);
        return id;
    }

    Result<Answer> callHere(std::string_view method, std::span<const Arg> args) {
        const std::string name(method);
        auto found = idOf(name);
        if (!found) return std::unexpected(found.error());
        const DISPID id = *found;
        HRESULT hr = S_OK;

        Arguments arguments(args);
        DISPPARAMS params = arguments.Params();
        VARIANT result;
        VariantInit(&result);
        ExceptionInfo exception;
        UINT badArg = 0;
        hr = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                               &exception.info, &badArg);
        if (FAILED(hr)) {
            VariantClear(&result);
            return Fail(name + ": " + exception.Text(hr));
        }
        Answer answer = Convert(result);
        VariantClear(&result);
        return answer;
    }

    static Answer Convert(const VARIANT& v) {
        Answer a;
        a.type = v.vt;
        switch (v.vt) {
            case VT_EMPTY:
            case VT_NULL:
                break;
            case VT_I1:
                a.value = std::int64_t{v.cVal};
                break;
            case VT_UI1:
                a.value = std::int64_t{v.bVal};
                break;
            case VT_I2:
                a.value = std::int64_t{v.iVal};
                break;
            case VT_UI2:
                a.value = std::int64_t{v.uiVal};
                break;
            case VT_I4:
                a.value = std::int64_t{v.lVal};
                break;
            case VT_UI4:
                a.value = std::int64_t{v.ulVal};
                break;
            case VT_INT:
                a.value = std::int64_t{v.intVal};
                break;
            case VT_UINT:
                a.value = std::int64_t{v.uintVal};
                break;
            case VT_I8:
                a.value = std::int64_t{v.llVal};
                break;
            case VT_BOOL:
                a.value = std::int64_t{v.boolVal};
                break;
            case VT_R4:
                a.value = double{v.fltVal};
                break;
            case VT_R8:
                a.value = v.dblVal;
                break;
            case VT_BSTR:
                a.value = Narrow(v.bstrVal);
                break;
            default:
                break;
        }
        return a;
    }

    IUnknown* unknown_;
    IDispatch* dispatch_;
    std::thread::id joinedOn_;
    std::unique_ptr<StaThread> home_;
    std::mutex idsMutex_;
    std::map<std::string, DISPID, std::less<>> ids_;
};

// The value of a class's key under HKEY_CLASSES_ROOT\CLSID, "" when absent.
std::wstring ClassValue(const CLSID& clsid, const wchar_t* subkey, const wchar_t* name) {
    wchar_t text[64];
    if (StringFromGUID2(clsid, text, 64) == 0) return {};
    const std::wstring key = std::wstring(L"CLSID\\") + text + subkey;
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
            ERROR_SUCCESS ||
        bytes < sizeof(wchar_t))
        return {};
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) !=
        ERROR_SUCCESS)
        return {};
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
}

// True for a model whose objects must stay in the apartment that made them.
bool ApartmentBound(const std::wstring& model) {
    return model.empty() || _wcsicmp(model.c_str(), L"Apartment") == 0;
}

// A reference that a standard proxy stands for: the object lives in another apartment.
bool IsProxy(IUnknown* unknown) {
    IClientSecurity* security = nullptr;
    if (FAILED(unknown->QueryInterface(IID_IClientSecurity, reinterpret_cast<void**>(&security))))
        return false;
    security->Release();
    return true;
}

// Makes a class with no threading model on the calling thread, through its DLL's own factory.
HRESULT CreateHere(const CLSID& clsid, IUnknown** unknown) {
    const std::wstring server = ClassValue(clsid, L"\\InprocServer32", nullptr);
    if (server.empty()) return REGDB_E_CLASSNOTREG;
    HMODULE dll = LoadLibraryExW(server.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);  // kept
    if (!dll) return HRESULT_FROM_WIN32(GetLastError());
    using GetClassObject = HRESULT(__stdcall*)(REFCLSID, REFIID, void**);
    auto get = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
    if (!get) return HRESULT_FROM_WIN32(GetLastError());
    IClassFactory* factory = nullptr;
    HRESULT hr = get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(unknown));
    factory->Release();
    return hr;
}

std::mutex noteMutex;
std::string note;  // of the latest object made

}  // namespace

std::unique_ptr<Plugin> LoadPlatformPlugin() {
    const std::wstring folder = WorkingDirectory();
    const std::wstring dll = folder + L"\\dm.dll";
    CheckBitness(dll, "dm.dll");
    CheckBitness(folder + L"\\DmReg.dll", "DmReg.dll");
    // In the MTA: what the registration sets up must not belong to the caller's apartment.
    std::string unregistered;
    InMta([&] { unregistered = RegisterPlugin(folder, dll); });
    MtaThread::Get();
    // Joining fails when the thread sits in another apartment already; creation then runs on
    // the MTA thread. Only a join that succeeded here is undone, by this thread.
    const bool joined = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));

    IUnknown* unknown = nullptr;
    IDispatch* dispatch = nullptr;
    std::unique_ptr<StaThread> home;
    std::wstring model;
    bool proxy = false;
    std::string failure;
    auto create = [&](bool own) {
        CLSID clsid;
        HRESULT hr = CLSIDFromProgID(ProgId, &clsid);
        if (FAILED(hr)) {
            failure = "CLSIDFromProgID: " + ErrorText(hr);
            return;
        }
        if (own && model.empty())
            hr = CreateHere(clsid, &unknown);
        else
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown));
        if (FAILED(hr)) {
            failure = "CoCreateInstance: " + ErrorText(hr);
            return;
        }
        hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
        if (FAILED(hr)) {
            unknown->Release();
            unknown = nullptr;
            failure = "QueryInterface(IDispatch): " + ErrorText(hr);
            return;
        }
        proxy = IsProxy(unknown);
    };
    // An unknown class is left to the MTA, where its failure is reported as before.
    bool own = false;
    InMta([&] {
        CLSID clsid;
        if (FAILED(CLSIDFromProgID(ProgId, &clsid))) return;
        model = ClassValue(clsid, L"\\InprocServer32", L"ThreadingModel");
        own = ApartmentBound(model);
    });
    try {
        if (own) {
            home = std::make_unique<StaThread>();
            home->Run([&] { create(true); });
        } else {
            InMta([&] { create(false); });
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        home.reset();
        if (joined) CoUninitialize();
        if (!unregistered.empty()) failure += "; 插件注册失败: " + unregistered;
        StopAbnormally("加载插件失败: " + Narrow(dll) + ": " + Narrow(ProgId) + ": " + failure);
    }
    {
        std::lock_guard lock(noteMutex);
        note = "plug-in " + Narrow(ProgId) + ": threading model " +
               (model.empty() ? std::string("none") : "\"" + Narrow(model) + "\"") +
               (own ? ", each object in an apartment of its own" : ", objects in the multithreaded apartment") +
               (proxy ? ", called through a proxy" : ", called directly");
    }
    return std::make_unique<ComPlugin>(unknown, dispatch, joined, std::move(home));
}

std::string PluginLoadNote() {
    std::lock_guard lock(noteMutex);
    return note;
}

}  // namespace korvane

#endif
