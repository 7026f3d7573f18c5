#include "run/run_tick.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "action/console.h"
#include "tool/diag_log.h"

namespace korvane {

namespace {

double millis(Clock::Duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

std::string ImpreciseTickNote(Clock::Duration median) {
    return fmt::format("系统计时精度不足：1 毫秒的等待实际用了 {:.1f} 毫秒，发射力度可能不准", millis(median));
}

RunTimerTick::RunTimerTick() {
    const bool kept = KeepTickWhenHidden();
    std::vector<Clock::Duration> samples;
    for (int i = 0; i < kOneMsSamples; ++i) samples.push_back(OneMsSleep());
    std::sort(samples.begin(), samples.end());
    const auto median = samples[samples.size() / 2];
    DiagLog().info("1 ms sleep: median {:.3f} ms, longest {:.3f} ms of {}; throttling opt-out {}",
                   millis(median), millis(samples.back()), samples.size(), kept ? "taken" : "not available");
    if (median > kImpreciseSleep) LogNote(ImpreciseTickNote(median));
}

}  // namespace korvane
