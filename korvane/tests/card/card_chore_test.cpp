// The card task end to end: the card runner drives AutoCard on a simulated window on
// virtual time; each case asserts what happened in the game and what was printed.

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "action/card.h"
#include "task/dialogs.h"
#include "run/runner.h"
#include "sim_window.h"

namespace korvane {
namespace {

using simgame::CardGame;
using View = CardGame::View;
using testing::CallTable;
using testing::Matching;
using testing::SimDesk;

const std::string kMystery = "resources/mail/神秘卡盒.bmp";
const std::string kRandom = "resources/mail/随机卡盒.bmp";

// The lines appear in this order (others may come between them).
void ExpectInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    auto at = lines.begin();
    for (const auto& want : expected) {
        at = std::find(at, lines.end(), want);
        ASSERT_NE(at, lines.end()) << "missing or out of order: " << want;
        ++at;
    }
}

struct ChoreCase {
    const char* name;
    std::function<void(CardGame&)> setup;
    std::int64_t target;
    std::vector<std::string> dialogs;
    int boxesOpened;
    const char* top;
    std::vector<int> points;          // the card's points at the end
    std::vector<std::string> lines;   // in this order
    int level = -1;                   // the card's level at the end; -1: not looked at
    int keeps = -1;                   // rolls kept; -1: not looked at
    int materials = -1;               // materials left at the end; -1: not looked at
};

const ChoreCase kChoreCases[] = {
    {"target_reached_by_rerolls",
     [](CardGame& g) {
         g.boxes = {{kMystery, 1}};
         g.materials = 10;
         g.points = {10, 10, 10};
         g.scriptedRolls = {{9, 9, 9}, {12, 12, 12}, {12, 12, 12}, {15, 15, 20}};
     },
     45, {}, 1, "reroll", {15, 15, 20},
     {"目标: 45", "找到卡盒 (545,160)", "洗点", "(10)(10)(10)", "旧点数: 30, 新点数: 27",
      "旧点数: 30, 新点数: 36", "好洗", "旧点数: 36, 新点数: 36", "旧点数: 36, 新点数: 50", "好洗"},
     -1, 2},
    {"upgraded_to_full_level_then_rerolled",
     [](CardGame& g) {
         g.boxes = {{kMystery, 1}, {kRandom, 1}};
         g.maxLevel = 1;
         g.expPerLevel = 5;
         g.materials = 20;
         g.points = {10, 10, 10};
         g.scriptedRolls = {{20, 20, 20}};
     },
     60, {}, 2, "reroll", {20, 20, 20},
     {"目标: 60", "找到卡盒 (545,160)", "升级", "找到卡盒 (545,160)", "洗点", "旧点数: 30, 新点数: 60", "好洗"}, 1},
    {"unreadable_material_count_keeps_upgrading",
     [](CardGame& g) {
         g.boxes = {{kMystery, 1}};
         g.maxLevel = 1;
         g.expPerLevel = 5;
         g.materials = 10;
         g.materialsText = "??";
     },
     10, {}, 1, "reroll", {10, 10, 10}, {"升级", "-1", "没有卡盒，准备退出", "洗点"}, 1},
    {"reroll_material_running_out",
     [](CardGame& g) {
         g.boxes = {{kMystery, 1}};
         g.materials = 2;
         g.points = {10, 10, 10};
         g.scriptedRolls = {{5, 5, 5}, {6, 6, 6}};
     },
     80, {}, 1, "bag", {10, 10, 10},
     {"洗点", "旧点数: 30, 新点数: 15", "旧点数: 30, 新点数: 18", "卡牌不足", "没有卡盒，准备退出", "洗点", "卡牌不足"}},
    // The upgrade leaves when fewer than 3 material cards are left, not at 3.
    {"a_count_of_three_goes_on_upgrading",
     [](CardGame& g) {
         g.boxes = {{kMystery, 1}};
         g.maxLevel = 1;
         g.expPerLevel = 30;
         g.materials = 40;
         g.materialsText = "3";
     },
     0, {}, 1, "reroll", {10, 10, 10}, {"升级", "3", "没有卡盒，准备退出", "洗点"}, 1},
    {"a_count_of_two_leaves_the_upgrade",
     [](CardGame& g) {
         g.boxes = {{kMystery, 1}};
         g.maxLevel = 1;
         g.expPerLevel = 30;
         g.materials = 40;
         g.materialsText = "2";
     },
     0, {}, 1, "bag", {10, 10, 10}, {"升级", "2", "没有卡盒，准备退出", "升级", "2"}, 0},
    {"upgrade_material_running_out",
     [](CardGame& g) {
         g.boxes = {{kMystery, 1}};
         g.maxLevel = 3;
         g.expPerLevel = 100;
         g.materials = 6;
     },
     80, {}, 1, "bag", {10, 10, 10}, {"升级", "没有卡盒，准备退出", "升级"}, 0, -1, 0},
    {"no_card_boxes_at_all",
     [](CardGame& g) { g.points = {30, 30, 30}; },
     80, {}, 0, "reroll", {30, 30, 30}, {"目标: 80", "没有卡盒，准备退出", "洗点", "(30)(30)(30)"}},
    {"current_total_already_at_target_stops_after_the_first_box",
     [](CardGame& g) {
         g.boxes = {{kMystery, 3}, {kRandom, 2}};
         g.points = {30, 30, 30};
     },
     0, {}, 3, "reroll", {30, 30, 30}, {"目标: 0", "找到卡盒 (545,160)", "洗点"}},
    {"unreadable_point_text",
     [](CardGame& g) {
         g.boxes = {{kMystery, 1}};
         g.currentPointsText = "(5)(x)";
     },
     80, {"parsing \"x\": invalid syntax"}, 1, "reroll", {10, 10, 10}, {"洗点", "(5)(x)"}},
    {"close_button_that_never_goes_away",
     [](CardGame& g) {
         g.views = {View::Main, View::StuckPanel};
         g.boxes = {{kMystery, 1}};
     },
     80, {"回到主界面失败"}, 0, "stuck panel", {10, 10, 10}, {"目标: 80"}},
};

TEST(CardChore, EndToEnd) {
    for (const auto& c : kChoreCases) {
        SCOPED_TRACE(c.name);
        SeedCardRandom(5);
        SimDesk sim;
        sim.clock.SetAutoAdvance(true);
        CardGame game;
        c.setup(game);
        std::shared_ptr<CardGame> state;
        const auto hwnd = sim.AddCardWindow(std::move(game), &state);
        auto dm = sim.Bind(hwnd);
        DialogRecorder dialogs;

        Card({dm}, dialogs, c.target, true);

        std::vector<std::string> shown;
        for (const auto& d : dialogs.shown()) {
            EXPECT_TRUE(d.error);
            shown.push_back(d.message);
        }
        EXPECT_EQ(shown, c.dialogs);
        {
            std::lock_guard lock(sim.desk.Mutex());
            EXPECT_EQ(state->boxesOpened, c.boxesOpened);
            EXPECT_EQ(state->TopName(), c.top);
            EXPECT_EQ(state->points, c.points);
            if (c.level >= 0) {
                EXPECT_EQ(state->level, c.level);
            }
            if (c.keeps >= 0) {
                EXPECT_EQ(state->keeps, c.keeps);
            }
            if (c.materials >= 0) {
                EXPECT_EQ(state->materials, c.materials);
            }
        }
        EXPECT_TRUE(dm->StateChan.Closed()) << "the card worker releases its object";
        ExpectInOrder(sim.Lines(), c.lines);
    }
}

TEST(CardChore, SlowRollsWaitAtLeast3200BeforeTheShortageCheck) {
    SimDesk sim;
    sim.clock.SetAutoAdvance(true);
    std::shared_ptr<CardGame> state;
    CardGame game;
    game.points = {1, 1, 1};
    game.materials = 1;
    game.scriptedRolls = {{1, 1, 1}};
    auto dm = sim.Bind(sim.AddCardWindow(std::move(game), &state));
    DialogRecorder dialogs;
    Card({dm}, dialogs, 80, true);

    std::vector<std::int64_t> rollClicks;
    for (const auto& e : sim.desk.ClientOf(dm->GetHwnd()).Events())
        if (e.kind == "click" && e.at == simgame::Pos{370, 467}) rollClicks.push_back(e.time);
    ASSERT_EQ(rollClicks.size(), 2u);  // one roll, then the shortage
    // 200 after the roll, 3000 more when slow, then the 200 between the next move and its click.
    EXPECT_EQ(rollClicks[1] - rollClicks[0], 200 + 3000 + 200);
    std::lock_guard lock(sim.desk.Mutex());
    EXPECT_EQ(state->shortages, 1);
}

TEST(CardChore, UpgradeDrawsAreUniformOnZeroToOne) {
    SeedCardRandom(1);
    int below = 0, high = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        const double d = CardRandom();
        ASSERT_GE(d, 0.0);
        ASSERT_LT(d, 1.0);
        below += d < 0.2;
        high += d >= 0.9;
    }
    // About one draw in five leads to the checks, and the top of the range is drawn too.
    EXPECT_NEAR(below / double(n), 0.2, 0.01);
    EXPECT_NEAR(high / double(n), 0.1, 0.01);
}

