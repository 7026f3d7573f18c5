#pragma once

// Time for everything that sleeps. The program runs on the real clock; tests install a
// VirtualClock so timed sequences run in milliseconds and their timings can be asserted.
//
//   Sleep(200);                       // what the actions call
//   VirtualClock clock;               // in a test
//   ScopedClock use(clock);           // every Sleep in the process now runs on it
//
// A Sleep on a worker thread is also a control point of that worker's automation object:
// the worker installs its object's control point (ScopedControlPoint) and a Pause or Abort
// sent while it sleeps is taken at once instead of after the sleep.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane {

class Clock;

// A level signal that ends a sleep early while it is raised. The control queue of an
// automation object raises its Wake while a sender waits.
class Wake {
public:
    Wake() = default;
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;

    void Set(bool raised);
    bool IsSet() const;

private:
    friend class RealClock;
    friend class VirtualClock;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool raised_ = false;
    Clock* watcher_ = nullptr;  // the clock a thread is sleeping on with this wake
};

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    static constexpr Duration Forever = Duration::max();

    virtual ~Clock() = default;

    // Time since the clock's own epoch.
    virtual Duration Now() = 0;

    // Blocks the calling thread until Now() >= deadline, or until `wake` is raised (when
    // given). Returns true when it ended because of the wake. A raised wake returns at once.
    virtual bool SleepUntil(Duration deadline, Wake* wake) = 0;

protected:
    friend class Wake;
    // Called with the wake's mutex held when a wake this clock watches is raised.
    virtual void OnWake(Wake*) {}
};

// The steady clock of the machine.
class RealClock final : public Clock {
public:
    Duration Now() override;
    bool SleepUntil(Duration deadline, Wake* wake) override;
};

// The process-wide clock: the real one unless a test installed another.
Clock& CurrentClock();
// nullptr puts the real clock back.
void SetCurrentClock(Clock* clock);

class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) { SetCurrentClock(&clock); }
    ~ScopedClock() { SetCurrentClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

// Where a worker's sleeps look for control values. Dmsoft's control queue implements it.
class ControlPoint {
public:
    virtual ~ControlPoint() = default;
    // The control check: takes a waiting value, may block while paused, and throws
    // WorkerEnded on Abort.
    virtual void CheckState() = 0;
    // The wake raised while a value waits; nullptr once the queue is closed.
    virtual Wake* SleepWake() = 0;
};

// The control point of the calling thread, or nullptr.
ControlPoint* CurrentControlPoint();

// Installs `point` as the calling thread's control point for the scope (the worker frame
// does this with its object). Nests: the previous one comes back at the end.
class ScopedControlPoint {
public:
    explicit ScopedControlPoint(ControlPoint& point);
    ~ScopedControlPoint();
    ScopedControlPoint(const ScopedControlPoint&) = delete;
    ScopedControlPoint& operator=(const ScopedControlPoint&) = delete;

private:
    ControlPoint* previous_;
};

// Sleeps `ms` milliseconds on the current clock. On a thread with a control point, a value
// sent meanwhile is taken at once (pause blocks here, abort throws WorkerEnded); after a
// resume the rest of the time is slept.
void Sleep(std::int64_t ms);

// A clock for tests. Time stands still until it is advanced: by hand with Advance/AdvanceTo,
// or by itself when SetAutoAdvance(true) and every enlisted thread is blocked.
//
// Threads sleeping at the same time wake in virtual-time order: advancing past several
// deadlines stops at each, and waits until the enlisted threads are blocked again before
// going on, so a thread woken at 200 ms gets to act before the one due at 300 ms.
//
// Enlisting tells the clock which threads take part, so it never jumps ahead while one of
// them is still busy. Start such threads with StartThread (below), which enlists the new
// thread before it runs; on the real clock it is a plain std::thread. A thread that sleeps
// without being enlisted counts as taking part only while it sleeps.
//
// With auto-advance, the first thread started may sleep (and time move) before the next
// one is enlisted. To start several at the same virtual moment, hold the clock meanwhile:
//
//   { auto hold = clock.Enlist();  start the workers ... }   // time moves from here on
class VirtualClock final : public Clock {
public:
    VirtualClock() = default;
    ~VirtualClock() override;

    Duration Now() override;
    bool SleepUntil(Duration deadline, Wake* wake) override;

    // Moves time forward, stopping at every deadline on the way (see above).
    void Advance(Duration by);
    void AdvanceTo(Duration to);
    // Moves to the earliest deadline of a sleeping thread, if any; false when none sleeps.
    bool AdvanceToNext();

    // When on, time moves to the next deadline whenever every enlisted thread is blocked.
    void SetAutoAdvance(bool on);

    // Blocks until every enlisted thread is blocked in a sleep (or none is enlisted).
    void WaitUntilIdle();
    // Number of threads sleeping now, and of enlisted threads.
    int Sleepers();
    int Enlisted();

    class Ticket;
    Ticket Enlist();

protected:
    void OnWake(Wake* wake) override;

private:
    struct Sleeper {
        Duration deadline;
        Wake* wake;
        bool enlisted;
        bool done = false;
        bool byWake = false;
    };
    bool IdleLocked() const;
    void WakeDueLocked();
    void MaybeAutoAdvanceLocked();

    std::mutex mutex_;
    std::condition_variable cv_;
    Duration now_{0};
    std::vector<Sleeper*> sleepers_;
    int enlisted_ = 0;
    int enlistedBlocked_ = 0;
    bool auto_ = false;
    friend class Ticket;
};

// Counts one thread as taking part in virtual time until the ticket is destroyed. Made on
// the spawning thread; the new thread calls Bind() first thing.
class VirtualClock::Ticket {
public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept : clock_(other.clock_) { other.clock_ = nullptr; }
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket();
    void Bind();

private:
    friend class VirtualClock;
    explicit Ticket(VirtualClock* clock) : clock_(clock) {}
    VirtualClock* clock_ = nullptr;
};

// A ticket for the current clock: inert on the real clock.
VirtualClock::Ticket EnlistThread();

// Starts a thread that takes part in the current clock's time (see VirtualClock).
template <class F>
std::thread StartThread(F f) {
    return std::thread([ticket = EnlistThread(), f = std::move(f)]() mutable {
        ticket.Bind();
        f();
    });
}

}  // namespace korvane
