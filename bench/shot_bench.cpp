// Fires shots on the real clock while a thread keeps another core busy, and measures what the
// plug-in sees: the hold error (space up - space down - hold) and the item-key moment error
// (first item key down - space down - item moment). ShootWithProps against a peer that does
// the same with plain std::this_thread::sleep_for timers. Prints p50, p99 and max of both
// errors for each (p50 signed; p99 and max of the error's size, early as bad as late), the ratio
// of the p99s, and the target (p99 under 2 ms).
//
//   shot_bench [shots per side, default 60]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/battle.h"
#include "game/timers.h"
#include "tool/dm/dmsoft.h"

namespace {

using namespace korvane;
using Steady = std::chrono::steady_clock;

// Notes when the space bar and the first item key reach the plug-in.
class StampPlugin final : public Plugin {
  public:
    Result<Answer> Call(std::string_view method, std::span<const Arg> args) noexcept override {
        const auto now = Steady::now();
        const auto* key = args.empty() ? nullptr : std::get_if<std::string>(&args[0]);
        if (key) {
            std::lock_guard lock(mutex);
            if (*key == "space")
                (method == "KeyDownChar" ? spaceDown : spaceUp) = now;
            else if (method == "KeyDownChar" && !itemSeen) {
                itemDown = now;
                itemSeen = true;
            }
        }
        return Answer::Int(1);
    }
    void Reset() {
        std::lock_guard lock(mutex);
        itemSeen = false;
    }
    std::mutex mutex;
    Steady::time_point spaceDown, spaceUp, itemDown;
    bool itemSeen = false;
};

// The peer: the same shot with sleep_for on a detached-free pair of plain threads.
void PeerShot(Dmsoft& dm, std::int32_t force, const std::string& keys,
              std::vector<std::thread>& timers) {
    const auto hold = ShotHold(force);
    const auto moment = ItemMoment(force);
    timers.emplace_back([&dm, keys, moment] {
        std::this_thread::sleep_for(moment);
        AddProps(dm, keys);
    });
    (void)dm.KeyDownChar("space");
    timers.emplace_back([] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
    std::this_thread::sleep_for(hold);
    (void)dm.KeyUpChar("space");
}

struct Errors {
    std::vector<double> hold, item;  // ms
};

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

template <class Shoot>
Errors Fire(int shots, StampPlugin& plugin, Shoot shoot) {
    Errors out;
    for (int i = 0; i < shots; ++i) {
        const std::int32_t force = 3 + i % 10;  // 121 ms to 484 ms, items before the release
        plugin.Reset();
        shoot(force);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the timers are done
        std::lock_guard lock(plugin.mutex);
        using ms = std::chrono::duration<double, std::milli>;
        out.hold.push_back(ms(plugin.spaceUp - plugin.spaceDown - ShotHold(force)).count());
        out.item.push_back(ms(plugin.itemDown - plugin.spaceDown - ItemMoment(force)).count());
    }
    return out;
}

// How far off, whichever way.
std::vector<double> Sizes(std::vector<double> v) {
    for (auto& x : v) x = std::abs(x);
    return v;
}

void Print(const char* name, const Errors& e) {
    std::printf(
        "%-16s hold error p50 %.3f ms, p99 %.3f ms, max %.3f ms; item moment error p50 %.3f ms, "
        "p99 %.3f ms, max %.3f ms\n",
        name, Percentile(e.hold, 0.5), Percentile(Sizes(e.hold), 0.99), Percentile(Sizes(e.hold), 1.0),
        Percentile(e.item, 0.5), Percentile(Sizes(e.item), 0.99), Percentile(Sizes(e.item), 1.0));
}

// What the machine itself allows: a thread that only reads the clock for `span`, and the
// longest stretches it went without running. No timer on this machine can be more exact.
std::vector<double> Gaps(std::chrono::milliseconds span) {
    std::vector<double> gaps;
    const auto end = Steady::now() + span;
    auto last = Steady::now();
    for (auto now = last; now < end; now = Steady::now()) {
        const double gap = std::chrono::duration<double, std::milli>(now - last).count();
        if (gap > 0.05) gaps.push_back(gap);
        last = now;
    }
    return gaps;
}

}  // namespace

int main(int argc, char** argv) {
    const int shots = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;
    std::atomic<bool> stop{false};
    // The other core's load: a thread that never sleeps.
    std::thread load([&] {
        volatile std::uint64_t spin = 0;
        while (!stop.load(std::memory_order_relaxed)) spin = spin + 1;
    });

    auto ownedOurs = std::make_unique<StampPlugin>();
    StampPlugin& ours = *ownedOurs;
    auto dmOurs = NewDmObj(std::move(ownedOurs));
    auto ownedPeer = std::make_unique<StampPlugin>();
    StampPlugin& peer = *ownedPeer;
    auto dmPeer = NewDmObj(std::move(ownedPeer));

    std::vector<std::thread> peerTimers;
    // Alternate halves so a change of the machine's load meets both sides alike.
    Errors a, b;
    for (int half = 0; half < 2; ++half) {
        auto x = Fire(shots / 2, ours,
                      [&](std::int32_t force) { ShootWithProps(*dmOurs, force, "12"); });
        auto y = Fire(shots / 2, peer,
                      [&](std::int32_t force) { PeerShot(*dmPeer, force, "12", peerTimers); });
        a.hold.insert(a.hold.end(), x.hold.begin(), x.hold.end());
        a.item.insert(a.item.end(), x.item.begin(), x.item.end());
        b.hold.insert(b.hold.end(), y.hold.begin(), y.hold.end());
        b.item.insert(b.item.end(), y.item.begin(), y.item.end());
    }
    // The machine's own stalls, measured under the same load for as long as the holds took.
    // About as long as the holds of one side took (forces 3 to 12: 303 ms a shot on average).
    const auto stalls = Gaps(std::chrono::milliseconds(303 * a.hold.size()));
    JoinOneShots();
    for (auto& t : peerTimers) t.join();
    stop = true;
    load.join();

    std::printf("%d shots each, forces 3 to 12, one core kept busy\n",
                static_cast<int>(a.hold.size()));
    Print("ShootWithProps", a);
    Print("sleep_for peer", b);
    const double holdP99 = Percentile(Sizes(a.hold), 0.99), itemP99 = Percentile(Sizes(a.item), 0.99);
    std::printf("the machine: %zu stalls over 0.05 ms of a thread that only reads the clock, p99 %.3f ms, max %.3f ms\n",
                stalls.size(), Percentile(stalls, 0.99), Percentile(stalls, 1.0));
    std::printf("p99 ratio to the peer: hold %.2fx, item moment %.2fx\n",
                holdP99 / Percentile(Sizes(b.hold), 0.99), itemP99 / Percentile(Sizes(b.item), 0.99));
    std::printf("target p99 under 2 ms: hold %s, item moment %s\n",
                holdP99 < 2.0 ? "met" : "MISSED", itemP99 < 2.0 ? "met" : "MISSED");
    return 0;
}
