#include "tool/timer_tick.h"

#include <mutex>

namespace korvane {

namespace {

// The sleep every wait of the real clock makes.
Clock::Duration sleepOneMs() {
    RealClock clock;
    const auto start = clock.Now();
    clock.SleepUntil(start + std::chrono::milliseconds(1), nullptr);
    return clock.Now() - start;
}

TickSystem platform() {
    TickSystem system = PlatformTickSystem();
    if (!system.sleepOneMs) system.sleepOneMs = sleepOneMs;
    return system;
}

struct Tick {
    std::mutex mutex;
    TickSystem system = platform();
    int holders = 0;
    bool granted = false;
};

Tick& tick() {
    static Tick* t = new Tick;  // never destroyed: a timer thread may hold it at exit
    return *t;
}

}  // namespace

void SetTickSystem(TickSystem system) {
    auto& t = tick();
    std::lock_guard lock(t.mutex);
    t.system = system.raise ? std::move(system) : platform();
}

FineTick::FineTick() {
    auto& t = tick();
    std::lock_guard lock(t.mutex);
    if (t.holders++ == 0) t.granted = t.system.raise();
}

FineTick::~FineTick() {
    auto& t = tick();
    std::lock_guard lock(t.mutex);
    if (--t.holders == 0 && t.granted) {
        t.system.restore();
        t.granted = false;
    }
}

bool KeepTickWhenHidden() {
    auto& t = tick();
    std::function<bool()> call;
    {
        std::lock_guard lock(t.mutex);
        call = t.system.keepWhenHidden;
    }
    return call && call();
}

Clock::Duration OneMsSleep() {
    auto& t = tick();
    std::function<Clock::Duration()> call;
    {
        std::lock_guard lock(t.mutex);
        call = t.system.sleepOneMs;
    }
    return call ? call() : Clock::Duration::zero();
}

}  // namespace korvane
