// Composing and collecting mail on a simulated window; the actions run on the test thread
// and every sleep on virtual time.

#include "action/mail.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "mail_window.h"
#include "tool/local_time.h"

namespace korvane {
namespace {

using simgame::Bag;
using simgame::BagItem;
using simgame::MailGame;
using simgame::Pos;
using testing::Matching;
using testing::SimDesk;
using View = MailGame::View;

const std::string kStone = "resources/mail/合4_2.bmp";
const std::string kPotion = "resources/mail/3级经验.bmp";

MailGame game(std::string character) {
    MailGame g;
    g.character = std::move(character);
    g.clubVisited = true;  // as every chore that mails does first
    return g;
}

Point slotPoint(int slot) {
    const Pos p = Bag::SlotPos(slot);
    return {p.x + 8, p.y + 8};
}

class Compose : public ::testing::Test {
  protected:
    Compose() { sim.clock.SetAutoAdvance(true); }

    void Open(std::function<void(MailGame&)> setup = {}) {
        MailGame g = game("小号");
        g.views = {View::Main, View::Mailbox, View::Compose};
        g.tab = Bag::PropTab;
        g.asksQuantity = {kPotion};
        if (setup) setup(g);
        w = testing::OpenMailWindow(sim, std::move(g));
        std::lock_guard lock(sim.desk.Mutex());
        auto& bag = simgame::BagOf(sim.desk.ClientOf(w.hwnd));
        bag.Set(Bag::PropTab, 0, BagItem{kStone, 3});
        bag.Set(Bag::PropTab, 1, BagItem{kPotion, 4});
    }
    std::vector<simgame::Mail> Sent() {
        std::lock_guard lock(sim.desk.Mutex());
        return w.game->post->sent;
    }

    SimDesk sim;
    testing::MailWindow w;
};

struct SendCase {
    const char* name;
    int slot;
    friend void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }
    std::string to, fallback;
    int price;
    bool needMove;
    std::string moveColor = "ffffff";
    int sent;              // the result
    std::string mailedTo;  // "" : nothing mailed
    std::vector<std::string> lines;
};

const SendCase kSendCases[] = {
    {"named_recipient_ignores_the_fallback", 0, "大号", "备用", 0, false, "ffffff", 3, "大号", {}},
    {"empty_recipient_takes_the_fallback", 0, "", "备用", 0, false, "ffffff", 3, "备用", {}},
    {"paid_mail_asks_its_price", 0, "大号", "", 25, false, "ffffff", 3, "大号", {}},
    {"negative_price_leaves_the_price_field", 0, "大号", "", -5, false, "ffffff", 3, "大号", {}},
    {"quantity_dialog_moves_every_piece",
     1,
     "大号",
     "",
     0,
     true,
     "ffffff",
     4,
     "大号",
     {"点击移动"}},
    {"move_in_the_second_colour_set", 1, "大号", "", 0, true, "9a7537", 4, "大号", {"点击移动1"}},
    {"move_in_the_second_sets_other_colour", 1, "大号", "", 0, true, "5e351e", 4, "大号", {"点击移动1"}},
    {"quantity_dialog_left_unanswered_sends_nothing",
     1,
     "大号",
     "",
     0,
     false,
     "ffffff",
     0,
     "",
     {"绑定的没放上去"}},
};

class SendOne : public Compose, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendOne, MailsTheItemToItsRecipient) {
    const SendCase& c = GetParam();
    Open([&](MailGame& g) { g.moveColor = c.moveColor; });
    sim.desk.RecordCalls(true);
    const int sent =
        addAttachAndSend(*w.dm, slotPoint(c.slot), c.to, c.fallback, c.price, c.needMove);
    sim.desk.RecordCalls(false);
    EXPECT_EQ(sent, c.sent);
    // The "move" is looked for over the whole game area, in the first colour set, then the second.
    std::vector<std::string> moveSearches, expected;
    for (const auto& call : sim.desk.Calls())
        if (call.find("\"move\"") != std::string::npos) moveSearches.push_back(call);
    if (c.needMove) {
        expected.push_back(R"(FindStrEx(0, 0, 1000, 600, "move", "ffffff-101010", 0.8))");
        if (c.moveColor != "ffffff")
            expected.push_back(R"(FindStrEx(0, 0, 1000, 600, "move", "5e351e-202020|9a7537-101010", 0.8))");
    }
    EXPECT_EQ(moveSearches, expected);
    const auto mails = Sent();
    if (c.mailedTo.empty()) {
        EXPECT_TRUE(mails.empty());
    } else {
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_EQ(mails[0].to, c.mailedTo);
        EXPECT_EQ(mails[0].from, "小号");
        EXPECT_EQ(mails[0].item->count, c.sent);
        EXPECT_EQ(mails[0].price, std::max(c.price, 0));
    }
    EXPECT_EQ(testing::ClicksAt(sim, w.hwnd, {337, 442}), c.price > 0 ? 1 : 0);
    const auto lines = sim.Lines();
    for (const auto& want : c.lines) EXPECT_EQ(Matching(lines, want).size(), 1u) << want;
    std::lock_guard lock(sim.desk.Mutex());
    EXPECT_EQ(w.game->TopName(), "compose");
}

