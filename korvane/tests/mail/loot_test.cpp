// Loot mailing end to end: two simulated windows mail their bags at the same time, each on
// its own worker, to the recipients their rules name; the tally counts what went.

#include "action/loot.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "action/navigation.h"
#include "mail_window.h"
#include "task/dialogs.h"
#include "tool/local_time.h"

namespace korvane {
namespace {

using simgame::Bag;
using simgame::BagItem;
using simgame::MailGame;
using testing::Matching;
using testing::SimDesk;

std::string mail(const std::string& name) {
    return "resources/mail/" + name + ".bmp";
}

Prop rule(std::string name, std::string to, bool send = true, int price = 0) {
    return Prop{false, send, std::move(to), std::move(name), price};
}

Options general(std::string recipient) {
    Options o;
    o.T通用收件人 = std::move(recipient);
    return o;
}

struct Slot {
    int tab, slot;
    BagItem item;
};

struct Window {
    std::string character;
    MailConf conf;
    std::vector<Slot> bag;
};

MailGame lootGame(const std::string& character, std::shared_ptr<simgame::PostOffice> post) {
    MailGame g;
    g.character = character;
    g.post = std::move(post);
    g.clubVisited = true;  // the loot chore's first step
    g.asksQuantity = {mail("神秘卡盒"), mail("随机卡盒"), mail("1级经验"), mail("3级经验")};
    return g;
}

class Loot : public ::testing::Test {
  protected:
    Loot() {
        // Outside the hours the mailbox is closed, whenever the suite runs.
        PinLocalTime(LocalTime{2024, 5, 1, 10, 0, 0});
        sim.clock.SetAutoAdvance(true);
        std::lock_guard lock(sentTallyLock);
        sentTally.clear();
    }

    void Open(const std::vector<Window>& windows) {
        for (const Window& w : windows) {
            auto win = testing::OpenMailWindow(sim, lootGame(w.character, post));
            std::lock_guard lock(sim.desk.Mutex());
            auto& bag = simgame::BagOf(sim.desk.ClientOf(win.hwnd));
            for (const Slot& s : w.bag) bag.Set(s.tab, s.slot, s.item);
            wins.push_back(win);
            confs.push_back(w.conf);
        }
    }
    ~Loot() override { PinLocalTime(std::nullopt); }

    // Every window's send at the same time, one worker each.
    void SendAll() {
        DmList objects;
        for (const auto& w : wins) objects.push_back(w.dm);
        WorkerPlan plan;
        plan.task = "send";
        plan.slots = {2};
        plan.body = [this](Dmsoft& dm, std::size_t i) { send(dm, confs[i]); };
        RunWorkers(objects, dialogs, plan);
    }

    std::map<std::string, int> Received(const std::string& who) {
        std::lock_guard lock(sim.desk.Mutex());
        return post->ReceivedBy(who);
    }
    int Left(std::size_t window, const std::string& picture) {
        std::lock_guard lock(sim.desk.Mutex());
        return simgame::BagOf(sim.desk.ClientOf(wins[window].hwnd)).Count(picture);
    }

