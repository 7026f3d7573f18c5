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

// The bag's far corner: the last column and the last row, where a stack of card boxes reaches
// below y 450. The tab is full, so tidying moves nothing.
TEST_F(BagUpkeep, StoresFromTheFarCornerOfAFullBag) {
    Bag& bag = TheBag();
    for (int slot = 0; slot < Bag::Slots; ++slot) bag.Set(Bag::PropTab, slot, Item("s4方"));
    bag.Set(Bag::PropTab, Bag::Columns - 1, Item("强化石3"));
    bag.Set(Bag::PropTab, Bag::Slots - 1, Item("神秘卡盒"));
    MailConf conf;
    conf.Options.Z杂碎放仓库 = true;
    背包整理(*dm, conf);
    // From the warehouse's bag tab to the first item moved: 1000, then 100 after each of the
    // 63 pictures searched.
    const auto tab = ClicksAt({915, 302});
    ASSERT_EQ(tab.size(), 1u);
    std::int64_t firstMove = 0;
    for (const auto& e : up.sim.desk.ClientOf(hwnd).Events())
        if (e.kind == "move" && e.time > tab[0]) {
            firstMove = e.time;
            break;
        }
    EXPECT_EQ(firstMove - tab[0], 1000 + 63 * 100);
    std::lock_guard lock(up.sim.desk.Mutex());
    EXPECT_EQ(Pictures(game->stored),
              (Lines{"resources/mail/强化石3.bmp", "resources/mail/神秘卡盒.bmp"}));
}

// One option ticked at a time, over a bag that holds something of every list.
struct OptionCase {
    const char* option;
    bool Options::*box;
    Lines sold;
    Lines stored;
};

const OptionCase kOptionCases[] = {
    {"C出售垃圾珠子", &Options::C出售垃圾珠子,
     {"resources/mail/BZ2_3.bmp", "resources/mail/BZ1_5.bmp"}, {}},
    {"C出售合成石123", &Options::C出售合成石123, {"resources/mail/合2_4.bmp"}, {}},
    {"C出售红豆", &Options::C出售红豆, {"resources/mail/BZ3_1.bmp"}, {}},
    {"Z杂碎放仓库", &Options::Z杂碎放仓库, {},
     {"resources/mail/合2_4.bmp", "resources/mail/伯爵初碎.bmp"}},
};

TEST(BagUpkeepOptions, EachOptionOnItsOwn) {
    for (const auto& c : kOptionCases) {
        SCOPED_TRACE(c.option);
        UpkeepDesk up;
        std::shared_ptr<UpkeepGame> game;
        const auto hwnd = up.AddWindow(UpkeepGame{}, &game);
        auto dm = up.sim.Bind(hwnd);
        Bag& bag = simgame::BagOf(up.sim.desk.ClientOf(hwnd));
        int slot = 0;
        for (const char* name : {"伯爵初碎", "BZ3_1", "合2_4", "BZ1_5", "BZ2_3", "s4方"})
            bag.Set(Bag::PropTab, slot++, Item(name));
        MailConf conf;
        conf.Options.*c.box = true;
        背包整理(*dm, conf);
        std::lock_guard lock(up.sim.desk.Mutex());
        EXPECT_EQ(Pictures(game->sold), c.sold);
        EXPECT_EQ(Pictures(game->stored), c.stored);
        EXPECT_EQ(bag.Count("resources/mail/s4方.bmp"), 1);
        EXPECT_EQ(game->TopName(), "main");
    }
}

// The lists as the game's items are named, each in its search order. The bag holds them in
// the reverse order, so what is sold or stored first shows the order searched.
const Lines kSellOrder = {
    "BZ2_6", "BZ2_1", "BZ2_2", "BZ2_3", "BZ2_4", "BZ2_5",                  // level-2 beads
    "BZ1_6", "BZ1_1", "BZ1_2", "BZ1_3", "BZ1_4", "BZ1_5",                  // level-1 beads
    "合3_4", "合1_1", "合1_2", "合1_3", "合1_4", "合2_1", "合2_2", "合2_3",  // stones 1 to 3
    "合2_4", "合3_1", "合3_2", "合3_3",                                    //
    "BZ3_6", "BZ3_2", "BZ3_4", "BZ3_5", "BZ3_1", "BZ3_3"};                 // s3 and lv3 beads
