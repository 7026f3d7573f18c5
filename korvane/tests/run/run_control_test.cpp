// The run control's state machine on real automation objects over the simulated desktop.
// The dispatch here plays the runner: one worker per object that makes control checks the
// way every automation call does.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <functional>
#include <future>
#include <stdexcept>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "run/run_control.h"
#include "simgame.h"

namespace {

using namespace korvane;
using namespace std::chrono_literals;

// Waits on a condition; the run control's threads report through RunView.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

class RecordingView : public RunView {
public:
    void Changed() override { ++changes; }
    void ShowError(const std::string& message) override {
        std::lock_guard guard(mutex);
        errors.push_back(message);
    }
    void ShowThanks() override { ++thanks; }
    std::vector<std::string> Errors() {
        std::lock_guard guard(mutex);
        return errors;
    }
    std::atomic<int> changes{0};
    std::atomic<int> thanks{0};

private:
    std::mutex mutex;
    std::vector<std::string> errors;
};

// A test run: the simulated desktop, the parts and what the run control did with them.
class RunFixture : public ::testing::Test {
protected:
    simgame::Desktop desk;
    RecordingView view;
    std::mutex lock;
    std::string windowType = "糖果";
    std::string feature = "开卡洗点";
    std::vector<std::int32_t> tango, thirtySix, picked = {0, 0, 0, 0};

    std::mutex recordMutex;
    std::vector<std::size_t> dispatched;  // object count of every dispatch
    std::vector<std::pair<std::string, std::int64_t>> usages;
    std::vector<std::string> lines;

    // What the dispatch does with the objects; by default nothing.
    std::function<void(const RunObjects&)> work = [](const RunObjects&) {};

    std::unique_ptr<RunControl> control;

    void SetUp() override {
        tango = {desk.AddGameBrowser(simgame::Browser::Tango, {0, 0}),
                 desk.AddGameBrowser(simgame::Browser::Tango, {0, 700})};
        thirtySix = {desk.AddGameBrowser(simgame::Browser::ThirtySix, {1100, 0})};
        RunParts parts;
        parts.lock = &lock;
        parts.windowType = [this] { return windowType; };
        parts.feature = [this] {
            std::lock_guard guard(lock);
            return feature;
        };
        parts.findTango = [this] { return tango; };
        parts.find36 = [this] { return thirtySix; };
        parts.findAll = [this] {
            auto all = tango;
            all.insert(all.end(), thirtySix.begin(), thirtySix.end());
            return all;
        };
        parts.pickedWindows = [this] {
            std::lock_guard guard(recordMutex);
            return picked;
        };
        parts.newObject = [this] { return NewDmObj(desk.NewPlugin()); };
        parts.dispatch = [this](const RunObjects& objects) {
            {
                std::lock_guard guard(recordMutex);
                dispatched.push_back(objects.size());
            }
            work(objects);
        };
        parts.usage = [this](const std::string& f, std::int64_t seconds) {
            std::lock_guard guard(recordMutex);
            usages.emplace_back(f, seconds);
        };
        parts.print = [this](const std::string& line) {
            std::lock_guard guard(recordMutex);
            lines.push_back(line);
        };
        parts.view = &view;
        control = std::make_unique<RunControl>(std::move(parts));
    }
    void TearDown() override { control.reset(); }

    std::size_t dispatchCount() {
        std::lock_guard guard(recordMutex);
        return dispatched.size();
    }
    std::size_t usageCount() {
        std::lock_guard guard(recordMutex);
        return usages.size();
    }
    bool idleAgain() {
        return eventually([&] { return control->State() == RunState::Idle && usageCount() > 0; });
    }
    RunControl::Shown shown() { return control->Snapshot(); }
};

// A worker per object that runs until Abort, making control checks as automation calls do.
struct Workers {
    std::atomic<int> running{0};
    std::atomic<int> ended{0};
    void operator()(const RunObjects& objects) {
        std::vector<std::thread> threads;
        for (auto& dm : objects)
            threads.emplace_back([this, dm] {
                ++running;
                try {
                    for (;;) {
                        dm->CheckState();
                        std::this_thread::sleep_for(1ms);
                    }
                } catch (const WorkerEnded&) {
                }
                --running;
                ++ended;
            });
        for (auto& t : threads) t.join();
    }
};

TEST_F(RunFixture, IdleShowsRunAndAbort) {
    EXPECT_EQ(shown(), (RunControl::Shown{"运行", false, "中止"}));
}

TEST_F(RunFixture, RunDispatchesThenThanksThenUsage) {
    control->TapRun();
    ASSERT_TRUE(idleAgain());
    EXPECT_TRUE(eventually([&] { return view.thanks == 1; }));
    std::lock_guard guard(recordMutex);
    EXPECT_EQ(dispatched, std::vector<std::size_t>{2});
    ASSERT_EQ(usages.size(), 1u);
    EXPECT_EQ(usages[0].first, "开卡洗点");
    EXPECT_EQ(usages[0].second, 0);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "运行");
    EXPECT_EQ(lines[1], "[" + std::to_string(tango[0]) + " " + std::to_string(tango[1]) + "]");
    EXPECT_EQ(shown(), (RunControl::Shown{"运行", false, "中止"}));
}

