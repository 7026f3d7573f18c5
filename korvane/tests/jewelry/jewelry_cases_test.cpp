// The jewelry chore and its settings case by case: each check box on its own, each level
// and each source on its own, the goal and the take limit on both sides of their bounds,
// the melting list's turn after 22 clicks one way, and the whole input timeline of a pass.

#include <fmt/format.h>
#include <set>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "../mail/mail_window.h"
#include "jewelry_fixture.h"
#include "jewelry_window.h"
#include "run/jewelry_runner.h"
#include "task/dialogs.h"
#include "task/settings.h"
#include "tool/errors.h"

namespace korvane {
namespace {

using simgame::Bag;
using testing::EventsOf;
using testing::InBag;
using testing::Jewel;
using testing::JewelryWindow;
using testing::MailEverything;
using testing::Matching;
using testing::OpenJewelryWindow;
using testing::Pieces;
using testing::SimDesk;
using Lines = std::vector<std::string>;
using Counts = std::map<std::string, int>;

class JewelryCase : public testing::JewelryFixture {
  protected:
    // Every input the window received, "time kind x,y", times from the first input on.
    Lines Timeline(const JewelryWindow& w) {
        std::lock_guard lock(sim.desk.Mutex());
        Lines out;
        std::int64_t start = -1;
        for (const auto& e : sim.desk.ClientOf(w.hwnd).Events()) {
            if (e.kind == "capture") continue;
            if (start < 0) start = e.time;
            std::string at = e.kind == "move" || e.kind == "click" || e.kind == "dblclick"
                                 ? fmt::format("{},{}", e.at.x, e.at.y)
                                 : e.text;
            out.push_back(fmt::format("{} {} {}", e.time - start, e.kind, at));
        }
        return out;
    }
};

// One piece of every level of one kind, and 永恒: each mail level alone takes its own.
class MailLevelAlone : public JewelryCase, public ::testing::WithParamInterface<int> {};

TEST_P(MailLevelAlone, MailsThatLevelOnly) {
    const int level = GetParam();
    auto w = OpenJewelryWindow(sim, "小号", post,
                               {{"蓝海", 0}, {"蓝海", 1}, {"蓝海", 2}, {"蓝海", 3}, {"蓝海", 4},
                                {"永恒", 0}});
    JewelryMailConf conf = MailEverything("甲号");
    conf.SendLevel[static_cast<std::size_t>(level)] = true;
    const JewelryCounts mailed = MailJewelry(*w.dm, conf);

    Counts expected{{Jewel("蓝海", level), 1}};
    if (level == 0) expected[Jewel("永恒", 0)] = 1;  // 永恒 goes by the level-0 rules
    EXPECT_EQ(Received("甲号"), expected);
    for (const auto& [name, n] : mailed)
        EXPECT_EQ(n, name == "蓝海" + std::to_string(level) || (level == 0 && name == "永恒"))
            << name;
}

INSTANTIATE_TEST_SUITE_P(EachLevel, MailLevelAlone, ::testing::Values(0, 1, 2, 3, 4));

// Four pieces of every level: each melt level alone melts its own group.
class MeltLevelAlone : public JewelryCase, public ::testing::WithParamInterface<int> {};

TEST_P(MeltLevelAlone, MeltsThatLevelOnly) {
    const int level = GetParam();
    std::vector<Pieces> bag;
    for (int l = 0; l <= 4; ++l) bag.push_back({"恶魔", l, 4});
    auto w = OpenJewelryWindow(sim, "小号", post, bag);
    JewelryMailConf conf = MailEverything("甲号");
    conf.MeltLevel[static_cast<std::size_t>(level)] = true;
    (void)MailJewelry(*w.dm, conf);

    std::lock_guard lock(sim.desk.Mutex());
    EXPECT_EQ(w.game->melted,
              (std::vector<std::vector<std::string>>{std::vector(4, Jewel("恶魔", level))}));
    EXPECT_EQ(w.game->TopName(), "main");
}

INSTANTIATE_TEST_SUITE_P(EachLevel, MeltLevelAlone, ::testing::Values(0, 1, 2, 3));

// A piece in the bag, one in the mailbox and one in each storage: each source bit alone
// brings its own piece, the unused bit of value 1 none.
struct Source {
    const char* name;
    std::int32_t flag;
    const char* kind;  // the piece that it brings; empty: none
};

class SourceAlone : public JewelryCase, public ::testing::WithParamInterface<Source> {};

TEST_P(SourceAlone, BringsItsOwnPieceOnly) {
    const Source source = GetParam();
    {
        std::lock_guard lock(sim.desk.Mutex());
        post->inbox["小号"].push_back({"别人", "小号", simgame::BagItem{Jewel("浪漫", 3)}, Bag::EquipTab});
    }
    simgame::JewelryGame game;
    testing::Store(game.safeBox, {{"沉稳", 3}});
    testing::Store(game.personal, {{"恶魔", 3}});
    testing::Store(game.vip, {{"天羽", 3}});
    auto w = OpenJewelryWindow(sim, "小号", post, {{"维纳斯", 3}}, std::move(game));
    JewelryMailConf conf = MailEverything("甲号");
    conf.SendLevel[3] = true;
    conf.Flag = source.flag;

    Counts expected{{Jewel("维纳斯", 3), 1}};
    if (*source.kind) expected[Jewel(source.kind, 3)] = 1;
    if (source.flag == JewelryMailConf::CollectMail || source.flag == 1) {
        (void)MailJewelry(*w.dm, conf);  // nothing new after the pass: it ends by itself
    } else {
        RunUntil(w, conf, [&] { return ReceivedAll() == 2; });
    }
    EXPECT_EQ(Received("甲号"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    EachBit, SourceAlone,
    ::testing::Values(Source{"unused", 1, ""}, Source{"mail", JewelryMailConf::CollectMail, "浪漫"},
                      Source{"safe_box", JewelryMailConf::GuildSafeBox, "沉稳"},
                      Source{"personal", JewelryMailConf::PersonalWarehouse, "恶魔"},
                      Source{"vip", JewelryMailConf::VipWarehouse, "天羽"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JewelryCase, MissingRuleOfALevelNotMailedStopsNothing) {
    auto w = OpenJewelryWindow(sim, "小号", post, {{"维纳斯", 3, 2}});
    JewelryMailConf conf = MailEverything("甲号");
    std::erase_if(conf.Props, [](const Prop& p) { return p.Name == "天羽2"; });
    conf.SendLevel[3] = true;
    const JewelryCounts mailed = MailJewelry(*w.dm, conf);
    EXPECT_EQ(mailed.at("维纳斯3"), 2);
    EXPECT_EQ(Received("甲号"), (Counts{{Jewel("维纳斯", 3), 2}}));
}

// The shared count already holds what other windows mailed: the chore stops right after the
// mail that brings it to 4 x Goal, and not one before.
TEST(JewelryBounds, GoalStopsAtFourTimesItsGroupsAndNotBefore) {
    ASSERT_TRUE(InitJewelryTables());
    struct {
        const char* why;
        bool event;
        std::int64_t goal;
        std::int32_t before;  // mailed by the other windows
        int mailed;           // by this window
        bool stops;
    } cases[] = {
        {"the first mail reaches 4", true, 1, 3, 1, true},
        {"the first mail leaves it at 3", true, 1, 2, 2, true},
        {"never reached", true, 3, 0, 8, false},
        {"out of the event the goal is 10000000", false, 0, 0, 8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SimDesk local;
        local.clock.SetAutoAdvance(true);
        auto office = std::make_shared<simgame::PostOffice>();
        auto w = OpenJewelryWindow(local, "小号", office, {{"维纳斯", 3, 8}});
        JewelryMailConf conf = MailEverything("甲号");
        conf.SendLevel[3] = true;
        conf.IsSmeltingActivity = c.event;
        conf.Goal = c.goal;
        conf.Cnt->store(c.before);
        const JewelryCounts mailed = MailJewelry(*w.dm, conf);
        EXPECT_EQ(mailed.at("维纳斯3"), c.mailed);
        EXPECT_EQ(conf.Cnt->load(), c.before + c.mailed);
        const auto lines = local.Lines();
        EXPECT_EQ(Matching(lines, "return").size(), c.stops ? 1u : 0u);
        const std::string goal = c.event ? std::to_string(c.goal) : "10000000";
        // The first mail's count and the goal, once.
        const std::string first = fmt::format("{} {}", c.before + 1, goal);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), first), 1) << first;
        std::lock_guard lock(local.desk.Mutex());
        EXPECT_EQ(w.game->TopName(), c.stops ? "compose" : "main");
    }
}

// 47 pieces a pass: with 46 from the safe box the personal warehouse gives one more and the
// VIP warehouse waits for the next pass; with 47 both wait.
TEST(JewelryBounds, TakeLimitOf47OnBothSides) {
    ASSERT_TRUE(InitJewelryTables());
    for (const int fromSafeBox : {46, 47}) {
        SCOPED_TRACE(fromSafeBox);
        SimDesk local;
        local.clock.SetAutoAdvance(true);
        auto office = std::make_shared<simgame::PostOffice>();
        simgame::JewelryGame game;
        testing::Store(game.safeBox, {{"维纳斯", 3, fromSafeBox}});
        testing::Store(game.personal, {{"沉稳", 3, 2}});
        testing::Store(game.vip, {{"恶魔", 3, 1}});
        auto w = OpenJewelryWindow(local, "小号", office, {}, std::move(game));
        JewelryMailConf conf = MailEverything("甲号");
        conf.SendLevel[3] = true;
        conf.Flag = JewelryMailConf::GuildSafeBox | JewelryMailConf::PersonalWarehouse |
                    JewelryMailConf::VipWarehouse;
        const int all = fromSafeBox + 3;
        WorkerPlan plan;
        plan.task = "JewelryMail";
        plan.body = [&conf](Dmsoft& dm, std::size_t) { (void)MailJewelry(dm, conf); };
        DialogRecorder dialogs;
        std::thread run([&] { RunWorkers({w.dm}, dialogs, plan); });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto sent = [&] {
            std::lock_guard lock(local.desk.Mutex());
            return office->sent.size();
        };
        while (sent() < static_cast<std::size_t>(all) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        (void)w.dm->StateChan.Send(StateAbort);
        run.join();

        const auto lines = local.Lines();
        const auto at = [&lines](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) - lines.begin();
        };
        const auto firstMail = at(fmt::format("找到维纳斯3 * {}", fromSafeBox));
        ASSERT_LT(firstMail, static_cast<std::ptrdiff_t>(lines.size()));
        EXPECT_EQ(at("取个人保管箱") < firstMail, fromSafeBox == 46);
        EXPECT_GT(at("取vip保管箱"), firstMail);
        std::lock_guard lock(local.desk.Mutex());
        ASSERT_EQ(w.game->taken.size(), static_cast<std::size_t>(all));
        for (int i = 0; i < fromSafeBox; ++i) EXPECT_EQ(w.game->taken[i], Jewel("维纳斯", 3)) << i;
        EXPECT_EQ(w.game->taken[fromSafeBox], Jewel("沉稳", 3));
        EXPECT_EQ(w.game->taken[fromSafeBox + 1], Jewel("沉稳", 3));
        EXPECT_EQ(w.game->taken[fromSafeBox + 2], Jewel("恶魔", 3));
        EXPECT_EQ(office->Received("甲号", Jewel("维纳斯", 3)), fromSafeBox);
        EXPECT_EQ(office->Received("甲号", Jewel("沉稳", 3)), 2);
    }
}

// The melting list shows eighteen pieces. 维纳斯1 melts first, from the bottom of a long list;
// 天羽1, at the top, is then reached only after the list has gone 25 clicks down (the
// counter passes 22) and turned back up.
TEST_F(JewelryCase, MeltingListTurnsAfterMoreThan22ClicksOneWay) {
    auto w = OpenJewelryWindow(sim, "小号", post,
                               {{"天羽", 1, 4}, {"沉稳", 2, 15}, {"浪漫", 2, 15}, {"维纳斯", 1, 4}});
    JewelryMailConf conf = MailEverything("甲号");
    conf.MeltLevel[1] = true;
    (void)MailJewelry(*w.dm, conf);

    std::lock_guard lock(sim.desk.Mutex());
    EXPECT_EQ(w.game->melted, (std::vector<std::vector<std::string>>{
                                  std::vector(4, Jewel("维纳斯", 1)), std::vector(4, Jewel("天羽", 1))}));
    // The scroll clicks in runs: "down 25" is 25 clicks down in a row.
    Lines runs;
    std::string last;
    int n = 0;
    for (const auto& e : EventsOf(sim, w.hwnd, "click")) {
        const std::string way = e.at == simgame::Pos{866, 281}   ? "down"
                                : e.at == simgame::Pos{866, 162} ? "up"
                                                                 : "";
        if (way.empty()) continue;
        if (way != last && n) {
            runs.push_back(fmt::format("{} {}", last, n));
            n = 0;
        }
        last = way;
        ++n;
    }
    if (n) runs.push_back(fmt::format("{} {}", last, n));
    EXPECT_EQ(runs, (Lines{"down 25", "up 10"}));
}

// Each box on the settings page alone: its one field of the settings, and nothing else.
TEST(JewelrySettings, EachBoxAloneSetsItsOwnField) {
    struct Expected {
        const char* box;
        std::int32_t flag = 0;
        bool event = false;
        int send = -1;
        int melt = -1;
    };
    const Expected cases[] = {
        {"收取邮件", JewelryMailConf::CollectMail},
        {"邮寄公会保管箱", JewelryMailConf::GuildSafeBox},
        {"邮寄个人仓库", JewelryMailConf::PersonalWarehouse},
        {"邮寄VIP仓库", JewelryMailConf::VipWarehouse},
        {"强化活动", 0, true},
        {"邮寄+0首饰", 0, false, 0},
        {"邮寄+1首饰", 0, false, 1},
        {"邮寄+2首饰", 0, false, 2},
        {"邮寄+3首饰", 0, false, 3},
        {"邮寄+4首饰", 0, false, 4},
        {"熔炼+0首饰", 0, false, -1, 0},
        {"熔炼+1首饰", 0, false, -1, 1},
        {"熔炼+2首饰", 0, false, -1, 2},
        {"熔炼+3首饰", 0, false, -1, 3},
    };
    DialogRecorder dialogs;
    std::size_t boxes = 0;
    {
        std::lock_guard lock(settingsLock());
        boxes = taskSettings().jewelryChecks.size();
    }
    EXPECT_EQ(boxes, std::size(cases));
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.box);
        {
            std::lock_guard lock(settingsLock());
            TaskSettings& s = taskSettings();
            s.jewelryGroupText = "5";
            for (auto& check : s.jewelryChecks) check.Check = check.Name == c.box;
        }
        const auto conf = genJewelryMailConf(dialogs);
        ASSERT_TRUE(conf);
        EXPECT_EQ(conf->Flag, c.flag);
        EXPECT_EQ(conf->IsSmeltingActivity, c.event);
        for (std::size_t i = 0; i < conf->SendLevel.size(); ++i)
            EXPECT_EQ(conf->SendLevel[i], static_cast<int>(i) == c.send) << "send " << i;
        for (std::size_t i = 0; i < conf->MeltLevel.size(); ++i)
            EXPECT_EQ(conf->MeltLevel[i], static_cast<int>(i) == c.melt) << "melt " << i;
        EXPECT_EQ(conf->Goal, 5);
    }
    EXPECT_TRUE(dialogs.shown().empty());
    std::lock_guard lock(settingsLock());
    taskSettings() = TaskSettings{};
}

// Every recipient and mail box of the jewelry table comes back under its own name.
TEST(JewelrySettings, EachRuleKeepsItsOwnRecipientAndBox) {
    DialogRecorder dialogs;
    std::vector<Prop> expected;
    {
        std::lock_guard lock(settingsLock());
        TaskSettings& s = taskSettings();
        s.jewelryGroupText = "1";
        int k = 0;
        for (auto& row : s.jewelryItems)
            for (ItemInput& item : row) {
                item.Check = k % 3 != 0;
                item.Content.Set("收件人" + std::to_string(k));
                std::string name = item.Name;
                std::erase(name, '+');
                expected.push_back(Prop{false, k % 3 != 0, "收件人" + std::to_string(k), name, 0});
                ++k;
            }
    }
    const auto conf = genJewelryMailConf(dialogs);
    ASSERT_TRUE(conf);
    EXPECT_EQ(conf->Props, expected);
    std::lock_guard lock(settingsLock());
    taskSettings() = TaskSettings{};
}

// The searches for pieces and empty melting slots, each piece's picture written "<piece>".
std::set<std::string> PieceSearches(const std::vector<std::string>& calls) {
    std::set<std::string> shapes;
    for (std::string call : calls) {
        if (const auto piece = call.find("首饰"); piece != std::string::npos) {
            const auto from = call.rfind('"', piece), to = call.find('"', piece);
            call.replace(from, to - from + 1, "<piece>");
        }
        if (call.find("<piece>") != std::string::npos || call.find("熔炼空位") != std::string::npos)
            shapes.insert(call);
    }
    return shapes;
}

// The whole timeline of a run that melts one group and mails one piece: every sleep of the
// chore, of the navigation and of the mail steps between its inputs.
TEST_F(JewelryCase, TimelineOfAMeltAndAMail) {
    auto w = OpenJewelryWindow(sim, "小号", post, {{"维纳斯", 3, 1}, {"恶魔", 1, 4}});
    JewelryMailConf conf = MailEverything("甲号");
    conf.SendLevel[3] = true;
    conf.MeltLevel[1] = true;
    sim.desk.RecordCalls(true);
    (void)MailJewelry(*w.dm, conf);
    sim.desk.RecordCalls(false);
    // Pieces in the bag and empty melting slots are looked for over the whole game area.
    EXPECT_EQ(PieceSearches(sim.desk.Calls()),
              (std::set<std::string>{R"(FindPicEx(0, 0, 1000, 600, "resources\熔炼空位.bmp", "101010", 0.9, 0))",
                                     R"(FindPicEx(0, 0, 1000, 600, <piece>, "101010", 0.9, 0))"}));
    const Lines expected{
        "0 move 998,128", "200 click 998,128", "200 move 998,128", "400 click 998,128",
        "600 move 914,563", "800 click 914,563", "950 move 790,420", "1150 click 790,420",
        "3650 move 998,128", "3850 click 998,128", "4050 move 960,10", "4250 click 960,10",
        "4450 move 644,567", "4650 click 644,567", "4950 move 887,234", "5150 click 887,234",
        "5150 move 589,125", "5350 click 589,125", "5500 keydown enter", "5610 keyup enter",
        "7610 move 475,142", "7810 click 475,142", "9810 move 165,466", "10010 click 165,466",
        "10310 move 710,212", "10315 dblclick 710,212", "10415 move 755,172",
        "10420 dblclick 755,172", "10520 move 755,212", "10525 dblclick 755,212",
        "10625 move 800,172", "10630 dblclick 800,172", "10730 move 343,479",
        "10930 click 343,479", "11050 move 343,479", "11250 click 343,479", "11370 move 343,479",
        "11570 click 343,479", "11836 move 904,41", "12036 click 904,41", "12536 move 998,128",
        "12736 click 998,128", "12936 move 880,40", "13136 click 880,40", "13336 move 704,568",
        "13536 click 704,568", "13836 move 170,522", "14036 click 170,522", "14336 move 887,234",
        "14536 click 887,234", "14736 move 178,94", "14741 dblclick 178,94", "14741 move 178,94",
        "14746 dblclick 178,94", "14912 string 甲号", "15278 move 545,160", "15478 click 545,160",
        "15678 move 112,459", "15878 click 112,459", "16044 move 113,529", "16244 click 113,529",
        "17710 move 998,128", "17910 click 998,128", "18110 move 444,46", "18310 click 444,46",
        "18510 move 435,336", "18710 click 435,336", "18710 move 826,47", "18910 click 826,47",
    };
    EXPECT_EQ(Timeline(w), expected);
}

// The timeline of a pass through the three storages, each giving one piece, and of the next
// pass up to its compose view.
TEST_F(JewelryCase, TimelineOfTheStoragesAndTheNextPass) {
    simgame::JewelryGame game;
    testing::Store(game.safeBox, {{"沉稳", 3}});
    testing::Store(game.personal, {{"恶魔", 3}});
    testing::Store(game.vip, {{"天羽", 3}});
    auto w = OpenJewelryWindow(sim, "小号", post, {}, std::move(game));
    JewelryMailConf conf = MailEverything("甲号");
    conf.SendLevel[3] = true;
    conf.Flag = JewelryMailConf::GuildSafeBox | JewelryMailConf::PersonalWarehouse |
                JewelryMailConf::VipWarehouse;
    const Lines expected{
        "0 move 998,128", "200 click 998,128", "200 move 998,128", "400 click 998,128",
        "600 move 914,563", "800 click 914,563", "950 move 790,420", "1150 click 790,420",
        "3650 move 998,128", "3850 click 998,128", "4050 move 960,10", "4250 click 960,10",
        "4450 move 831,441", "4650 click 831,441", "6650 move 70,70", "6655 dblclick 70,70",
        "6955 move 998,128", "7155 click 998,128", "7355 move 520,20", "7555 click 520,20",
        "7755 move 644,567", "7955 click 644,567", "10255 move 900,128", "10455 click 900,128",
        "12455 move 70,70", "12460 dblclick 70,70", "12760 move 998,128", "12960 click 998,128",
        "13160 move 940,20", "13360 click 940,20", "13560 move 880,40", "13760 click 880,40",
        "13960 move 644,567", "14160 click 644,567", "16460 move 900,128", "16660 click 900,128",
        "18660 move 925,73", "18860 click 925,73", "20860 move 70,70", "20865 dblclick 70,70",
        "21165 move 998,128", "21365 click 998,128", "21565 move 940,20", "21765 click 940,20",
        "21965 move 880,40", "22165 click 880,40", "22365 move 704,568", "22565 click 704,568",
        "22865 move 170,522", "23065 click 170,522", "23365 move 887,234", "23565 click 887,234",
        "23765 move 178,94", "23770 dblclick 178,94", "23770 move 178,94", "23775 dblclick 178,94",
        "23941 string 甲号", "24307 move 635,160", "24507 click 635,160", "24707 move 112,459",
        "24907 click 112,459", "25073 move 113,529", "25273 click 113,529", "25739 move 178,94",
        "25744 dblclick 178,94", "25744 move 178,94", "25749 dblclick 178,94", "25915 string 甲号",
        "26281 move 590,160", "26481 click 590,160", "26681 move 112,459", "26881 click 112,459",
        "27047 move 113,529", "27247 click 113,529", "27713 move 178,94", "27718 dblclick 178,94",
        "27718 move 178,94", "27723 dblclick 178,94", "27889 string 甲号", "28255 move 545,160",
        "28455 click 545,160", "28655 move 112,459", "28855 click 112,459", "29021 move 113,529",
        "29221 click 113,529", "31287 move 998,128", "31487 click 998,128", "31687 move 444,46",
        "31887 click 444,46", "32087 move 435,336", "32287 click 435,336", "32287 move 826,47",
        "32487 click 826,47", "32687 move 831,441", "32887 click 831,441", "34887 move 998,128",
        "35087 click 998,128", "35287 move 520,20", "35487 click 520,20", "35687 move 644,567",
        "35887 click 644,567", "38187 move 900,128", "38387 click 900,128", "40387 move 998,128",
        "40587 click 998,128", "40787 move 940,20", "40987 click 940,20", "41187 move 880,40",
        "41387 click 880,40", "41587 move 644,567", "41787 click 644,567", "44087 move 900,128",
        "44287 click 900,128", "46287 move 925,73", "46487 click 925,73", "48487 move 998,128",
        "48687 click 998,128", "48887 move 940,20", "49087 click 940,20", "49287 move 880,40",
        "49487 click 880,40", "49687 move 704,568", "49887 click 704,568", "50187 move 170,522",
        "50387 click 170,522", "50687 move 887,234", "50887 click 887,234", "51587 move 998,128",
        "51787 click 998,128", "51987 move 444,46",
    };
    sim.desk.RecordCalls(true);
    RunUntil(w, conf, [&] { return Timeline(w).size() >= expected.size(); });
    sim.desk.RecordCalls(false);
    Lines seen = Timeline(w);
    seen.resize(std::min(seen.size(), expected.size()));
    EXPECT_EQ(seen, expected);
    // Each storage's grid is searched within its frame, the bag over the whole game area.
    EXPECT_EQ(PieceSearches(sim.desk.Calls()),
              (std::set<std::string>{R"(FindPicEx(0, 0, 1000, 600, <piece>, "101010", 0.9, 0))",
                                     R"(FindPicEx(60, 60, 534, 534, <piece>, "101010", 0.9, 0))"}));
}

}  // namespace
}  // namespace korvane
