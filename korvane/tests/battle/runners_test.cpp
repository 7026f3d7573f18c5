// The HP test through the dispatcher, and both battle rows through run control: Run with the
// current tab set to the row's name, windows found by discovery, objects made by the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "battle_window.h"
#include "run/battle_runners.h"
#include "run/dispatcher.h"
#include "run/run_control.h"
#include "task/dialogs.h"
#include "task/settings.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using simgame::BattleGame;
using View = BattleGame::View;
using testing::BattleDesk;
using testing::Matching;
using testing::PlanFolder;
using Shown = DialogRecorder::Shown;

BattleGame Showing(std::vector<View> views) {
    BattleGame g;
    g.views = std::move(views);
    if (g.views.back() == View::Fight) g.phase = BattleGame::Phase::Own;
    return g;
}

std::vector<Shown> Sorted(std::vector<Shown> shown) {
    std::sort(shown.begin(), shown.end(),
              [](const Shown& a, const Shown& b) { return a.title < b.title; });
    return shown;
}

class HpTestTask : public ::testing::Test {
  protected:
    HpTestTask() {
        setCurrentTab("血量识别测试");
        sim.task = "血量识别测试";
    }
    PlanFolder settings;
    BattleDesk sim;
    DialogRecorder dialogs;
};

TEST_F(HpTestTask, EachWindowShowsItsReadingInADialogOfItsOwn) {
    BattleGame fight = Showing({View::Main, View::Fight});
    fight.fightHp = 15000;
    fight.panelHp = 1;
    BattleGame main = Showing({View::Main});
    main.panelHp = 9500;
    main.fightHp = 2;
    BattleGame club = Showing({View::Main, View::Club});  // neither a fight nor the main page
    club.panelHp = 8800;
    BattleGame misread = Showing({View::Main, View::Fight});
    misread.fightHpText = "15 000";
    std::shared_ptr<BattleGame> g0, g1, g2, g3;
    auto a = sim.Bind(sim.AddBattleWindow(fight, &g0));
    auto b = sim.Bind(sim.AddBattleWindow(main, &g1));
    auto c = sim.Bind(sim.AddBattleWindow(club, &g2));
    auto d = sim.Bind(sim.AddBattleWindow(misread, &g3));
    onRun({a, b, c, d}, dialogs);
    EXPECT_EQ(Sorted(dialogs.shown()), (std::vector<Shown>{{false, "窗口0", "15000"},
                                                           {false, "窗口1", "9500"},
                                                           {false, "窗口2", "8800"},
                                                           {false, "窗口3", "-1"}}));
    sim.Read([&] {
        EXPECT_EQ(g0->TopName(), "fight");
        EXPECT_EQ(g1->TopName(), "bag") << "the bag route";
        EXPECT_EQ(g2->TopName(), "bag") << "back to the main page, then the bag";
        EXPECT_EQ(g3->TopName(), "fight");
    });
    for (const auto& dm : {a, b, c, d}) {
        // Each ended worker's queue is closed; the HP test keeps its objects.
        EXPECT_TRUE(dm->StateChan.Closed());
        EXPECT_TRUE(dm->GetWindow(dm->GetHwnd(), 0).has_value()) << "released";
    }
    const auto lines = sim.Lines();
    EXPECT_EQ(Matching(lines, "15 000").size(), 1u) << "the recognised text is printed";
    EXPECT_EQ(lines.back(), "done");
}

TEST_F(HpTestTask, LoadsTheTwoHpDictionaries) {
    auto dm = sim.Bind(sim.AddBattleWindow(Showing({View::Main, View::Fight})));
    sim.desk.RecordCalls(true);
    onRun({dm}, dialogs);
    std::vector<std::string> loaded;
    for (const auto& call : sim.desk.Calls())
        if (call.starts_with("SetDict(")) loaded.push_back(call);
    EXPECT_EQ(loaded,
              (std::vector<std::string>{"SetDict(3, \"op-0.4.2\\tess_model\\血量字库.txt\")",
                                        "SetDict(4, \"op-0.4.2\\tess_model\\面板血量字库.txt\")"}));
}

TEST_F(HpTestTask, RunnersGivenNoObjectReturnAtOnce) {
    HpTest({}, dialogs);
    WorldBoss({}, dialogs);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(sim.NowMs(), 0);
}

