// The board of a run's windows: states, running times on virtual time, lines attributed to
// the window that printed them, and a whole card run on three simulated windows (one ends,
// one stops with a reason, one is paused and resumed) through the real runner.

#include "run/worker_board.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "action/console.h"
#include "run/runner.h"
#include "sim_window.h"
#include "task/dialogs.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using simgame::CardGame;
using View = CardGame::View;
using testing::SimDesk;

// Every sleep and every reading of the board's times on a clock of the test's.
class BoardTest : public ::testing::Test {
  protected:
    VirtualClock clock;
    ScopedClock useClock{clock};
    WorkerBoard board;

    WorkerRow row(std::size_t i) {
        const auto rows = board.Snapshot();
        EXPECT_GT(rows.size(), i);
        return rows.size() > i ? rows[i] : WorkerRow{};
    }
};

TEST_F(BoardTest, TimeRunsWhileRunningStandsWhilePausedAndFreezesAtTheEnd) {
    const auto id = board.Add(0, 4001, "开卡洗点");
    clock.Advance(5s);
    EXPECT_EQ(row(0).state, WorkerState::Running);
    EXPECT_EQ(row(0).running, 5s);
    board.SetPaused(id, true);
    clock.Advance(30s);
    EXPECT_EQ(row(0).state, WorkerState::Paused);
    EXPECT_EQ(row(0).running, 5s) << "a paused window's time went on";
    board.SetPaused(id, true);  // a second pause changes nothing
    board.SetPaused(id, false);
    clock.Advance(2s);
    EXPECT_EQ(row(0).state, WorkerState::Running);
    EXPECT_EQ(row(0).running, 7s);
    board.Finish(id, WorkerState::Ended);
    clock.Advance(1h);
    EXPECT_EQ(row(0).state, WorkerState::Ended);
    EXPECT_EQ(row(0).running, 7s) << "an ended window's time went on";
    board.SetPaused(id, false);  // a resume after the end changes nothing
    EXPECT_EQ(row(0).state, WorkerState::Ended);
}

