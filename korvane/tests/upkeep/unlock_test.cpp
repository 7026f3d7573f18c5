// The level-2 unlock end to end: the action on one window, the runner through the dispatcher
// with the user's password file, and a whole run through the run control. Passwords are
// checked without being printed, and a test makes sure the program prints and logs none.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "action/mail_conf.h"
#include "action/upkeep.h"
#include "config/config.h"
#include "run/dispatcher.h"
#include "run/run_control.h"
#include "run/unlock_runner.h"
#include "support/temp_dir.h"
#include "task/passwords.h"
#include "upkeep_desk.h"

namespace korvane {
namespace {

using simgame::UpkeepGame;
using testing::Masked;
using testing::Matching;
using testing::ScopedEnv;
using testing::TempDir;
using testing::UpkeepDesk;
using testing::writeFile;
using Lines = std::vector<std::string>;

const std::string kRight = "Tq7-right-pass";
const std::string kWrongA = "Tq7-wrong-one";
const std::string kWrongB = "Tq7-wrong-two";
const Lines kSecrets = {kRight, kWrongA, kWrongB};

// A window whose dialog takes `password`.
UpkeepGame Game(const std::string& password) {
    UpkeepGame g;
    g.password = password;
    return g;
}

std::vector<std::string> Messages(const DialogRecorder& dialogs) {
    std::vector<std::string> out;
    for (const auto& d : dialogs.shown()) out.push_back(d.message);
    return out;
}

// The lines for a failure message, passwords masked.
std::string Shown(const Lines& lines) {
    std::string text;
    for (const auto& line : lines) text += Masked(line, kSecrets) + "\n";
    return text;
}

struct UnlockCase {
    const char* fault;
    Lines passwords;
    std::size_t typed;  // how many of them reach the dialog
    bool unlocked;
};

const UnlockCase kUnlockCases[] = {
    {"tries go on after the right one", {kRight, kWrongA}, 1, true},
    {"stops before the right one", {kWrongA, kRight, kWrongB}, 2, true},
    {"all wrong raises or leaves the dialog open", {kWrongA, kWrongB}, 2, false},
    {"no password leaves the dialog open", {}, 0, false},
};

TEST(Unlock2LevelPassword, TypesUntilTheDialogTakesOneAndClosesWhatItOpened) {
    for (const auto& c : kUnlockCases) {
        SCOPED_TRACE(c.fault);
        UpkeepDesk up(kSecrets);
        up.sim.task = "解锁二级";
        std::shared_ptr<UpkeepGame> game;
        auto dm = up.sim.Bind(up.AddWindow(Game(kRight), &game));
        EXPECT_NO_THROW(Unlock2LevelPassword(*dm, c.passwords));

        const Lines typed = up.Typed(dm->GetHwnd());
        ASSERT_EQ(typed.size(), c.typed);
        EXPECT_TRUE(std::equal(typed.begin(), typed.end(), c.passwords.begin()))
            << "typed in file order, each on its own";
        std::lock_guard lock(up.sim.desk.Mutex());
        EXPECT_EQ(game->unlocked, c.unlocked);
        EXPECT_EQ(game->confirms, static_cast<int>(c.typed));
        EXPECT_EQ(game->TopName(), "main") << "dialog and bag closed";
        const Lines lines = up.sim.Lines();
        EXPECT_TRUE(lines.empty()) << "printed: " << Shown(lines);
    }
}

TEST(Unlock2LevelPassword, WaitsForTheDialogsAnswerBeforeTheNextPassword) {
    UpkeepDesk up(kSecrets);
    up.sim.task = "解锁二级";
    auto dm = up.sim.Bind(up.AddWindow(Game(kRight)));
    Unlock2LevelPassword(*dm, {kWrongA, kRight});
    std::vector<std::int64_t> confirms, typed;
    for (const auto& e : up.sim.desk.ClientOf(dm->GetHwnd()).Events()) {
        if (e.kind == "click" && e.at == simgame::Pos{430, 395}) confirms.push_back(e.time);
        if (e.kind == "string") typed.push_back(e.time);
    }
    ASSERT_EQ(confirms.size(), 2u);
    ASSERT_EQ(typed.size(), 2u);
    // 200 after the confirm, 300 after the refusal, then two double-clicks with 50 after each
    // (each double-click moves first and waits 5 before it clicks).
    EXPECT_EQ(typed[1] - confirms[0], 200 + 300 + 5 + 50 + 5 + 50);
    EXPECT_EQ(confirms[1] - typed[1], 100 + 200) << "100 after typing, 200 from move to click";
}

// Every input of an unlock that the first password opens, with its time from the first, and
// the moment the chore returns: the sleeps are the chore's own, the waits the game's.
TEST(Unlock2LevelPassword, WholeInputTimeline) {
    UpkeepDesk up(kSecrets);
    up.sim.task = "解锁二级";
    auto dm = up.sim.Bind(up.AddWindow(Game(kRight)));
    Unlock2LevelPassword(*dm, {kRight});
    const std::int64_t end = up.sim.NowMs();
    const auto events = up.sim.desk.ClientOf(dm->GetHwnd()).Events();
    ASSERT_FALSE(events.empty());
    const std::int64_t start = events.front().time;
    Lines timeline;
    for (const auto& e : events)
        timeline.push_back(std::to_string(e.time - start) + " " + e.kind +
                           (e.kind == "string" ? "" : " " + std::to_string(e.at.x) + "," +
                                                          std::to_string(e.at.y)));
    timeline.push_back(std::to_string(end - start) + " return");
    EXPECT_EQ(timeline, (Lines{
                            "0 move 644,567", "200 click 644,567",  // the bag, seen at 500
                            "800 move 831,124", "1000 click 831,124",      // 300 after it
                            "1300 move 497,484", "1500 click 497,484",     //
                            "1800 move 600,300", "1805 dblclick 600,300",  // select
                            "1855 move 600,300", "1860 dblclick 600,300",  //
                            "1910 string",                                 // 50 after
                            "2010 move 430,395", "2210 click 430,395",     // 100 after typing
                            "2410 move 666,106", "2610 click 666,106",     // 200 after confirm
                            "2810 move 907,42", "3010 click 907,42",       //
                            "3210 return"}));
}

// While the level-2 password is not entered the bag refuses to sell or store; entered, it
// sells and stores the same items.
TEST(Unlock2LevelPassword, ABagLeftLockedRefusesSellingAndStoring) {
    for (const bool right : {false, true}) {
        SCOPED_TRACE(right ? "unlocked" : "left locked");
        UpkeepDesk up(kSecrets);
        up.sim.task = "副本邮寄";
        std::shared_ptr<UpkeepGame> game;
        const auto hwnd = up.AddWindow(Game(kRight), &game);
        auto dm = up.sim.Bind(hwnd);
        auto& bag = simgame::BagOf(up.sim.desk.ClientOf(hwnd));
        bag.Set(simgame::Bag::PropTab, 0, simgame::BagItem{"resources/mail/BZ2_1.bmp", 1});
        bag.Set(simgame::Bag::PropTab, 1, simgame::BagItem{"resources/mail/合4_2.bmp", 1});
        Unlock2LevelPassword(*dm, {right ? kRight : kWrongA});
        MailConf conf;
        conf.Options.C出售垃圾珠子 = true;
        conf.Options.Z杂碎放仓库 = true;
        背包整理(*dm, conf);
        std::lock_guard lock(up.sim.desk.Mutex());
        EXPECT_EQ(game->sold.size(), right ? 1u : 0u);
        EXPECT_EQ(game->stored.size(), right ? 1u : 0u);
        Lines refused;
        for (const auto& m : up.sim.desk.Misses())
            if (m.find("the bag is locked") != std::string::npos) refused.push_back(m);
        EXPECT_EQ(refused.size(), right ? 0u : 2u) << Shown(refused);
        up.sim.desk.ClearMisses();  // those were the point
    }
}

// A settings folder of its own with (or without) the password file, as start-up sets it.
class UnlockTask : public ::testing::Test {
  protected:
    UnlockTask() : env_("LOCALAPPDATA", dir_.path().string()) {
        config::Init();
        file_ = config::configDir() + "/level2_password.txt";
    }
    void WritePasswords(const std::string& bytes) { writeFile(file_, bytes); }

