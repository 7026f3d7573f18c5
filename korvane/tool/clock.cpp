#include "tool/clock.h"

#include <algorithm>
#include <atomic>

namespace korvane {

namespace {

std::atomic<Clock*> currentClock{nullptr};
thread_local ControlPoint* currentPoint = nullptr;
thread_local VirtualClock* enlistedIn = nullptr;

}  // namespace

void Wake::Set(bool raised) {
    std::lock_guard lock(mutex_);
    if (raised_ == raised) return;
    raised_ = raised;
    if (!raised) return;
    cv_.notify_all();
    if (watcher_) watcher_->OnWake(this);
}

bool Wake::IsSet() const {
    std::lock_guard lock(mutex_);
    return raised_;
}

Clock::Duration RealClock::Now() {
    static const auto epoch = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - epoch);
}

bool RealClock::SleepUntil(Duration deadline, Wake* wake) {
    const auto now = Now();
    if (!wake) {
        if (deadline == Forever) {
            // Nothing can end this sleep; the callers never ask for it without a wake.
            for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
        }
        // Some threads libraries cut a wait to whole milliseconds (mingw's turns 0.99 ms into
        // none at all): a sleep ends only when its time has come.
        for (auto t = now; t < deadline; t = Now()) std::this_thread::sleep_for(deadline - t);
        return false;
    }
    std::unique_lock lock(wake->mutex_);
    if (deadline == Forever) {
        wake->cv_.wait(lock, [&] { return wake->raised_; });
        return true;
    }
    const auto until = std::chrono::steady_clock::now() + (deadline - now);
    return wake->cv_.wait_until(lock, until, [&] { return wake->raised_; });
}

Clock& CurrentClock() {
    static RealClock real;
    Clock* c = currentClock.load(std::memory_order_acquire);
    return c ? *c : real;
}

void SetCurrentClock(Clock* clock) { currentClock.store(clock, std::memory_order_release); }

ControlPoint* CurrentControlPoint() { return currentPoint; }

ScopedControlPoint::ScopedControlPoint(ControlPoint& point) : previous_(currentPoint) {
    currentPoint = &point;
}

ScopedControlPoint::~ScopedControlPoint() { currentPoint = previous_; }

void Sleep(std::int64_t ms) {
    Clock& clock = CurrentClock();
    ControlPoint* point = CurrentControlPoint();
    Clock::Duration left = std::chrono::milliseconds(std::max<std::int64_t>(ms, 0));
    for (;;) {
        if (point) point->CheckState();
        if (left <= Clock::Duration::zero()) return;
        const auto start = clock.Now();
        const bool woken = clock.SleepUntil(start + left, point ? point->SleepWake() : nullptr);
        if (!woken) return;
        // A value arrived: take it at once, then sleep what was left at that moment.
        left -= clock.Now() - start;
    }
}

// ---- VirtualClock ---------------------------------------------------------------------

VirtualClock::~VirtualClock() {
    if (&CurrentClock() == this) SetCurrentClock(nullptr);
}

Clock::Duration VirtualClock::Now() {
    std::lock_guard lock(mutex_);
    return now_;
}

bool VirtualClock::IdleLocked() const { return enlistedBlocked_ >= enlisted_; }

void VirtualClock::WakeDueLocked() {
    for (Sleeper* s : sleepers_) {
        if (!s->done && s->deadline <= now_) {
            s->done = true;
            if (s->enlisted) --enlistedBlocked_;
        }
    }
    cv_.notify_all();
}

void VirtualClock::MaybeAutoAdvanceLocked() {
    if (!auto_ || !IdleLocked()) return;
    Duration next = Forever;
    for (const Sleeper* s : sleepers_)
        if (!s->done) next = std::min(next, s->deadline);
    if (next == Forever) return;
    now_ = std::max(now_, next);
    WakeDueLocked();
}

