// The shared waits and navigation, and the point readers, on one simulated window. The
// actions run on the test thread; every sleep runs on virtual time.

#include <algorithm>

#include <gtest/gtest.h>

#include "action/card.h"
#include "action/navigation.h"
#include "log_capture.h"
#include "run/runner.h"
#include "screens/close_buttons.h"
#include "sim_window.h"
#include "tool/dm/scripted_plugin.h"

namespace korvane {
namespace {

using simgame::CardGame;
using View = CardGame::View;
using testing::CallTable;
using testing::Matching;
using testing::SimDesk;

class Navigation : public ::testing::Test {
protected:
    Navigation() { sim.clock.SetAutoAdvance(true); }

    // A card-game window showing `views`, and an object bound to it.
    void Open(std::vector<View> views) {
        CardGame game;
        game.views = std::move(views);
        hwnd = sim.AddCardWindow(std::move(game), &state);
        dm = sim.Bind(hwnd);
    }
    std::string Top() {
        std::lock_guard lock(sim.desk.Mutex());
        return state->TopName();
    }
    int Count(const std::string& kind) {
        auto events = sim.desk.ClientOf(hwnd).Events();
        return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.kind == kind; }));
    }
    // Plug-in calls of the method whose arguments mention `part`.
    int CallsOf(const std::string& method, const std::string& part = "") {
        auto calls = sim.desk.Calls();
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const auto& c) {
            return c.starts_with(method + "(") && c.find(part) != std::string::npos;
        }));
    }

    SimDesk sim;
    std::int32_t hwnd = 0;
    std::shared_ptr<CardGame> state;
    std::shared_ptr<Dmsoft> dm;
};

// ---- waits ---------------------------------------------------------------------------

struct WaitCase {
    const char* name;
    bool disappear;           // WaitPictrueDisappear instead of WaitPictrue
    bool shownAtStart;
    std::int64_t changeAt;    // the picture comes (or goes) at this time; -1: never
    bool stepChanges;         // the step itself brings (or removes) the picture
    int steps;
    std::int64_t endTime;
};

const WaitCase kWaitCases[] = {
    {"present_picture_returns_without_step_or_sleep", false, true, -1, false, 0, 0},
    {"late_picture_is_polled_at_the_interval", false, false, 250, false, 3, 300},
    {"step_runs_after_each_miss", false, false, -1, true, 1, 100},
    {"absent_picture_still_runs_the_steps_once", true, false, -1, false, 1, 0},
    {"steps_run_before_the_first_check", true, true, -1, true, 1, 0},
    {"vanishing_picture_is_polled_at_the_interval", true, true, 250, false, 4, 300},
};

TEST_F(Navigation, Waits) {
    for (const auto& c : kWaitCases) {
        SCOPED_TRACE(c.name);
        const std::int32_t h = sim.desk.AddGameBrowser(simgame::Browser::Tango, {0, 0});
        auto& client = sim.desk.ClientOf(h);
        client.Push(simgame::Screen("plain"));
        const auto shown = simgame::Screen("dialog").ShowPicture("resources/卡牌不足.bmp", 400, 230);
        if (c.shownAtStart) client.Push(shown);
        auto toggle = [&client, shown, c] {
            if (c.disappear)
                client.Pop();
            else
                client.Push(shown);
        };
        const std::int64_t start = sim.NowMs();
        if (c.changeAt >= 0) client.After(c.changeAt, [toggle](simgame::Client&) { toggle(); });
        auto object = sim.Bind(h);
        int steps = 0;
        std::vector<WaitStep> callbacks{[&] {
            ++steps;
            if (c.stepChanges && steps == 1) toggle();
        }};
        if (c.disappear)
            WaitPictrueDisappear(*object, 0, 0, 1000, 600, "resources/卡牌不足.bmp", 0.9, std::chrono::milliseconds(100), callbacks);
        else
            WaitPictrue(*object, 0, 0, 1000, 600, "resources/卡牌不足.bmp", 0.9, std::chrono::milliseconds(100), callbacks);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(sim.NowMs() - start, c.endTime);
    }
}

