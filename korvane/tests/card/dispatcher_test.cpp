// The dispatcher: the current tab picks the task, every dispatch saves the settings and
// empties the tally, and faults end in a dialog and the error log instead of the program.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "action/navigation.h"
#include "game/timers.h"
#include "log_capture.h"
#include "task/dialogs.h"
#include "run/dispatcher.h"
#include "run/error_log.h"
#include "run/run_tick.h"
#include "task/settings.h"
#include "sim_window.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using simgame::CardGame;
using testing::Matching;
using testing::SimDesk;

std::vector<std::string> Messages(const DialogRecorder& dialogs) {
    std::vector<std::string> out;
    for (const auto& d : dialogs.shown()) out.push_back(d.message);
    return out;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Dispatch : public ::testing::Test {
protected:
    Dispatch() {
        sim.clock.SetAutoAdvance(true);
        taskSettings().cardTarget.Set("80");
        std::lock_guard lock(settingsLock());
        jewelryGroupText_ = taskSettings().jewelryGroupText;
    }
    // Runs in a folder of its own, so the error log of one test never meets another's.
    void InPrivateFolder() {
        previous_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("card_tests_dispatch_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        fs::remove(dir_ / "error_log.txt");
        fs::current_path(dir_);
    }
    ~Dispatch() override {
        {
            std::lock_guard lock(settingsLock());
            taskSettings().jewelryGroupText = jewelryGroupText_;
        }
        if (!dir_.empty()) {
            fs::current_path(previous_);
            fs::remove_all(dir_);
        }
    }
    std::shared_ptr<Dmsoft> CardWindow(int total, std::shared_ptr<CardGame>* state) {
        CardGame g;
        g.points = {total, 0, 0};
        return sim.Bind(sim.AddCardWindow(std::move(g), state));
    }
    std::string Top(const std::shared_ptr<CardGame>& game) {
        std::lock_guard lock(sim.desk.Mutex());
        return game->TopName();
    }

    SimDesk sim;
    DialogRecorder dialogs;
    fs::path previous_, dir_;
    std::string jewelryGroupText_;
};

TEST_F(Dispatch, ReadmeTabRunsNothingAndSaysDone) {
    setCurrentTab("软件说明");
    std::shared_ptr<CardGame> game;
    auto dm = CardWindow(90, &game);
    onRun({dm}, dialogs);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(sim.Lines(), (std::vector<std::string>{"软件说明", "done"}));
    EXPECT_EQ(Top(game), "main");
}

TEST_F(Dispatch, CardTargetOfLettersShowsTheFormatErrorAndRunsNothing) {
    setCurrentTab("开卡洗点");
    taskSettings().cardTarget.Set("abc");
    std::shared_ptr<CardGame> game;
    auto dm = CardWindow(90, &game);
    onRun({dm}, dialogs);
    const auto shown = Messages(dialogs);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].starts_with("卡牌数量格式错误: ")) << shown[0];
    EXPECT_NE(shown[0].find("abc"), std::string::npos) << shown[0];
    EXPECT_EQ(Top(game), "main");
    EXPECT_TRUE(Matching(sim.Lines(), "done").empty());
}

TEST_F(Dispatch, CardTaskUsesTheFirstOfThreeWindowsOnly) {
    setCurrentTab("开卡洗点");
    taskSettings().cardTarget.Set("-5");  // a signed target: met before any roll
    std::shared_ptr<CardGame> g1, g2, g3;
    auto a = CardWindow(0, &g1);
    auto b = CardWindow(0, &g2);
    auto c = CardWindow(0, &g3);
    onRun({a, b, c}, dialogs);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(Top(g1), "reroll");
    EXPECT_EQ(Top(g2), "main");
    EXPECT_EQ(Top(g3), "main");
    EXPECT_TRUE(a->StateChan.Closed());
    EXPECT_TRUE(b->StateChan.Closed()) << "a window without a worker answers its senders at once";
    EXPECT_TRUE(c->StateChan.Closed());
    const auto lines = sim.Lines();
    EXPECT_EQ(Matching(lines, "目标: -5").size(), 1u);
    EXPECT_EQ(lines.back(), "done");
}

TEST_F(Dispatch, TallyStartsEmptyForEveryDispatch) {
    setCurrentTab("软件说明");
    for (int run = 0; run < 2; ++run) {
        {
            std::lock_guard lock(sentTallyLock);
            sentTally["维纳斯3"] += 12;
        }
        onRun({}, dialogs);
        std::lock_guard lock(sentTallyLock);
        EXPECT_TRUE(sentTally.empty()) << "run " << run;
    }
    EXPECT_EQ(Matching(sim.Lines(), "done").size(), 2u);
}

