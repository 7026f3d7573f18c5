// The world-boss task end to end: the dispatcher's row "世界boss" runs two fights per window
// from the plan that the panel HP picks, on simulated fights and virtual time.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "battle_window.h"
#include "run/dispatcher.h"
#include "game/world_boss.h"
#include "task/dialogs.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using simgame::BattleGame;
using testing::BattleDesk;
using testing::KeyTimeline;
using testing::Matching;
using testing::PlanFolder;

constexpr const char* kItems = "购买:否\n道具:[冰 冰 冰]\n";

class WorldBossTask : public ::testing::Test {
  protected:
    WorldBossTask() { setCurrentTab("世界boss"); }

    std::shared_ptr<Dmsoft> Window(BattleGame g, std::shared_ptr<BattleGame>* state) {
        return sim.Bind(sim.AddBattleWindow(std::move(g), state));
    }
    void Run(const DmList& objects) { onRun(objects, dialogs); }
    std::vector<std::string> Errors() {
        std::vector<std::string> out;
        for (const auto& d : dialogs.shown()) out.push_back(d.message);
        return out;
    }
    // Clicks of the turn loop on the fight screen.
    int LoopClicks(std::int32_t hwnd) {
        return sim.Read([&] {
            int n = 0;
            for (const auto& e : sim.desk.ClientOf(hwnd).Events())
                if (e.kind == "click" && e.hit == "fight: edge strip") ++n;
            return n;
        });
    }

    PlanFolder plans;
    KeyTimeline timeline;
    BattleDesk sim;
    DialogRecorder dialogs;
};

TEST_F(WorldBossTask, PlanOfTheGreatestThresholdThePanelHpReaches) {
    plans.Write("世界boss_0.txt", "购买:否\n道具:[血包 血包 血包]\n1\n1\n1");
    plans.Write("世界boss_8000.txt", "购买:否\n道具:[飞机 群隐 冰]\n2\n2\n2");
    plans.Write("世界boss_12000.txt", "购买:否\n道具:[引导 激怒 隐身]\n3\n3\n3");
    struct Case {
        int panelHp;
        const char* file;
        std::array<std::string, 3> slots;
        const char* key;
    };
    const Case cases[] = {
        {9500, "世界boss_8000.txt", {"飞机", "群隐", "冰"}, "2"},
        {12000, "世界boss_12000.txt", {"引导", "激怒", "隐身"}, "3"},
        {1000, "世界boss_0.txt", {"血包", "血包", "血包"}, "1"},  // the least HP that passes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.panelHp);
        dialogs.clear();
        BattleGame g;
        g.panelHp = c.panelHp;
        std::shared_ptr<BattleGame> game;
        auto dm = Window(g, &game);
        Run({dm});
        EXPECT_EQ(Errors(), std::vector<std::string>{});
        sim.Read([&] {
            EXPECT_EQ(game->fights, 2);
            EXPECT_EQ(game->TopName(), "end");
            EXPECT_EQ(game->roomSlots, c.slots);
            EXPECT_EQ(game->shots.size(), 6u);
            for (const auto& shot : game->shots) {
                EXPECT_EQ(shot.angle, 35);
                EXPECT_EQ(shot.facing, 1);
                ASSERT_EQ(shot.items.size(), 1u);
                EXPECT_EQ(shot.items[0].key, c.key);
            }
            // Turning right comes on the first own turn of each fight only.
            EXPECT_EQ(game->walks.size(), 4u);
        });
        EXPECT_TRUE(dm->StateChan.Closed()) << "the world-boss worker releases its object";
        // 5 s from the first fight's last pass to the second run's first input.
        sim.Read([&] {
            const auto events = sim.desk.ClientOf(dm->GetHwnd()).Events();
            const auto last = std::find_if(events.begin(), events.end(), [](const auto& e) {
                return e.kind == "click" && e.hit == "end: edge strip";
            });
            ASSERT_NE(last, events.end());
            ASSERT_NE(last + 1, events.end());
            EXPECT_EQ((last + 1)->time - last->time, 5000) << simgame::ToString(*(last + 1));
        });
    }
    const auto lines = sim.Lines();
    EXPECT_EQ(Matching(lines, "使用配置文件: 世界boss_8000.txt").size(), 2u);
    EXPECT_EQ(Matching(lines, "使用配置文件: 世界boss_12000.txt").size(), 2u);
    EXPECT_EQ(Matching(lines, "面板血量: 9500").size(), 2u);
    EXPECT_EQ(Matching(lines, "面板血量: 12000").size(), 2u);
    EXPECT_EQ(Matching(lines, "面板血量: 1000").size(), 2u);
    EXPECT_EQ(Matching(lines, "使用配置文件: 世界boss_0.txt").size(), 2u);
    EXPECT_EQ(Matching(lines, "done").size(), 3u);
}