const Lines kOddsOrder = {
    "强化石3", "强化石4", "强化石5", "强化石1", "强化石2", "合4_1", "合4_2", "合4_3", "合4_4",
    "合5_1", "合5_2", "合5_3", "合5_4", "卡牌任务1", "卡牌任务2", "乔尼币", "随机卡盒",
    "随机武器碎片", "钻头1", "钻头2", "JY_1", "JY_2", "JY_3", "\\4级经验", "\\5级经验", "vip币",
    "称号卡", "符石", "神恩符", "神秘晶石", "功勋卡", "经验卡", "小喇叭", "合3_4", "合1_1",
    "合1_2", "合1_3", "合1_4", "合2_1", "合2_2", "合2_3", "合2_4", "合3_1", "合3_2", "合3_3",
    "\\灿烂彩晶石", "\\火红晶石", "巴盾初碎", "真天使高碎", "牙签高碎", "小鸡初碎", "回力标高碎",
    "阿瑞斯高碎", "阿瑞斯初碎", "牛头怪初碎", "真天使初碎", "牙签初碎", "回力标初碎", "伯爵高碎",
    "伯爵初碎", "玛雅初碎", "神秘卡盒", "改名卡"};

std::string Path(const std::string& name) {
    return name.starts_with('\\') ? "resources\\mail\\" + name.substr(1) + ".bmp"
                                  : "resources/mail/" + name + ".bmp";
}

// Runs the upkeep over a bag that holds `names` in reverse order; returns what it sold and
// stored.
std::pair<Lines, Lines> Upkeep(const Lines& names, bool sell, bool store) {
    UpkeepDesk up;
    std::shared_ptr<UpkeepGame> game;
    const auto hwnd = up.AddWindow(UpkeepGame{}, &game);
    auto dm = up.sim.Bind(hwnd);
    Bag& bag = simgame::BagOf(up.sim.desk.ClientOf(hwnd));
    int slot = 0;
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        bag.Set(Bag::PropTab, slot++, BagItem{Path(*it), 1});
    MailConf conf;
    conf.Options.C出售垃圾珠子 = conf.Options.C出售合成石123 = conf.Options.C出售红豆 = sell;
    conf.Options.Z杂碎放仓库 = store;
    背包整理(*dm, conf);
    std::lock_guard lock(up.sim.desk.Mutex());
    return {Pictures(game->sold), Pictures(game->stored)};
}

Lines Paths(Lines::const_iterator from, Lines::const_iterator to) {
    Lines out;
    for (auto it = from; it != to; ++it) out.push_back(Path(*it));
    return out;
}

TEST(BagUpkeepLists, SellsEveryBeadAndStoneOfItsListsInTheirOrder) {
    const auto [sold, stored] = Upkeep(kSellOrder, true, false);
    EXPECT_EQ(sold, Paths(kSellOrder.begin(), kSellOrder.end()));
    EXPECT_TRUE(stored.empty());
}

TEST(BagUpkeepLists, StoresEveryOddAndEndInItsOrder) {
    // The bag's tab holds 49: the list in two bags.
    const auto half = kOddsOrder.begin() + 32;
    for (const auto& [from, to] : {std::pair{kOddsOrder.begin(), half}, {half, kOddsOrder.end()}}) {
        const auto [sold, stored] = Upkeep(Lines(from, to), false, true);
        EXPECT_TRUE(sold.empty());
        EXPECT_EQ(stored, Paths(from, to));
    }
}

// Every input of an upkeep without options, with its time from the first, and the moment the
// chore returns: the sleeps are the chore's own, the waits (the bag panel, the tidying) the
// game's.
TEST_F(BagUpkeep, WholeInputTimelineWithoutOptions) {
    MailConf conf;
    背包整理(*dm, conf);
    const std::int64_t end = up.sim.NowMs();
    const auto events = up.sim.desk.ClientOf(hwnd).Events();
    ASSERT_FALSE(events.empty());
    const std::int64_t start = events.front().time;
    Lines timeline;
    for (const auto& e : events) {
        const bool key = e.kind == "keydown" || e.kind == "keyup";
        timeline.push_back(std::to_string(e.time - start) + " " + e.kind + " " +
                           (key ? e.text : std::to_string(e.at.x) + "," + std::to_string(e.at.y)));
    }
    timeline.push_back(std::to_string(end - start) + " return");
    EXPECT_EQ(timeline,
              (Lines{"0 move 998,128",      "200 click 998,128",     // back to the main page
                     "700 move 644,567",    "900 click 644,567",     // the bag, seen at 1200
                     "1700 move 887,234",   "1900 click 887,234",    // the first tab
                     "1900 move 589,125",   "2100 click 589,125",    // tidy
                     "2250 keydown enter",  "2360 keyup enter",      //
                     "3360 move 887,362",   "3560 click 887,362",    // the second tab
                     "3710 move 589,125",   "3910 click 589,125",    // tidy
                     "4060 keydown enter",  "4170 keyup enter",      //
                     "9170 move 829,530",   "9370 click 829,530",    // sell mode on
                     "9570 move 829,530",   "9770 click 829,530",    // and off
                     "9970 move 998,128",   "10170 click 998,128",   // back to the main page
                     "10370 move 897,36",   "10570 click 897,36",    // the bag's close
                     "10770 return"}));
}

}  // namespace
}  // namespace korvane
