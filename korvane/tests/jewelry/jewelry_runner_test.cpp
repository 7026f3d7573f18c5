// The jewelry task through its runner, its dispatch row and run control: three windows of
// the event sharing one count, the run's record merged from the windows and sorted by name,
// a window stopped by a missing rule, an abort in the middle of a run, and the settings that
// become the record.

#include "run/jewelry_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/config.h"
#include "jewelry_window.h"
#include "run/dispatcher.h"
#include "run/run_control.h"
#include "support/temp_dir.h"
#include "task/dialogs.h"
#include "task/settings.h"
#include "tool/local_time.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using testing::Jewel;
using testing::JewelryWindow;
using testing::MailEverything;
using testing::Matching;
using testing::OpenJewelryWindow;
using testing::SimDesk;
using Lines = std::vector<std::string>;
using Shown = DialogRecorder::Shown;

// The records under "收益", by file name.
std::map<std::string, std::string> Records() {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("收益", ec)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        out[e.path().filename().string()] = s.str();
    }
    return out;
}

// The record of every jewelry name at 0 but the given counts.
std::string RecordOf(const std::map<std::string, int>& counts) {
    std::map<std::string, int> all;
    for (const auto& name : jewelryNames) all[name] = 0;
    for (const auto& [name, n] : counts) all[name] = n;
    std::string text = "物品,数量\n";
    for (const auto& [name, n] : all) text += name + "," + std::to_string(n) + "\n";
    return text;
}

class JewelryTask : public ::testing::Test {
  protected:
    JewelryTask() : env_("LOCALAPPDATA", dir_.path().string()) {
        sim.clock.SetAutoAdvance(true);
        config::Init();
        PinLocalTime(LocalTime{2024, 5, 1, 13, 45, 10});
    }
    ~JewelryTask() override {
        PinLocalTime(std::nullopt);
        std::lock_guard lock(settingsLock());
        taskSettings() = TaskSettings{};
    }
    void SetUp() override { ASSERT_TRUE(InitJewelryTables()); }

    JewelryWindow Open(const std::string& who, const std::vector<testing::Pieces>& bag,
                       simgame::JewelryGame game = {}) {
        return OpenJewelryWindow(sim, who, post, bag, std::move(game));
    }
    std::vector<simgame::Mail> Sent() {
        std::lock_guard lock(sim.desk.Mutex());
        return post->sent;
    }
    std::string TheRecord() {
        const auto records = Records();
        EXPECT_EQ(records.size(), 1u);
        return records.empty() ? "" : records.begin()->second;
    }

    testing::OwnWorkdir workdir_;
    testing::TempDir dir_;
    testing::ScopedEnv env_;
    SimDesk sim;
    std::shared_ptr<simgame::PostOffice> post = std::make_shared<simgame::PostOffice>();
    DialogRecorder dialogs;
};

TEST_F(JewelryTask, ThreeWindowsOfTheEventEachStopAtTheSharedGoalAfterTheirOwnMail) {
    std::vector<JewelryWindow> wins;
    for (const char* who : {"小号甲", "小号乙", "小号丙"})
        wins.push_back(Open(who, {{"维纳斯", 3, 8}}));
    JewelryMailConf conf = MailEverything("大号");
    conf.SendLevel[3] = true;
    conf.IsSmeltingActivity = true;
    conf.Goal = 2;
    JewelryMail({wins[0].dm, wins[1].dm, wins[2].dm}, conf, dialogs);
    // Ends the capture of standard output first, so that failures below are seen.
    const auto lines = sim.Lines();

    const auto sent = Sent();
    const int total = conf.Cnt->load();
    EXPECT_EQ(static_cast<int>(sent.size()), total);
    // The window whose mail brings the count to 8 stops at once; each of the other two may
    // finish the mail it is in and stops after reading the count back. (Arrival order says
    // nothing here: a mail arrives before its sender adds it to the count.)
    EXPECT_GE(total, 8);
    EXPECT_LE(total, 8 + 2);
    {
        std::lock_guard lock(sim.desk.Mutex());
        for (const auto& w : wins)
            EXPECT_EQ(w.mail->TopName(), "compose") << "left open at the goal";
    }
    EXPECT_EQ(Matching(lines, "return").size(), 3u);
    EXPECT_EQ(TheRecord(), RecordOf({{"维纳斯3", total}}));
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(JewelryTask, RecordMergesTheWindowsCountsSortedByName) {
    auto a = Open("小号甲", {{"维纳斯", 3, 2}});
    auto b = Open("小号乙", {{"维纳斯", 3, 1}, {"沉稳", 3, 4}});
    JewelryMailConf conf = MailEverything("大号");
    conf.SendLevel[3] = true;
    JewelryMail({a.dm, b.dm}, conf, dialogs);
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records.begin()->first.starts_with("首饰2024-05-01 13-")) << records.begin()->first;
    EXPECT_EQ(records.begin()->second, RecordOf({{"维纳斯3", 3}, {"沉稳3", 4}}));
    EXPECT_EQ(Matching(sim.Lines(), "-------------首饰统计见文件-------------").size(), 1u);
}