TEST_F(Navigation, ALongWaitSaysInTheLogEveryMinuteWhatItWaitsFor) {
    for (const bool disappear : {false, true}) {
        SCOPED_TRACE(disappear ? "waiting for a picture to go" : "waiting for a picture");
        testing::LogCapture log;
        const std::int32_t h = sim.desk.AddGameBrowser(simgame::Browser::Tango, {0, 0});
        auto& client = sim.desk.ClientOf(h);
        client.Push(simgame::Screen("plain"));
        if (disappear) client.Push(simgame::Screen("bag").ShowPicture("resources/背包内.bmp", 300, 80));
        auto object = sim.Bind(h);
        // The picture never comes (or goes); Abort at 150 s.
        const std::int64_t start = sim.NowMs();
        client.After(150000, [&object](simgame::Client&) { (void)object->StateChan.Post(StateAbort); });
        bool ended = false;
        try {
            if (disappear)
                WaitPictrueDisappear(*object, 0, 0, 1000, 600, "resources/背包内.bmp", 0.9,
                                     std::chrono::milliseconds(100));
            else
                WaitPictrue(*object, 0, 0, 1000, 600, "resources/背包内.bmp", 0.9,
                            std::chrono::milliseconds(100));
        } catch (const WorkerEnded&) {
            ended = true;
        }
        EXPECT_TRUE(ended);
        EXPECT_LE(sim.NowMs() - start, 150100) << "Abort ends the wait at its next check";
        std::vector<std::string> notes;
        for (const auto& r : log.Starting("仍在等待")) notes.push_back(r.text);
        EXPECT_EQ(notes, (std::vector<std::string>{"仍在等待 背包内.bmp (60 秒)",
                                                   "仍在等待 背包内.bmp (120 秒)"}));
    }
    EXPECT_TRUE(Matching(sim.Lines(), "仍在等待").empty()) << "standard output stays as it was";
}

// ---- BackToMainPage ------------------------------------------------------------------

struct BackCase {
    const char* name;
    std::vector<View> views;
    std::vector<std::string> lines;  // printed besides the point lists
    const char* stop;                // "" when the main page is reached
};

const BackCase kBackCases[] = {
    {"open_panels_are_closed_lowest_first", {View::Main, View::Club, View::Bag, View::CardPanel}, {}, ""},
    {"mail_being_edited_is_cancelled", {View::Main, View::MailEditor}, {"取消邮件编辑"}, ""},
    {"full_bag_notice_is_dismissed", {View::Main, View::Mailbox}, {"无法删除", "背包已满"}, ""},
    {"close_button_that_never_goes_away", {View::Main, View::StuckPanel}, {}, "回到主界面失败"},
};

TEST_F(Navigation, BackToMainPage) {
    for (const auto& c : kBackCases) {
        SCOPED_TRACE(c.name);
        Open(c.views);
        std::string stop;
        try {
            BackToMainPage(*dm);
        } catch (const AbnormalStop& s) {
            stop = s.what();
        }
        EXPECT_EQ(stop, c.stop);
        if (stop.empty()) {
            EXPECT_EQ(Top(), "main");
            // What comes back has settled: the next click lands.
            ASSERT_TRUE(dm->MoveAndLeftClick(914, 563).has_value());
            EXPECT_EQ(Top(), "club menu");
        }
    }
    const auto lines = sim.Lines();
    for (const char* text : {"取消邮件编辑", "无法删除", "背包已满"}) EXPECT_EQ(Matching(lines, text).size(), 1u) << text;
}

