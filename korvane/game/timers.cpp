#include "game/timers.h"

#include <atomic>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "tool/diag_log.h"
#include "tool/errors.h"
#include "tool/timer_tick.h"

namespace korvane {

namespace {

// Below this much time left a sleep on the real clock turns into waiting on the processor:
// enough to cover the timer slack and the wake-up. Kept short: on a loaded machine a thread
// that spins for long is the one the scheduler takes the core from, while one that wakes
// from a sleep gets it at once. The wait does not yield, which would hand the core away for
// a whole time slice.
// Windows wakes a sleeper on its timer tick, 1 ms at best (with the finer tick a run holds,
// tool/timer_tick.h), 15.6 ms by default.
#ifdef _WIN32
constexpr Clock::Duration kSpinMargin = std::chrono::milliseconds(2);
#else
constexpr Clock::Duration kSpinMargin = std::chrono::microseconds(500);
#endif

bool spinUntil(Clock& clock, Clock::Duration until, Wake* wake) {
    for (unsigned n = 0; clock.Now() < until; ++n)
        if (wake && n % 64 == 0 && wake->IsSet()) return true;
    return false;
}

struct OneShot {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

struct Timers {
    std::mutex mutex;
    std::list<OneShot> running;
};

// Never destroyed: a timer may still be finishing while the program ends.
Timers& timers() {
    static Timers* t = new Timers;
    return *t;
}

}  // namespace

void SleepUntilTime(Clock::Duration deadline) {
    Clock& clock = CurrentClock();
    ControlPoint* point = CurrentControlPoint();
    const bool real = dynamic_cast<RealClock*>(&clock) != nullptr;
    Clock::Duration left = deadline - clock.Now();
    for (;;) {
        if (point) point->CheckState();
        if (left <= Clock::Duration::zero()) return;
        const auto start = clock.Now();
        const auto until = start + left;
        Wake* wake = point ? point->SleepWake() : nullptr;
        bool woken = false;
        if (!real) {
            woken = clock.SleepUntil(until, wake);
        } else {
            // A run holds the fine tick already; a shot outside one asks for it here.
            FineTick tick;
            if (left > kSpinMargin) woken = clock.SleepUntil(until - kSpinMargin, wake);
            if (!woken) woken = spinUntil(clock, until, wake);
        }
        if (!woken) return;
        // A value arrived: take it at once, then sleep what was left at that moment.
        left -= clock.Now() - start;
    }
}

void StartOneShot(Clock::Duration after, std::function<void()> work) {
    const auto due = CurrentClock().Now() + after;
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread = StartThread([due, done, work = std::move(work)] {
        try {
            SleepUntilTime(due);
            work();
        } catch (const WorkerEnded&) {
            // Abort taken by this timer: only this thread ends.
        } catch (const std::exception& e) {
            DiagLog().error("{}", e.what());
        } catch (...) {
            DiagLog().error("unknown failure in a timer");
        }
        done->store(true);
    });
    auto& t = timers();
    std::lock_guard lock(t.mutex);
    // Timers that have fired are joined here, so the list stays short.
    for (auto it = t.running.begin(); it != t.running.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = t.running.erase(it);
        } else {
            ++it;
        }
    }
    t.running.push_back({std::move(thread), std::move(done)});
}

void JoinOneShots() {
    std::list<OneShot> all;
    {
        auto& t = timers();
        std::lock_guard lock(t.mutex);
        all.swap(t.running);
    }
    for (auto& shot : all) shot.thread.join();
}

}  // namespace korvane
