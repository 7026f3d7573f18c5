// Bag upkeep end to end on one simulated window: both tabs tidied, the beads and stones the
// options name sold, the odds and ends moved into the warehouse, back on the main page.

#include <gtest/gtest.h>

#include <algorithm>

#include "action/upkeep.h"
#include "upkeep_desk.h"

namespace korvane {
namespace {

using simgame::Bag;
using simgame::BagItem;
using simgame::UpkeepGame;
using testing::Matching;
using testing::UpkeepDesk;
using Lines = std::vector<std::string>;

BagItem Item(const std::string& name, int count = 1) {
    return {"resources/mail/" + name + ".bmp", count};
}

Lines Pictures(const std::vector<BagItem>& items) {
    Lines out;
    for (const auto& i : items) out.push_back(i.picture);
    return out;
}

class BagUpkeep : public ::testing::Test {
  protected:
    BagUpkeep() {
        hwnd = up.AddWindow(UpkeepGame{}, &game);
        dm = up.sim.Bind(hwnd);
    }
    Bag& TheBag() { return simgame::BagOf(up.sim.desk.ClientOf(hwnd)); }
    // Clicks at a point, with their times.
    std::vector<std::int64_t> ClicksAt(simgame::Pos at) {
        std::vector<std::int64_t> times;
        for (const auto& e : up.sim.desk.ClientOf(hwnd).Events())
            if (e.kind == "click" && e.at == at) times.push_back(e.time);
        return times;
    }

    UpkeepDesk up;
    std::int32_t hwnd = 0;
    std::shared_ptr<UpkeepGame> game;
    std::shared_ptr<Dmsoft> dm;
};

TEST_F(BagUpkeep, SellsWhatTheOptionsNameAndStoresTheOddsAndEnds) {
    Bag& bag = TheBag();
    // Gaps between the items: tidying moves them up.
    bag.Set(Bag::PropTab, 2, Item("s4圆", 2));  // mailed, never sold or stored
    bag.Set(Bag::PropTab, 4, Item("合4_2", 5));
    bag.Set(Bag::PropTab, 5, Item("BZ1_3", 2));
    bag.Set(Bag::PropTab, 8, Item("合1_1"));  // also an odd: sold first
    bag.Set(Bag::PropTab, 9, Item("合4_2", 5));
    bag.Set(Bag::PropTab, 12, Item("BZ3_6"));
    bag.Set(Bag::PropTab, 13, Item("BZ2_1"));
    bag.Set(Bag::PropTab, 20, Item("合4_2", 2));
    bag.Set(Bag::PropTab, 21, BagItem{"resources\\mail\\4级经验.bmp", 4});
    bag.Set(Bag::EquipTab, 3, Item("神秘卡盒"));  // an odd, but in the first tab
    MailConf conf;
    conf.Options.C出售垃圾珠子 = true;
    conf.Options.C出售合成石123 = true;
    conf.Options.C出售红豆 = true;
    conf.Options.Z杂碎放仓库 = true;

    背包整理(*dm, conf);

    std::lock_guard lock(up.sim.desk.Mutex());
    EXPECT_EQ(game->TopName(), "main");
    EXPECT_EQ(game->tidies[Bag::EquipTab], 1);
    EXPECT_EQ(game->tidies[Bag::PropTab], 1);
    // Level-2 beads, level-1 beads, stones, then the s3 and lv3 beads.
    EXPECT_EQ(Pictures(game->sold),
              (Lines{"resources/mail/BZ2_1.bmp", "resources/mail/BZ1_3.bmp",
                     "resources/mail/合1_1.bmp", "resources/mail/BZ3_6.bmp"}));
    EXPECT_EQ(Pictures(game->stored),
              (Lines{"resources/mail/合4_2.bmp", "resources/mail/合4_2.bmp",
                     "resources/mail/合4_2.bmp", "resources\\mail\\4级经验.bmp"}));
    EXPECT_EQ(game->sellModeClicks, 2);
    EXPECT_EQ(bag.Items(Bag::PropTab),
              (std::vector<std::pair<int, BagItem>>{{0, Item("s4圆", 2)}}));
    EXPECT_EQ(bag.Count("resources/mail/神秘卡盒.bmp"), 1) << "the first tab is not stored";
    const auto lines = up.sim.Lines();
    EXPECT_EQ(Matching(lines, "找到了"), (Lines{"找到了 resources/mail/合4_2.bmp 存仓库",
                                                "找到了 resources\\mail\\4级经验.bmp 存仓库"}))
        << "one line for a picture of three hits";
}

TEST_F(BagUpkeep, WithoutOptionsTidiesAndSwitchesSellModeOnAndOff) {
    TheBag().Set(Bag::PropTab, 3, Item("BZ2_1"));
    TheBag().Set(Bag::PropTab, 4, Item("合4_2"));
    MailConf conf;
    背包整理(*dm, conf);

    const auto sellMode = ClicksAt({829, 530});
    ASSERT_EQ(sellMode.size(), 2u);
    EXPECT_EQ(sellMode[1] - sellMode[0], 200 + 200) << "200 after the first, 200 to the second";
    EXPECT_TRUE(ClicksAt({899, 127}).empty()) << "no warehouse";
    std::lock_guard lock(up.sim.desk.Mutex());
    EXPECT_TRUE(game->sold.empty());
    EXPECT_FALSE(game->sellMode);
    EXPECT_EQ(game->tidies[Bag::PropTab], 1);
    EXPECT_EQ(TheBag().Items(Bag::PropTab).size(), 2u);
    EXPECT_EQ(TheBag().At(Bag::PropTab, 0), Item("BZ2_1")) << "tidied to the front";
    EXPECT_EQ(game->TopName(), "main");
}

TEST_F(BagUpkeep, TidyWaitsAreTheGamesAnimations) {
    MailConf conf;
    背包整理(*dm, conf);
    // The second tab's tidy takes longest: from its enter to the first search of the sell
    // step (here the sell-mode button's move) is 110 + 5000.
    std::int64_t enterUp = 0, nextMove = 0;
    const auto events = up.sim.desk.ClientOf(hwnd).Events();
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].kind == "keyup") {
            enterUp = events[i].time;
            nextMove = i + 1 < events.size() ? events[i + 1].time : 0;
        }
    EXPECT_EQ(nextMove - enterUp, 5000);
}

}  // namespace
}  // namespace korvane
