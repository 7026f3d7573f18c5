// Refining of s2 beads end to end on one simulated window: pairs of level-3 beads fed with
// holy stones, blue beads in fours, the round beads without the damage line sold and the
// rest mailed through the mail screens, which take the window over at the mail button.

#include "action/refine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "action/navigation.h"
#include "screens/mail_game.h"
#include "tool/local_time.h"
#include "upkeep_desk.h"

namespace korvane {
namespace {

using simgame::Bag;
using simgame::BagItem;
using simgame::MailGame;
using simgame::PostOffice;
using simgame::UpkeepGame;
using testing::Matching;
using testing::UpkeepDesk;
using Lines = std::vector<std::string>;

constexpr const char* kRound = "resources/s2yuan.bmp";

std::string Bead(const std::string& name) {
    return "resources/" + name + ".bmp";
}

// The beads, one per slot from the first, on the bag's second tab.
void PutBeads(Bag& bag, const Lines& beads) {
    for (std::size_t i = 0; i < beads.size(); ++i)
        bag.Set(Bag::PropTab, static_cast<int>(i), BagItem{Bead(beads[i])});
}

class Refine : public ::testing::Test {
  protected:
    Refine() {
        PinLocalTime(LocalTime{2024, 5, 1, 12, 0, 0});
        std::lock_guard lock(sentTallyLock);
        sentTally.clear();
    }
    ~Refine() override { PinLocalTime(std::nullopt); }

    // A window whose bag's second tab holds the beads, one per slot, and whose mail button
    // opens the mailbox of the character "小号".
    void Open(UpkeepGame game, const Lines& beads) {
        game.openMail = [post = post](simgame::Client& c) {
            MailGame m;
            m.character = "小号";
            m.post = post;
            m.views = {MailGame::View::Main, MailGame::View::Mailbox};
            simgame::InstallMailGame(c, std::move(m));
        };
        hwnd = up.AddWindow(std::move(game), &state);
        PutBeads(simgame::BagOf(up.sim.desk.ClientOf(hwnd)), beads);
        dm = up.sim.Bind(hwnd);
    }
    UpkeepGame Game(int stones, std::deque<bool> damages = {}) {
        UpkeepGame g;
        g.stones = stones;
        g.damages = std::move(damages);
        return g;
    }
    Lines Left() {
        Lines out;
        for (const auto& [slot, item] :
             simgame::BagOf(up.sim.desk.ClientOf(hwnd)).Items(Bag::PropTab))
            out.push_back(item.picture);
        return out;
    }
    std::int64_t Tally() {
        std::lock_guard lock(sentTallyLock);
        auto it = sentTally.find("s2圆");
        return it == sentTally.end() ? 0 : it->second;
    }