// The whole run, plug-in call by call with the virtual time of each: every search rectangle,
// similarity, poll interval and sleep is the chore's own. Seed 5 draws 0.673, then 0.038.
const char* const kWholeRun = R"(
# goToClub: BackToMainPage on the main page, the club menu, the club (loading until 1550)
0 UseDict(2)
0 MoveTo(998, 128)
200 LeftClick()
400 FindPicEx(0, 0, 1000, 600, "resources/close.bmp", "101010", 0.9, 0)
400 FindPicEx(0, 0, 1000, 600, "resources/close1.bmp", "101010", 0.9, 0)
400 MoveTo(914, 563)
600 LeftClick()
750 MoveTo(790, 420)
950 LeftClick()
1450 FindPicEx(0, 0, 1000, 600, "resources\公会俱乐部内.bmp", "202020", 0.9, 0)
1950 FindPicEx(0, 0, 1000, 600, "resources\公会俱乐部内.bmp", "202020", 0.9, 0)
# ClickBag (the bag opens 150 after its click)
1950 MoveTo(644, 567)
2150 LeftClick()
2150 FindPicEx(0, 0, 1000, 600, "resources/背包内.bmp", "202020", 0.9, 0)
2250 FindPicEx(0, 0, 1000, 600, "resources/背包内.bmp", "202020", 0.9, 0)
2350 FindPicEx(0, 0, 1000, 600, "resources/背包内.bmp", "202020", 0.9, 0)
# the first pass finds the box; openCard
2350 FindPicEx(533, 151, 634, 203, "resources/mail/神秘卡盒.bmp", "101010", 0.75, 0)
2350 MoveTo(545, 160)
2550 LeftClick()
2750 MoveTo(625, 190)
2950 LeftClick()
2950 FindPicEx(0, 0, 1000, 600, "resources\开卡界面.bmp", "202020", 0.9, 0)
3050 FindPicEx(0, 0, 1000, 600, "resources\开卡界面.bmp", "202020", 0.9, 0)
3150 FindPicEx(0, 0, 1000, 600, "resources\开卡界面.bmp", "202020", 0.9, 0)
3150 FindPicEx(0, 0, 1000, 600, "resources\连续开启未打钩.bmp", "202020", 0.9, 0)
3150 MoveTo(641, 428)
3350 LeftClick()
3450 MoveTo(503, 415)
3650 LeftClick()
33650 MoveTo(641, 428)
33850 LeftClick()
34650 MoveTo(645, 60)
34850 LeftClick()
# cardOperate: clickCardTab, the hover, the upgrade-or-reroll panel; upgrade mode
34850 MoveTo(893, 487)
35050 LeftClick()
35050 FindPicEx(0, 0, 1000, 600, "resources\套卡.bmp", "202020", 0.9, 0)
35150 FindPicEx(0, 0, 1000, 600, "resources\套卡.bmp", "202020", 0.9, 0)
35250 FindPicEx(0, 0, 1000, 600, "resources\套卡.bmp", "202020", 0.9, 0)
35250 MoveTo(572, 210)
35350 MoveTo(557, 244)
35550 LeftClick()
35550 FindPicEx(0, 0, 1000, 600, "resources\升级或洗点.bmp", "202020", 0.9, 0)
35650 FindPicEx(0, 0, 1000, 600, "resources\升级或洗点.bmp", "202020", 0.9, 0)
35750 FindPicEx(0, 0, 1000, 600, "resources\升级或洗点.bmp", "202020", 0.9, 0)
# two upgrade clicks; the second one's draw (0.038) is below 0.2: the card is at full level
35750 FindPicEx(0, 0, 1000, 600, "resources\卡牌升级.bmp", "101010", 0.9, 0)
35750 MoveTo(500, 450)
35950 LeftClick()
35950 MoveTo(500, 450)
36150 LeftClick()
36150 FindPicEx(0, 0, 1000, 600, "resources/卡牌满级.bmp", "202020", 0.9, 0)
# Leave: the card-set tab comes back after the close click; close the panel
36150 FindPicEx(0, 0, 1000, 600, "resources\套卡.bmp", "202020", 0.9, 0)
36150 MoveTo(652, 141)
36350 LeftClick()
36450 FindPicEx(0, 0, 1000, 600, "resources\套卡.bmp", "202020", 0.9, 0)
36450 MoveTo(888, 222)
36650 LeftClick()
# the second pass finds no box; the last cardOperate rerolls
37150 FindPicEx(533, 151, 634, 203, "resources/mail/神秘卡盒.bmp", "101010", 0.75, 0)
37150 FindPicEx(533, 151, 634, 203, "resources/mail/随机卡盒.bmp", "101010", 0.75, 0)
37150 MoveTo(893, 487)
37350 LeftClick()
37350 FindPicEx(0, 0, 1000, 600, "resources\套卡.bmp", "202020", 0.9, 0)
37450 FindPicEx(0, 0, 1000, 600, "resources\套卡.bmp", "202020", 0.9, 0)
37550 FindPicEx(0, 0, 1000, 600, "resources\套卡.bmp", "202020", 0.9, 0)
37550 MoveTo(572, 210)
37650 MoveTo(557, 244)
37850 LeftClick()
37850 FindPicEx(0, 0, 1000, 600, "resources\升级或洗点.bmp", "202020", 0.9, 0)
37950 FindPicEx(0, 0, 1000, 600, "resources\升级或洗点.bmp", "202020", 0.9, 0)
38050 FindPicEx(0, 0, 1000, 600, "resources\升级或洗点.bmp", "202020", 0.9, 0)
38050 FindPicEx(0, 0, 1000, 600, "resources\卡牌升级.bmp", "101010", 0.9, 0)
# the first roll, slow: 200 + 3000; 60 beats 30, kept
38050 UseDict(5)
38050 Ocr(500, 195, 545, 348, "5c000f-101010", 0.9)
38050 MoveTo(370, 467)
38250 LeftClick()
41450 FindPicEx(0, 0, 1000, 600, "resources/卡牌不足.bmp", "202020", 0.9, 0)
41450 UseDict(5)
41450 Ocr(685, 195, 725, 348, "5c000f-101010", 0.9)
41450 MoveTo(632, 467)
41650 LeftClick()
41850 MoveTo(632, 467)
42050 LeftClick()
42250 MoveTo(632, 467)
# the second roll finds no material left
42450 LeftClick()
45450 MoveTo(370, 467)
45650 LeftClick()
48850 FindPicEx(0, 0, 1000, 600, "resources/卡牌不足.bmp", "202020", 0.9, 0)
48850 MoveTo(694, 251)
49050 LeftClick()
49050 FindPicEx(0, 0, 1000, 600, "resources/卡牌不足.bmp", "202020", 0.9, 0)
49250 MoveTo(734, 126)
49450 LeftClick()
49450 FindPicEx(0, 0, 1000, 600, "resources/卡牌洗点.bmp", "202020", 0.9, 0)
49950 MoveTo(888, 222)
50150 LeftClick()
)";