struct DiscoveryCase {
    const char* fault;
    const char* windowType;
    std::vector<int> pickedIndexes;  // into tango + thirtySix, -1 for none
    std::vector<int> expected;       // same indexes
};

TEST_F(RunFixture, WindowsComeFromDiscoveryThenPickersEachOnce) {
    const DiscoveryCase cases[] = {
        {"糖果 lists the level-5 windows", "糖果", {}, {0, 1}},
        {"36 lists the level-4 windows", "36", {}, {2}},
        {"全部 lists level 5 then level 4", "全部", {}, {0, 1, 2}},
        {"仅指定 discovers nothing and takes the pickers in order", "仅指定", {2, -1, 0}, {2, 0}},
        {"a picked window that discovery found is bound only once", "糖果", {1, 2, 1}, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        std::vector<std::int32_t> all = tango;
        all.insert(all.end(), thirtySix.begin(), thirtySix.end());
        {
            std::lock_guard guard(lock);
            windowType = c.windowType;
        }
        {
            std::lock_guard guard(recordMutex);
            picked = {0, 0, 0, 0};
            for (std::size_t i = 0; i < c.pickedIndexes.size(); ++i)
                picked[i] = c.pickedIndexes[i] < 0 ? 0 : all[c.pickedIndexes[i]];
            usages.clear();
        }
        std::vector<std::int32_t> bound;
        work = [&](const RunObjects& objects) {
            for (auto& dm : objects) bound.push_back(dm->GetHwnd());
        };
        control->TapRun();
        ASSERT_TRUE(idleAgain()) << c.fault;
        std::vector<std::int32_t> expected;
        for (int i : c.expected) expected.push_back(all[i]);
        EXPECT_EQ(control->FoundWindows(), expected) << c.fault;
        EXPECT_EQ(bound, expected) << c.fault << ": every window gets its own bound object";
    }
    EXPECT_TRUE(view.Errors().empty());
}

TEST_F(RunFixture, NoWindowShowsNotFoundAndStillCompletes) {
    {
        std::lock_guard guard(lock);
        windowType = "仅指定";
    }
    control->TapRun();
    ASSERT_TRUE(idleAgain());
    EXPECT_EQ(view.Errors(), std::vector<std::string>{"未找到仅指定窗口"});
    EXPECT_TRUE(eventually([&] { return view.thanks == 1; }));
    std::lock_guard guard(recordMutex);
    EXPECT_EQ(dispatched, std::vector<std::size_t>{0});
}

TEST_F(RunFixture, UnknownWindowTypeIsRefusedAndTheProgramGoesOn) {
    {
        std::lock_guard guard(lock);
        windowType = "指定窗口";  // only a hand-edited file holds this
    }
    control->TapRun();
    ASSERT_TRUE(eventually([&] { return !view.Errors().empty(); }));
    EXPECT_TRUE(eventually([&] { return control->State() == RunState::Idle; }));
    EXPECT_NE(view.Errors()[0].find("指定窗口"), std::string::npos);
    EXPECT_EQ(dispatchCount(), 0u);
    EXPECT_EQ(view.thanks, 0);

    // A good type afterwards runs as usual.
    {
        std::lock_guard guard(lock);
        windowType = "36";
    }
    control->TapRun();
    ASSERT_TRUE(idleAgain());
    EXPECT_EQ(dispatchCount(), 1u);
}

TEST_F(RunFixture, TwoQuickTapsStartOneRun) {
    std::promise<void> release;
    auto released = release.get_future().share();
    work = [released](const RunObjects&) { released.wait(); };
    control->TapRun();
    control->TapRun();
    // The second tap lands before the run is up (ignored) or after it (a pause); either
    // way it never starts a second run.
    ASSERT_TRUE(eventually([&] { return dispatchCount() == 1u; }));
    auto state = control->State();
    EXPECT_TRUE(state == RunState::Running || state == RunState::Paused || state == RunState::Pausing);
    release.set_value();
    ASSERT_TRUE(idleAgain());
    EXPECT_EQ(dispatchCount(), 1u);
}

TEST_F(RunFixture, PauseResumeReachEveryWorkerAndCaptionsFollow) {
    Workers workers;
    work = std::ref(workers);
    control->TapRun();
    ASSERT_TRUE(eventually([&] { return workers.running == 2; }));
    EXPECT_EQ(shown(), (RunControl::Shown{"暂停", true, "中止"}));

    control->TapRun();  // Pause
    ASSERT_TRUE(eventually([&] { return control->State() == RunState::Paused; }));
    EXPECT_EQ(shown(), (RunControl::Shown{"恢复", true, "中止"}));
    auto objects = control->Objects();
    ASSERT_EQ(objects.size(), 2u);
    // Both workers took the pause and now wait in their control check.
    EXPECT_TRUE(eventually([&] { return objects[0]->StateChan.Waiting() == 0 && objects[1]->StateChan.Waiting() == 0; }));

    control->TapRun();  // Resume
    ASSERT_TRUE(eventually([&] { return control->State() == RunState::Running; }));
    EXPECT_EQ(shown(), (RunControl::Shown{"暂停", true, "中止"}));

    control->TapAbort();
    ASSERT_TRUE(idleAgain());
    EXPECT_EQ(workers.ended, 2);
    std::lock_guard guard(recordMutex);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "暂停"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "恢复"), lines.end());
}

