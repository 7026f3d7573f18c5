// The jewelry chore on one simulated window at a time: the level of a name, the melting
// order, mailing by level and rule, the event's whole groups, the storages with their limit
// of 47 pieces a pass, and melting with its scrolling list.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "../mail/mail_window.h"
#include "jewelry_fixture.h"
#include "jewelry_window.h"
#include "task/dialogs.h"
#include "tool/errors.h"

namespace korvane {
namespace {

using simgame::Bag;
using testing::ClicksAt;
using testing::InBag;
using testing::Jewel;
using testing::JewelryWindow;
using testing::MailEverything;
using testing::Matching;
using testing::OpenJewelryWindow;
using testing::SimDesk;
using Lines = std::vector<std::string>;

using JewelryChore = testing::JewelryFixture;

TEST(JewelryNames, LevelIsTheLastDigitAndEternityIsLevelZero) {
    struct {
        const char* name;
        int level;
        const char* stop;
    } cases[] = {
        {"永恒", 0, nullptr},
        {"维纳斯3", 3, nullptr},
        {"沉稳0", 0, nullptr},
        {"天羽4", 4, nullptr},
        {"", 0, "首饰name为空"},
        {"维纳斯5", 0, "name最后一位不是数字"},
        {"永恒2x", 0, "name最后一位不是数字"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.stop) {
            EXPECT_EQ(jewelryLevel(c.name), c.level);
            continue;
        }
        try {
            (void)jewelryLevel(c.name);
            ADD_FAILURE() << "no stop";
        } catch (const AbnormalStop& stop) {
            EXPECT_STREQ(stop.what(), c.stop);
        }
    }
}

TEST(JewelryNames, MeltingOrderByTheFirstKindWordInTestOrder) {
    struct {
        const char* name;
        std::int64_t id;
    } cases[] = {
        {"维纳斯3", 0}, {"沉稳1", 1}, {"恶魔2", 2},     {"敏锐0", 3}, {"祝福1", 4},
        {"幸福2", 5},   {"浪漫3", 6}, {"浓缩0", 7},     {"蓝海1", 8}, {"四叶2", 9},
        {"天羽3", 10},  {"永恒", 0},  {"天羽沉稳1", 1},  // 沉稳 is tested before 天羽
    };
    for (const auto& c : cases) EXPECT_EQ(meltOrder(c.name), c.id) << c.name;
}

TEST_F(JewelryChore, MailsTheEnabledLevelsByTheirRulesAndReturnsToTheMainPage) {
    auto w = OpenJewelryWindow(
        sim, "小号", post,
        {{"维纳斯", 3, 3}, {"维纳斯", 2, 2}, {"沉稳", 0, 2}, {"永恒", 0, 1}, {"恶魔", 3, 1}});
    JewelryMailConf conf = MailEverything("甲号");
    conf.SendLevel[0] = conf.SendLevel[3] = true;
    for (Prop& p : conf.Props) {
        if (p.Name == "恶魔3") p.To = "乙号";
        if (p.Name == "沉稳0") p.Send = false;
    }
    const JewelryCounts mailed = MailJewelry(*w.dm, conf);

    EXPECT_EQ(Received("甲号"),
              (std::map<std::string, int>{{Jewel("维纳斯", 3), 3}, {Jewel("永恒", 0), 1}}));
    EXPECT_EQ(Received("乙号"), (std::map<std::string, int>{{Jewel("恶魔", 3), 1}}));
    EXPECT_EQ(InBag(sim, w, Jewel("维纳斯", 2)), 2) << "level 2 is not mailed";
    EXPECT_EQ(InBag(sim, w, Jewel("沉稳", 0)), 2) << "its rule says not to mail it";
    ASSERT_EQ(mailed.size(), jewelryNames.size());
    for (const auto& [name, n] : mailed)
        EXPECT_EQ(n, name == "维纳斯3" ? 3 : name == "永恒" || name == "恶魔3" ? 1 : 0) << name;
    EXPECT_EQ(conf.Cnt->load(), 5);
    {
        std::lock_guard lock(sim.desk.Mutex());
        EXPECT_EQ(w.game->TopName(), "main");
    }
    const auto lines = sim.Lines();
    EXPECT_EQ(Matching(lines, "找到维纳斯3 * 3").size(), 1u);
    EXPECT_TRUE(Matching(lines, "找到沉稳0").empty());
    EXPECT_TRUE(Matching(lines, "收邮件").empty()) << "collection is off";
}

TEST_F(JewelryChore, CollectedMailIsMailedOnAndAnEmptyMailboxEndsTheChore) {
    {
        std::lock_guard lock(sim.desk.Mutex());
        for (int i = 0; i < 3; ++i)
            post->inbox["小号"].push_back(
                {"别人", "小号", simgame::BagItem{Jewel("浪漫", 3)}, Bag::EquipTab});
    }
    auto w = OpenJewelryWindow(sim, "小号", post);
    JewelryMailConf conf = MailEverything("甲号");
    conf.SendLevel[3] = true;
    conf.Flag = JewelryMailConf::CollectMail;
    const JewelryCounts mailed = MailJewelry(*w.dm, conf);

    EXPECT_EQ(mailed.at("浪漫3"), 3);
    EXPECT_EQ(Received("甲号"), (std::map<std::string, int>{{Jewel("浪漫", 3), 3}}));
    std::lock_guard lock(sim.desk.Mutex());
    EXPECT_EQ(w.mail->passesSelected, 1);
    EXPECT_EQ(w.mail->TopName(), "main");
    const auto lines = sim.Lines();
    EXPECT_EQ(Matching(lines, "收邮件").size(), 1u);
    // the chore's last word: every name's count, in the order of the names
    std::string counts;
    for (const auto& [name, n] : mailed)
        counts += (counts.empty() ? "" : " ") + name + ":" + std::to_string(n);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "map[" + counts + "]");
    EXPECT_NE(counts.find(" 浪漫3:3 "), std::string::npos) << counts;
}

TEST_F(JewelryChore, EventMailsWholeGroupsOfFourAndSaysWhatIsLeft) {
    auto w = OpenJewelryWindow(sim, "小号", post, {{"维纳斯", 3, 7}, {"沉稳", 3, 4}});
    JewelryMailConf conf = MailEverything("甲号");
    conf.SendLevel[3] = true;
    conf.IsSmeltingActivity = true;
    conf.Goal = 100;
    const JewelryCounts mailed = MailJewelry(*w.dm, conf);

    EXPECT_EQ(mailed.at("维纳斯3"), 4);
    EXPECT_EQ(mailed.at("沉稳3"), 4);
    EXPECT_EQ(InBag(sim, w, Jewel("维纳斯", 3)), 3);
    const auto lines = sim.Lines();
    EXPECT_EQ(Matching(lines, "剩余不足一组").size(), 1u);
    EXPECT_EQ(Matching(lines, "8 100").size(), 1u) << "the shared count and the goal";
    EXPECT_TRUE(Matching(lines, "return").empty());
}

TEST_F(JewelryChore, EnabledLevelWithoutARuleStopsBeforeAnythingIsMailed) {
    auto w = OpenJewelryWindow(sim, "小号", post, {{"维纳斯", 2, 1}});
    JewelryMailConf conf = MailEverything("甲号");
    std::erase_if(conf.Props, [](const Prop& p) { return p.Name == "天羽2"; });
    conf.SendLevel[2] = true;
    try {
        (void)MailJewelry(*w.dm, conf);
        ADD_FAILURE() << "no stop";
    } catch (const AbnormalStop& stop) {
        EXPECT_STREQ(stop.what(), "找不到天羽2的邮寄配置");
    }
    EXPECT_EQ(ReceivedAll(), 0);
}

TEST_F(JewelryChore, StoragesGiveAtMost47PiecesAPassAndTheRestNextPass) {
    simgame::JewelryGame game;
    testing::Store(game.safeBox, {{"维纳斯", 3, 50}});
    testing::Store(game.personal, {{"沉稳", 3, 1}});
    testing::Store(game.vip, {{"恶魔", 3, 1}});
    auto w = OpenJewelryWindow(sim, "小号", post, {}, std::move(game));
    JewelryMailConf conf = MailEverything("甲号");
    conf.SendLevel[3] = true;
    conf.Flag = JewelryMailConf::GuildSafeBox | JewelryMailConf::PersonalWarehouse |
                JewelryMailConf::VipWarehouse;
    RunUntil(w, conf, [&] { return ReceivedAll() == 52; });

    std::lock_guard lock(sim.desk.Mutex());
    ASSERT_GE(w.game->taken.size(), 48u);
    for (std::size_t i = 0; i < 47; ++i) EXPECT_EQ(w.game->taken[i], Jewel("维纳斯", 3)) << i;
    for (std::size_t i = 0; i < 47; ++i)
        EXPECT_EQ(post->sent[i].item->picture, Jewel("维纳斯", 3)) << i;
    // The second pass takes the rest and the warehouses' pieces, and mails in picture order.
    EXPECT_EQ(post->sent[47].item->picture, Jewel("恶魔", 3)) << "the first pass stopped at 47";
    EXPECT_EQ(post->Received("甲号", Jewel("沉稳", 3)), 1);
    EXPECT_EQ(post->Received("甲号", Jewel("恶魔", 3)), 1);
    const auto lines = sim.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "找到沉稳3"), 1)
        << "said once, by the personal warehouse";
}