TEST(CardChore, WholeRunFollowsItsTimeline) {
    SeedCardRandom(5);
    SimDesk sim;
    sim.clock.SetAutoAdvance(true);
    CardGame game;
    game.boxes = {{kMystery, 1}};
    game.maxLevel = 1;
    game.expPerLevel = 2;
    game.materials = 3;
    game.scriptedRolls = {{20, 20, 20}};
    std::shared_ptr<CardGame> state;
    auto dm = sim.Bind(sim.AddCardWindow(std::move(game), &state));
    ASSERT_TRUE(dm->SetDict(5, DictFileOf(5)));
    sim.desk.RecordCalls(true);

    AutoCard(*dm, 80, true);

    EXPECT_EQ(sim.desk.TimedCalls(), CallTable(kWholeRun));
    EXPECT_EQ(sim.Lines(), (std::vector<std::string>{"目标: 80", "找到卡盒 (545,160)", "升级", "没有卡盒，准备退出", "洗点",
                                                     "(10)(10)(10)", "(20)(20)(20)", "旧点数: 30, 新点数: 60", "好洗",
                                                     "卡牌不足"}));
    std::lock_guard lock(sim.desk.Mutex());
    EXPECT_EQ(state->level, 1);
    EXPECT_EQ(state->points, (std::vector<int>{20, 20, 20}));
    EXPECT_EQ(state->TopName(), "bag");
}