TEST_F(RunFixture, PauseThenAbortEndsPausedWorkersAndShowsResumeUntilTheRunEnds) {
    Workers workers;
    std::promise<void> leave;
    auto left = leave.get_future().share();
    work = [&](const RunObjects& objects) {
        workers(objects);
        left.wait();  // the runner has not returned yet
    };
    control->TapRun();
    ASSERT_TRUE(eventually([&] { return workers.running == 2; }));
    control->TapRun();
    ASSERT_TRUE(eventually([&] { return control->State() == RunState::Paused; }));
    control->TapAbort();
    ASSERT_TRUE(eventually([&] { return workers.ended == 2; }));
    // The abort thread empties the list once its senders are started, which may be after
    // the workers have already taken the value.
    EXPECT_TRUE(eventually([&] { return control->Objects().empty(); }));
    EXPECT_TRUE(eventually([&] { return shown() == RunControl::Shown{"恢复", true, "中止"}; }));
    leave.set_value();
    ASSERT_TRUE(idleAgain());
    EXPECT_EQ(shown(), (RunControl::Shown{"运行", false, "中止"}));
}

TEST_F(RunFixture, AbortWithNoRunDoesNothing) {
    control->TapAbort();
    control->TapAbort();
    control.reset();  // joins the tap threads: nothing was left waiting
    EXPECT_EQ(view.changes, 0);
    EXPECT_EQ(dispatchCount(), 0u);
}

TEST_F(RunFixture, SendersForObjectsWithoutAWorkerEndWithTheRun) {
    // Only the first object gets a worker, like the card task.
    Workers workers;
    work = [&](const RunObjects& objects) { workers(RunObjects{objects.front()}); };
    control->TapRun();
    ASSERT_TRUE(eventually([&] { return workers.running == 1; }));
    control->TapRun();  // Pause: one sender per object, the second never taken
    ASSERT_TRUE(eventually([&] { return control->State() == RunState::Paused; }));
    control->TapAbort();
    ASSERT_TRUE(idleAgain());
    control.reset();  // would hang on a sender still waiting
    EXPECT_EQ(workers.ended, 1);
}

TEST_F(RunFixture, FeatureIsTheTabWhenRunWasAccepted) {
    std::promise<void> release;
    auto released = release.get_future().share();
    work = [released](const RunObjects&) { released.wait(); };
    control->TapRun();
    ASSERT_TRUE(eventually([&] { return control->State() == RunState::Running; }));
    {
        std::lock_guard guard(lock);
        feature = "软件说明";
    }
    release.set_value();
    ASSERT_TRUE(idleAgain());
    std::lock_guard guard(recordMutex);
    EXPECT_EQ(usages.at(0).first, "开卡洗点");
}

TEST_F(RunFixture, AnEscapingFaultIsShownAndTheRunEndsNormally) {
    work = [](const RunObjects&) { throw std::runtime_error("boom"); };
    control->TapRun();
    ASSERT_TRUE(idleAgain());
    EXPECT_EQ(view.Errors(), std::vector<std::string>{"运行异常: boom"});
    EXPECT_TRUE(eventually([&] { return view.thanks == 1; }));
}

}  // namespace
