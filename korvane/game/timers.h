#pragma once

// Time for the shot: sleeps to a deadline with nanosecond resolution, and one-shot timers that
// run their work on threads of their own, all on the current clock.
//
//   const auto start = CurrentClock().Now();
//   StartOneShot(std::chrono::milliseconds(100), [&dm] { AddProps(dm, "12"); });
//   SleepUntilTime(start + hold);   // a control point on a worker, as Sleep is
//   ...
//   JoinOneShots();                 // end of a run, or a test that waits for the timers
//
// On the real clock the last stretch of a sleep is waited on the processor: a thread put to
// sleep right up to its deadline wakes late by the timer slack and whatever runs on its core.

#include <functional>

#include "tool/clock.h"

namespace korvane {

// Blocks until the current clock reaches `deadline`. On a thread with a control point, a
// value sent meanwhile is taken at once (pause blocks here, abort throws WorkerEnded); after a
// resume the rest of the time is slept.
void SleepUntilTime(Clock::Duration deadline);

// Runs `work` on a new thread once `after` has passed on the current clock, counted from
// this call. The thread takes part in virtual time. Nothing leaves it: an abort ends it
// quietly, a stop or failure is written to the diagnostic log.
void StartOneShot(Clock::Duration after, std::function<void()> work);

// Waits for every timer started so far. Call it from a thread that does not take part in
// virtual time, or once the timers are known to have fired.
void JoinOneShots();

}  // namespace korvane