// After an unreadable count the upgrade waits 3000 before its next click.
TEST(CardChore, AnUnreadableCountWaits3000BeforeTheNextClick) {
    SeedCardRandom(5);  // the second click is checked
    SimDesk sim;
    sim.clock.SetAutoAdvance(true);
    CardGame game;
    game.boxes = {{kMystery, 1}};
    game.maxLevel = 1;
    game.expPerLevel = 3;
    game.materials = 10;
    game.materialsText = "??";
    auto dm = sim.Bind(sim.AddCardWindow(std::move(game)));
    ASSERT_TRUE(dm->SetDict(5, DictFileOf(5)));
    sim.desk.RecordCalls(true);
    AutoCard(*dm, 0, true);

    const auto calls = sim.desk.TimedCalls();
    const auto read = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
        return c.find(" Ocr(430, 375, 471, 394,") != std::string::npos;
    });
    ASSERT_NE(read, calls.end());
    ASSERT_NE(read + 1, calls.end());
    const auto timeOf = [](const std::string& c) { return std::stoll(c.substr(0, c.find(' '))); };
    EXPECT_EQ(*(read + 1), std::to_string(timeOf(*read) + 3000) + " MoveTo(500, 450)");
}

// Drives virtual time by hand so the test can act while the worker sleeps.
class Stepped : public ::testing::Test {
protected:
    void Start(CardGame game, std::int64_t target) {
        hwnd = sim.AddCardWindow(std::move(game), &state);
        dm = sim.Bind(hwnd);
        run = std::thread([this, target] {
            Card({dm}, dialogs, target, true);
            done = true;
        });
    }
    // Advances time from sleep to sleep until `until` holds (checked when every worker sleeps)
    // or the run is over; false when the run ended first.
    bool StepUntil(const std::function<bool()>& until) {
        for (;;) {
            sim.clock.WaitUntilIdle();
            {
                std::lock_guard lock(sim.desk.Mutex());
                if (until()) return true;
            }
            if (done) return false;
            // Before the worker has started, and while it is paused, nothing sleeps.
            if (!sim.clock.AdvanceToNext()) std::this_thread::yield();
        }
    }
    // Hands a value over from a sender thread of its own, as the run control does, and
    // returns once the worker has taken it (a sleeping worker takes it at once).
    void Send(DmState value) {
        auto handed = std::make_shared<std::atomic<bool>>(false);
        senders.emplace_back([dm = dm, value, handed] {
            (void)dm->StateChan.Send(value);
            *handed = true;
        });
        while (!*handed) std::this_thread::yield();
    }
    void Finish() {
        while (StepUntil([] { return false; })) {
        }
        run.join();
        for (auto& s : senders) s.join();
    }
    void TearDown() override {
        if (run.joinable()) Finish();
    }