INSTANTIATE_TEST_SUITE_P(Cases, SendOne, ::testing::ValuesIn(kSendCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Compose, ConsecutiveMailsEachReachTheirOwnRecipientWithTheTimedSteps) {
    Open();
    const auto start = sim.NowMs();
    EXPECT_EQ(addAttachAndSend(*w.dm, slotPoint(0), "甲", "", 0, false), 3);
    // The chore's own sleeps 166 + 366 + 200 + 166 + 166 + 300, the object's 200 between
    // moving and clicking for each of three clicks, 10 for the two double-clicks.
    EXPECT_EQ(sim.NowMs() - start, 1364 + 600 + 10);
    const auto typed = testing::EventsOf(sim, w.hwnd, "string");
    ASSERT_FALSE(typed.empty());
    EXPECT_EQ(typed[0].time - start, 10 + 166);
    EXPECT_EQ(addAttachAndSend(*w.dm, slotPoint(1), "乙", "", 0, true), 4);
    const auto mails = Sent();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[0].to, "甲");
    EXPECT_EQ(mails[1].to, "乙");
    EXPECT_EQ(mails[1].item->picture, kPotion);
    const auto captures = testing::EventsOf(sim, w.hwnd, "capture");
    ASSERT_EQ(captures.size(), 2u);
    EXPECT_EQ(captures[0].text, "tmp/num.bmp");
}

TEST_F(Compose, PaidMailWithItsQuantityAskedKeepsEveryStepInItsPlace) {
    Open();
    const auto start = sim.NowMs();
    EXPECT_EQ(addAttachAndSend(*w.dm, slotPoint(1), "乙", "", 25, true), 4);
    // The object waits 200 between moving and clicking, 5 between moving and a double-click.
    const std::vector<std::string> want{
        "5 dblclick 178,94 -> compose: recipient",
        "10 dblclick 178,94 -> compose: recipient",
        "176 string 乙 -> field 收件人",
        "742 click 598,168 -> compose: bag slot 1",
        "1342 click 515,510 -> quantity: move",
        "1875 click 112,459 -> compose: attachment slot",
        "2241 click 337,442 -> compose: field 价格",
        "2241 string 25 -> field 价格",
        "2807 click 113,529 -> compose: send",
    };
    EXPECT_EQ(testing::Timeline(sim, w.hwnd, start), want);
    EXPECT_EQ(sim.NowMs() - start, 2807 + 166 + 300);
}

struct CountCase {
    const char* name;
    std::optional<std::string> text;  // what OCR reads; nullopt: the slot is empty
    int count;
};
const CountCase kCountCases[] = {
    {"digits_around_a_space", "1 2", 12},
    {"empty_text_reads_one", "", 1},
    {"letters_read_one", "ab", 1},
    {"plain_number", "7", 7},
    {"empty_slot_reads_zero", std::nullopt, 0},
};