    SimDesk sim;
    std::shared_ptr<simgame::PostOffice> post = std::make_shared<simgame::PostOffice>();
    std::vector<testing::MailWindow> wins;
    std::vector<MailConf> confs;
    DialogRecorder dialogs;
};

const Window kFirst{
    "小号甲",
    {{rule("卡牌", "卡主"), rule("卡牌", "错号"), rule("副本衣服", ""), rule("合成石45", "石头号"),
      rule("碎片", ""), rule("lv4宝珠", "珠子号"), rule("s4宝珠", "珠子号"),
      rule("s3伤害", "伤害号"), rule("经验药水", "药水号"), rule("钻头1", "钻头号"),
      rule("钻头2", "钻头号", false), rule("小雪碧", "雪碧号", true, 10), rule("s2伤害", "")},
     general("通用号")},
    {{Bag::EquipTab, 0, {mail("神秘卡盒"), 2}},
     {Bag::EquipTab, 1, {mail("随机卡盒"), 1}},
     {Bag::EquipTab, 2, {mail("副本衣物/副本衣服1"), 1}},
     {Bag::EquipTab, 6, {mail("副本衣物/副本衣服2"), 1}},  // the right column
     {Bag::PropTab, 0, {mail("合4_2"), 3}},
     {Bag::PropTab, 1, {mail("合5_4"), 1}},
     {Bag::PropTab, 2, {mail("巴盾初碎"), 2}},
     {Bag::PropTab, 3, {mail("垃圾4三角"), 1}},
     {Bag::PropTab, 4, {mail("s4圆"), 2}},
     {Bag::PropTab, 5, {mail("BZ3_6"), 1, true}},
     {Bag::PropTab, 6, {mail("BZ3_6"), 1, false}},
     {Bag::PropTab, 7, {mail("3级经验"), 4}},
     {Bag::PropTab, 8, {mail("1级经验"), 2}},
     {Bag::PropTab, 9, {mail("钻头1"), 5}},
     {Bag::PropTab, 10, {mail("钻头2"), 3}},
     {Bag::PropTab, 11, {mail("小雪碧"), 1}}}};

const Window kSecond{
    "小号乙",
    {{rule("伤害4", "伤害号"), rule("s3和lv3宝珠", ""), rule("合成石45", "石头号")},
     general("通用号")},
    {{Bag::PropTab, 28, {mail("垃圾4圆"), 1, true}},  // a lower row: its popup opens low
     {Bag::PropTab, 1, {mail("垃圾4圆"), 1, false}},
     {Bag::PropTab, 2, {mail("BZ3_2"), 2}},
     {Bag::PropTab, 3, {mail("合4_2"), 1}}}};

TEST_F(Loot, EveryRuleMailsItsItemsToItsRecipientFromBothWindowsAtOnce) {
    Open({kFirst, kSecond});
    sim.desk.RecordCalls(true);
    SendAll();
    sim.desk.RecordCalls(false);
    EXPECT_TRUE(dialogs.shown().empty());
    // The clothes are looked for in a rectangle that reaches below the game area.
    std::vector<std::string> clothes;
    for (const auto& call : sim.desk.Calls())
        if (call.find("副本衣物") != std::string::npos) clothes.push_back(call);
    EXPECT_EQ(clothes, (std::vector<std::string>{
                           R"(FindPicEx(0, 0, 1000, 800, "resources/mail/副本衣物/副本衣服1.bmp", "101010", 0.85, 0))",
                           R"(FindPicEx(0, 0, 1000, 800, "resources/mail/副本衣物/副本衣服2.bmp", "101010", 0.85, 0))"}));
    using Got = std::map<std::string, int>;
    EXPECT_EQ(Received("卡主"), (Got{{mail("神秘卡盒"), 2}, {mail("随机卡盒"), 1}}));
    EXPECT_EQ(Received("通用号"), (Got{{mail("副本衣物/副本衣服1"), 1},
                                       {mail("副本衣物/副本衣服2"), 1},
                                       {mail("巴盾初碎"), 2},
                                       {mail("BZ3_2"), 2}}));
    EXPECT_EQ(Received("石头号"), (Got{{mail("合4_2"), 4}, {mail("合5_4"), 1}}));
    EXPECT_EQ(Received("珠子号"), (Got{{mail("垃圾4三角"), 1}, {mail("s4圆"), 2}}));
    EXPECT_EQ(Received("伤害号"), (Got{{mail("BZ3_6"), 1}, {mail("垃圾4圆"), 1}}));
    EXPECT_EQ(Received("药水号"), (Got{{mail("3级经验"), 4}, {mail("1级经验"), 2}}));
    EXPECT_EQ(Received("钻头号"), (Got{{mail("钻头1"), 5}}));
    EXPECT_EQ(Received("雪碧号"), (Got{{mail("小雪碧"), 1}}));
    EXPECT_TRUE(Received("错号").empty());
    {
        std::lock_guard lock(sim.desk.Mutex());
        EXPECT_EQ(post->Received("石头号", mail("合4_2"), "小号乙"), 1);
        for (const auto& m : post->sent) EXPECT_EQ(m.price, m.to == "雪碧号" ? 10 : 0);
        for (const auto& w : wins) EXPECT_EQ(w.game->TopName(), "main");
    }
    // Beads without the damage line and a rule that is off stay.
    EXPECT_EQ(Left(0, mail("BZ3_6")), 1);
    EXPECT_EQ(Left(0, mail("钻头2")), 3);
    EXPECT_EQ(Left(1, mail("垃圾4圆")), 1);

    std::lock_guard lock(sentTallyLock);
    EXPECT_EQ(sentTally, (std::map<std::string, std::int64_t>{{"神秘卡盒", 2},
                                                              {"随机卡盒", 1},
                                                              {"副本衣服1", 1},
                                                              {"副本衣服2", 1},
                                                              {"合4_2", 4},
                                                              {"合5_4", 1},
                                                              {"巴盾初碎", 2},
                                                              {"lv4宝珠", 1},
                                                              {"s4宝珠", 2},
                                                              {"s3伤害", 1},
                                                              {"伤害4", 1},
                                                              {"s3和lv3宝珠", 2},
                                                              {"3级经验", 4},
                                                              {"1级经验", 2},
                                                              {"钻头1", 5},
                                                              {"小雪碧", 1}}));

    const auto lines = sim.Lines();
    // Once per rule without a finder: both card rules, the clothes and the s2 beads.
    EXPECT_EQ(Matching(lines, "卡牌邮寄功能未实现").size(), 2u);
    EXPECT_EQ(Matching(lines, "副本衣服邮寄功能未实现").size(), 1u);
    EXPECT_EQ(Matching(lines, "s2伤害邮寄功能未实现").size(), 1u);
    EXPECT_EQ(Matching(lines, "找到 resources/mail/神秘卡盒.bmp").size(), 1u);
    EXPECT_EQ(Matching(lines, "点击移动").size(), 4u);  // two card boxes and two potions
}

TEST_F(Loot, ClosedMailboxHoursMailNothingAndTouchNothing) {
    PinLocalTime(LocalTime{2024, 5, 1, 3, 30, 0});
    Open({kFirst, kSecond});
    SendAll();
    PinLocalTime(std::nullopt);
    EXPECT_TRUE(post->sent.empty());
    for (const auto& w : wins) EXPECT_TRUE(sim.desk.ClientOf(w.hwnd).Events().empty());
    EXPECT_EQ(Matching(sim.Lines(), "邮箱关闭, 不邮寄").size(), 2u);
}

TEST(LootTable, ElevenRulesWithTheirPicturesAndOptions) {
    const auto& t = finderTable();
    EXPECT_EQ(t.size(), 11u);
    auto pictures = [&](const char* key) {
        auto* f = dynamic_cast<const normalFinder*>(t.at(key).get());
        return f ? f->picture : std::vector<std::string>{};
    };
    EXPECT_EQ(pictures("经验药水"),
              (std::vector<std::string>{mail("1级经验"), mail("2级经验"), mail("3级经验"),
                                        mail("5级经验"), mail("4级经验")}));
    EXPECT_EQ(pictures("合成石45").front(), mail("合5_4"));
    EXPECT_EQ(pictures("碎片").size(), 14u);
    EXPECT_EQ(pictures("s3和lv3宝珠"), s3AndLv3BeadPictures());
    EXPECT_NE(dynamic_cast<const filenameFinder*>(t.at("碎片").get()), nullptr);
    EXPECT_EQ(dynamic_cast<const filenameFinder*>(t.at("s4宝珠").get()), nullptr);
    EXPECT_NE(dynamic_cast<const 伤害4Finder*>(t.at("伤害4").get()), nullptr);
    for (const char* loose : {"钻头1", "钻头2", "小雪碧"})
        EXPECT_EQ(dynamic_cast<const normalFinder*>(t.at(loose).get())->option.sim, 0.8);
    EXPECT_TRUE(isLootRuleName("副本衣服"));
    EXPECT_FALSE(isLootRuleName("首饰"));
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST_F(Loot, OneSendKeepsEveryStepAndSleepInItsPlace) {
    Open({{"小号",
           {{rule("卡牌", "卡主"), rule("s3伤害", "伤害号"), rule("钻头1", "钻头号", true, 10)},
            general("通用号")},
           {{Bag::EquipTab, 6, {mail("神秘卡盒"), 2}},  // the right column
            {Bag::PropTab, 0, {mail("BZ3_6"), 1, true}},
            {Bag::PropTab, 1, {mail("钻头1"), 5}}}}});
    const auto start = sim.NowMs();
    sim.desk.RecordCalls(true);
    send(*wins[0].dm, confs[0]);
    sim.desk.RecordCalls(false);
    // The object waits 200 between moving and clicking, 5 between moving and a double-click.
    const std::vector<std::string> want{
        "200 click 998,128 -> main: edge strip",
        "600 click 704,568 -> main: mail button",  // 200 after the strip: nothing to close
        "1100 click 170,522 -> mailbox: write a mail",
        "1600 click 887,234 -> compose: first bag tab",
        // the card box, with its quantity asked
        "1805 dblclick 178,94 -> compose: recipient",
        "1810 dblclick 178,94 -> compose: recipient",
        "1976 string 卡主 -> field 收件人",
        "2542 click 815,160 -> compose: bag slot 6",
        "3142 click 515,510 -> quantity: move",
        "3675 click 112,459 -> compose: attachment slot",
        "4041 click 113,529 -> compose: send",
        // 166 + 300 after the send, 300 after the first tab's half
        "5007 click 887,362 -> compose: second bag tab",
        // the damage bead looked at
        "5307 click 819,496 -> compose: inspect",
        "5607 click 545,160 -> compose: bag slot 0",
        "5907 click 581,359 -> item information: close information",
        "6207 click 819,496 -> compose: inspect",
        // 100 after the drill's search, then the bead and the paid drill mailed
        "6312 dblclick 178,94 -> compose: recipient",
        "6317 dblclick 178,94 -> compose: recipient",
        "6483 string 伤害号 -> field 收件人",
        "7049 click 545,160 -> compose: bag slot 0",
        "7449 click 112,459 -> compose: attachment slot",
        "7815 click 113,529 -> compose: send",
        "8286 dblclick 178,94 -> compose: recipient",
        "8291 dblclick 178,94 -> compose: recipient",
        "8457 string 钻头号 -> field 收件人",
        "9023 click 590,160 -> compose: bag slot 1",
        "9423 click 112,459 -> compose: attachment slot",
        "9789 click 337,442 -> compose: field 价格",
        "9789 string 10 -> field 价格",
        "10355 click 113,529 -> compose: send",
        "11321 click 453,55 -> compose: close",
        "11521 click 435,350 -> stop editing: stop editing",
        "11721 click 998,128 -> mailbox: edge strip",
        "12121 click 826,47 -> mailbox: close",
    };
    EXPECT_EQ(testing::Timeline(sim, wins[0].hwnd, start), want);
    EXPECT_EQ(sim.NowMs() - start, 12121 + 200);
    // What was looked for and read, in order, with every rectangle, colour and similarity.
    const std::string compose[] = {
        R"(FindPicEx(70, 106, 231, 127, "resources/mail/主题为空.bmp", "202020", 0.9, 0))",
        R"(FindPicEx(60, 415, 145, 503, "resources/mail/没有附件.bmp", "202020", 0.8, 0))",
        R"(Ocr(86, 463, 118, 476, "000000-101010", 0.8))"};
    const std::string closes[] = {R"(FindPicEx(0, 0, 1000, 600, "resources/close.bmp", "101010", 0.9, 0))",
                                  R"(FindPicEx(0, 0, 1000, 600, "resources/close1.bmp", "101010", 0.9, 0))"};
    std::vector<std::string> looks{closes[0], closes[1],
        R"(FindPicEx(0, 0, 1000, 600, "resources/mail/神秘卡盒.bmp", "101010", 0.75, 0))",
        R"(FindPicEx(0, 0, 1000, 600, "resources/mail/随机卡盒.bmp", "101010", 0.75, 0))",
        R"(FindStrEx(0, 0, 1000, 600, "move", "ffffff-101010", 0.8))"};
    looks.insert(looks.end(), std::begin(compose), std::end(compose));
    looks.push_back(R"(FindPicEx(0, 0, 1000, 600, "resources/mail/BZ3_6.bmp", "101010", 0.9, 1))");
    looks.push_back(R"(FindPicEx(0, 0, 1000, 600, "resources/mail/s3伤害.bmp", "202020", 0.9, 0))");
    looks.push_back(R"(FindPicEx(0, 0, 1000, 600, "resources/mail/钻头1.bmp", "101010", 0.8, 1))");
    for (int mails = 0; mails < 2; ++mails) looks.insert(looks.end(), std::begin(compose), std::end(compose));
    // back to the main page: the compose view's close asks to stop editing
    looks.insert(looks.end(), {closes[0], closes[1],
                               R"(FindPicEx(358, 235, 642, 264, "resources/无法删除.bmp", "202020", 0.8, 0))",
                               R"(FindStrEx(0, 0, 1000, 600, "邮件编辑", "013465-101010", 0.7))", closes[0], closes[1]});
    std::vector<std::string> seen;
    for (const auto& call : sim.desk.Calls())
        if (call.starts_with("Find") || call.starts_with("Ocr(")) seen.push_back(call);
    EXPECT_EQ(seen, looks);
    std::lock_guard lock(sim.desk.Mutex());
    EXPECT_EQ(post->Received("卡主", mail("神秘卡盒")), 2);
    EXPECT_EQ(post->Received("伤害号", mail("BZ3_6")), 1);
    EXPECT_EQ(post->Received("钻头号", mail("钻头1")), 5);
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// The finders' pictures, written out as the table of rules lists them.
const std::map<std::string, std::vector<std::string>> kRulePictures{
    {"合成石45", {"合5_4", "合4_1", "合4_2", "合4_3", "合4_4", "合5_1", "合5_2", "合5_3"}},
    {"碎片",
     {"巴盾初碎", "真天使高碎", "牙签高碎", "小鸡初碎", "回力标高碎", "阿瑞斯高碎", "阿瑞斯初碎",
      "牛头怪初碎", "真天使初碎", "牙签初碎", "回力标初碎", "伯爵高碎", "伯爵初碎", "玛雅初碎"}},
    {"lv4宝珠", {"垃圾4圆", "垃圾4三角", "垃圾4方"}},
    {"s4宝珠", {"s4圆", "s4三角", "s4方"}},
    {"s3和lv3宝珠", {"BZ3_6", "BZ3_2", "BZ3_4", "BZ3_5", "BZ3_1", "BZ3_3"}},
    {"经验药水", {"1级经验", "2级经验", "3级经验", "5级经验", "4级经验"}},
    {"钻头1", {"钻头1"}},
    {"钻头2", {"钻头2"}},
    {"小雪碧", {"小雪碧"}},
};

TEST(LootTable, EachRuleHasTheVariantPicturesAndOptionOfItsRow) {
    const auto& t = finderTable();
    std::vector<std::string> keys;
    for (const auto& [key, finder] : t) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"lv4宝珠", "s3伤害", "s3和lv3宝珠", "s4宝珠", "伤害4",
                                              "合成石45", "小雪碧", "碎片", "经验药水", "钻头1",
                                              "钻头2"}));
    const std::set<std::string> byFile{"合成石45", "碎片", "经验药水"};
    const std::set<std::string> loose{"钻头1", "钻头2", "小雪碧"};
    for (const auto& [key, names] : kRulePictures) {
        SCOPED_TRACE(key);
        const auto* f = dynamic_cast<const normalFinder*>(t.at(key).get());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->name, key);
        EXPECT_EQ(dynamic_cast<const filenameFinder*>(f) != nullptr, byFile.contains(key));
        std::vector<std::string> want;
        for (const auto& n : names) want.push_back(mail(n));
        EXPECT_EQ(f->picture, want);
        EXPECT_EQ(std::tie(f->option.x1, f->option.y1, f->option.x2, f->option.y2),
                  std::make_tuple(0, 0, 1000, 600));
        EXPECT_EQ(f->option.delta, "101010");
        EXPECT_EQ(f->option.sim, loose.contains(key) ? 0.8 : 0.9);
        EXPECT_EQ(f->option.dir, 1);
    }
    EXPECT_NE(dynamic_cast<const s3伤害Finder*>(t.at("s3伤害").get()), nullptr);
    EXPECT_EQ(dynamic_cast<const 伤害4Finder*>(t.at("s3伤害").get()), nullptr);
}