    SimDesk sim;
    std::int32_t hwnd = 0;
    std::shared_ptr<CardGame> state;
    std::shared_ptr<Dmsoft> dm;
    DialogRecorder dialogs;
    std::thread run;
    std::atomic<bool> done{false};
    std::vector<std::thread> senders;
};

TEST_F(Stepped, AbortInTheMiddleOfTheThirtySecondWait) {
    CardGame game;
    game.boxes = {{kMystery, 2}};
    Start(std::move(game), 80);
    std::int64_t openedAt = -1;
    ASSERT_TRUE(StepUntil([&] { return state->boxesOpened > 0; }));
    openedAt = sim.NowMs();
    sim.clock.Advance(std::chrono::seconds(10));  // a third of the wait
    sim.clock.WaitUntilIdle();
    EXPECT_EQ(LiveWorkerNames(), std::vector<std::string>{"Card worker 0, window " + std::to_string(hwnd)});
    Send(StateAbort);
    Finish();

    EXPECT_LT(sim.NowMs() - openedAt, 30000) << "the wait was cut short";
    EXPECT_TRUE(dialogs.shown().empty()) << "an abort is not reported";
    EXPECT_TRUE(LiveWorkerNames().empty());
    {
        std::lock_guard lock(sim.desk.Mutex());
        EXPECT_EQ(state->boxesOpened, 2);  // the ticked dialog opened the whole stack
        EXPECT_EQ(state->TopName(), "box dialog");
    }
    const auto lines = sim.Lines();
    EXPECT_EQ(Matching(lines, "receive state: 3").size(), 1u);
    EXPECT_TRUE(Matching(lines, "洗点").empty());
}

