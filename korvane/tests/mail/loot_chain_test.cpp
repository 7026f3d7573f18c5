// The whole loot chore through its runner on two windows at once: into the club, the level-2
// unlock, mail collection, loot mailing, bag upkeep and s2 refining. The mail screens and the
// bag's screens hand each window over to each other at the mail and bag buttons and share
// its bag. The passwords are masked in every failure message.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "action/navigation.h"
#include "mail_window.h"
#include "action/loot_chore.h"
#include "run/mail_runner.h"
#include "screens/upkeep_game.h"
#include "support/temp_dir.h"
#include "tool/clock.h"
#include "tool/dm/dmsoft.h"
#include "tool/dm/plugin.h"
#include "tool/local_time.h"
#include "upkeep/upkeep_desk.h"

namespace korvane {
namespace {

using simgame::Bag;
using simgame::BagItem;
using simgame::MailGame;
using simgame::UpkeepGame;
using testing::Masked;
using testing::Matching;
using Lines = std::vector<std::string>;

const std::string kFirstPassword = "pw-甲-1234";
const std::string kSecondPassword = "pw-乙-5678";

std::string mail(const std::string& name) {
    return "resources/mail/" + name + ".bmp";
}

struct Window {
    std::int32_t hwnd = 0;
    std::shared_ptr<MailGame> mail;
    std::shared_ptr<UpkeepGame> upkeep;
    std::shared_ptr<Dmsoft> dm;
};

class LootChain : public ::testing::Test {
  protected:
    LootChain() {
        PinLocalTime(LocalTime{2024, 5, 1, 20, 0, 0});
        staged_ = std::filesystem::current_path();
        for (const char* tree : {"resources", "op-0.4.2"})
            std::filesystem::create_directory_symlink(staged_ / tree, work_ / tree);
        std::filesystem::current_path(work_.path());
        std::lock_guard lock(sentTallyLock);
        sentTally.clear();
    }
    ~LootChain() override {
        std::filesystem::current_path(staged_);
        PinLocalTime(std::nullopt);
    }

    // A window on the mail screens' main page whose bag button opens the bag's screens.
    Window Open(const std::string& character, const std::string& password, int stones,
                std::deque<bool> damages, std::vector<BagItem> props) {
        Window w;
        UpkeepGame u;
        u.password = password;
        u.stones = stones;
        u.damages = std::move(damages);
        w.hwnd = up.AddWindow(std::move(u), &w.upkeep);
        MailGame m;
        m.character = character;
        m.post = post;
        m.asksQuantity = {mail("3级经验")};
        std::weak_ptr<UpkeepGame> upkeep = w.upkeep;
        m.bagLocked = [upkeep] {
            auto g = upkeep.lock();
            return g && !g->password.empty() && !g->unlocked;
        };
        m.openBag = [upkeep](simgame::Client& c) {
            auto g = upkeep.lock();
            g->handedOver = false;  // the bag's screens have the window again
            g->views = {UpkeepGame::View::Main, UpkeepGame::View::Bag};
            g->tab = Bag::EquipTab;
            simgame::RenderUpkeepGame(c, g);
        };
        auto& client = up.sim.desk.ClientOf(w.hwnd);
        w.mail = simgame::InstallMailGame(client, std::move(m));
        std::weak_ptr<MailGame> mails = w.mail;
        w.upkeep->openMail = [mails](simgame::Client& c) {
            auto g = mails.lock();
            g->views = {MailGame::View::Main, MailGame::View::Mailbox};
            g->busyUntil = 0;
            simgame::RenderMailGame(c, g);
        };
        for (std::size_t i = 0; i < props.size(); ++i)
            simgame::BagOf(client).Set(Bag::PropTab, static_cast<int>(i), props[i]);
        w.dm = up.sim.Bind(w.hwnd);
        return w;
    }

