// The battle primitives and the HP readings on a simulated fight: what the game received,
// when, and what it made of it.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include "battle_window.h"
#include "game/battle.h"
#include "game/hp.h"
#include "tool/dm/scripted_plugin.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using simgame::BattleGame;
using testing::BattleDesk;
using testing::KeyCall;
using testing::KeyEvents;
using testing::KeyTimeline;
using testing::OnWorker;

// An own turn of a fight already under way.
BattleGame OwnTurn() {
    BattleGame g;
    g.views = {BattleGame::View::Main, BattleGame::View::Fight};
    g.phase = BattleGame::Phase::Own;
    return g;
}

class Primitives : public ::testing::Test {
  protected:
    std::shared_ptr<Dmsoft> Fight(BattleGame g, std::initializer_list<std::int32_t> slots = {1}) {
        dm = sim.Bind(sim.AddBattleWindow(std::move(g), &game));
        testing::LoadDicts(*dm, slots);
        return dm;
    }
    simgame::Client& Client() { return sim.desk.ClientOf(dm->GetHwnd()); }
    std::vector<std::string> Keys() {
        return sim.Read([&] { return KeyEvents(Client()); });
    }

    KeyTimeline timeline;
    BattleDesk sim;
    std::shared_ptr<BattleGame> game;
    std::shared_ptr<Dmsoft> dm;
};

TEST_F(Primitives, AngleReadsTheReadOutOr15) {
    struct Case {
        const char* shown;
        std::int32_t angle;
    };
    const Case cases[] = {
        {"35", 35}, {"-4", -4}, {"", 15}, {"3 5", 15}, {" 35", 15}, {"35°", 15},
    };
    Fight(OwnTurn());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        sim.Read([&] {
            game->angleText = c.shown;
            simgame::RenderBattleGame(Client(), game);
        });
        std::int32_t angle = 0;
        EXPECT_EQ(OnWorker(*dm, [&] { angle = Angle(*dm); }), "");
        EXPECT_EQ(angle, c.angle);
    }
}

TEST_F(Primitives, AngleWithoutItsDictionaryStopsTheTask) {
    Fight(OwnTurn(), {});
    EXPECT_EQ(OnWorker(*dm, [&] { (void)Angle(*dm); }), "UseDict error: {3 0}");
}

