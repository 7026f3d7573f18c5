#pragma once

// Simulated fights on virtual time (the card tests' SimDesk), a settings folder of its own
// for the plan files, and the key calls as the plug-in receives them with their virtual time
// to the nanosecond.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../card/sim_window.h"
#include "config/config.h"
#include "game/timers.h"
#include "run/runner.h"
#include "screens/battle_game.h"
#include "tool/dm/plugin.h"

namespace korvane::testing {

// One key call as it reached the plug-in.
struct KeyCall {
    std::string method;  // "KeyDownChar" or "KeyUpChar"
    std::string key;
    Clock::Duration at;
    friend bool operator==(const KeyCall&, const KeyCall&) = default;
};

class KeyTimeline {
  public:
    std::unique_ptr<Plugin> Wrap(std::unique_ptr<Plugin> inner, Clock& clock) {
        return std::make_unique<Timed>(std::move(inner), clock, *this);
    }
    std::vector<KeyCall> Calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    class Timed final : public Plugin {
      public:
        Timed(std::unique_ptr<Plugin> inner, Clock& clock, KeyTimeline& owner)
            : inner_(std::move(inner)), clock_(clock), owner_(owner) {}
        Result<Answer> Call(std::string_view method, std::span<const Arg> args) noexcept override {
            if ((method == "KeyDownChar" || method == "KeyUpChar") && !args.empty())
                if (const auto* key = std::get_if<std::string>(&args[0])) {
                    std::lock_guard lock(owner_.mutex_);
                    owner_.calls_.push_back({std::string(method), *key, clock_.Now()});
                }
            return inner_->Call(method, args);
        }

      private:
        std::unique_ptr<Plugin> inner_;
        Clock& clock_;
        KeyTimeline& owner_;
    };
    mutable std::mutex mutex_;
    std::vector<KeyCall> calls_;
};

// A temporary LOCALAPPDATA whose settings folder receives the plan files.
class PlanFolder {
  public:
    PlanFolder() {
        const char* old = std::getenv("LOCALAPPDATA");
        if (old) previous_ = old;
        hadPrevious_ = old != nullptr;
        root_ =
            std::filesystem::temp_directory_path() / ("battle_tests_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        ::setenv("LOCALAPPDATA", root_.c_str(), 1);
        config::Init();
    }
    ~PlanFolder() {
        if (hadPrevious_)
            ::setenv("LOCALAPPDATA", previous_.c_str(), 1);
        else
            ::unsetenv("LOCALAPPDATA");
        std::filesystem::remove_all(root_);
    }
    std::filesystem::path Dir() const { return std::filesystem::path(config::configDir()); }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(Dir() / name, std::ios::binary) << text;
    }

  private:
    std::filesystem::path root_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// A desk of fights. Waits for the shots' timers before the clock goes. Unlike the card
// desk's one-shot watch, every object bound here is aborted whenever it runs past the limit,
// so a test that runs several cases on one desk fails instead of hanging in a later case.
class BattleDesk : public SimDesk {
  public:
    BattleDesk() {
        task = "世界boss";
        clock.SetAutoAdvance(true);
        watch_ = std::thread([this] {
            while (!stop_) {
                if (NowMs() > limitMs) {
                    std::lock_guard lock(mutex_);
                    for (const auto& dm : watched_)
                        if (!dm->StateChan.Closed() && dm->StateChan.Waiting() == 0) {
                            (void)dm->StateChan.Post(StateAbort);
                            overran_ = true;
                        }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~BattleDesk() {
        JoinOneShots();
        stop_ = true;
        watch_.join();
        {
            std::lock_guard lock(mutex_);
            for (const auto& dm : watched_) dm->StateChan.Close();
        }
        EXPECT_FALSE(overran_) << "aborted after " << limitMs << " ms of virtual time";
    }

    // An object made elsewhere (by run control) is watched too.
    std::shared_ptr<Dmsoft> Watch(std::shared_ptr<Dmsoft> dm) {
        std::lock_guard lock(mutex_);
        watched_.push_back(dm);
        return dm;
    }

    std::shared_ptr<Dmsoft> Bind(std::int32_t hwnd) {
        auto dm = SimDesk::Bind(hwnd);
        std::lock_guard lock(mutex_);
        watched_.push_back(dm);
        return dm;
    }

    std::int32_t AddBattleWindow(simgame::BattleGame game,
                                 std::shared_ptr<simgame::BattleGame>* state = nullptr) {
        const std::int32_t hwnd = desk.AddGameBrowser(simgame::Browser::Tango, {100, 100});
        auto installed = simgame::InstallBattleGame(desk.ClientOf(hwnd), std::move(game));
        if (state) *state = installed;
        return hwnd;
    }
    // A bound object whose key calls go to `timeline` too.
    std::shared_ptr<Dmsoft> BindTimed(std::int32_t hwnd, KeyTimeline& timeline) {
        auto dm = NewDmObj(timeline.Wrap(desk.NewPlugin(), clock));
        (void)dm->BindWindow(hwnd, "gdi", "windows", "windows", 0);
        std::lock_guard lock(mutex_);
        watched_.push_back(dm);
        return dm;
    }
    // Reads (under the desktop's lock) what the game knows.
    template <class F>
    auto Read(F f) {
        std::lock_guard lock(desk.Mutex());
        return f();
    }

  private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<Dmsoft>> watched_;
    std::atomic<bool> stop_{false}, overran_{false};
    std::thread watch_;
};

// Loads dictionaries as the runners do.
inline void LoadDicts(Dmsoft& dm, std::initializer_list<std::int32_t> slots) {
    for (std::int32_t slot : slots) ASSERT_TRUE(dm.SetDict(slot, DictFileOf(slot))) << slot;
}

// Runs `body` on a thread that takes part in virtual time, with the object's control point,
// as a worker would; gives the text of an abnormal stop, or "".
inline std::string OnWorker(Dmsoft& dm, const std::function<void()>& body) {
    std::string stop;
    StartThread([&] {
        ScopedControlPoint point(dm.StateChan);
        try {
            body();
        } catch (const AbnormalStop& e) {
            stop = e.what();
        } catch (const WorkerEnded&) {
            stop = "ended";
        }
    }).join();
    return stop;
}

// The key events of a client as "keydown up", "keyup up", ...
inline std::vector<std::string> KeyEvents(const simgame::Client& client) {
    std::vector<std::string> out;
    for (const auto& e : client.Events())
        if (e.kind == "keydown" || e.kind == "keyup") out.push_back(e.kind + " " + e.text);
    return out;
}

}  // namespace korvane::testing