    std::filesystem::path staged_;
    testing::TempDir work_;
    testing::UpkeepDesk up{{kFirstPassword, kSecondPassword}};
    std::shared_ptr<simgame::PostOffice> post = std::make_shared<simgame::PostOffice>();
    DialogRecorder dialogs;
};

TEST_F(LootChain, UnlocksCollectsMailsTidiesAndRefinesOnBothWindows) {
    {
        std::lock_guard lock(up.sim.desk.Mutex());
        post->inbox["小号甲"] = {{"大号", "小号甲", BagItem{mail("合4_2"), 1}, Bag::PropTab},
                                 {"大号", "小号甲", BagItem{mail("合4_2"), 1}, Bag::PropTab},
                                 {"大号", "小号甲", BagItem{mail("3级经验"), 2}, Bag::PropTab}};
    }
    auto a = Open("小号甲", kFirstPassword, 2, {true},
                  {BagItem{"resources/s3fang.bmp"}, BagItem{"resources/s3yuan.bmp"}});
    auto b = Open("小号乙", kSecondPassword, 1, {}, {BagItem{mail("合5_1")}});

    MailConf conf;
    conf.Props = {{false, true, "大号", "s2伤害", 0},
                  {false, true, "石头号", "合成石45", 0},
                  {false, true, "", "经验药水", 0}};
    conf.Options.S收邮件 = true;
    conf.Options.J精炼s2 = true;
    conf.Options.T通用收件人 = "通用号";
    conf.Options.E二级密码 = {kFirstPassword, kSecondPassword};
    GameMail({a.dm, b.dm}, conf, dialogs);

    const Lines lines = up.sim.Lines();  // ends the capture: failures below are shown
    std::string printed;
    for (const auto& line : lines) printed += Masked(line, conf.Options.E二级密码) + "\n";
    EXPECT_TRUE(dialogs.shown().empty()) << printed;
    for (const auto& line : lines) {
        EXPECT_EQ(line.find(kFirstPassword), std::string::npos) << "a password was printed";
        EXPECT_EQ(line.find(kSecondPassword), std::string::npos) << "a password was printed";
    }
    {
        std::lock_guard lock(up.sim.desk.Mutex());
        EXPECT_TRUE(a.upkeep->unlocked);
        EXPECT_TRUE(b.upkeep->unlocked);
        EXPECT_EQ(a.upkeep->confirms, 1) << "the first password was right: only it was typed";
        EXPECT_EQ(b.upkeep->confirms, 2);
        EXPECT_TRUE(post->inbox["小号甲"].empty());
        EXPECT_EQ(post->Received("石头号", mail("合4_2"), "小号甲"), 2);
        EXPECT_EQ(post->Received("石头号", mail("合5_1"), "小号乙"), 1);
        EXPECT_EQ(post->Received("通用号", mail("3级经验"), "小号甲"), 2);
        std::string sent;
        for (const auto& m : post->sent)
            sent += m.from + " -> " + m.to + ": " + (m.item ? m.item->picture : "") + "\n";
        EXPECT_EQ(post->Received("大号", "resources/s2yuan.bmp", "小号甲"), 1) << sent;
        ASSERT_EQ(a.upkeep->refined.size(), 1u);
        EXPECT_TRUE(b.upkeep->refined.empty());
    }
    std::ifstream in(std::filesystem::path("收益") / "副本2024-05-01.csv", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    Lines record;
    std::istringstream rows(bytes.str());
    for (std::string row; std::getline(rows, row);) record.push_back(row);
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.front(), "物品,数量");
    record.erase(record.begin());
    std::sort(record.begin(), record.end());
    EXPECT_EQ(record, (Lines{"3级经验,2", "s2圆,1", "合4_2,2", "合5_1,1"}));
}

// Each box of the chore on its own: collection, refining and the passwords, every other one
// off, on a window of its own; a bag without a password is not locked.
TEST_F(LootChain, EachOptionAloneRunsOnlyItsOwnStep) {
    struct Case {
        const char* name;
        bool collect, refine, passwords;
    };
    const Case cases[] = {{"nothing but mailing", false, false, false},
                          {"collection", true, false, false},
                          {"refining", false, true, false},
                          {"passwords", false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string who = std::string("小号") + c.name;
        {
            std::lock_guard lock(up.sim.desk.Mutex());
            post->inbox[who] = {{"大号", who, BagItem{mail("合4_2"), 1}, Bag::PropTab}};
        }
        auto w = Open(who, c.passwords ? kFirstPassword : "", 2, {true},
                      {BagItem{"resources/s3fang.bmp"}, BagItem{"resources/s3yuan.bmp"},
                       BagItem{mail("合5_1")}});
        MailConf conf;
        // the s2 rule last, behind one named before it and one after it
        conf.Props = {{false, true, "石头号", "合成石45", 0},
                      {false, true, "lv4号", "lv4宝珠", 0},
                      {false, true, "s2号", "s2伤害", 0}};
        conf.Options.S收邮件 = c.collect;
        conf.Options.J精炼s2 = c.refine;
        if (c.passwords) conf.Options.E二级密码 = {kFirstPassword};
        GameMail({w.dm}, conf, dialogs);
        EXPECT_TRUE(dialogs.shown().empty());
        std::lock_guard lock(up.sim.desk.Mutex());
        EXPECT_EQ(post->Received("石头号", mail("合5_1"), who), 1);
        EXPECT_EQ(w.mail->passesSelected, c.collect ? 1 : 0);
        EXPECT_EQ(post->inbox[who].empty(), c.collect);
        EXPECT_EQ(post->Received("石头号", mail("合4_2"), who), c.collect ? 1 : 0);
        EXPECT_EQ(w.upkeep->refined.size(), c.refine ? 1u : 0u);
        EXPECT_EQ(post->Received("s2号", "resources/s2yuan.bmp", who), c.refine ? 1 : 0);
        EXPECT_EQ(w.upkeep->confirms, c.passwords ? 1 : 0);
        EXPECT_EQ(w.upkeep->unlocked, c.passwords);
    }
}

// Into the club and back to the main page: the chore's own steps and sleeps.
TEST_F(LootChain, TheChoreOpensOnTheClubAndEndsOnTheMainPageWithItsTimedSteps) {
    auto w = Open("小号", "", 0, {}, {});
    const auto start = up.sim.NowMs();
    U邮寄(*w.dm, MailConf{});
    auto events = testing::Timeline(up.sim, w.hwnd, start);
    ASSERT_GE(events.size(), 7u);
    // The pass ends 100 + 100 after the bag upkeep's return to the main page (its last close,
    // then 200 and nothing more to close), and the chore returns to the main page again.
    const auto at = [](const std::string& e) { return std::stoll(e.substr(0, e.find(' '))); };
    const std::string last = events.back(), before = events[events.size() - 2];
    EXPECT_NE(last.find("click 998,128 -> main: edge strip"), std::string::npos) << last;
    EXPECT_NE(before.find(": close"), std::string::npos) << before;
    EXPECT_EQ(at(last) - at(before), 200 + 100 + 100 + 200);
    EXPECT_EQ(up.sim.NowMs() - start, at(last) + 200);
    events.resize(5);
    // The object waits 200 between moving and clicking.
    EXPECT_EQ(events, (Lines{"200 click 998,128 -> main: edge strip",
                             "400 click 998,128 -> main: edge strip",  // returning to the main page
                             "800 click 914,563 -> main: club button",
                             "1150 click 790,420 -> club menu: enter the club",
                             // 2000 in the club, then 100 before the mailing's first step
                             "3450 click 998,128 -> club: edge strip"}));
}

// Mailing comes before the bag's upkeep: a stone that one rule mails and the upkeep would store
// as an odd-and-end reaches its recipient and the warehouse gets nothing. After the collection
// the mailbox closes, and 300 + 100 later the mailing starts (200 from move to click).
TEST_F(LootChain, MailingComesBeforeTheBagUpkeepAndWaitsAfterTheCollection) {
    auto w = Open("小号", "", 0, {}, {BagItem{mail("合5_1")}});
    MailConf conf;
    conf.Props = {{false, true, "石头号", "合成石45", 0}};
    conf.Options.S收邮件 = true;
    conf.Options.Z杂碎放仓库 = true;
    const auto start = up.sim.NowMs();
    U邮寄(*w.dm, conf);
    const auto events = testing::Timeline(up.sim, w.hwnd, start);
    {
        std::lock_guard lock(up.sim.desk.Mutex());
        EXPECT_EQ(post->Received("石头号", mail("合5_1"), "小号"), 1);
        EXPECT_TRUE(w.upkeep->stored.empty());
        EXPECT_EQ(w.mail->passesSelected, 1);
    }
    const auto find = [&events](const std::string& what) {
        return std::find_if(events.begin(), events.end(), [&what](const std::string& e) {
            return e.find(what) != std::string::npos;
        });
    };
    const auto closed = find("click 835,56 -> mailbox: close");
    ASSERT_GE(std::distance(closed, events.end()), 4);
    EXPECT_EQ(Lines(closed, closed + 4), (Lines{"5650 click 835,56 -> mailbox: close",
                                                "6250 click 998,128 -> club: edge strip",
                                                "6650 click 960,10 -> club: close",
                                                "7050 click 704,568 -> main: mail button"}));
    EXPECT_LT(find("compose: send"), find("bag: tidy"));
    EXPECT_NE(find("warehouse: bag's second tab"), events.end()) << "the warehouse was not opened";
}

// Two passes, as a bag of one kind takes one of the two mails at a time: each pass ends 100 + 100
// after the bag's upkeep, and only the chore's end goes back to the main page once more.
TEST_F(LootChain, EachPassWaitsBeforeTheNextAndOnlyTheLastReturnsToTheMainPage) {
    {
        std::lock_guard lock(up.sim.desk.Mutex());
        post->inbox["小号"] = {{"大号", "小号", BagItem{mail("合4_2"), 1}, Bag::PropTab},
                               {"大号", "小号", BagItem{mail("合5_1"), 1}, Bag::PropTab}};
    }
    auto w = Open("小号", "", 0, {}, {});
    {
        std::lock_guard lock(up.sim.desk.Mutex());
        simgame::BagOf(up.sim.desk.ClientOf(w.hwnd)).capacity[Bag::PropTab] = 1;
    }
    MailConf conf;
    conf.Props = {{false, true, "石头号", "合成石45", 0}};
    conf.Options.S收邮件 = true;
    const auto start = up.sim.NowMs();
    U邮寄(*w.dm, conf);
    const auto events = testing::Timeline(up.sim, w.hwnd, start);
    {
        std::lock_guard lock(up.sim.desk.Mutex());
        EXPECT_EQ(post->Received("石头号", mail("合4_2"), "小号"), 1);
        EXPECT_EQ(post->Received("石头号", mail("合5_1"), "小号"), 1);
        EXPECT_EQ(w.mail->passesSelected, 2);
    }
    const auto closed = std::find(events.begin(), events.end(), "23894 click 897,36 -> bag: close");
    ASSERT_NE(closed, events.end());
    ASSERT_NE(std::next(closed), events.end());
    EXPECT_EQ(*std::next(closed), "24494 click 704,568 -> main: mail button");
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(Lines(events.end() - 2, events.end()),
              (Lines{"44138 click 897,36 -> bag: close", "44738 click 998,128 -> main: edge strip"}));
}

// A mailbox that never empties: each collection finds the bag full, and nothing else is
// ever on the screen but the bag once it is opened.
class EndlessMailbox final : public Plugin {
  public:
    int collections = 0;
    Result<Answer> Call(std::string_view method, std::span<const Arg> args) noexcept override {
        if (method == "FindPicEx") {
            const auto* picture = std::get_if<std::string>(&args[4]);
            if (picture && *picture == "resources/无法删除.bmp") {
                ++collections;
                return Answer::Text("0,500,250");
            }
            if (picture && *picture == "resources/背包内.bmp") return Answer::Text("0,500,300");
            return Answer::Text("");
        }
        if (method == "FindStrEx") return Answer::Text("");
        return Answer::Int(1);
    }
};

TEST(LootPasses, AMailboxThatNeverEmptiesEndsTheChoreAfter9999Collections) {
    VirtualClock clock;
    clock.SetAutoAdvance(true);
    ScopedClock use(clock);
    PinLocalTime(LocalTime{2024, 5, 1, 20, 0, 0});
    auto owned = std::make_unique<EndlessMailbox>();
    EndlessMailbox& plugin = *owned;
    auto dm = NewDmObj(std::move(owned));
    MailConf conf;
    conf.Options.S收邮件 = true;
    U邮寄(*dm, conf);
    PinLocalTime(std::nullopt);
    EXPECT_EQ(plugin.collections, 9999);
}

}  // namespace
}  // namespace korvane