// Each route's inputs with their times: the sleeps between the main page, the bag and the
// reading are fixed.
TEST_F(HpTestTask, EachRouteInputTimeline) {
    struct Case {
        const char* name;
        BattleGame game;
        const char* shown;
        std::vector<std::string> events;
    };
    BattleGame fight = Showing({View::Main, View::Fight});
    fight.fightHp = 15000;
    BattleGame club = Showing({View::Main, View::Club});
    club.panelHp = 8800;
    const Case cases[] = {
        {"in a fight", fight, "15000",
         {"0 move 998,128 -> fight: edge strip", "200 click 998,128 -> fight: edge strip"}},
        // Back to the main page, 100, the bag; the reading 500 after the bag shows.
        {"elsewhere", club, "8800",
         {"0 move 998,128 -> club: edge strip", "200 click 998,128 -> club: edge strip",
          "200 move 998,128 -> club: edge strip", "400 click 998,128 -> club: edge strip",
          "600 move 960,10 -> club: close", "800 click 960,10 -> club: close",
          "1100 move 644,567 -> main: bag button", "1300 click 644,567 -> main: bag button"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        auto dm = sim.Bind(sim.AddBattleWindow(c.game));
        const auto start = sim.NowMs();
        const std::size_t callsBefore = sim.desk.Calls().size();
        sim.desk.RecordCalls(true);
        onRun({dm}, dialogs);
        sim.desk.RecordCalls(false);
        const auto calls = sim.desk.Calls();
        EXPECT_EQ(dialogs.shown(), (std::vector<Shown>{{false, "窗口0", c.shown}}));
        // The route is chosen by the in-game mark anywhere in the game area.
        std::vector<std::string> routeSearches;
        for (std::size_t i = callsBefore; i < calls.size(); ++i)
            if (const auto& call = calls[i]; call.find("游戏内") != std::string::npos) routeSearches.push_back(call);
        EXPECT_EQ(routeSearches, std::vector<std::string>{
                                     R"(FindPicEx(0, 0, 1000, 600, "resources/游戏内.bmp", "202020", 0.7, 0))"});
        std::vector<std::string> events;
        sim.Read([&] {
            for (auto e : sim.desk.ClientOf(dm->GetHwnd()).Events()) {
                e.time -= start;
                events.push_back(simgame::ToString(e));
            }
        });
        EXPECT_EQ(events, c.events);
    }
}

// Dialogs and the run control's view in one, as the main window is.
class RecordingView final : public RunView {
  public:
    void Changed() override {}
    void ShowError(const std::string& message) override { dialogs.ShowError(message); }
    void ShowThanks() override { ++thanks; }
    DialogRecorder dialogs;
    std::atomic<int> thanks{0};
};

class BattleRun : public ::testing::Test {
  protected:
    void Start(const std::string& tab, const std::vector<std::int32_t>& windows) {
        setCurrentTab(tab);
        sim.task = tab;
        {
            std::lock_guard lock(settingsLock());
            taskSettings().windowType = "糖果";
        }
        RunParts parts;
        parts.lock = &settingsLock();
        parts.windowType = [] { return taskSettings().windowType; };
        parts.feature = [] { return currentTab(); };
        parts.findTango = [windows] { return windows; };
        parts.find36 = parts.findAll = [] { return std::vector<std::int32_t>{}; };
        parts.pickedWindows = [] { return std::vector<std::int32_t>{0, 0, 0, 0}; };
        parts.newObject = [this] { return sim.Watch(NewDmObj(sim.desk.NewPlugin())); };
        parts.dispatch = [this](const RunObjects& objects) { onRun(objects, view.dialogs); };
        parts.usage = [this](const std::string& feature, std::int64_t) {
            std::lock_guard lock(mutex_);
            usages_.push_back(feature);
        };
        parts.print = [](const std::string&) {};
        parts.view = &view;
        control = std::make_unique<RunControl>(std::move(parts));
        control->TapRun();
    }
    // Until the run is over and its usage posted; real time, the fights run on virtual time.
    bool Finished() {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(mutex_);
                if (control->State() == RunState::Idle && !usages_.empty()) return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    std::vector<std::string> Usages() {
        std::lock_guard lock(mutex_);
        return usages_;
    }

    PlanFolder plans;
    BattleDesk sim;
    RecordingView view;
    std::unique_ptr<RunControl> control;

  private:
    std::mutex mutex_;
    std::vector<std::string> usages_;
};

TEST_F(BattleRun, HpTestRowFromTheRunButton) {
    BattleGame fight = Showing({View::Main, View::Fight});
    fight.fightHp = 15000;
    BattleGame main = Showing({View::Main});
    main.panelHp = 9500;
    Start("血量识别测试", {sim.AddBattleWindow(fight), sim.AddBattleWindow(main)});
    ASSERT_TRUE(Finished());
    EXPECT_EQ(Sorted(view.dialogs.shown()),
              (std::vector<Shown>{{false, "窗口0", "15000"}, {false, "窗口1", "9500"}}));
    EXPECT_EQ(Usages(), std::vector<std::string>{"血量识别测试"});
    EXPECT_EQ(view.thanks, 1);
}

TEST_F(BattleRun, WorldBossRowFromTheRunButton) {
    plans.Write("世界boss_0.txt", "购买:否\n道具:[冰 冰 冰]\n1\n2\n3");
    std::shared_ptr<BattleGame> a, b;
    const auto wa = sim.AddBattleWindow(BattleGame{}, &a);
    BattleGame noIcon;
    noIcon.iconShown = false;
    const auto wb = sim.AddBattleWindow(noIcon, &b);
    Start("世界boss", {wa, wb});
    ASSERT_TRUE(Finished());
    EXPECT_EQ(view.dialogs.shown(), (std::vector<Shown>{{true, "", "找不到世界boss图标"}}));
    sim.Read([&] {
        EXPECT_EQ(a->fights, 2);
        EXPECT_EQ(a->shots.size(), 6u);
        EXPECT_EQ(b->fights, 0) << "the first fight stopped, so the second never started";
    });
    EXPECT_EQ(Usages(), std::vector<std::string>{"世界boss"});
}

}  // namespace
}  // namespace korvane