    UpkeepDesk up;
    std::shared_ptr<PostOffice> post = std::make_shared<PostOffice>();
    std::int32_t hwnd = 0;
    std::shared_ptr<UpkeepGame> state;
    std::shared_ptr<Dmsoft> dm;
};

TEST_F(Refine, PairsAndFoursWithTheRemaindersLeftThenSellsAndMails) {
    // Three red beads and seven blue ones; the pair's bead shows the damage line.
    Open(Game(5, {true, false}), {"lv3sanjiao", "s3yuan", "lv2yuan", "s2fang", "s3fang", "lv2fang",
                                  "s2sanjiao", "lv2sanjiao", "s2fang", "lv2yuan"});
    精炼S2(*dm, "大号");

    const auto lines = up.sim.Lines();
    {
        std::lock_guard lock(up.sim.desk.Mutex());
        EXPECT_EQ(state->refined, (std::vector<Lines>{{Bead("s3fang"), Bead("s3yuan")},
                                                      {Bead("s2fang"), Bead("s2fang"),
                                                       Bead("s2sanjiao"), Bead("lv2fang")}}))
            << "s3 before lv3, square before round; blue beads in the order of their list";
        EXPECT_EQ(state->stones, 3);
        ASSERT_EQ(state->sold.size(), 1u);
        EXPECT_EQ(state->sold[0], (BagItem{kRound, 1, false}));
        EXPECT_EQ(post->Received("大号", kRound, "小号"), 1);
        EXPECT_EQ(post->sent.size(), 1u);
    }
    EXPECT_EQ(Left(),
              (Lines{Bead("lv3sanjiao"), Bead("lv2yuan"), Bead("lv2sanjiao"), Bead("lv2yuan")}));
    EXPECT_EQ(Tally(), 1);
    for (const char* line : {"恢复圣石1级数量: 5", "蓝色垃圾数量: 7", "s2圆形数量: 2", "整理s2圆形",
                             "发现s2伤害", "s2伤害: 1"})
        EXPECT_EQ(Matching(lines, line).size(), 1u) << line;
}

TEST_F(Refine, AllDamageBeadsMailedNoneSoldAndAnEmptyRecipientMeansMerrow) {
    Open(Game(4, {true, true}), {"s3fang", "s3sanjiao", "lv3fang", "lv3yuan"});
    精炼S2(*dm, "");
    std::lock_guard lock(up.sim.desk.Mutex());
    EXPECT_TRUE(state->sold.empty());
    EXPECT_EQ(post->Received("Merrow", kRound), 2);
    EXPECT_EQ(post->sent.size(), 2u);
    EXPECT_EQ(Tally(), 2);
}

TEST_F(Refine, NoRoundBeadNeitherSellsNorMails) {
    Open(Game(1), {"lv2fang", "s2fang", "lv3yuan"});
    精炼S2(*dm, "大号");
    const auto events = up.sim.desk.ClientOf(hwnd).Events();
    for (const auto& e : events) {
        EXPECT_FALSE(e.at == (simgame::Pos{829, 530})) << "sell mode at " << e.time;
        EXPECT_FALSE(e.at == (simgame::Pos{704, 568})) << "mail button at " << e.time;
    }
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().at, (simgame::Pos{905, 53})) << "the last click closes the panel";
    std::lock_guard lock(up.sim.desk.Mutex());
    EXPECT_TRUE(state->refined.empty());
    EXPECT_EQ(state->TopName(), "main");
    EXPECT_TRUE(post->sent.empty());
    EXPECT_EQ(Matching(up.sim.Lines(), "s2圆形数量: 0").size(), 1u);
}

TEST_F(Refine, ClosedMailboxKeepsTheDamageBeadsInTheBag) {
    PinLocalTime(LocalTime{2024, 5, 1, 3, 30, 0});
    Open(Game(2, {true}), {"s3fang", "s3yuan"});
    精炼S2(*dm, "大号");
    EXPECT_EQ(Left(), Lines{kRound});
    EXPECT_EQ(Matching(up.sim.Lines(), "邮箱关闭, 不邮寄").size(), 1u);
    std::lock_guard lock(up.sim.desk.Mutex());
    EXPECT_TRUE(post->sent.empty());
    EXPECT_EQ(state->TopName(), "main");
}

struct StopCase {
    const char* fault;
    int stones;
    int gold;
    Lines beads;
    const char* message;
};

const StopCase kStops[] = {
    {"goes on without any holy stone", 0, 1000, {"s3fang", "s3yuan"}, "没有恢复圣石1级"},
    {"feeds on with no stone left", 1, 1000, {"s3fang", "s3yuan"}, "圣石用完"},
    {"starts a pair with no stone left",
     2,
     1000,
     {"s3fang", "s3fang", "s3yuan", "s3yuan"},
     "圣石用完"},
    {"refines on without gold", 2, 50, {"s3fang", "s3yuan"}, "金币不足"},
};

TEST_F(Refine, TheThreeStops) {
    for (const auto& c : kStops) {
        SCOPED_TRACE(c.fault);
        UpkeepGame g = Game(c.stones);
        g.gold = c.gold;
        const auto w = up.AddWindow(std::move(g));
        PutBeads(simgame::BagOf(up.sim.desk.ClientOf(w)), c.beads);
        auto object = up.sim.Bind(w);
        try {
            精炼S2(*object, "大号");
            ADD_FAILURE() << "no stop";
        } catch (const AbnormalStop& stop) {
            EXPECT_STREQ(stop.what(), c.message);
        }
    }
}

// The holy-stone search gives up after its tenth try, the feeding after its twentieth.
struct TriesCase {
    const char* fault;
    int stones;
    Lines beads;
    const char* line;  // printed once a try
    std::size_t tries;
};

const TriesCase kTries[] = {
    {"searches stones fewer or more than ten times",
     2,
     {"s3fang", "s3fang", "s3yuan", "s3yuan"},
     "未检测到圣石",
     10},
    {"feeds fewer or more than twenty times", 1, {"s3fang", "s3yuan"}, "未找到圣石", 19},
};

TEST(RefineStones, TriesStopAtTheirLimit) {
    for (const auto& c : kTries) {
        SCOPED_TRACE(c.fault);
        UpkeepDesk desk;
        UpkeepGame g;
        g.stones = c.stones;
        const auto w = desk.AddWindow(std::move(g));
        PutBeads(simgame::BagOf(desk.sim.desk.ClientOf(w)), c.beads);
        auto object = desk.sim.Bind(w);
        EXPECT_THROW(精炼S2(*object, "大号"), AbnormalStop);
        EXPECT_EQ(Matching(desk.sim.Lines(), c.line).size(), c.tries);
    }
}

// The other side of the ten tries: a stone that shows at the tenth look is used.
TEST_F(Refine, AStoneThatComesAtTheTenthTryIsUsed) {
    UpkeepGame g = Game(2, {true, true});
    g.restockAtLook = 1 + 10;  // the first pair's look, then the second pair's ten
    g.restock = 2;
    Open(std::move(g), {"s3fang", "s3fang", "s3yuan", "s3yuan"});
    精炼S2(*dm, "大号");
    EXPECT_EQ(Matching(up.sim.Lines(), "未检测到圣石").size(), 9u);
    std::lock_guard lock(up.sim.desk.Mutex());
    EXPECT_EQ(state->refined.size(), 2u);
    EXPECT_EQ(post->Received("大号", kRound), 2);
}

// A placing that opens the bead's information instead: the pair is placed again.
TEST_F(Refine, APlacingThatFailsIsTriedAgain) {
    UpkeepGame g = Game(2);
    g.failPlacing = 1;
    Open(std::move(g), {"s3fang", "s3yuan"});
    精炼S2(*dm, "大号");
    const auto lines = up.sim.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "4"), 1)
        << "one label placed and three of the information";
    std::lock_guard lock(up.sim.desk.Mutex());
    EXPECT_EQ(state->refined, (std::vector<Lines>{{Bead("s3fang"), Bead("s3yuan")}}));
}

