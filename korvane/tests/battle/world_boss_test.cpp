// The world-boss task end to end: the dispatcher's row "世界boss" runs two fights per window
// from the plan that the panel HP picks, on simulated fights and virtual time.

#include <gtest/gtest.h>

#include <algorithm>

#include "battle_window.h"
#include "run/dispatcher.h"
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
    }
    const auto lines = sim.Lines();
    EXPECT_EQ(Matching(lines, "使用配置文件: 世界boss_8000.txt").size(), 2u);
    EXPECT_EQ(Matching(lines, "使用配置文件: 世界boss_12000.txt").size(), 2u);
    EXPECT_EQ(Matching(lines, "面板血量: 9500").size(), 2u);
    EXPECT_EQ(Matching(lines, "面板血量: 12000").size(), 2u);
    EXPECT_EQ(Matching(lines, "done").size(), 2u);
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

}  // namespace
}  // namespace korvane