    TempDir dir_;
    ScopedEnv env_;
    std::string file_;
    DialogRecorder dialogs;
};

TEST_F(UnlockTask, DispatcherRunsEveryWindowWithTheLinesOfTheFile) {
    UpkeepDesk up(kSecrets);
    up.sim.task = "解锁二级";
    WritePasswords(kWrongA + "\r\n" + kWrongB + "\r\n" + kRight + "\r\n");
    std::shared_ptr<UpkeepGame> first, second;
    auto a = up.sim.Bind(up.AddWindow(Game(kRight), &first));
    auto b = up.sim.Bind(up.AddWindow(Game(kWrongB), &second));
    setCurrentTab("解锁二级");
    onRun({a, b}, dialogs);

    EXPECT_TRUE(Messages(dialogs).empty()) << Shown(Messages(dialogs));
    EXPECT_EQ(up.Typed(a->GetHwnd()).size(), 3u);
    EXPECT_EQ(up.Typed(b->GetHwnd()).size(), 2u);
    {
        std::lock_guard lock(up.sim.desk.Mutex());
        EXPECT_TRUE(first->unlocked) << "the carriage returns were dropped";
        EXPECT_TRUE(second->unlocked);
        EXPECT_EQ(first->TopName(), "main");
        EXPECT_EQ(second->TopName(), "main");
    }
    const Lines lines = up.sim.Lines();
    EXPECT_TRUE(lines == (Lines{"解锁二级", "done"})) << Shown(lines);
    // The way back to the main page clicks the edge strip and waits 200; the worker waits 100
    // more before it moves to the bag button.
    std::int64_t edge = -1, bagMove = -1;
    for (const auto& e : up.sim.desk.ClientOf(a->GetHwnd()).Events()) {
        if (edge < 0 && e.kind == "click" && e.at == simgame::Pos{998, 128}) edge = e.time;
        if (bagMove < 0 && e.kind == "move" && e.at == simgame::Pos{644, 567}) bagMove = e.time;
    }
    EXPECT_EQ(bagMove - edge, 200 + 100);
}

TEST_F(UnlockTask, MissingFileShowsItsDialogAndRunsNothing) {
    UpkeepDesk up;
    up.sim.task = "解锁二级";
    auto dm = up.sim.Bind(up.AddWindow(Game(kRight)));
    setCurrentTab("解锁二级");
    onRun({dm}, dialogs);
    EXPECT_EQ(Messages(dialogs),
              Lines{"打开二级密码文件失败: open " + file_ + ": No such file or directory"});
    EXPECT_TRUE(up.sim.desk.ClientOf(dm->GetHwnd()).Events().empty()) << "no window touched";
    EXPECT_TRUE(Matching(up.sim.Lines(), "done").empty());
}

TEST_F(UnlockTask, AStoppedWindowIsReportedWhileTheOtherUnlocks) {
    UpkeepDesk up(kSecrets);
    up.sim.task = "解锁二级";
    WritePasswords(kRight);
    std::shared_ptr<UpkeepGame> stuck, fine;
    UpkeepGame blocked = Game(kRight);
    blocked.views = {UpkeepGame::View::Main, UpkeepGame::View::Stuck};
    auto a = up.sim.Bind(up.AddWindow(std::move(blocked), &stuck));
    auto b = up.sim.Bind(up.AddWindow(Game(kRight), &fine));
    setCurrentTab("解锁二级");
    onRun({a, b}, dialogs);
    EXPECT_TRUE(Messages(dialogs) == Lines{"回到主界面失败"}) << Shown(Messages(dialogs));
    std::lock_guard lock(up.sim.desk.Mutex());
    EXPECT_FALSE(stuck->unlocked);
    EXPECT_TRUE(fine->unlocked);
}

// The program's own output of a run: nothing there may carry a password, however it went.
TEST_F(UnlockTask, PasswordsAppearInNoPrintLogOrDialog) {
    ::testing::internal::CaptureStderr();
    std::string printed, logged, shown;
    {
        UpkeepDesk up(kSecrets);
        up.sim.task = "解锁二级";
        WritePasswords(kWrongA + "\n" + kWrongB + "\n" + kRight + "\n");
        UpkeepGame blocked = Game(kRight);
        blocked.views = {UpkeepGame::View::Main, UpkeepGame::View::Stuck};
        auto a = up.sim.Bind(up.AddWindow(Game(kRight)));
        auto b = up.sim.Bind(up.AddWindow(Game("no such password")));
        auto c = up.sim.Bind(up.AddWindow(std::move(blocked)));
        setCurrentTab("解锁二级");
        onRun({a, b, c}, dialogs);
        for (const auto& line : up.sim.Lines()) printed += line + "\n";
        ASSERT_EQ(up.Typed(b->GetHwnd()).size(), 3u) << "every password was used";
    }
    logged = ::testing::internal::GetCapturedStderr();
    for (const auto& m : Messages(dialogs)) shown += m + "\n";
    EXPECT_FALSE(shown.empty()) << "the stopped window was reported";
    for (const auto& secret : kSecrets) {
        EXPECT_EQ(printed.find(secret), std::string::npos) << Masked(printed, kSecrets);
        EXPECT_EQ(logged.find(secret), std::string::npos) << Masked(logged, kSecrets);
        EXPECT_EQ(shown.find(secret), std::string::npos) << Masked(shown, kSecrets);
    }
    EXPECT_EQ(Masked("x" + kRight + "y" + kWrongA, kSecrets), "x***y***");
}

// A view for the run control that takes the dispatcher's dialogs too.
class RecordingView : public RunView, public Dialogs {
  public:
    void Changed() override {}
    void ShowError(const std::string& message) override {
        std::lock_guard guard(mutex_);
        errors_.push_back(message);
    }
    void ShowInformation(const std::string&, const std::string& message) override {
        ShowError(message);
    }
    void ShowThanks() override { ++thanks; }
    Lines Errors() {
        std::lock_guard guard(mutex_);
        return errors_;
    }
    std::atomic<int> thanks{0};