bool VirtualClock::SleepUntil(Duration deadline, Wake* wake) {
    Sleeper self{deadline, wake, enlistedIn == this};
    if (wake) {
        // Registering under the wake's lock means a raise can never slip in between the
        // check and the registration.
        std::lock_guard wakeLock(wake->mutex_);
        if (wake->raised_) return true;
        wake->watcher_ = this;
        std::lock_guard lock(mutex_);
        sleepers_.push_back(&self);
        if (self.enlisted) ++enlistedBlocked_;
    } else {
        std::lock_guard lock(mutex_);
        sleepers_.push_back(&self);
        if (self.enlisted) ++enlistedBlocked_;
    }
    {
        std::unique_lock lock(mutex_);
        if (!self.done && deadline <= now_) {
            self.done = true;
            if (self.enlisted) --enlistedBlocked_;
        }
        cv_.notify_all();
        MaybeAutoAdvanceLocked();
        cv_.wait(lock, [&] { return self.done; });
        std::erase(sleepers_, &self);
        cv_.notify_all();
    }
    if (wake) {
        std::lock_guard wakeLock(wake->mutex_);
        if (wake->watcher_ == this) wake->watcher_ = nullptr;
    }
    return self.byWake;
}

void VirtualClock::OnWake(Wake* wake) {
    std::lock_guard lock(mutex_);
    for (Sleeper* s : sleepers_) {
        if (s->wake == wake && !s->done) {
            s->done = true;
            s->byWake = true;
            if (s->enlisted) --enlistedBlocked_;
        }
    }
    cv_.notify_all();
}

void VirtualClock::AdvanceTo(Duration to) {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [&] { return IdleLocked(); });
        Duration next = Forever;
        for (const Sleeper* s : sleepers_)
            if (!s->done) next = std::min(next, s->deadline);
        if (next > to) break;
        now_ = std::max(now_, next);
        WakeDueLocked();
        // Let the woken threads act before the next deadline comes.
        cv_.wait(lock, [&] {
            return IdleLocked() && std::none_of(sleepers_.begin(), sleepers_.end(),
                                                [](const Sleeper* s) { return s->done; });
        });
    }
    now_ = std::max(now_, to);
    cv_.notify_all();
}

void VirtualClock::Advance(Duration by) { AdvanceTo(Now() + by); }

bool VirtualClock::AdvanceToNext() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return IdleLocked(); });
    Duration next = Forever;
    for (const Sleeper* s : sleepers_)
        if (!s->done) next = std::min(next, s->deadline);
    if (next == Forever) return false;
    now_ = std::max(now_, next);
    WakeDueLocked();
    return true;
}

void VirtualClock::SetAutoAdvance(bool on) {
    std::lock_guard lock(mutex_);
    auto_ = on;
    MaybeAutoAdvanceLocked();
}

void VirtualClock::WaitUntilIdle() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return IdleLocked(); });
}

int VirtualClock::Sleepers() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(sleepers_.begin(), sleepers_.end(),
                                          [](const Sleeper* s) { return !s->done; }));
}

int VirtualClock::Enlisted() {
    std::lock_guard lock(mutex_);
    return enlisted_;
}

VirtualClock::Ticket VirtualClock::Enlist() {
    std::lock_guard lock(mutex_);
    ++enlisted_;
    return Ticket(this);
}

void VirtualClock::Ticket::Bind() { enlistedIn = clock_; }

VirtualClock::Ticket::~Ticket() {
    if (!clock_) return;
    if (enlistedIn == clock_) enlistedIn = nullptr;
    std::lock_guard lock(clock_->mutex_);
    --clock_->enlisted_;
    clock_->cv_.notify_all();
    clock_->MaybeAutoAdvanceLocked();
}

VirtualClock::Ticket EnlistThread() {
    if (auto* v = dynamic_cast<VirtualClock*>(&CurrentClock())) return v->Enlist();
    return {};
}

}  // namespace korvane
