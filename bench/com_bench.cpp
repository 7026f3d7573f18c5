// One call's cost through COM for each threading model the plug-in may register, made from a
// worker thread that never joined COM, as the runners' workers are: the way calls went before
// (the object made in the multithreaded apartment, so an "Apartment" or model-less class is
// reached through a proxy, and its method id asked on every call) against the platform loader
// (ids kept per object, such a class in an apartment of its own). Prints microseconds per call
// and the ratio for each model. Windows only; the stand-in "dm.dll" and "DmReg.dll" lie beside
// the program, which runs in its own folder.
//
//   com_bench [calls per side, default 2000]

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "tool/dm/plugin.h"

namespace {

using namespace korvane;
using Steady = std::chrono::steady_clock;

// Microseconds per call of `call`, made `calls` times on a thread of its own.
double PerCall(int calls, const std::function<void()>& call) {
    double us = 0;
    std::thread([&] {
        call();  // the first call may set things up
        const auto start = Steady::now();
        for (int i = 0; i < calls; ++i) call();
        us = std::chrono::duration<double, std::micro>(Steady::now() - start).count() / calls;
    }).join();
    return us;
}

// The old path: made in the MTA, GetIDsOfNames and Invoke on every call.
double Before(int calls) {
    IDispatch* dispatch = nullptr;
    std::thread([&] {
        (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CLSID clsid;
        if (SUCCEEDED(CLSIDFromProgID(L"dm.dmsoft", &clsid)))
            (void)CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&dispatch));
        // Left joined: the MTA must outlive the object, as the loader's own MTA thread does.
    }).join();
    if (!dispatch) return -1;
    const double us = PerCall(calls, [dispatch] {
        wchar_t name[] = L"Echo";
        LPOLESTR names[1] = {name};
        DISPID id = 0;
        if (FAILED(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return;
        VARIANTARG arg;
        VariantInit(&arg);
        arg.vt = VT_I4;
        arg.lVal = 1;
        DISPPARAMS params{&arg, nullptr, 1, 0};
        VARIANT result;
        VariantInit(&result);
        (void)dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr,
                               nullptr);
        VariantClear(&result);
    });
    dispatch->Release();
    return us;
}

double After(int calls) {
    std::unique_ptr<Plugin> plugin;
    std::thread([&] { plugin = LoadPlatformPlugin(); }).join();
    const std::array<Arg, 1> one{std::int32_t{1}};
    return PerCall(calls, [&] { (void)plugin->Call("Echo", one); });
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::filesystem::current_path(std::filesystem::path(exe).parent_path());
    std::printf("%d calls of Echo(1) each side, from a worker that never joined COM\n", calls);
    for (const char* model : {"Both", "Free", "Apartment", "none"}) {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, L"dm.dmsoft");
        _putenv_s("QVR_DM_THREADING_MODEL", model);
        const double after = After(calls);  // registers the class as well
        const double before = Before(calls);
        std::printf("%-10s before %8.2f us a call, after %8.2f us a call, before/after %.2fx\n", model, before,
                    after, before / after);
    }
    return 0;
}
