#pragma once

// The system's timer tick. Windows wakes a sleeper on its tick, about 15.6 ms unless the
// process asks for a finer one, and Windows 11 ignores that request while the window is
// minimised or covered unless the process opts out of the throttling. Elsewhere the calls
// do nothing.
//
//   FineTick tick;              // the 1 ms tick while it lives; holders nest, the first
//                               // raises it and the last gives it back
//   KeepTickWhenHidden();       // the opt-out, once per run
//   OneMsSleep();               // what a 1 ms sleep really takes now
//
// Tests put a recorder in place of the system with SetTickSystem.

#include <functional>

#include "tool/clock.h"

namespace korvane {

// The system calls behind the tick.
struct TickSystem {
    // Asks for the 1 ms tick (timeBeginPeriod(1)); true when granted.
    std::function<bool()> raise;
    // Gives a granted tick back (timeEndPeriod(1)).
    std::function<void()> restore;
    // Opts the process out of timer-resolution throttling; false where the system lacks it.
    std::function<bool()> keepWhenHidden;
    // Sleeps 1 ms on the real clock and says how long it took.
    std::function<Clock::Duration()> sleepOneMs;
};

// The running system's calls (one file per system); sleepOneMs is the clock's own sleep.
TickSystem PlatformTickSystem();

// Replaces the system's calls; an empty TickSystem{} puts the platform's back. Not while a
// FineTick lives.
void SetTickSystem(TickSystem system);

class FineTick {
public:
    FineTick();
    ~FineTick();
    FineTick(const FineTick&) = delete;
    FineTick& operator=(const FineTick&) = delete;
};

// True when the opt-out was taken.
bool KeepTickWhenHidden();

Clock::Duration OneMsSleep();

}  // namespace korvane
