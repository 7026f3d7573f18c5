// The timer tick's share of a sleep: the oversleep of 1 ms sleeps (what the walk, the key taps
// and the waits between clicks make) and the hold error of the shot, each with the system's
// tick left as it is and with the 1 ms tick a run holds. Without the raised tick the tick
// system is replaced by one that asks for nothing, so the shot's own request is left out too.
// On Windows a sleep without the fine tick wakes on the next 15.6 ms tick; Linux and Wine
// have no such tick, and the two sides come out alike there.
//
//   tick_bench [samples per side, default 200]
//
// Windows builds carry it (build/win64/bench/tick_bench.exe): run it under Wine or on Windows.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "game/battle.h"
#include "game/timers.h"
#include "tool/dm/dmsoft.h"
#include "tool/timer_tick.h"

namespace {

using namespace korvane;
using Steady = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// Notes when the space bar goes down and up.
class StampPlugin final : public Plugin {
  public:
    Result<Answer> Call(std::string_view method, std::span<const Arg> args) noexcept override {
        const auto now = Steady::now();
        const auto* key = args.empty() ? nullptr : std::get_if<std::string>(&args[0]);
        if (key && *key == "space") {
            std::lock_guard lock(mutex);
            (method == "KeyDownChar" ? down : up) = now;
        }
        return Answer::Int(1);
    }
    std::mutex mutex;
    Steady::time_point down, up;
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

struct Side {
    // ms late: a 1 ms sleep on a thread without a control point (the shot's timers) and on a
    // worker, whose sleeps wait on its control queue's wake; the hold's error either way, by size
    std::vector<double> sleep, workerSleep, hold;
};

// Sleeps made on a worker's thread, with its control point.
class IdlePoint final : public ControlPoint {
  public:
    void CheckState() override {}
    Wake* SleepWake() override { return &wake_; }

  private:
    Wake wake_;
};

void Measure(int samples, Dmsoft& dm, StampPlugin& plugin, Side& out) {
    for (int i = 0; i < samples; ++i) {
        const auto start = Steady::now();
        Sleep(1);
        out.sleep.push_back(Ms(Steady::now() - start).count() - 1.0);
    }
    {
        IdlePoint point;
        ScopedControlPoint worker(point);
        for (int i = 0; i < samples; ++i) {
            const auto start = Steady::now();
            Sleep(1);
            out.workerSleep.push_back(Ms(Steady::now() - start).count() - 1.0);
        }
    }
    for (int i = 0; i < samples / 10; ++i) {
        const std::int32_t force = 3 + i % 10;
        ShootWithProps(dm, force, "");
        {
            std::lock_guard lock(plugin.mutex);
            out.hold.push_back(std::abs(Ms(plugin.up - plugin.down - ShotHold(force)).count()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(120));  // the timers are done
    }
}

void Print(const char* name, const Side& s) {
    std::printf("%-22s 1 ms sleep oversleep p50 %.3f ms, p99 %.3f ms, max %.3f ms; on a worker p50 %.3f ms, "
                "p99 %.3f ms, max %.3f ms; shot hold error p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                name, Percentile(s.sleep, 0.5), Percentile(s.sleep, 0.99), Percentile(s.sleep, 1.0),
                Percentile(s.workerSleep, 0.5), Percentile(s.workerSleep, 0.99), Percentile(s.workerSleep, 1.0),
                Percentile(s.hold, 0.5), Percentile(s.hold, 0.99), Percentile(s.hold, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
    const int samples = argc > 1 ? std::max(20, std::atoi(argv[1])) : 200;
    auto owned = std::make_unique<StampPlugin>();
    StampPlugin& plugin = *owned;
    auto dm = NewDmObj(std::move(owned));
    const TickSystem none{[] { return false; }, [] {}, [] { return false; }, nullptr};

    // Alternate halves so a change of the machine's load meets both sides alike.
    Side coarse, fine;
    for (int half = 0; half < 2; ++half) {
        SetTickSystem(none);
        Measure(samples / 2, *dm, plugin, coarse);
        SetTickSystem({});
        {
            FineTick run;
            Measure(samples / 2, *dm, plugin, fine);
        }
    }
    JoinOneShots();
    std::printf("%zu sleeps and %zu shots (forces 3 to 12) each side\n", fine.sleep.size(), fine.hold.size());
    Print("system tick as it is", coarse);
    Print("1 ms tick held", fine);
    // Of the time a 1 ms sleep takes: a sleep cut short shows as below 1x, not as a negative.
    auto taken = [](const std::vector<double>& late, double p) { return 1.0 + Percentile(late, p); };
    std::printf("ratio without/with the raised tick, time a 1 ms sleep takes: p50 %.2fx, p99 %.2fx; on a worker "
                "p50 %.2fx, p99 %.2fx; shot hold error p99 %.2fx\n",
                taken(coarse.sleep, 0.5) / taken(fine.sleep, 0.5), taken(coarse.sleep, 0.99) / taken(fine.sleep, 0.99),
                taken(coarse.workerSleep, 0.5) / taken(fine.workerSleep, 0.5),
                taken(coarse.workerSleep, 0.99) / taken(fine.workerSleep, 0.99),
                Percentile(coarse.hold, 0.99) / std::max(Percentile(fine.hold, 0.99), 1e-6));
    return 0;
}