// A pass over a mail being edited, and one over the full-bag notice: each search with its
// rectangle, colours and similarity, each click and sleep at its time.
TEST_F(Navigation, EachKindOfPassCallByCall) {
    const struct {
        const char* name;
        View panel;
        const char* calls;
    } cases[] = {
        {"mail being edited", View::MailEditor, R"(
0 UseDict(2)
0 MoveTo(998, 128)
200 LeftClick()
400 FindPicEx(0, 0, 1000, 600, "resources/close.bmp", "101010", 0.9, 0)
400 FindPicEx(0, 0, 1000, 600, "resources/close1.bmp", "101010", 0.9, 0)
# the editor's close button asks whether to stop editing
400 MoveTo(950, 30)
600 LeftClick()
800 FindPicEx(358, 235, 642, 264, "resources/无法删除.bmp", "202020", 0.8, 0)
800 FindStrEx(0, 0, 1000, 600, "邮件编辑", "013465-101010", 0.7)
800 MoveTo(435, 336)
1000 LeftClick()
1000 FindPicEx(0, 0, 1000, 600, "resources/close.bmp", "101010", 0.9, 0)
1000 FindPicEx(0, 0, 1000, 600, "resources/close1.bmp", "101010", 0.9, 0)
)"},
        {"full-bag notice", View::Mailbox, R"(
0 UseDict(2)
0 MoveTo(998, 128)
200 LeftClick()
400 FindPicEx(0, 0, 1000, 600, "resources/close.bmp", "101010", 0.9, 0)
400 FindPicEx(0, 0, 1000, 600, "resources/close1.bmp", "101010", 0.9, 0)
# closing the mailbox shows the notice; no text search after it
400 MoveTo(830, 50)
600 LeftClick()
800 FindPicEx(358, 235, 642, 264, "resources/无法删除.bmp", "202020", 0.8, 0)
800 MoveTo(575, 340)
1000 LeftClick()
1300 MoveTo(835, 56)
1500 LeftClick()
1700 FindPicEx(0, 0, 1000, 600, "resources/close.bmp", "101010", 0.9, 0)
1700 FindPicEx(0, 0, 1000, 600, "resources/close1.bmp", "101010", 0.9, 0)
)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open({View::Main, c.panel});
        ASSERT_TRUE(dm->SetDict(2, DictFileOf(2)));
        const std::size_t before = sim.desk.TimedCalls().size();
        const std::int64_t start = sim.NowMs();
        sim.desk.RecordCalls(true);
        BackToMainPage(*dm);
        sim.desk.RecordCalls(false);
        std::vector<std::string> calls;
        const auto all = sim.desk.TimedCalls();
        for (std::size_t i = before; i < all.size(); ++i) {
            const auto space = all[i].find(' ');
            calls.push_back(std::to_string(std::stoll(all[i].substr(0, space)) - start) + all[i].substr(space));
        }
        EXPECT_EQ(calls, CallTable(c.calls));
        EXPECT_EQ(Top(), "main");
    }
}

TEST_F(Navigation, MainPageAlreadyShowingTakesOneClickAndTwoSearches) {
    Open({View::Main});
    sim.desk.RecordCalls(true);
    BackToMainPage(*dm);
    const auto calls = sim.desk.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(calls.front().starts_with("UseDict(")) << calls.front();
    EXPECT_EQ(CallsOf("FindPicEx", "resources/close"), 2);
    EXPECT_EQ(Count("click"), 1);
    EXPECT_EQ(sim.desk.ClientOf(hwnd).Events().back().at, (simgame::Pos{998, 128}));
    EXPECT_EQ(sim.NowMs(), 400);  // 200 between move and click, 200 after the click
}

TEST_F(Navigation, StuckCloseButtonIsClickedElevenTimesWithoutATwelfthSearch) {
    Open({View::Main, View::StuckPanel});
    sim.desk.RecordCalls(true);
    EXPECT_THROW(BackToMainPage(*dm), AbnormalStop);
    std::lock_guard lock(sim.desk.Mutex());
    EXPECT_EQ(state->stuckClicks, 11);
    EXPECT_EQ(CallsOf("FindPicEx", "resources/close"), 22);
}

