#pragma once

// The timer tick for a whole run: the 1 ms tick held from the dispatch to the last worker's
// end, the process opted out of timer-resolution throttling, and what a 1 ms sleep really
// takes written to the diagnostic log; over 4 ms, the log pane warns that shots may be
// imprecise.
//
//   RunTimerTick tick;   // first thing of a dispatch

#include <string>

#include "tool/timer_tick.h"

namespace korvane {

// Samples of the 1 ms sleep taken at the start of each run.
inline constexpr int kOneMsSamples = 5;
// Above this median a shot's release may come a force unit's fraction late.
inline constexpr Clock::Duration kImpreciseSleep = std::chrono::milliseconds(4);

// The log pane's warning for a 1 ms sleep that takes `median`.
std::string ImpreciseTickNote(Clock::Duration median);

class RunTimerTick {
public:
    RunTimerTick();
    RunTimerTick(const RunTimerTick&) = delete;
    RunTimerTick& operator=(const RunTimerTick&) = delete;

private:
    FineTick tick_;
};

}  // namespace korvane