TEST(ComposeCount, AttachedCountIsReadFromTheSlot) {
    for (const CountCase& c : kCountCases) {
        SCOPED_TRACE(c.name);
        // As in a fresh program folder: no "tmp" yet.
        std::filesystem::remove_all("tmp");
        SimDesk local;
        local.clock.SetAutoAdvance(true);
        MailGame g = game("小号");
        g.views = {View::Main, View::Mailbox, View::Compose};
        g.countText = c.text;
        if (c.text) g.attachment = BagItem{kStone, 1};
        auto win = testing::OpenMailWindow(local, std::move(g));
        const std::size_t before = local.desk.Calls().size();
        local.desk.RecordCalls(true);
        EXPECT_EQ(GetSendNum(*win.dm), c.count);
        local.desk.RecordCalls(false);
        EXPECT_EQ(Matching(local.Lines(), "没有附件").size(), c.text ? 0u : 1u);
        // The slot's picture, then the count's rectangle read and kept as a picture.
        std::vector<std::string> expected{
            R"(FindPicEx(60, 415, 145, 503, "resources/mail/没有附件.bmp", "202020", 0.8, 0))"};
        if (c.text)
            expected.insert(expected.end(), {"UseDict(2)", R"(Ocr(86, 463, 118, 476, "000000-101010", 0.8))",
                                             R"(Capture(86, 463, 118, 476, "tmp/num.bmp"))"});
        const auto calls = local.desk.Calls();
        EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()), expected);
        EXPECT_EQ(std::filesystem::is_regular_file("tmp/num.bmp"), c.text.has_value()) << "the count's picture kept";
    }
}

TEST(MailboxHours, ClosedFromThreeToFiveLocalTime) {
    VirtualClock clock;
    ScopedClock use(clock);
    struct {
        int h, m, s;
        bool closed;
    } cases[] = {{3, 0, 0, true},    {3, 30, 0, true}, {4, 59, 59, true},
                 {2, 59, 59, false}, {5, 0, 0, false}, {15, 0, 0, false}};
    for (const auto& c : cases) {
        PinLocalTime(LocalTime{2024, 5, 1, c.h, c.m, c.s});
        EXPECT_EQ(mailboxClosed(), c.closed) << c.h << ":" << c.m << ":" << c.s;
    }
    // The pinned time runs on the clock: a second after 04:59:59 it opens.
    PinLocalTime(LocalTime{2024, 5, 1, 4, 59, 59});
    clock.Advance(std::chrono::seconds(1));
    EXPECT_FALSE(mailboxClosed());
    PinLocalTime(std::nullopt);
}

// ---- collection ----------------------------------------------------------------------

class Collect : public ::testing::Test {
  protected:
    Collect() { sim.clock.SetAutoAdvance(true); }
    void Open(int mails, int capacity) {
        MailGame g = game("小号");
        g.pageSize = 5;
        for (int i = 0; i < mails; ++i)
            g.post = g.post ? g.post : std::make_shared<simgame::PostOffice>(),
            g.post->inbox["小号"].push_back(
                {"大号", "小号",
                 BagItem{"resources/mail/钻头" + std::to_string(i % 2 + 1) + ".bmp", 2},
                 Bag::PropTab});
        w = testing::OpenMailWindow(sim, std::move(g));
        std::lock_guard lock(sim.desk.Mutex());
        simgame::BagOf(sim.desk.ClientOf(w.hwnd)).capacity[Bag::PropTab] = capacity;
    }
    SimDesk sim;
    testing::MailWindow w;
};

TEST_F(Collect, EmptyMailboxTakesOnePass) {
    Open(0, Bag::Slots);
    EXPECT_EQ(收邮件(*w.dm), 2);
    EXPECT_EQ(testing::EventsOf(sim, w.hwnd, "click").size(), 5u);  // four and the close
    const auto lines = sim.Lines();
    EXPECT_EQ(lines, (std::vector<std::string>{"背包未满", "没有邮件"}));
    std::lock_guard lock(sim.desk.Mutex());
    EXPECT_EQ(w.game->TopName(), "main");
}

