// The timer tick on Windows: timeBeginPeriod for the 1 ms tick, and the process's opt-out of
// timer-resolution throttling, which Windows 11 applies to a minimised or covered window.
// SetProcessInformation is looked up at run time: Windows 7 lacks it.
#include <windows.h>
// after windows.h
#include <timeapi.h>

#include "tool/timer_tick.h"

namespace korvane {

namespace {

// As processthreadsapi.h has them; older headers lack the timer flag.
constexpr int ProcessPowerThrottlingClass = 4;
constexpr ULONG ThrottlingCurrentVersion = 1;
constexpr ULONG ThrottlingIgnoreTimerResolution = 0x4;

struct ThrottlingState {
    ULONG Version;
    ULONG ControlMask;
    ULONG StateMask;
};

bool optOut() {
    using Set = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto set = kernel ? reinterpret_cast<Set>(reinterpret_cast<void*>(
                            GetProcAddress(kernel, "SetProcessInformation")))
                      : nullptr;
    if (!set) return false;
    // The flag under control and cleared: the process's timer requests are always honoured.
    ThrottlingState state{ThrottlingCurrentVersion, ThrottlingIgnoreTimerResolution, 0};
    return set(GetCurrentProcess(), ProcessPowerThrottlingClass, &state, sizeof state) != 0;
}

}  // namespace

TickSystem PlatformTickSystem() {
    return TickSystem{
        [] { return timeBeginPeriod(1) == TIMERR_NOERROR; },
        [] { timeEndPeriod(1); },
        optOut,
        nullptr,
    };
}

}  // namespace korvane
