// The virtual clock: threads wake in virtual-time order, auto-advance waits for busy
// enlisted threads, and the real clock's wake ends a sleep early.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>

#include "tool/clock.h"

namespace korvane {
namespace {

using std::chrono::milliseconds;

std::int64_t Ms(Clock::Duration d) { return std::chrono::duration_cast<milliseconds>(d).count(); }

struct Log {
    std::mutex mutex;
    std::vector<std::string> lines;
    void Add(const std::string& who, Clock& clock) {
        std::lock_guard lock(mutex);
        lines.push_back(who + "@" + std::to_string(Ms(clock.Now())));
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

TEST(VirtualClock, SleepersWakeInVirtualTimeOrderEachActingBeforeTheNextDeadline) {
    VirtualClock clock;
    ScopedClock use(clock);
    Log log;
    std::vector<std::thread> threads;
    const struct {
        const char* name;
        int first;
    } sleepers[] = {{"a", 300}, {"b", 100}, {"c", 200}};
    for (const auto& s : sleepers) {
        threads.push_back(StartThread([&log, &clock, name = std::string(s.name), first = s.first] {
            Sleep(first);
            log.Add(name, clock);
            Sleep(150);  // b sleeps past c's and a's first deadlines
            log.Add(name, clock);
        }));
    }
    clock.AdvanceTo(milliseconds(260));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"b@100", "c@200", "b@250"}));
    clock.AdvanceTo(milliseconds(1000));
    for (auto& t : threads) t.join();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"b@100", "c@200", "b@250", "a@300", "c@350", "a@450"}));
    EXPECT_EQ(Ms(clock.Now()), 1000);
}

TEST(VirtualClock, AutoAdvanceWaitsWhileAnEnlistedThreadIsBusy) {
    VirtualClock clock;
    ScopedClock use(clock);
    clock.SetAutoAdvance(true);
    Log log;
    std::latch go(1);
    // Enlisted first, so it counts as busy before the other thread can sleep.
    std::thread busy = StartThread([&] {
        go.wait();  // busy outside the clock: time must not move
        Sleep(50);
        log.Add("busy", clock);
    });
    std::thread sleeper = StartThread([&] {
        Sleep(100);
        log.Add("sleeper", clock);
    });
    while (clock.Sleepers() == 0) std::this_thread::yield();
    EXPECT_EQ(Ms(clock.Now()), 0) << "time jumped while an enlisted thread was busy";
    go.count_down();
    sleeper.join();
    busy.join();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"busy@50", "sleeper@100"}));
}

TEST(VirtualClock, HoldStartsSeveralThreadsAtTheSameMoment) {
    VirtualClock clock;
    ScopedClock use(clock);
    clock.SetAutoAdvance(true);
    Log log;
    std::vector<std::thread> threads;
    {
        auto hold = clock.Enlist();
        for (const char* name : {"a", "b", "c"}) {
            threads.push_back(StartThread([&log, &clock, name = std::string(name)] {
                Sleep(100);
                log.Add(name, clock);
            }));
            // Without the hold, an earlier thread could already have slept its 100 ms.
            while (clock.Sleepers() < static_cast<int>(threads.size())) std::this_thread::yield();
        }
    }
    for (auto& t : threads) t.join();
    for (const auto& line : log.Take()) EXPECT_TRUE(line.ends_with("@100")) << line;
}

TEST(VirtualClock, ThreadThatIsNotEnlistedRunsOnAutoAdvance) {
    VirtualClock clock;
    ScopedClock use(clock);
    clock.SetAutoAdvance(true);
    Sleep(30000);
    Sleep(200);
    EXPECT_EQ(Ms(clock.Now()), 30200);
}

TEST(VirtualClock, RaisedWakeEndsASleepEarly) {
    VirtualClock clock;
    Wake wake;
    std::atomic<bool> woken{false};
    std::thread t([&] { woken = clock.SleepUntil(Clock::Forever, &wake); });
    while (clock.Sleepers() == 0) std::this_thread::yield();
    wake.Set(true);
    t.join();
    EXPECT_TRUE(woken);
    EXPECT_TRUE(clock.SleepUntil(milliseconds(10), &wake)) << "a raised wake must return at once";
}

TEST(RealClock, RaisedWakeEndsASleepEarly) {
    RealClock clock;
    Wake wake;
    std::atomic<bool> woken{false};
    std::thread t([&] { woken = clock.SleepUntil(Clock::Forever, &wake); });
    wake.Set(true);
    t.join();
    EXPECT_TRUE(woken);
    EXPECT_FALSE(clock.SleepUntil(clock.Now(), nullptr));
}

// The item keys are tapped with 1 ms sleeps on threads that have no control point.
TEST(RealClock, ASleepWithoutAWakeNeverEndsBeforeItsTime) {
    RealClock clock;
    for (const auto d : {std::chrono::microseconds(990), std::chrono::microseconds(1000),
                         std::chrono::microseconds(1500), std::chrono::microseconds(2999)}) {
        for (int i = 0; i < 5; ++i) {
            const auto start = clock.Now();
            clock.SleepUntil(start + d, nullptr);
            EXPECT_GE(clock.Now() - start, d) << d.count() << " us";
        }
    }
}

}  // namespace
}  // namespace korvane