TEST_F(Primitives, AngleAddTapsOncePerUnit) {
    struct Case {
        std::int32_t n;
        std::vector<std::string> keys;
        int angle;
    };
    const Case cases[] = {
        {0, {}, 20},
        {-3,
         {"keydown down", "keyup down", "keydown down", "keyup down", "keydown down", "keyup down"},
         17},
        {2, {"keydown up", "keyup up", "keydown up", "keyup up"}, 22},
        {1, {"keydown up", "keyup up"}, 21},
        {-1, {"keydown down", "keyup down"}, 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        Fight(OwnTurn());
        const auto start = sim.NowMs();
        EXPECT_EQ(OnWorker(*dm, [&] { AngleAdd(*dm, c.n); }), "");
        EXPECT_EQ(Keys(), c.keys);
        EXPECT_EQ(sim.Read([&] { return game->angle; }), c.angle);
        EXPECT_EQ(sim.NowMs() - start, std::abs(c.n)) << "1 ms between down and up";
    }
}

TEST_F(Primitives, AngleToCorrectsWhatTheFirstPassLeft) {
    for (int dropped : {0, 2}) {
        SCOPED_TRACE(dropped);
        BattleGame g = OwnTurn();
        g.angle = 30;
        g.droppedTaps = dropped;
        g.dropLeft = dropped;
        auto timed = sim.BindTimed(sim.AddBattleWindow(g, &game), timeline);
        testing::LoadDicts(*timed, {1});
        const auto before = timeline.Calls().size();
        const auto start = sim.clock.Now();
        EXPECT_EQ(OnWorker(*timed, [&] { AngleTo(*timed, 35); }), "");
        EXPECT_EQ(sim.Read([&] { return game->angle; }), 35);
        auto calls = timeline.Calls();
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
        ASSERT_EQ(calls.size(), 2u * (5 + dropped));
        for (const auto& call : calls) EXPECT_EQ(call.key, "up");
        // Five taps, 100 ms, then the taps the game lost.
        EXPECT_EQ(calls[9].at - start, 5ms);
        if (dropped) {
            EXPECT_EQ(calls[10].at - start, 105ms);
        }
    }
}

TEST_F(Primitives, MoveTurnsThenWalks) {
    struct Case {
        std::int32_t n;
        std::vector<std::pair<std::string, std::int64_t>> walks;
        std::int32_t dir;
        std::int64_t ms;
        int markerX;  // a pixel on the small map for every 50 ms walked
    };
    const Case cases[] = {
        {0, {}, 0, 0, 800},
        {-500, {{"left", 1}, {"left", 500}}, -1, 601, 790},
        {1, {{"right", 1}, {"right", 1}}, 1, 102, 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        Fight(OwnTurn());
        const auto start = sim.NowMs();
        EXPECT_EQ(OnWorker(*dm, [&] { Move(*dm, c.n); }), "");
        const auto walks = sim.Read([&] {
            std::vector<std::pair<std::string, std::int64_t>> out;
            for (const auto& w : game->walks) out.emplace_back(w.key, w.ms);
            return out;
        });
        EXPECT_EQ(walks, c.walks);
        EXPECT_EQ(sim.Read([&] { return game->markerAt.x; }), c.markerX);
        EXPECT_EQ(dm->Role.Dir, c.dir);
        EXPECT_EQ(sim.NowMs() - start, c.ms);
    }
}

TEST_F(Primitives, AddPropsPressesEveryKeyThenReleasesThem) {
    // Item keys count while a shot charges.
    Fight(OwnTurn());
    (void)dm->KeyDownChar("space");
    sim.Read([&] { Client().ClearEvents(); });
    EXPECT_EQ(OnWorker(*dm, [&] { AddProps(*dm, "777"); }), "");
    EXPECT_EQ(Keys(), (std::vector<std::string>{"keydown 7", "keydown 7", "keydown 7", "keyup 7",
                                                "keyup 7", "keyup 7"}));
    sim.Read([&] { Client().ClearEvents(); });
    EXPECT_EQ(OnWorker(*dm, [&] { AddProps(*dm, "12"); }), "");
    EXPECT_EQ(Keys(), (std::vector<std::string>{"keydown 1", "keydown 2", "keyup 1", "keyup 2"}));
    sim.Read([&] {
        ASSERT_EQ(game->shots.size(), 1u);
        std::string keys;
        for (const auto& item : game->shots.front().items) keys += item.key;
        EXPECT_EQ(keys, "77712");
    });
}

TEST_F(Primitives, ItemKeyOutsideAChargeIsAMiss) {
    Fight(OwnTurn());
    EXPECT_EQ(OnWorker(*dm, [&] { AddProps(*dm, "7"); }), "");
    sim.Read([&] {
        const auto misses = sim.desk.Misses();
        ASSERT_EQ(misses.size(), 1u);
        EXPECT_NE(misses[0].find("keydown 7 MISS item key 7 outside a charge"), std::string::npos)
            << misses[0];
        sim.desk.ClearMisses();
    });
}

TEST_F(Primitives, AddPropsTakesCharactersNotBytes) {
    auto owned = std::make_unique<ScriptedPlugin>();
    ScriptedPlugin& plugin = *owned;
    auto scripted = NewDmObj(std::move(owned));
    // Two, three and four bytes long, and one.
    EXPECT_EQ(OnWorker(*scripted, [&] { AddProps(*scripted, "é冰𝄞1"); }), "");
    std::vector<std::string> keys;
    for (const auto& call : plugin.Calls())
        keys.push_back(call.method + " " + std::get<std::string>(call.args[0]));
    EXPECT_EQ(keys, (std::vector<std::string>{"KeyDownChar é", "KeyDownChar 冰", "KeyDownChar 𝄞",
                                              "KeyDownChar 1", "KeyUpChar é", "KeyUpChar 冰",
                                              "KeyUpChar 𝄞", "KeyUpChar 1"}));
}

TEST_F(Primitives, ShotHoldsForceTimes40_35MsAndPressesTheItemsAtTheirMoment) {
    struct Case {
        std::int32_t force;
        const char* keys;
        Clock::Duration hold, items;
        bool itemsInTheShot;
    };
    const Case cases[] = {
        {66, "12", 2'663'100'000ns, 2'530'100'000ns, true},
        {5, "7", 201'750'000ns, 68'750'000ns, true},
        {4, "7", 161'400'000ns, 100ms, true},  // 28.4 ms is under the floor
        {3, "r7", 121'050'000ns, 100ms, true},
        {0, "B", 0ns, 100ms, false},  // released at once: the item comes after the shot
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.force);
        EXPECT_EQ(ShotHold(c.force), c.hold);
        EXPECT_EQ(ItemMoment(c.force), c.items);
        auto timed = sim.BindTimed(sim.AddBattleWindow(OwnTurn(), &game), timeline);
        const auto before = timeline.Calls().size();
        EXPECT_EQ(OnWorker(*timed, [&] { ShootWithProps(*timed, c.force, c.keys); }), "");
        JoinOneShots();
        auto calls = timeline.Calls();
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
        ASSERT_FALSE(calls.empty());
        const auto t0 = calls.front().at;
        std::vector<KeyCall> expected{{"KeyDownChar", "space", t0}};
        const std::string keys = c.keys;
        std::vector<KeyCall> items;
        for (std::size_t i = 0; i < keys.size(); ++i)
            items.push_back({"KeyDownChar", keys.substr(i, 1), t0 + c.items + i * 1ms});
        for (std::size_t i = 0; i < keys.size(); ++i)
            items.push_back(
                {"KeyUpChar", keys.substr(i, 1), t0 + c.items + (keys.size() + i) * 1ms});
        const KeyCall up{"KeyUpChar", "space", t0 + c.hold};
        // The release sorts in where its time puts it.
        for (auto& item : items) expected.push_back(item);
        auto at = std::find_if(expected.begin() + 1, expected.end(),
                               [&](const KeyCall& k) { return k.at > up.at; });
        expected.insert(at, up);
        EXPECT_EQ(calls, expected);

        sim.Read([&] {
            // Items after the release come while the shell flies: the game takes no key then.
            std::vector<std::string> misses;
            for (const auto& e : sim.desk.ClientOf(timed->GetHwnd()).Events())
                if (e.miss) misses.push_back(e.kind + " " + e.text);
            std::vector<std::string> late;
            if (!c.itemsInTheShot)
                for (const char k : keys) {
                    late.push_back("keydown " + std::string(1, k));
                    late.push_back("keyup " + std::string(1, k));
                }
            EXPECT_EQ(misses, late);
            sim.desk.ClearMisses();
            EXPECT_EQ(game->shots.size(), 1u);
            if (game->shots.empty()) return;
            const auto& shot = game->shots.front();
            // The game counts whole milliseconds.
            EXPECT_NEAR(shot.up - shot.down,
                        std::chrono::duration_cast<std::chrono::milliseconds>(c.hold).count(), 1);
            EXPECT_EQ(shot.items.size(), c.itemsInTheShot ? keys.size() : 0u);
            EXPECT_TRUE(game->lateItems.empty());
        });
    }
}

TEST_F(Primitives, ShotTurnsToTheGivenAngleWhileCharging) {
    auto timed = sim.BindTimed(sim.AddBattleWindow(OwnTurn(), &game), timeline);
    testing::LoadDicts(*timed, {1});
    EXPECT_EQ(OnWorker(*timed, [&] { ShootWithProps(*timed, 66, "", 40); }), "");
    JoinOneShots();
    sim.Read([&] {
        EXPECT_EQ(game->shots.size(), 1u);
        if (!game->shots.empty()) {
            EXPECT_EQ(game->shots.front().angle, 40);
        }
    });
    // The correction starts 10 ms into the charge: 20 taps, then the second reading.
    const auto calls = timeline.Calls();
    ASSERT_EQ(calls.size(), 2u + 2 * 20);
    const auto t0 = calls.front().at;
    EXPECT_EQ(calls.front(), (KeyCall{"KeyDownChar", "space", t0}));
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(calls[1 + 2 * i], (KeyCall{"KeyDownChar", "up", t0 + 10ms + i * 1ms}));
        EXPECT_EQ(calls[2 + 2 * i], (KeyCall{"KeyUpChar", "up", t0 + 11ms + i * 1ms}));
    }
    EXPECT_EQ(calls.back(), (KeyCall{"KeyUpChar", "space", t0 + 2'663'100'000ns}));
}

TEST_F(Primitives, OwnMarkerOnTheSmallMap) {
    struct Case {
        const char* name;
        BattleGame game;
        std::tuple<std::int32_t, std::int32_t, bool> found;
        Point pos;
    };
    BattleGame second = OwnTurn();
    second.markerIsSecond = true;
    second.markerAt = {850, 130};  // low on the map: its bottom row is the map's
    BattleGame boss = OwnTurn();
    boss.phase = BattleGame::Phase::Boss;
    const Case cases[] = {
        {"marker", OwnTurn(), {802, 72, true}, {802, 72}},
        {"second marker picture", second, {852, 142, true}, {852, 142}},
        {"no marker", boss, {0, 0, false}, {7, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fight(c.game);
        dm->Role.Pos = {7, 7};
        std::tuple<std::int32_t, std::int32_t, bool> found;
        const std::size_t before = sim.desk.Calls().size();
        sim.desk.RecordCalls(true);
        EXPECT_EQ(OnWorker(*dm, [&] { found = FindSelfActivePos(*dm); }), "");
        sim.desk.RecordCalls(false);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(dm->Role.Pos, c.pos);
        // The map's corner is searched for the first picture, then for the second.
        std::vector<std::string> searches{R"(FindPicEx(750, 20, 1000, 155, "resources/三角.bmp", "101010", 0.9, 0))"};
        if (c.name != std::string("marker"))
            searches.push_back(R"(FindPicEx(750, 20, 1000, 155, "resources/三角2.bmp", "101010", 0.9, 0))");
        const auto calls = sim.desk.Calls();
        EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()), searches);
    }
}

TEST_F(Primitives, MyRoundOnlyOnOwnTurnsAndStopsAtTheFirstMiss) {
    BattleGame boss = OwnTurn();
    boss.phase = BattleGame::Phase::Boss;
    // The pass button and the item bar over the whole game area, then the marker.
    const std::vector<std::string> all{
        R"(FindPicEx(0, 0, 1000, 600, "resources/pass.bmp", "202020", 0.6, 0))",
        R"(FindPicEx(0, 0, 1000, 600, "resources\prop6.bmp", "202020", 0.8, 0))",
        R"(FindPicEx(750, 20, 1000, 155, "resources/三角.bmp", "101010", 0.9, 0))"};
    for (const auto& [g, own, searches] :
         {std::tuple{OwnTurn(), true, 3u}, std::tuple{boss, false, 1u}}) {
        Fight(g);
        sim.desk.RecordCalls(true);
        const auto before = sim.desk.Calls().size();
        bool mine = !own;
        EXPECT_EQ(OnWorker(*dm, [&] { mine = MyRound(*dm); }), "");
        EXPECT_EQ(mine, own);
        const auto calls = sim.desk.Calls();
        EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
                  std::vector<std::string>(all.begin(), all.begin() + searches));
        sim.desk.RecordCalls(false);
    }
}

// Each sign of the own turn alone: drawn as a look-alike at the spot where the game shows it,
// or missing, the turn is not the character's.
TEST_F(Primitives, MyRoundNeedsEachSignAtItsOwnSimilarity) {
    struct Case {
        const char* name;
        const char* picture;  // made a look-alike; "" none
        bool own;
    };
    const Case cases[] = {
        {"all three", "", true},
        {"the pass button only resembles it", "resources/pass.bmp", false},
        {"the item bar only resembles it", "resources/prop6.bmp", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fight(OwnTurn());
        sim.Read([&] {
            for (auto& p : Client().Current().pictures)
                if (p.file == c.picture) p.lookAlike = true;
        });
        bool mine = !c.own;
        EXPECT_EQ(OnWorker(*dm, [&] { mine = MyRound(*dm); }), "");
        EXPECT_EQ(mine, c.own);
    }
}

TEST_F(Primitives, ClearPropsClicksEachSlotThreeTimes) {
    BattleGame room;
    room.views = {BattleGame::View::Main, BattleGame::View::Room};
    room.roomSlots = {"冰", "", "群血"};
    Fight(room, {});
    const auto start = sim.NowMs();
    EXPECT_EQ(OnWorker(*dm, [&] { clearProps(*dm); }), "");
    EXPECT_EQ(sim.NowMs() - start, 9 * 200);
    sim.Read([&] {
        EXPECT_EQ(game->roomSlots, (std::array<std::string, 3>{"", "", ""}));
        std::vector<std::string> clicks;
        for (const auto& e : Client().Events())
            if (e.kind == "click") clicks.push_back(e.hit);
        std::vector<std::string> expected;
        for (int pass = 0; pass < 3; ++pass)
            for (const char* slot : {"room: item slot z", "room: item slot x", "room: item slot c"})
                expected.push_back(slot);
        EXPECT_EQ(clicks, expected);
    });
}

TEST_F(Primitives, HpReadingsPrintWhatWasReadAndGiveMinusOneForNoNumber) {
    struct Case {
        const char* shown;
        std::int32_t hp;
    };
    const Case cases[] = {
        {" 12345 ", 12345}, {"12345", 12345}, {"", -1}, {"12,345", -1}, {"99999999999", -1},
    };
    BattleGame bag;
    bag.views = {BattleGame::View::Main, BattleGame::View::Bag};
    bag.bagHpShown = true;
    for (const bool fight : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(fight ? "fight " : "bag ") + c.shown);
            BattleGame g = fight ? OwnTurn() : bag;
            (fight ? g.fightHpText : g.panelHpText) = c.shown;
            // The other reading shows a number the wrong dictionary or colour would read.
            g.fightHp = g.panelHp = 777;
            Fight(g, {3, 4});
            std::int32_t hp = 0;
            EXPECT_EQ(OnWorker(*dm, [&] { hp = fight ? GetHP(*dm) : GetHPBag(*dm); }), "");
            EXPECT_EQ(hp, c.hp);
        }
    }
    std::vector<std::string> expected;
    for (int twice = 0; twice < 2; ++twice)
        for (const auto& c : cases) expected.push_back(c.shown);
    EXPECT_EQ(sim.Lines(), expected);
}

TEST_F(Primitives, HpRecognitionErrorIsPrintedAndGivesMinusOne) {
    auto owned = std::make_unique<ScriptedPlugin>();
    owned->Fail("Ocr", "Exception occurred.");
    auto scripted = NewDmObj(std::move(owned));
    std::int32_t hp = 0, bag = 0;
    EXPECT_EQ(OnWorker(*scripted,
                       [&] {
                           hp = GetHP(*scripted);
                           bag = GetHPBag(*scripted);
                       }),
              "");
    EXPECT_EQ(hp, -1);
    EXPECT_EQ(bag, -1);
    EXPECT_EQ(sim.Lines(),
              (std::vector<std::string>{"Exception occurred.", "Exception occurred."}));
}

// On the real clock the last stretch is waited on the processor; the wait never ends before
// its deadline (only a lower bound is checked: how late it wakes depends on the machine).
TEST(RealClockSleep, NeverEndsBeforeTheDeadline) {
    for (const auto ahead : {std::chrono::nanoseconds(300'000), std::chrono::nanoseconds(3'000'000)}) {
        RealClock& clock = dynamic_cast<RealClock&>(CurrentClock());
        const auto deadline = clock.Now() + ahead;
        SleepUntilTime(deadline);
        EXPECT_GE(clock.Now(), deadline) << ahead.count();
    }
}

// Processor time this thread has used.
std::chrono::nanoseconds ThreadCpuTime() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto ticks = [](const FILETIME& f) {
        return (static_cast<std::int64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    };
    return std::chrono::nanoseconds((ticks(kernel) + ticks(user)) * 100);
#else
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
#endif
}

// Only the last stretch is spun: a long wait leaves the processor to others. Long enough
// that a wait spun all the way uses more than the bound even on a busy machine, where the
// spinning thread gets only part of a core.
TEST(RealClockSleep, ALongWaitSleepsMostOfTheWay) {
    RealClock& clock = dynamic_cast<RealClock&>(CurrentClock());
    const auto used = ThreadCpuTime();
    SleepUntilTime(clock.Now() + std::chrono::milliseconds(400));
    EXPECT_LT(ThreadCpuTime() - used, std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace korvane