  private:
    std::mutex mutex_;
    Lines errors_;
};

TEST_F(UnlockTask, RunControlDispatchesTheUnlockToTheWindowsItFinds) {
    UpkeepDesk up(kSecrets);
    up.sim.task = "解锁二级";
    WritePasswords(kWrongA + "\n" + kRight);
    std::shared_ptr<UpkeepGame> first, second;
    const std::vector<std::int32_t> windows = {up.AddWindow(Game(kRight), &first),
                                               up.AddWindow(Game(kRight), &second)};
    setCurrentTab("解锁二级");

    RecordingView view;
    std::mutex lock;
    std::atomic<int> usages{0};
    RunParts parts;
    parts.lock = &lock;
    parts.windowType = [] { return std::string("糖果"); };
    parts.feature = [] { return currentTab(); };
    parts.findTango = [&] { return windows; };
    parts.pickedWindows = [] { return std::vector<std::int32_t>{0, 0, 0, 0}; };
    parts.newObject = [&] { return NewDmObj(up.sim.desk.NewPlugin()); };
    parts.dispatch = [&](const RunObjects& objects) { onRun(objects, view); };
    parts.usage = [&](const std::string& feature, std::int64_t) {
        EXPECT_EQ(feature, "解锁二级");
        ++usages;
    };
    parts.print = [](const std::string&) {};
    parts.view = &view;
    {
        RunControl control(std::move(parts));
        control.TapRun();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (usages == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(usages, 1) << "the run ended";
        EXPECT_EQ(control.State(), RunState::Idle);
    }
    EXPECT_TRUE(view.Errors().empty()) << Shown(view.Errors());
    EXPECT_EQ(view.thanks, 1);
    for (auto hwnd : windows) EXPECT_EQ(up.Typed(hwnd).size(), 2u);
    std::lock_guard guard(up.sim.desk.Mutex());
    EXPECT_TRUE(first->unlocked);
    EXPECT_TRUE(second->unlocked);
}

}  // namespace
}  // namespace korvane