// Blue beads go in whole fours; the remainder stays.
TEST_F(Refine, BlueBeadsInWholeFours) {
    const struct {
        std::size_t blues, groups;
    } cases[] = {{3, 0}, {4, 1}, {7, 1}, {8, 2}};
    const Lines kinds = {"lv2fang", "s2fang", "lv2yuan", "s2sanjiao"};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.blues) + " blue beads");
        Lines beads;
        for (std::size_t i = 0; i < c.blues; ++i) beads.push_back(kinds[i % kinds.size()]);
        Open(Game(1), beads);
        精炼S2(*dm, "大号");
        std::lock_guard lock(up.sim.desk.Mutex());
        EXPECT_EQ(state->refined.size(), c.groups);
        EXPECT_EQ(state->sold.size(), c.groups) << "each round bead without the damage line";
    }
}

// Beads are found wherever the bag holds them: here its last slot and its first.
TEST_F(Refine, ABeadInTheBagsLastSlotIsRefined) {
    Open(Game(2), {});
    {
        std::lock_guard lock(up.sim.desk.Mutex());
        Bag& bag = simgame::BagOf(up.sim.desk.ClientOf(hwnd));
        bag.Set(Bag::PropTab, Bag::Slots - 1, BagItem{Bead("s3fang")});
        bag.Set(Bag::PropTab, 0, BagItem{Bead("lv3yuan")});
    }
    精炼S2(*dm, "大号");
    std::lock_guard lock(up.sim.desk.Mutex());
    EXPECT_EQ(state->refined, (std::vector<Lines>{{Bead("s3fang"), Bead("lv3yuan")}}));
}

// The panel's wait polls every 100: from the click that opens it to the move to the bead tab
// is the panel's 290 rounded up to the third poll.
TEST_F(Refine, ThePanelsWaitPollsEvery100) {
    Open(Game(2), {"s3fang", "s3yuan"});
    精炼S2(*dm, "大号");
    std::int64_t opened = -1, beadTab = -1;
    for (const auto& e : up.sim.desk.ClientOf(hwnd).Events()) {
        if (opened < 0 && e.kind == "click" && e.at == simgame::Pos{702, 124}) opened = e.time;
        if (opened >= 0 && beadTab < 0 && e.kind == "move" && e.at == simgame::Pos{887, 362})
            beadTab = e.time;
    }
    EXPECT_EQ(beadTab - opened, 300);
}

}  // namespace
}  // namespace korvane