TEST_F(Navigation, LowestOfThreeCloseButtonsFirst) {
    hwnd = sim.desk.AddGameBrowser(simgame::Browser::Tango, {0, 0});
    sim.desk.ClientOf(hwnd).Push(simgame::Screen("main"));
    // Buttons at the bottom and right edges of the game area, as a dialog's can be.
    sim.desk.ClientOf(hwnd).Push(simgame::CloseButtonsScreen({{300, 100}, {600, 580}, {980, 200}}));
    dm = sim.Bind(hwnd);
    BackToMainPage(*dm);
    const auto lines = sim.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "(600,580) (980,200) (300,100)");
    auto events = sim.desk.ClientOf(hwnd).Events();
    std::vector<simgame::Pos> clicks;
    for (const auto& e : events)
        if (e.kind == "click") clicks.push_back(e.at);
    ASSERT_EQ(clicks.size(), 4u);  // (998, 128), then the three buttons
    EXPECT_EQ(clicks[1], (simgame::Pos{600, 580}));
    EXPECT_EQ(clicks[2], (simgame::Pos{980, 200}));
    EXPECT_EQ(clicks[3], (simgame::Pos{300, 100}));
}

TEST_F(Navigation, ClubThenBagFromAnyScreen) {
    Open({View::Main, View::Bag, View::CardPanel});
    goToClub(*dm);
    EXPECT_EQ(Top(), "club");
    ClickBag(*dm);
    EXPECT_EQ(Top(), "bag");
}

// ---- point and material readers -------------------------------------------------------

class Readers : public Navigation {
protected:
    void SetUp() override {
        Open({View::Main, View::Bag, View::CardPanel, View::RerollPanel});
        ASSERT_TRUE(dm->SetDict(5, DictFileOf(5)));
    }
    void Show(std::optional<std::string> points, std::optional<std::string> materials) {
        std::lock_guard lock(sim.desk.Mutex());
        state->currentPointsText = std::move(points);
        state->materialsText = std::move(materials);
        state->views.back() = materials ? View::UpgradePanel : View::RerollPanel;
        simgame::RenderCardGame(sim.desk.ClientOf(hwnd), state);
    }
};

TEST_F(Readers, PointSums) {
    const struct {
        const char* text;
        std::int64_t sum;
        const char* stop;
    } cases[] = {
        {"(12)(8)(15)", 35, ""},
        {"(5)(7)", 12, ""},
        {"", 0, ""},  // an empty reading counts as no points
        {"  (1)(2)(3)\n", 6, ""},
        {"(5)(x)", 0, "parsing \"x\": invalid syntax"},
        {"(5) (7)", 0, "parsing \"5 7\": invalid syntax"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Show(c.text, std::nullopt);
        std::string stop;
        std::int64_t sum = -1;
        try {
            sum = getCardSumByPos(*dm, 500, 195, 545, 348);
        } catch (const AbnormalStop& s) {
            stop = s.what();
        }
        EXPECT_EQ(stop, c.stop);
        if (stop.empty()) {
            EXPECT_EQ(sum, c.sum);
        }
    }
}

TEST_F(Readers, MaterialCount) {
    const struct {
        const char* text;
        std::int32_t n;
    } cases[] = {{"17", 17}, {" 4 ", 4}, {"", -1}, {"x", -1}, {"99999999999", -1}};
    for (const auto& c : cases) {
        Show(std::nullopt, c.text);
        EXPECT_EQ(getCardNum(*dm), c.n) << c.text;
    }
    // A reading that fails is unreadable too.
    auto owned = std::make_unique<ScriptedPlugin>();
    owned->Fail("Ocr", "Exception occurred.");
    auto failing = NewDmObj(std::move(owned));
    EXPECT_EQ(getCardNum(*failing), -1);
}

}  // namespace
}  // namespace korvane