// One rule at a time over a bag that holds one piece of every finder's pictures (the two
// damage beads with their damage line): each rule mails exactly its own, under its keys.
TEST(LootTable, EachRuleAloneMailsOnlyItsOwnPicturesUnderItsKeys) {
    struct Case {
        const char* rule;
        std::vector<std::string> mailed;             // pictures
        std::map<std::string, std::int64_t> tally;  // what the tally gains
    };
    auto each = [](const char* rule) {
        std::map<std::string, std::int64_t> out;
        for (const auto& n : kRulePictures.at(rule)) out[n] = 1;
        return out;
    };
    const Case cases[] = {
        {"合成石45", kRulePictures.at("合成石45"), each("合成石45")},
        {"碎片", kRulePictures.at("碎片"), each("碎片")},
        {"lv4宝珠", kRulePictures.at("lv4宝珠"), {{"lv4宝珠", 3}}},
        {"s4宝珠", kRulePictures.at("s4宝珠"), {{"s4宝珠", 3}}},
        {"s3伤害", {"BZ3_6"}, {{"s3伤害", 1}}},
        {"伤害4", {"垃圾4圆"}, {{"伤害4", 1}}},
        {"s3和lv3宝珠", kRulePictures.at("s3和lv3宝珠"), {{"s3和lv3宝珠", 6}}},
        {"经验药水", kRulePictures.at("经验药水"), each("经验药水")},
        {"钻头1", {"钻头1"}, {{"钻头1", 1}}},
        {"钻头2", {"钻头2"}, {{"钻头2", 1}}},
        {"小雪碧", {"小雪碧"}, {{"小雪碧", 1}}},
    };
    PinLocalTime(LocalTime{2024, 5, 1, 10, 0, 0});
    int price = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        ++price;  // each rule its own price
        {
            std::lock_guard lock(sentTallyLock);
            sentTally.clear();
        }
        SimDesk sim;
        sim.clock.SetAutoAdvance(true);
        auto post = std::make_shared<simgame::PostOffice>();
        MailGame g = lootGame("小号", post);
        for (const auto& n : kRulePictures.at("经验药水")) g.asksQuantity.insert(mail(n));
        auto w = testing::OpenMailWindow(sim, std::move(g));
        {
            std::lock_guard lock(sim.desk.Mutex());
            auto& bag = simgame::BagOf(sim.desk.ClientOf(w.hwnd));
            int slot = 0;
            for (const auto& [rule, names] : kRulePictures)
                for (const auto& n : names)
                    bag.Set(Bag::PropTab, slot++,
                            BagItem{mail(n), 1, n == "BZ3_6" || n == "垃圾4圆"});
        }
        send(*w.dm, MailConf{{rule(c.rule, "收件号", true, price)}, general("通用号")});
        std::map<std::string, int> want;
        for (const auto& n : c.mailed) want[mail(n)] = 1;
        std::lock_guard lock(sim.desk.Mutex());
        EXPECT_EQ(post->ReceivedBy("收件号"), want);
        for (const auto& m : post->sent) EXPECT_EQ(m.price, price);
        std::lock_guard tally(sentTallyLock);
        EXPECT_EQ(sentTally, c.tally);
    }
    PinLocalTime(std::nullopt);
}

}  // namespace
}  // namespace korvane