// The worker loads the general dictionary into slot 2 and selects it before the chore's
// first step; the window has no dictionary of its own.
TEST_F(JewelryTask, WorkerLoadsAndSelectsTheGeneralDictionaryFirst) {
    auto a = OpenJewelryWindow(sim, "小号甲", post, {{"维纳斯", 3, 1}}, {}, false);
    sim.desk.RecordCalls(true);
    JewelryMailConf conf = MailEverything("大号");
    conf.SendLevel[3] = true;
    JewelryMail({a.dm}, conf, dialogs);
    sim.desk.RecordCalls(false);
    std::vector<std::string> dictCalls;
    for (const std::string& call : sim.desk.Calls())
        if (call.starts_with("SetDict") || call.starts_with("UseDict")) dictCalls.push_back(call);
    ASSERT_GE(dictCalls.size(), 2u);
    EXPECT_TRUE(dictCalls[0].starts_with("SetDict(2, ")) << dictCalls[0];
    EXPECT_NE(dictCalls[0].find(DictFileOf(2)), std::string::npos) << dictCalls[0];
    EXPECT_EQ(dictCalls[1], "UseDict(2)");
    for (const std::string& call : dictCalls)
        EXPECT_TRUE(call.starts_with("SetDict(2, ") || call == "UseDict(2)") << call;
    EXPECT_EQ(TheRecord(), RecordOf({{"维纳斯3", 1}}));
}

TEST_F(JewelryTask, RunnerGivenNoObjectWritesTheHeaderOnly) {
    JewelryMail({}, MailEverything("大号"), dialogs);
    EXPECT_EQ(TheRecord(), "物品,数量\n");
}

TEST_F(JewelryTask, MissingRuleStopsThatWindowOnly) {
    auto a = Open("小号甲", {{"维纳斯", 3, 2}});
    auto b = Open("小号乙", {{"维纳斯", 3, 3}});
    JewelryMailConf whole = MailEverything("大号");
    whole.SendLevel[3] = true;
    JewelryMailConf lacking = whole;
    std::erase_if(lacking.Props, [](const Prop& p) { return p.Name == "永恒"; });
    lacking.SendLevel[0] = true;
    WorkerPlan plan;
    plan.task = "JewelryMail";
    plan.slots = {2};
    plan.body = [&](Dmsoft& dm, std::size_t i) { (void)MailJewelry(dm, i == 0 ? lacking : whole); };
    RunWorkers({a.dm, b.dm}, dialogs, plan);
    EXPECT_EQ(dialogs.shown(), (std::vector<Shown>{{true, "", "找不到永恒的邮寄配置"}}));
    std::lock_guard lock(sim.desk.Mutex());
    EXPECT_EQ(post->Received("大号", Jewel("维纳斯", 3), "小号甲"), 0);
    EXPECT_EQ(post->Received("大号", Jewel("维纳斯", 3), "小号乙"), 3);
}

TEST_F(JewelryTask, AbortInTheMiddleStillWritesTheRecordOfTheFinishedWindows) {
    auto a = Open("小号甲", {{"维纳斯", 3, 2}});
    simgame::JewelryGame stored;
    testing::Store(stored.safeBox, {{"沉稳", 3, 3}});
    auto b = Open("小号乙", {}, std::move(stored));
    JewelryMailConf conf = MailEverything("大号");
    conf.SendLevel[3] = true;
    conf.Flag = JewelryMailConf::GuildSafeBox;

    std::thread run([&] { JewelryMail({a.dm, b.dm}, conf, dialogs); });
    // Window b looks in the safe box pass after pass once it has mailed what it found.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (conf.Cnt->load() < 5 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(conf.Cnt->load(), 5);
    (void)b.dm->StateChan.Send(StateAbort);
    run.join();

    EXPECT_TRUE(dialogs.shown().empty()) << "an abort is not reported";
    EXPECT_EQ(TheRecord(), RecordOf({{"维纳斯3", 2}})) << "window b never returned its counts";
    std::lock_guard lock(sim.desk.Mutex());
    EXPECT_EQ(post->Received("大号", Jewel("沉稳", 3), "小号乙"), 3);
}