TEST_F(WorldBossTask, ConditionalLineChoosesByTheFightHp) {
    plans.Write("世界boss_0.txt", std::string(kItems) + "hp>20000,777 hp>0,B");
    struct Case {
        const char* name;
        int hp;
        std::optional<std::string> shown;
    };
    const Case cases[] = {
        {"the second alternative matches", 15000, std::nullopt},
        {"a threshold equal to the HP does not match", 20000, std::nullopt},
        {"no alternative matches: the last one's keys", 15000, "--"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BattleGame g;
        g.fightHp = c.hp;
        g.fightHpText = c.shown;
        g.shotsToWin = 1;
        std::shared_ptr<BattleGame> game;
        auto dm = sim.BindTimed(sim.AddBattleWindow(g, &game), timeline);
        const auto before = timeline.Calls().size();
        Run({dm});
        EXPECT_EQ(Errors(), std::vector<std::string>{});
        // Each fight: space down, B at 2530.1 ms, B up 1 ms later, space up at 2663.1 ms.
        std::vector<testing::KeyCall> shot;
        const auto calls = timeline.Calls();
        for (auto it = calls.begin() + static_cast<std::ptrdiff_t>(before); it != calls.end(); ++it)
            if (it->key == "space" || it->key == "B") shot.push_back(*it);
        ASSERT_EQ(shot.size(), 8u);
        for (std::size_t fight = 0; fight < 2; ++fight) {
            const auto* s = &shot[fight * 4];
            EXPECT_EQ(s[0].method + s[0].key, "KeyDownCharspace");
            EXPECT_EQ(s[1].method + s[1].key, "KeyDownCharB");
            EXPECT_EQ(s[1].at - s[0].at, 2'530'100'000ns);
            EXPECT_EQ(s[2].method + s[2].key, "KeyUpCharB");
            EXPECT_EQ(s[3].method + s[3].key, "KeyUpCharspace");
            EXPECT_EQ(s[3].at - s[0].at, 2'663'100'000ns);
        }
    }
    const auto lines = sim.Lines();
    EXPECT_EQ(Matching(lines, "条件道具: hp>20000,777 hp>0,B").size(), 6u);
    EXPECT_EQ(Matching(lines, "当前血量: 15000").size(), 2u);
    EXPECT_EQ(Matching(lines, "当前血量: 20000").size(), 2u);
    EXPECT_EQ(Matching(lines, "当前血量: -1").size(), 2u);
    EXPECT_EQ(Matching(lines, "hp>0 B").size(), 4u) << "printed only where it matched";
    EXPECT_EQ(Matching(lines, "777").size(), 6u) << "only the 条件道具 lines name 777";
}

TEST_F(WorldBossTask, TurnLinesDecideForceAndItems) {
    struct Case {
        const char* name;
        std::string turns;
        int shotsToWin;
        int maxOwnTurns;
        std::vector<std::int64_t> holds;  // per fight, whole ms as the game counts them
        std::vector<std::string> items;   // per shot, joined
        int passes;                       // per fight
        std::size_t walks;                // per fight
    };
    const Case cases[] = {
        {"r7 fires with force 3", "r7", 1, 0, {121}, {"r7"}, 0, 2},
        {"an empty line fires with force 66 and no item", "\n", 2, 0, {2663, 2663}, {"", ""}, 0, 2},
        {"p passes every own turn and keeps the line", "p", 1, 3, {}, {}, 3, 6},
        {"a line after p is never reached while p holds", "p\n12", 1, 2, {}, {}, 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plans.Write("世界boss_0.txt", kItems + c.turns);
        BattleGame g;
        g.shotsToWin = c.shotsToWin;
        g.maxOwnTurns = c.maxOwnTurns;
        std::shared_ptr<BattleGame> game;
        auto dm = Window(g, &game);
        Run({dm});
        EXPECT_EQ(Errors(), std::vector<std::string>{});
        sim.Read([&] {
            EXPECT_EQ(game->fights, 2);
            EXPECT_EQ(game->TopName(), "end");
            EXPECT_EQ(game->passes, 2 * c.passes);
            EXPECT_EQ(game->walks.size(), 2 * c.walks)
                << "every own turn at turn index 0 turns right";
            EXPECT_EQ(game->shots.size(), 2 * c.holds.size());
            for (std::size_t i = 0; i < game->shots.size(); ++i) {
                const auto& shot = game->shots[i];
                EXPECT_NEAR(shot.up - shot.down, c.holds[i % c.holds.size()], 1);
                std::string keys;
                for (const auto& item : shot.items) keys += item.key;
                EXPECT_EQ(keys, c.items[i % c.items.size()]);
            }
            EXPECT_TRUE(game->lateItems.empty());
            EXPECT_EQ(game->turnsTimedOut, 0) << "every own turn is used in time";
        });
    }
}

TEST_F(WorldBossTask, NoOwnTurnFor21PassesEndsTheFight) {
    plans.Write("世界boss_0.txt", std::string(kItems) + "1");
    BattleGame g;
    g.ownTurnsCome = false;
    std::shared_ptr<BattleGame> game;
    auto dm = Window(g, &game);
    Run({dm});
    EXPECT_EQ(Errors(), std::vector<std::string>{});
    // 21 passes a fight, and the second fight's way back to the main page starts there too.
    EXPECT_EQ(LoopClicks(dm->GetHwnd()), 2 * 21 + 1);
    sim.Read([&] {
        EXPECT_EQ(game->fights, 2);
        EXPECT_TRUE(game->shots.empty());
    });
}

// A shot or a pass starts the count of passes without an own turn afresh.
TEST_F(WorldBossTask, IdlePassesCountFromTheLastOwnTurn) {
    for (const char* turn : {"1", "p"}) {
        SCOPED_TRACE(turn);
        plans.Write("世界boss_0.txt", std::string(kItems) + turn);
        BattleGame g;
        g.fallsAfterTurns = 1;
        std::shared_ptr<BattleGame> game;
        auto dm = Window(g, &game);
        Run({dm});
        EXPECT_EQ(Errors(), std::vector<std::string>{});
        // The first fight: 3 passes while it loads, the own turn, then 21; the second has
        // no own turn; and the second fight's way back starts there too.
        EXPECT_EQ(LoopClicks(dm->GetHwnd()), 3 + 21 + 21 + 1);
        sim.Read([&] { EXPECT_EQ(game->fights, 2); });
    }
}

TEST_F(WorldBossTask, PurchaseBeforeTheFight) {
    plans.Write("世界boss_0.txt", "购买:是 // 买\n道具:[冰 冰 冰]\n1\n1\n1");
    for (const bool coins : {true, false}) {
        SCOPED_TRACE(coins);
        BattleGame g;
        g.coinsEnough = coins;
        std::shared_ptr<BattleGame> game;
        auto dm = Window(g, &game);
        Run({dm});
        EXPECT_EQ(Errors(), std::vector<std::string>{});
        sim.Read([&] {
            EXPECT_EQ(game->purchases, coins ? 2 : 0);
            EXPECT_EQ(game->rechargePrompts, coins ? 0 : 2);
            EXPECT_EQ(game->fights, 2) << "the recharge prompt was dismissed";
        });
    }
}

TEST_F(WorldBossTask, FirstFightThatStopsLeavesTheSecondUnstarted) {
    struct Case {
        const char* name;
        std::string plan;
        BattleGame game;
        const char* dialog;
        int fights;
    };
    BattleGame noIcon;
    noIcon.iconShown = false;
    BattleGame misread;
    misread.panelHpText = "9 500";
    BattleGame weak;
    weak.panelHp = 999;
    BattleGame long5;
    long5.shotsToWin = 5;
    const std::string three = std::string(kItems) + "1\n1\n1";
    const Case cases[] = {
        {"no world-boss icon", three, noIcon, "找不到世界boss图标", 0},
        {"an unreadable panel HP", three, misread, "血量识别错误, 请向作者反馈", 0},
        {"a panel HP under 1000", three, weak, "血量识别错误, 请向作者反馈", 0},
        {"a plan with fewer turns than the fight", std::string(kItems) + "1\n1", long5,
         "配置文件的回合已用完: 第2回合, 共2行", 1},
        {"a room item the picker does not have", "购买:否\n道具:[冰 火 冰]\n1\n1\n1", BattleGame{},
         "未知的房间道具: 火", 0},
        {"fewer than three room items", "购买:否\n道具:[冰 冰]\n1\n1\n1", BattleGame{},
         "配置文件的房间道具不足三个: 只有2个", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plans.Write("世界boss_0.txt", c.plan);
        dialogs.clear();
        std::shared_ptr<BattleGame> game;
        auto dm = Window(c.game, &game);
        Run({dm});
        EXPECT_EQ(Errors(), std::vector<std::string>{c.dialog});
        EXPECT_EQ(sim.Read([&] { return game->fights; }), c.fights);
        EXPECT_TRUE(dm->StateChan.Closed()) << "released after the stop";
    }
    const auto lines = sim.Lines();
    EXPECT_EQ(Matching(lines, "面板血量: ").size(), std::size(cases)) << "one preparation each";
    EXPECT_EQ(Matching(lines, "面板血量: -1").size(), 1u);
}

TEST_F(WorldBossTask, OneWindowsStopLeavesTheOthersFighting) {
    plans.Write("世界boss_0.txt", std::string(kItems) + "1\n1\n1");
    BattleGame noIcon;
    noIcon.iconShown = false;
    std::shared_ptr<BattleGame> a, b, c;
    auto da = Window(BattleGame{}, &a);
    auto db = Window(noIcon, &b);
    auto dc = Window(BattleGame{}, &c);
    Run({da, db, dc});
    EXPECT_EQ(Errors(), std::vector<std::string>{"找不到世界boss图标"});
    sim.Read([&] {
        EXPECT_EQ(a->fights, 2);
        EXPECT_EQ(b->fights, 0);
        EXPECT_EQ(c->fights, 2);
    });
}

TEST_F(WorldBossTask, LoadsTheFiveBattleDictionariesInSlotOrder) {
    plans.Write("世界boss_0.txt", std::string(kItems) + "1\n1\n1");
    auto dm = Window(BattleGame{}, nullptr);
    sim.desk.RecordCalls(true);
    Run({dm});
    std::vector<std::string> loaded;
    for (const auto& call : sim.desk.Calls())
        if (call.starts_with("SetDict(")) loaded.push_back(call);
    EXPECT_EQ(loaded, (std::vector<std::string>{
                          "SetDict(0, \"op-0.4.2\\tess_model\\风力字库.txt\")",
                          "SetDict(1, \"op-0.4.2/tess_model/角度1.txt\")",
                          "SetDict(2, \"op-0.4.2\\tess_model\\通用字库.txt\")",
                          "SetDict(3, \"op-0.4.2\\tess_model\\血量字库.txt\")",
                          "SetDict(4, \"op-0.4.2\\tess_model\\面板血量字库.txt\")",
                      }));
}

// One run's every input with its time: the sleeps of the preparation, the purchase, the loop
// and the shot are fixed, so the whole timeline is.
TEST_F(WorldBossTask, OneRunsInputTimeline) {
    plans.Write("世界boss_0.txt", "购买:是\n道具:[飞机 群隐 冰]\nhp>0,12");
    BattleGame g;
    g.coinsEnough = false;
    g.shotsToWin = 1;
    std::shared_ptr<BattleGame> game;
    auto dm = Window(g, &game);
    testing::LoadDicts(*dm, {0, 1, 2, 3, 4});
    sim.desk.RecordCalls(true);
    EXPECT_EQ(testing::OnWorker(*dm, [&] { WorldBossV3(*dm); }), "");
    sim.desk.RecordCalls(false);
    // The activities' icon is looked for over the whole game area.
    EXPECT_EQ(testing::Matching(sim.desk.Calls(), "世界boss图标"),
              std::vector<std::string>{R"(FindPicEx(0, 0, 1000, 600, "resources\世界boss图标.bmp", "101010", 0.7, 0))"});
    std::vector<std::string> events;
    sim.Read([&] {
        for (const auto& e : sim.desk.ClientOf(dm->GetHwnd()).Events())
            events.push_back(simgame::ToString(e));
    });
    // Back to the main page, the hall menu 300 after its button, each screen 1000 after it
    // shows, nine clicks to clear the slots, 300, a pick per slot 100 apart; out through the
    // hall to the club; the activities 1000 after their button; the purchase 500 and 500
    // apart, the start 1000 after the prompt; passes 1000 apart until the own turn; the turn
    // 1, 100, 1 of the walk, 15 taps, 100, 100 before the HP; items 2530 into the charge,
    // the release at 2663; the next pass 3000 after it.
    const std::vector<std::string> expected = {
        "0 move 998,128 -> main: edge strip",
        "200 click 998,128 -> main: edge strip",
        "600 move 914,560 -> main: hall button",
        "800 click 914,560 -> main: hall button",
        "1100 move 780,384 -> hall menu: game hall",
        "1300 click 780,384 -> hall menu: game hall",
        "2600 move 710,500 -> hall: create room",
        "2800 click 710,500 -> hall: create room",
        "4100 move 644,567 -> room: bag button",
        "4300 click 644,567 -> room: bag button",
        "5500 move 998,128 -> bag: edge strip",
        "5700 click 998,128 -> bag: edge strip",
        "5900 move 880,40 -> bag: close",
        "6100 click 880,40 -> bag: close",
        "6300 move 812,141 -> room: item slot z",
        "6500 click 812,141 -> room: item slot z",
        "6500 move 884,141 -> room: item slot x",
        "6700 click 884,141 -> room: item slot x",
        "6700 move 956,141 -> room: item slot c",
        "6900 click 956,141 -> room: item slot c",
        "6900 move 812,141 -> room: item slot z",
        "7100 click 812,141 -> room: item slot z",
        "7100 move 884,141 -> room: item slot x",
        "7300 click 884,141 -> room: item slot x",
        "7300 move 956,141 -> room: item slot c",
        "7500 click 956,141 -> room: item slot c",
        "7500 move 812,141 -> room: item slot z",
        "7700 click 812,141 -> room: item slot z",
        "7700 move 884,141 -> room: item slot x",
        "7900 click 884,141 -> room: item slot x",
        "7900 move 956,141 -> room: item slot c",
        "8100 click 956,141 -> room: item slot c",
        "8400 move 909,285 -> room: picker 飞机",
        "8600 click 909,285 -> room: picker 飞机",
        "8700 move 857,285 -> room: picker 群隐",
        "8900 click 857,285 -> room: picker 群隐",
        "9000 move 961,285 -> room: picker 冰",
        "9200 click 961,285 -> room: picker 冰",
        "9300 move 965,570 -> room: leave the room",
        "9500 click 965,570 -> room: leave the room",
        "9800 move 965,570 -> hall: leave the hall",
        "10000 click 965,570 -> hall: leave the hall",
        "10300 move 998,128 -> club: edge strip",
        "10500 click 998,128 -> club: edge strip",
        "10700 move 960,10 -> club: close",
        "10900 click 960,10 -> club: close",
        "11100 move 127,67 -> main: activities button",
        "11300 click 127,67 -> main: activities button",
        "12300 move 425,5 -> activities: world-boss icon",
        "12500 click 425,5 -> activities: world-boss icon",
        "12800 move 197,492 -> world boss: buy",
        "13000 click 197,492 -> world boss: buy",
        "13500 move 501,338 -> buy confirm: confirm purchase",
        "13700 click 501,338 -> buy confirm: confirm purchase",
        "14200 move 566,339 -> recharge: not now",
        "14400 click 566,339 -> recharge: not now",
        "15400 move 316,505 -> world boss: start the fight",
        "15600 click 316,505 -> world boss: start the fight",
        "15600 move 998,128 -> fight: edge strip",
        "15800 click 998,128 -> fight: edge strip",
        "16800 move 998,128 -> fight: edge strip",
        "17000 click 998,128 -> fight: edge strip",
        "18000 move 998,128 -> fight: edge strip",
        "18200 click 998,128 -> fight: edge strip",
        "18200 keydown right -> fight: key right",
        "18201 keyup right -> key right",
        "18301 keydown right -> fight: key right",
        "18302 keyup right -> key right",
        "18302 keydown up -> fight: key up",
        "18303 keyup up -> key up",
        "18303 keydown up -> fight: key up",
        "18304 keyup up -> key up",
        "18304 keydown up -> fight: key up",
        "18305 keyup up -> key up",
        "18305 keydown up -> fight: key up",
        "18306 keyup up -> key up",
        "18306 keydown up -> fight: key up",
        "18307 keyup up -> key up",
        "18307 keydown up -> fight: key up",
        "18308 keyup up -> key up",
        "18308 keydown up -> fight: key up",
        "18309 keyup up -> key up",
        "18309 keydown up -> fight: key up",
        "18310 keyup up -> key up",
        "18310 keydown up -> fight: key up",
        "18311 keyup up -> key up",
        "18311 keydown up -> fight: key up",
        "18312 keyup up -> key up",
        "18312 keydown up -> fight: key up",
        "18313 keyup up -> key up",
        "18313 keydown up -> fight: key up",
        "18314 keyup up -> key up",
        "18314 keydown up -> fight: key up",
        "18315 keyup up -> key up",
        "18315 keydown up -> fight: key up",
        "18316 keyup up -> key up",
        "18316 keydown up -> fight: key up",
        "18317 keyup up -> key up",
        "18517 keydown space -> fight: key space",
        "21047 keydown 1 -> fight: key 1",
        "21048 keydown 2 -> fight: key 2",
        "21049 keyup 1 -> key 1",
        "21050 keyup 2 -> key 2",
        "21180 keyup space -> key space",
        "24180 move 998,128 -> end: edge strip",
        "24380 click 998,128 -> end: edge strip"
    };
    EXPECT_EQ(events, expected);
    sim.Read([&] {
        EXPECT_EQ(game->roomSlots, (std::array<std::string, 3>{"飞机", "群隐", "冰"}));
        EXPECT_EQ(game->rechargePrompts, 1);
        EXPECT_EQ(game->TopName(), "end");
    });
}

// Every item of the picker on its own, in all three slots.
TEST_F(WorldBossTask, EachRoomItemFillsTheSlotsFromItsButton) {
    for (const char* item : {"血包", "群血", "引导", "激怒", "隐身", "群隐", "飞机", "冰"}) {
        SCOPED_TRACE(item);
        plans.Write("世界boss_0.txt",
                    fmt::format("购买:否\n道具:[{0} {0} {0}]\n1", item));
        std::shared_ptr<BattleGame> game;
        auto dm = Window(BattleGame{}, &game);
        testing::LoadDicts(*dm, {2, 4});
        EXPECT_EQ(testing::OnWorker(*dm, [&] { (void)WorldBossInitV3(*dm); }), "");
        sim.Read([&] {
            EXPECT_EQ(game->roomSlots, (std::array<std::string, 3>{item, item, item}));
            EXPECT_EQ(game->TopName(), "club");
        });
    }
}

// The boss's hits lower the HP that the next conditional turn reads; a threshold equal to it
// no longer matches.
TEST_F(WorldBossTask, ConditionalTurnsFollowTheHpFromTurnToTurn) {
    plans.Write("世界boss_0.txt",
                std::string(kItems) + "hp>14000,1 hp>0,2\nhp>14000,1 hp>0,2\nhp>14000,1 hp>0,2");
    BattleGame g;
    g.fightHp = 15000;
    g.bossHitHp = 1000;
    g.shotsToWin = 3;
    std::shared_ptr<BattleGame> game;
    auto dm = Window(g, &game);
    testing::LoadDicts(*dm, {0, 1, 2, 3, 4});
    EXPECT_EQ(testing::OnWorker(*dm, [&] { WorldBossV3(*dm); }), "");
    sim.Read([&] {
        std::vector<std::string> items;
        for (const auto& shot : game->shots) {
            std::string keys;
            for (const auto& item : shot.items) keys += item.key;
            items.push_back(keys);
        }
        EXPECT_EQ(items, (std::vector<std::string>{"1", "2", "2"}));
    });
    const auto lines = sim.Lines();
    EXPECT_EQ(Matching(lines, "当前血量: 15000").size(), 1u);
    EXPECT_EQ(Matching(lines, "当前血量: 14000").size(), 1u);
    EXPECT_EQ(Matching(lines, "当前血量: 13000").size(), 1u);
}

}  // namespace
}  // namespace korvane