TEST_F(JewelryChore, MeltsGroupsOfFourOfTheChosenLevelInMeltingOrder) {
    // 29 pieces: the list shows eighteen, so some groups are found only after scrolling. The
    // groups of the levels around the melted one stay.
    auto w = OpenJewelryWindow(sim, "小号", post,
                               {{"永恒", 0, 5},
                                {"浪漫", 0, 4},
                                {"沉稳", 1, 3},
                                {"恶魔", 1, 4},
                                {"浪漫", 2, 4},
                                {"维纳斯", 1, 9}});
    JewelryMailConf conf = MailEverything("甲号");
    conf.MeltLevel[1] = true;
    (void)MailJewelry(*w.dm, conf);

    const std::vector<std::string> venus(4, Jewel("维纳斯", 1)), demon(4, Jewel("恶魔", 1));
    {
        std::lock_guard lock(sim.desk.Mutex());
        EXPECT_EQ(w.game->melted, (std::vector<std::vector<std::string>>{venus, venus, demon}));
        EXPECT_GT(w.game->scrollClicks, 0);
        EXPECT_EQ(w.game->TopName(), "main");
        EXPECT_EQ(w.mail->tidies, 1) << "the level tidies the bag first";
    }
    EXPECT_EQ(InBag(sim, w, Jewel("维纳斯", 1)), 1);
    EXPECT_EQ(InBag(sim, w, Jewel("沉稳", 1)), 3) << "three are no group";
    EXPECT_EQ(InBag(sim, w, Jewel("浪漫", 0)), 4);
    EXPECT_EQ(InBag(sim, w, Jewel("浪漫", 2)), 4);
    EXPECT_EQ(ReceivedAll(), 0) << "no level is mailed: one pass, no compose view";
    const auto lines = sim.Lines();
    const Lines groups = Matching(lines, "组");
    EXPECT_EQ(groups, (Lines{"维纳斯1: 2组", "恶魔1: 1组"}));
    EXPECT_FALSE(Matching(lines, "空位数量不为4").empty()) << "the slots empty after melting";
}

TEST_F(JewelryChore, EternityIsNeverMeltedAtLevelZero) {
    auto w = OpenJewelryWindow(sim, "小号", post, {{"永恒", 0, 8}});
    JewelryMailConf conf = MailEverything("甲号");
    conf.MeltLevel[0] = true;
    (void)MailJewelry(*w.dm, conf);
    EXPECT_EQ(InBag(sim, w, Jewel("永恒", 0)), 8);
    std::lock_guard lock(sim.desk.Mutex());
    EXPECT_TRUE(w.game->melted.empty());
    EXPECT_EQ(ClicksAt(sim, w.hwnd, {475, 142}), 0) << "no candidate: the panel stays shut";
}

}  // namespace
}  // namespace korvane