TEST_F(Stepped, PauseAndResumeInTheMiddleOfRerolls) {
    CardGame game;
    game.boxes = {{kMystery, 1}};
    game.materials = 10;
    game.scriptedRolls = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {20, 20, 20}};
    Start(std::move(game), 60);
    ASSERT_TRUE(StepUntil([&] { return state->rolls >= 2; }));
    Send(StatePause);
    sim.clock.WaitUntilIdle();
    int rollsWhilePaused = 0;
    {
        std::lock_guard lock(sim.desk.Mutex());
        rollsWhilePaused = state->rolls;
    }
    sim.clock.Advance(std::chrono::minutes(1));
    sim.clock.WaitUntilIdle();
    {
        std::lock_guard lock(sim.desk.Mutex());
        EXPECT_EQ(state->rolls, rollsWhilePaused) << "a paused worker does nothing";
    }
    Send(StateResume);
    Finish();

    EXPECT_TRUE(dialogs.shown().empty());
    std::lock_guard lock(sim.desk.Mutex());
    EXPECT_EQ(state->rolls, 5);
    EXPECT_GE(state->rolls, rollsWhilePaused);
    EXPECT_EQ(state->points, (std::vector<int>{20, 20, 20}));
    EXPECT_EQ(state->TopName(), "reroll");
    const auto lines = sim.Lines();
    ExpectInOrder(lines, {"receive state: 1", "receive state2: 2", "旧点数: 30, 新点数: 60", "好洗"});
}

}  // namespace
}  // namespace korvane