TEST_F(Dispatch, SettingsErrorsDoNotStopTheDispatch) {
    setCurrentTab("软件说明");
    {
        std::lock_guard lock(settingsLock());
        taskSettings().jewelryGroupText = "x";
    }
    onRun({}, dialogs);
    const auto shown = Messages(dialogs);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].starts_with("首饰数量格式错误: ")) << shown[0];
    EXPECT_EQ(sim.Lines().back(), "done");
}

struct FaultCase {
    const char* name;
    const char* tab;
    const char* dialog;
};

const FaultCase kFaults[] = {
    {"card_task_without_a_window", "开卡洗点", "运行异常: 没有绑定的游戏窗口，无法开卡洗点"},
    {"tab_without_a_row", "通用配置", "运行异常: unknown tab"},
};

TEST_F(Dispatch, FaultsAreLoggedAndShownAndTheRunEndsNormally) {
    InPrivateFolder();
    for (const auto& c : kFaults) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        fs::remove("error_log.txt");
        setCurrentTab(c.tab);
        EXPECT_NO_THROW(onRun({}, dialogs));
        EXPECT_EQ(Messages(dialogs), std::vector<std::string>{c.dialog});
        const std::string log = ReadFile("error_log.txt");
        EXPECT_NE(log.find(std::string(c.dialog).substr(std::string("运行异常: ").size())), std::string::npos) << log;
        EXPECT_NE(log.find("onRun"), std::string::npos) << "the stack of the run thread:\n" << log;
    }
    EXPECT_TRUE(Matching(sim.Lines(), "done").empty());
}

TEST_F(Dispatch, UnknownTabNameIsSetThenRefused) {
    setCurrentTab("开卡洗点");
    EXPECT_EQ(currentTab(), "开卡洗点");
    // An empty name and part of a known one are no tab either.
    for (const std::string name : {"设置", "", "开卡"}) {
        SCOPED_TRACE(name);
        try {
            setCurrentTab(name);
            ADD_FAILURE() << "accepted";
        } catch (const AbnormalStop& stop) {
            EXPECT_STREQ(stop.what(), "unknown tab");
        }
        EXPECT_EQ(currentTab(), name);
    }
    EXPECT_EQ(sim.Lines(), std::vector<std::string>{"开卡洗点"});
}

TEST_F(Dispatch, InstalledRowRunsInTheFrame) {
    std::size_t tallyAtStart = 99;
    setTaskRow("解锁二级", [&](const DmList& objects, Dialogs&) {
        std::lock_guard lock(sentTallyLock);
        tallyAtStart = sentTally.size() + objects.size();
        return true;
    });
    {
        std::lock_guard lock(sentTallyLock);
        sentTally["x"] = 1;
    }
    setCurrentTab("解锁二级");
    onRun({}, dialogs);
    EXPECT_EQ(tallyAtStart, 0u);
    EXPECT_EQ(sim.Lines().back(), "done");
}

// An error log written from elsewhere while a run's workers are in their task holds each
// worker's own stack, taken through the runner's own registration.
TEST_F(Dispatch, ErrorLogWrittenDuringARunHoldsEveryLiveWorkersStack) {
    InPrivateFolder();
    std::atomic<int> inBody{0};
    std::atomic<bool> release{false};
    WorkerPlan plan;
    plan.task = "Live";
    plan.body = [&](Dmsoft&, std::size_t) {
        ++inBody;
        while (!release) std::this_thread::yield();
    };
    setTaskRow("解锁二级", [&](const DmList& objects, Dialogs& mainWindow) {
        RunWorkers(objects, mainWindow, plan);
        return true;
    });
    setCurrentTab("解锁二级");
    std::thread writer([&] {
        while (inBody < 2) std::this_thread::yield();
        WriteErrorLog("while the workers run", nullptr);
        release = true;
    });
    std::shared_ptr<CardGame> g1, g2;
    const DmList objects{CardWindow(0, &g1), CardWindow(0, &g2)};
    onRun(objects, dialogs);
    writer.join();
    const std::string log = ReadFile("error_log.txt");
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const std::string head = fmt::format("\nthread Live worker {}, window {}:\n", i, objects[i]->GetHwnd());
        const auto at = log.find(head);
        ASSERT_NE(at, std::string::npos) << head << "\n" << log;
        const auto end = log.find("\nthread ", at + 1);
        const std::string stack = log.substr(at + head.size(), end == std::string::npos ? std::string::npos : end - at - head.size());
        EXPECT_NE(stack.find("runWorker"), std::string::npos) << "worker " << i << ":\n" << stack;
    }
    EXPECT_NE(log.find("\nthread run thread:\n"), std::string::npos) << log;
}

// Stands for the system's timer calls, which Wine does not honour: counts each call and
// answers a 1 ms sleep with the time it is told.
struct TickRecorder {
    std::atomic<int> raised{0}, restored{0}, optOuts{0}, sleeps{0};
    bool grant = true;
    Clock::Duration oneMs = std::chrono::microseconds(1050);

