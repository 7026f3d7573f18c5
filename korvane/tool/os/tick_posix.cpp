// The timer tick elsewhere: sleeps wake on high-resolution timers, nothing to ask for.
#include "tool/timer_tick.h"

namespace korvane {

TickSystem PlatformTickSystem() {
    return TickSystem{
        [] { return true; },
        [] {},
        [] { return false; },
        nullptr,
    };
}

}  // namespace korvane