TEST_F(BoardTest, HowAWorkerEndedReadsAsTheTableShowsIt) {
    const struct {
        const char* fault;
        bool pausedFirst;
        WorkerState how;
        std::string reason;
        std::string shown;
    } cases[] = {
        {"a normal end did not read 已结束", false, WorkerState::Ended, "", "已结束"},
        {"an abort did not read 已中止", false, WorkerState::Aborted, "", "已中止"},
        {"an abort while paused did not read 已中止", true, WorkerState::Aborted, "", "已中止"},
        {"an abnormal stop lost its reason", false, WorkerState::Failed, "回到主界面失败",
         "出错: 回到主界面失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        board.Clear();
        const auto id = board.Add(2, 4003, "首饰邮寄");
        clock.Advance(3s);
        if (c.pausedFirst) board.SetPaused(id, true);
        clock.Advance(4s);
        board.Finish(id, c.how, c.reason);
        clock.Advance(10s);
        const WorkerRow shown = row(0);
        EXPECT_EQ(StateText(shown), c.shown);
        EXPECT_EQ(shown.reason, c.reason);
        EXPECT_EQ(shown.running, c.pausedFirst ? 3s : 7s);
    }
    EXPECT_EQ(StateText(WorkerRow{}), "运行中");
    WorkerRow paused;
    paused.state = WorkerState::Paused;
    EXPECT_EQ(StateText(paused), "暂停");
}

TEST_F(BoardTest, LinesGoToTheRowOfTheWindowThatPrintedThem) {
    for (int w = 0; w < 3; ++w) board.Add(w, 5000 + w, "副本邮寄");
    ::testing::internal::CaptureStdout();
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([w] {
            ScopedLineTag tag(w, 5000 + w);
            for (int i = 0; i < 200; ++i) PrintLine("窗口" + std::to_string(w) + " 第" + std::to_string(i) + "行");
            LogNote("仍在等待 邮箱 (60 秒)");  // for the log only
        });
    for (auto& t : workers) t.join();
    PrintLine("done");  // the run thread's, no window's
    {
        ScopedLineTag stale(1, 7777);  // the same number, another run's window
        PrintLine("旧窗口");
    }
    (void)::testing::internal::GetCapturedStdout();
    const auto rows = board.Snapshot();
    ASSERT_EQ(rows.size(), 3u);
    for (int w = 0; w < 3; ++w) {
        EXPECT_EQ(rows[w].window, w);
        EXPECT_EQ(rows[w].handle, 5000 + w);
        EXPECT_EQ(rows[w].task, "副本邮寄");
        EXPECT_EQ(rows[w].lastLine, "窗口" + std::to_string(w) + " 第199行");
    }
}

TEST_F(BoardTest, ANewRunClearsTheLastOnesRowsAndItsWorkersCannotTouchTheNewOnes) {
    const auto old = board.Add(0, 4001, "开卡洗点");
    board.Add(1, 4002, "开卡洗点");
    const auto before = board.Changes();
    board.Clear();
    EXPECT_GT(board.Changes(), before) << "a reader would not redraw";
    EXPECT_TRUE(board.Snapshot().empty());

    board.Add(0, 4001, "解锁二级");
    board.SetPaused(old, true);
    board.Finish(old, WorkerState::Failed, "旧的");
    ASSERT_EQ(board.Snapshot().size(), 1u);
    EXPECT_EQ(row(0).task, "解锁二级");
    EXPECT_EQ(row(0).state, WorkerState::Running);
}

TEST(RunningText, HoursMinutesSeconds) {
    const struct {
        Clock::Duration running;
        const char* shown;
    } cases[] = {
        {0s, "0:00:00"}, {999ms, "0:00:00"}, {65s, "0:01:05"}, {59min + 59s, "0:59:59"},
        {1h + 2min + 3s, "1:02:03"}, {30h, "30:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(RunningText(c.running), c.shown);
    EXPECT_EQ(WindowText(0), "窗口0");
    EXPECT_EQ(WindowText(12), "窗口12");
}

// A card game whose target is met at once, so the worker ends on the reroll panel.
CardGame Finished() {
    CardGame g;
    g.points = {30, 30, 30};
    return g;
}

// A card game that opens a box and rolls a few times before it runs out of cards.
CardGame Rolling() {
    CardGame g;
    g.boxes = {{"resources/mail/神秘卡盒.bmp", 1}};
    g.materials = 10;
    g.points = {10, 10, 10};
    g.scriptedRolls = {{9, 9, 9}, {12, 12, 12}, {12, 12, 12}, {15, 15, 20}};
    return g;
}

template <class Pred>
bool eventually(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// Three card windows through the real runner on the program's board, time moved by hand:
// the first ends, the second stops on a panel it cannot close, the third is paused once it
// has printed, then resumed and aborted.
TEST(BoardOfARun, ThreeWindowsOneEndsOneStopsWithItsReasonOnePausedThenAborted) {
    SimDesk sim;
    DialogRecorder dialogs;
    CardGame blocked = Finished();
    blocked.views = {View::Main, View::StuckPanel};
    auto a = sim.Bind(sim.AddCardWindow(Finished()));
    auto b = sim.Bind(sim.AddCardWindow(std::move(blocked)));
    auto c = sim.Bind(sim.AddCardWindow(Rolling()));
    Board().Add(9, 1, "上一次");  // the last run's row

    // Time stands until the test moves it, so the workers all begin at 0.
    std::thread run([&] { Card({a, b, c}, dialogs, 80, true); });
    // A failed assertion leaves early: the run is aborted and waited for all the same.
    struct Join {
        std::thread& run;
        VirtualClock& clock;
        std::vector<std::shared_ptr<Dmsoft>> objects;
        ~Join() {
            if (!run.joinable()) return;
            clock.SetAutoAdvance(true);
            for (const auto& dm : objects) (void)dm->StateChan.Post(StateAbort);
            run.join();
        }
    } join{run, sim.clock, {a, b, c}};
    ASSERT_TRUE(eventually([] { return LiveWorkerNames().size() == 3; }));
    auto rows = [] { return Board().Snapshot(); };
    ASSERT_EQ(rows().size(), 3u) << "the last run's rows were kept";

    // The third window pauses at its first control check after it has found its box.
    for (;;) {
        sim.clock.WaitUntilIdle();
        if (rows()[2].lastLine.rfind("找到卡盒", 0) == 0) break;
        ASSERT_TRUE(sim.clock.AdvanceToNext());
    }
    (void)c->StateChan.Post(StatePause);
    ASSERT_TRUE(eventually([&] { return rows()[2].state == WorkerState::Paused; }));
    const auto pausedAt = sim.clock.Now();
    // The others go on until they have ended; the paused one waits without a deadline.
    while (sim.clock.AdvanceToNext()) {
    }
    sim.clock.Advance(10min);

    auto shown = rows();
    EXPECT_EQ(shown[0].window, 0);
    EXPECT_EQ(shown[0].handle, a->GetHwnd());
    EXPECT_EQ(shown[0].task, "开卡洗点");
    EXPECT_EQ(StateText(shown[0]), "已结束");
    EXPECT_EQ(shown[0].lastLine, "(30)(30)(30)");
    EXPECT_EQ(shown[1].handle, b->GetHwnd());
    EXPECT_EQ(StateText(shown[1]), "出错: 回到主界面失败");
    EXPECT_EQ(shown[1].lastLine, "(500,300)");
    EXPECT_EQ(shown[2].window, 2);
    EXPECT_EQ(shown[2].handle, c->GetHwnd());
    EXPECT_EQ(StateText(shown[2]), "暂停");
    EXPECT_EQ(shown[2].lastLine, "找到卡盒 (545,160)") << "the line before the pause";
    EXPECT_EQ(shown[2].running, pausedAt) << "paused, the time stands";
    EXPECT_GT(shown[0].running, 0s);
    EXPECT_LT(shown[0].running, pausedAt + 10min) << "ended, the time stands";
    EXPECT_LT(shown[1].running, pausedAt + 10min);

    (void)c->StateChan.Post(StateResume);
    ASSERT_TRUE(eventually([&] { return rows()[2].state == WorkerState::Running; }));
    const auto resumedAt = sim.clock.Now();
    for (int step = 0; step < 3; ++step) ASSERT_TRUE(sim.clock.AdvanceToNext());
    sim.clock.WaitUntilIdle();
    EXPECT_EQ(rows()[2].running, pausedAt + (sim.clock.Now() - resumedAt))
        << "the pause counted as running";

    (void)c->StateChan.Post(StateAbort);
    run.join();
    shown = rows();
    EXPECT_EQ(StateText(shown[2]), "已中止");
    EXPECT_EQ(StateText(shown[0]), "已结束");
    EXPECT_EQ(StateText(shown[1]), "出错: 回到主界面失败");
    const auto frozen = shown[2].running;
    sim.clock.Advance(1min);
    EXPECT_EQ(rows()[2].running, frozen);
    EXPECT_EQ(dialogs.shown().size(), 1u);
}

TEST(BoardOfARun, AStopReadsAsItsDialogAnAbortAsAborted) {
    SimDesk sim;
    sim.clock.SetAutoAdvance(true);
    DialogRecorder dialogs;
    std::vector<std::shared_ptr<Dmsoft>> objects;
    for (int i = 0; i < 3; ++i) objects.push_back(sim.Bind(sim.AddCardWindow(Finished())));
    WorkerPlan plan;
    plan.task = "Probe";
    plan.title = "副本邮寄";
    plan.body = [](Dmsoft&, std::size_t index) {
        if (index == 0) throw WorkerEnded{};
        if (index == 1) throw std::runtime_error("plain failure");
        StopAbnormally("背包已满");
    };
    // The loot runner's way: its dialog puts its own words first.
    plan.report = [](const std::string& reason, Dialogs& to) { to.ShowError("邮寄异常: " + reason); };
    RunWorkers(objects, dialogs, plan);
    const auto rows = Board().Snapshot();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(StateText(rows[0]), "已中止");
    EXPECT_EQ(StateText(rows[1]), "出错: 邮寄异常: plain failure");
    EXPECT_EQ(StateText(rows[2]), "出错: 邮寄异常: 背包已满");
    for (const auto& row : rows) EXPECT_EQ(row.task, "副本邮寄");
}

}  // namespace
}  // namespace korvane