TEST_F(Collect, EachOutcomeKeepsItsClicksAndSleepsInPlace) {
    struct Case {
        const char* name;
        int mails, capacity, result;
        std::vector<std::string> timeline;
        std::int64_t ends;
        std::vector<std::string> searches;
    };
    const std::string notice = R"(FindPicEx(358, 235, 642, 264, "resources/无法删除.bmp", "202020", 0.8, 0))";
    const std::string noMail = R"(FindPicEx(0, 0, 1000, 600, "resources/没有邮件.bmp", "202020", 0.9, 0))";
    const Case cases[] = {
        {"empty mailbox",
         0,
         Bag::Slots,
         2,
         {"200 click 704,568 -> main: mail button", "700 click 182,474 -> mailbox: select all",
          "1200 click 344,474 -> mailbox: take attachments", "1700 click 264,474 -> mailbox: delete",
          "2500 click 835,56 -> mailbox: close"},
         2800,
         {notice, noMail}},
        {"full bag",
         4,
         1,
         1,
         {"200 click 704,568 -> main: mail button", "700 click 182,474 -> mailbox: select all",
          "1200 click 344,474 -> mailbox: take attachments", "1700 click 264,474 -> mailbox: delete",
          "2500 click 575,340 -> full bag notice: ok", "3000 click 835,56 -> mailbox: close"},
         3300,
         {notice}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.mails, c.capacity);
        const auto start = sim.NowMs();
        const std::size_t before = sim.desk.Calls().size();
        sim.desk.RecordCalls(true);
        EXPECT_EQ(收邮件(*w.dm), c.result);
        sim.desk.RecordCalls(false);
        EXPECT_EQ(testing::Timeline(sim, w.hwnd, start), c.timeline);
        std::vector<std::string> searches;
        const auto calls = sim.desk.Calls();
        for (std::size_t i = before; i < calls.size(); ++i)
            if (calls[i].starts_with("FindPicEx(")) searches.push_back(calls[i]);
        EXPECT_EQ(searches, c.searches);
        EXPECT_EQ(sim.NowMs() - start, c.ends);
        // The mailbox has closed by then: the main page takes the next click.
        (void)w.dm->MoveAndLeftClick(998, 128);
        std::lock_guard lock(sim.desk.Mutex());
        EXPECT_FALSE(sim.desk.ClientOf(w.hwnd).Events().back().miss);
    }
}

TEST_F(Collect, PassesGoOnUntilTheMailboxIsEmpty) {
    Open(12, Bag::Slots);
    EXPECT_EQ(收邮件(*w.dm), 2);
    std::lock_guard lock(sim.desk.Mutex());
    EXPECT_EQ(w.game->passesSelected, 3);
    EXPECT_TRUE(w.game->Inbox().empty());
    EXPECT_EQ(simgame::BagOf(sim.desk.ClientOf(w.hwnd)).Count("resources/mail/钻头1.bmp"), 12);
    EXPECT_EQ(w.game->TopName(), "main");
}

TEST_F(Collect, FullBagEndsWithTheNoticeDismissedAndTheMailboxClosed) {
    Open(4, 1);  // one slot: the second drill kind does not fit
    EXPECT_EQ(收邮件(*w.dm), 1);
    const auto lines = sim.Lines();
    EXPECT_EQ(lines, (std::vector<std::string>{"无法删除", "背包已满"}));
    std::lock_guard lock(sim.desk.Mutex());
    EXPECT_EQ(w.game->fullNotices, 1);
    EXPECT_EQ(w.game->Inbox().size(), 2u);  // the drills that did not fit wait in their mails
    EXPECT_EQ(w.game->TopName(), "main");
}

}  // namespace
}  // namespace korvane