TEST_F(JewelryTask, SettingsBecomeTheRecord) {
    (void)sim.Lines();  // nothing runs on the game: failures show
    {
        std::lock_guard lock(settingsLock());
        TaskSettings& s = taskSettings();
        s.jewelryGroupText = "-3";
        for (auto& c : s.jewelryChecks)
            c.Check = c.Name == "强化活动" || c.Name == "邮寄公会保管箱" ||
                      c.Name == "邮寄VIP仓库" || c.Name == "邮寄+4首饰" || c.Name == "熔炼+1首饰";
        s.jewelryItems[4][10].Check = true;  // 幸福+4
        s.jewelryItems[4][10].Content.Set("幸福号");
    }
    const auto conf = genJewelryMailConf(dialogs);
    ASSERT_TRUE(conf);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(conf->Goal, -3);
    EXPECT_TRUE(conf->IsSmeltingActivity);
    EXPECT_EQ(conf->Flag, JewelryMailConf::GuildSafeBox | JewelryMailConf::VipWarehouse);
    EXPECT_EQ(conf->SendLevel, (std::array<bool, 5>{false, false, false, false, true}));
    EXPECT_EQ(conf->MeltLevel, (std::array<bool, 4>{false, true, false, false}));
    EXPECT_EQ(conf->Cnt->load(), 0);
    ASSERT_EQ(conf->Props.size(), 56u);  // eleven kinds on five rows, and 永恒 on the first
    EXPECT_EQ(conf->Props.front().Name, "沉稳0");
    EXPECT_EQ(conf->Props[11].Name, "永恒");
    EXPECT_EQ(conf->Props.back(), (Prop{false, true, "幸福号", "幸福4", 0}));
    for (const Prop& p : conf->Props) EXPECT_EQ(p.Name.find('+'), std::string::npos);
    EXPECT_NE(genJewelryMailConf(dialogs)->Cnt, conf->Cnt) << "a new count for every run";

    for (const char* bad : {"", "x", " 1"}) {
        dialogs.clear();
        {
            std::lock_guard lock(settingsLock());
            taskSettings().jewelryGroupText = bad;
        }
        EXPECT_FALSE(genJewelryMailConf(dialogs)) << bad;
        ASSERT_EQ(dialogs.shown().size(), 1u) << bad;
        EXPECT_TRUE(dialogs.shown()[0].message.starts_with("首饰组数格式错误: ")) << bad;
    }
}

TEST_F(JewelryTask, DispatchRowWithABadGroupCountRunsNothing) {
    auto a = Open("小号甲", {{"维纳斯", 3, 2}});
    {
        std::lock_guard lock(settingsLock());
        taskSettings().jewelryGroupText = "两组";
    }
    setCurrentTab("首饰邮寄");
    onRun({a.dm}, dialogs);
    // The settings' own save says it first; then the row refuses to start.
    const auto shown = dialogs.shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.back().message.starts_with("首饰组数格式错误: ")) << shown.back().message;
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(Matching(sim.Lines(), "done").empty());
}

// Dialogs and the run control's view in one, as the main window is.
class RecordingView final : public RunView {
  public:
    void Changed() override {}
    void ShowError(const std::string& message) override { dialogs.ShowError(message); }
    void ShowThanks() override { ++thanks; }
    DialogRecorder dialogs;
    std::atomic<int> thanks{0};
};

TEST_F(JewelryTask, DispatchRowFromTheRunButton) {
    auto a = Open("小号甲", {{"维纳斯", 3, 4}});
    auto b = Open("小号乙", {{"维纳斯", 3, 3}});
    {
        std::lock_guard lock(settingsLock());
        TaskSettings& s = taskSettings();
        s.windowType = "糖果";
        s.jewelryGroupText = "1";
        for (auto& c : s.jewelryChecks) c.Check = c.Name == "强化活动" || c.Name == "邮寄+3首饰";
        s.jewelryItems[3][8].Check = true;  // 维纳斯+3
        s.jewelryItems[3][8].Content.Set("大号");
    }
    setCurrentTab("首饰邮寄");
    RecordingView view;
    std::mutex mutex;
    std::vector<std::string> usages;
    RunParts parts;
    parts.lock = &settingsLock();
    parts.windowType = [] { return taskSettings().windowType; };
    parts.feature = [] { return currentTab(); };
    parts.findTango = [&] { return std::vector<std::int32_t>{a.hwnd, b.hwnd}; };
    parts.find36 = parts.findAll = [] { return std::vector<std::int32_t>{}; };
    parts.pickedWindows = [] { return std::vector<std::int32_t>{0, 0, 0, 0}; };
    parts.newObject = [this] { return NewDmObj(sim.desk.NewPlugin()); };
    parts.dispatch = [&view](const RunObjects& objects) { onRun(objects, view.dialogs); };
    parts.usage = [&](const std::string& feature, std::int64_t) {
        std::lock_guard lock(mutex);
        usages.push_back(feature);
    };
    parts.print = [](const std::string&) {};
    parts.view = &view;
    RunControl control(std::move(parts));
    control.TapRun();
    const auto end = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (control.State() == RunState::Idle && !usages.empty()) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the run did not end";
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(view.dialogs.shown().empty());
    EXPECT_EQ(usages, std::vector<std::string>{"首饰邮寄"});
    // One group of four from the first window; the second has three, no whole group.
    {
        std::lock_guard lock(sim.desk.Mutex());
        EXPECT_EQ(post->Received("大号", Jewel("维纳斯", 3), "小号甲"), 4);
        EXPECT_EQ(post->Received("大号", Jewel("维纳斯", 3), "小号乙"), 0);
    }
    EXPECT_EQ(TheRecord(), RecordOf({{"维纳斯3", 4}}));
    const auto lines = sim.Lines();
    EXPECT_EQ(Matching(lines, "剩余不足一组").size(), 1u);
    EXPECT_EQ(Matching(lines, "done").size(), 1u);
}

}  // namespace
}  // namespace korvane