    TickRecorder() {
        SetTickSystem({[this] {
                           ++raised;
                           return grant;
                       },
                       [this] { ++restored; },
                       [this] {
                           ++optOuts;
                           return true;
                       },
                       [this] {
                           ++sleeps;
                           return oneMs;
                       }});
    }
    ~TickRecorder() { SetTickSystem({}); }
    int Held() const { return raised - restored; }
};

// Two workers, the second ending last, each also waiting as a shot does on the real clock
// (a fine tick of its own inside the run's).
TEST_F(Dispatch, RunHoldsTheFineTickFromTheDispatchToTheLastWorkersEnd) {
    TickRecorder tick;
    std::atomic<int> heldInWorkers{0}, raisedInWorkers{0};
    WorkerPlan plan;
    plan.task = "Tick";
    plan.body = [&](Dmsoft&, std::size_t index) {
        Sleep(100 * static_cast<std::int64_t>(index + 1));
        {
            FineTick shot;
            heldInWorkers += tick.Held();
        }
        Sleep(50);
        heldInWorkers += tick.Held();
        raisedInWorkers += tick.raised;
    };
    setTaskRow("解锁二级", [&](const DmList& objects, Dialogs& mainWindow) {
        EXPECT_EQ(tick.Held(), 1) << "raised before the runner starts";
        RunWorkers(objects, mainWindow, plan);
        EXPECT_EQ(tick.Held(), 1) << "still raised when the last worker has ended";
        return true;
    });
    setCurrentTab("解锁二级");
    std::shared_ptr<CardGame> g1, g2;
    onRun({CardWindow(0, &g1), CardWindow(0, &g2)}, dialogs);
    EXPECT_EQ(heldInWorkers, 4);
    EXPECT_EQ(raisedInWorkers, 2) << "a shot inside the run asks for nothing more";
    EXPECT_EQ(tick.raised, 1);
    EXPECT_EQ(tick.restored, 1);
    EXPECT_EQ(tick.optOuts, 1);
    EXPECT_EQ(tick.sleeps, kOneMsSamples);
    // The next run asks again.
    onRun({}, dialogs);
    EXPECT_EQ(tick.raised, 2);
    EXPECT_EQ(tick.restored, 2);
    EXPECT_EQ(tick.optOuts, 2);
}

struct TickCase {
    const char* name;
    bool grant;
    Clock::Duration oneMs;
    bool fault;         // the run ends in a fault
    int restored;       // restores after the run
    bool warned;        // the log pane's warning
};

using std::chrono::microseconds;
const TickCase kTickCases[] = {
    {"fine_tick_no_warning", true, microseconds(1050), false, 1, false},
    {"coarse_tick_warns", true, microseconds(15625), false, 1, true},
    {"four_ms_is_still_precise_enough", true, microseconds(4000), false, 1, false},
    {"just_over_four_ms_warns", true, microseconds(4001), false, 1, true},
    {"refused_tick_is_not_given_back", false, microseconds(15625), false, 0, true},
    {"fault_still_gives_the_tick_back", true, microseconds(1050), true, 1, false},
};

TEST_F(Dispatch, EachRunMeasuresTheOneMsSleepAndWarnsWhenItIsCoarse) {
    InPrivateFolder();
    for (const auto& c : kTickCases) {
        SCOPED_TRACE(c.name);
        TickRecorder tick;
        tick.grant = c.grant;
        tick.oneMs = c.oneMs;
        korvane::testing::LogCapture log;
        setCurrentTab(c.fault ? "通用配置" : "软件说明");
        ::testing::internal::CaptureStderr();
        onRun({}, dialogs);
        const std::string diag = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(tick.raised, 1);
        EXPECT_EQ(tick.restored, c.restored);
        const auto warnings = log.Starting("系统计时精度不足");
        EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(warnings[0].text, ImpreciseTickNote(c.oneMs));
            EXPECT_TRUE(warnings[0].note) << "the log pane's, not standard output's";
        }
        const std::string median = fmt::format("1 ms sleep: median {:.3f} ms", std::chrono::duration<double, std::milli>(c.oneMs).count());
        EXPECT_NE(diag.find(median), std::string::npos) << diag;
    }
}

// A shot's hold outside any run (the HP test's tools, a plan tried by hand) asks for the
// fine tick itself, for that wait only.
TEST(ShotHold, OutsideARunRaisesTheTickForItsOwnWaitAndRestoresIt) {
    TickRecorder tick;
    SleepUntilTime(CurrentClock().Now() + std::chrono::milliseconds(3));
    EXPECT_EQ(tick.raised, 1);
    EXPECT_EQ(tick.restored, 1);
}

}  // namespace
}  // namespace korvane
