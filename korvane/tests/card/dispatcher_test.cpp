// The dispatcher: the current tab picks the task, every dispatch saves the settings and
// empties the tally, and faults end in a dialog and the error log instead of the program.

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "action/navigation.h"
#include "task/dialogs.h"
#include "run/dispatcher.h"
#include "task/settings.h"
#include "sim_window.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using simgame::CardGame;
using testing::Matching;
using testing::SimDesk;

std::vector<std::string> Messages(const DialogRecorder& dialogs) {
    std::vector<std::string> out;
    for (const auto& d : dialogs.shown()) out.push_back(d.message);
    return out;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Dispatch : public ::testing::Test {
protected:
    Dispatch() {
        sim.clock.SetAutoAdvance(true);
        taskSettings().cardTarget.Set("80");
        std::lock_guard lock(settingsLock());
        jewelryGroupText_ = taskSettings().jewelryGroupText;
    }
    // Runs in a folder of its own, so the error log of one test never meets another's.
    void InPrivateFolder() {
        previous_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("card_tests_dispatch_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        fs::remove(dir_ / "error_log.txt");
        fs::current_path(dir_);
    }
    ~Dispatch() override {
        {
            std::lock_guard lock(settingsLock());
            taskSettings().jewelryGroupText = jewelryGroupText_;
        }
        if (!dir_.empty()) {
            fs::current_path(previous_);
            fs::remove_all(dir_);
        }
    }
    std::shared_ptr<Dmsoft> CardWindow(int total, std::shared_ptr<CardGame>* state) {
        CardGame g;
        g.points = {total, 0, 0};
        return sim.Bind(sim.AddCardWindow(std::move(g), state));
    }
    std::string Top(const std::shared_ptr<CardGame>& game) {
        std::lock_guard lock(sim.desk.Mutex());
        return game->TopName();
    }

    SimDesk sim;
    DialogRecorder dialogs;
    fs::path previous_, dir_;
    std::string jewelryGroupText_;
};

TEST_F(Dispatch, ReadmeTabRunsNothingAndSaysDone) {
    setCurrentTab("软件说明");
    std::shared_ptr<CardGame> game;
    auto dm = CardWindow(90, &game);
    onRun({dm}, dialogs);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(sim.Lines(), (std::vector<std::string>{"软件说明", "done"}));
    EXPECT_EQ(Top(game), "main");
}

TEST_F(Dispatch, CardTargetOfLettersShowsTheFormatErrorAndRunsNothing) {
    setCurrentTab("开卡洗点");
    taskSettings().cardTarget.Set("abc");
    std::shared_ptr<CardGame> game;
    auto dm = CardWindow(90, &game);
    onRun({dm}, dialogs);
    const auto shown = Messages(dialogs);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].starts_with("卡牌数量格式错误: ")) << shown[0];
    EXPECT_NE(shown[0].find("abc"), std::string::npos) << shown[0];
    EXPECT_EQ(Top(game), "main");
    EXPECT_TRUE(Matching(sim.Lines(), "done").empty());
}

TEST_F(Dispatch, CardTaskUsesTheFirstOfThreeWindowsOnly) {
    setCurrentTab("开卡洗点");
    taskSettings().cardTarget.Set("-5");  // a signed target: met before any roll
    std::shared_ptr<CardGame> g1, g2, g3;
    auto a = CardWindow(0, &g1);
    auto b = CardWindow(0, &g2);
    auto c = CardWindow(0, &g3);
    onRun({a, b, c}, dialogs);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(Top(g1), "reroll");
    EXPECT_EQ(Top(g2), "main");
    EXPECT_EQ(Top(g3), "main");
    EXPECT_TRUE(a->StateChan.Closed());
    EXPECT_TRUE(b->StateChan.Closed()) << "a window without a worker answers its senders at once";
    EXPECT_TRUE(c->StateChan.Closed());
    const auto lines = sim.Lines();
    EXPECT_EQ(Matching(lines, "目标: -5").size(), 1u);
    EXPECT_EQ(lines.back(), "done");
}

TEST_F(Dispatch, TallyStartsEmptyForEveryDispatch) {
    setCurrentTab("软件说明");
    for (int run = 0; run < 2; ++run) {
        {
            std::lock_guard lock(sentTallyLock);
            sentTally["维纳斯3"] += 12;
        }
        onRun({}, dialogs);
        std::lock_guard lock(sentTallyLock);
        EXPECT_TRUE(sentTally.empty()) << "run " << run;
    }
    EXPECT_EQ(Matching(sim.Lines(), "done").size(), 2u);
}

TEST_F(Dispatch, SettingsErrorsDoNotStopTheDispatch) {
    setCurrentTab("软件说明");
    {
        std::lock_guard lock(settingsLock());
        taskSettings().jewelryGroupText = "x";
    }
    onRun({}, dialogs);
    const auto shown = Messages(dialogs);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].starts_with("首饰数量格式错误: ")) << shown[0];
    EXPECT_EQ(sim.Lines().back(), "done");
}

struct FaultCase {
    const char* name;
    const char* tab;
    const char* dialog;
};

const FaultCase kFaults[] = {
    {"card_task_without_a_window", "开卡洗点", "运行异常: 没有绑定的游戏窗口，无法开卡洗点"},
    {"tab_without_a_row", "通用配置", "运行异常: unknown tab"},
};

TEST_F(Dispatch, FaultsAreLoggedAndShownAndTheRunEndsNormally) {
    InPrivateFolder();
    for (const auto& c : kFaults) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        fs::remove("error_log.txt");
        setCurrentTab(c.tab);
        EXPECT_NO_THROW(onRun({}, dialogs));
        EXPECT_EQ(Messages(dialogs), std::vector<std::string>{c.dialog});
        const std::string log = ReadFile("error_log.txt");
        EXPECT_NE(log.find(std::string(c.dialog).substr(std::string("运行异常: ").size())), std::string::npos) << log;
        EXPECT_NE(log.find("onRun"), std::string::npos) << "the stack of the run thread:\n" << log;
    }
    EXPECT_TRUE(Matching(sim.Lines(), "done").empty());
}

TEST_F(Dispatch, UnknownTabNameIsSetThenRefused) {
    setCurrentTab("开卡洗点");
    EXPECT_EQ(currentTab(), "开卡洗点");
    // An empty name and part of a known one are no tab either.
    for (const std::string name : {"设置", "", "开卡"}) {
        SCOPED_TRACE(name);
        try {
            setCurrentTab(name);
            ADD_FAILURE() << "accepted";
        } catch (const AbnormalStop& stop) {
            EXPECT_STREQ(stop.what(), "unknown tab");
        }
        EXPECT_EQ(currentTab(), name);
    }
    EXPECT_EQ(sim.Lines(), std::vector<std::string>{"开卡洗点"});
}

TEST_F(Dispatch, InstalledRowRunsInTheFrame) {
    std::size_t tallyAtStart = 99;
    setTaskRow("解锁二级", [&](const DmList& objects, Dialogs&) {
        std::lock_guard lock(sentTallyLock);
        tallyAtStart = sentTally.size() + objects.size();
        return true;
    });
    {
        std::lock_guard lock(sentTallyLock);
        sentTally["x"] = 1;
    }
    setCurrentTab("解锁二级");
    onRun({}, dialogs);
    EXPECT_EQ(tallyAtStart, 0u);
    EXPECT_EQ(sim.Lines().back(), "done");
}

}  // namespace
}  // namespace korvane
