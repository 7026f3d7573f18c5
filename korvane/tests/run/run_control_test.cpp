// The run control's state machine on real automation objects over the simulated desktop.
// The dispatch here mostly plays the runner: one worker per object that makes control checks
// the way every automation call does; some tests dispatch to the real dispatcher instead.
#include "run/run_control.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <tlhelp32.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "action/paths.h"
#include "config/config.h"
#include "config/settings_store.h"
#include "run/dispatcher.h"
#include "run/runner.h"
#include "run/task_files.h"
#include "run/worker_board.h"
#include "simgame.h"
#include "task/passwords.h"
#include "task/settings.h"
#include "temp_dir.h"
#include "tool/dm/scripted_plugin.h"

namespace {

using namespace korvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Waits on a condition; the run control's threads report through RunView.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

class RecordingView : public RunView {
  public:
    void Changed() override { ++changes; }
    void ShowError(const std::string& message) override {
        std::lock_guard guard(mutex);
        errors.push_back(message);
    }
    void ShowThanks() override {
        ++thanks;
        if (thanksFault) throw std::runtime_error("no window");
    }
    std::vector<std::string> Errors() {
        std::lock_guard guard(mutex);
        return errors;
    }
    void Clear() {
        std::lock_guard guard(mutex);
        errors.clear();
    }
    std::atomic<int> changes{0};
    std::atomic<int> thanks{0};
    std::atomic<bool> thanksFault{false};

  private:
    std::mutex mutex;
    std::vector<std::string> errors;
};

// A test run: the simulated desktop, the parts and what the run control did with them.
class RunFixture : public ::testing::Test {
  protected:
    simgame::Desktop desk;
    RecordingView view;
    std::mutex lock;
    std::string windowType = "糖果";
    std::string feature = "开卡洗点";
    std::vector<std::int32_t> tango, thirtySix, picked = {0, 0, 0, 0};

    std::mutex recordMutex;
    std::vector<std::size_t> dispatched;  // object count of every dispatch
    std::vector<std::pair<std::string, std::int64_t>> usages;
    std::vector<std::string> lines;
    std::size_t linesBeforeDispatch = 0;  // printed lines when the last dispatch came

    // What the dispatch does with the objects; by default nothing.
    std::function<void(const RunObjects&)> work = [](const RunObjects&) {};
    // Runs inside every discovery, before it answers.
    std::function<void()> discovering = [] {};
    // Makes each object of a run.
    std::function<std::shared_ptr<Dmsoft>()> makeObject = [this] {
        return NewDmObj(desk.NewPlugin());
    };
    std::function<void()> posting = [] {};      // inside the usage post
    std::vector<std::shared_ptr<Dmsoft>> made;  // every object the run control asked for
    // The files a run finds missing; none unless set.
    std::function<std::vector<std::string>(const std::string&)> missingFiles;
    // What the system's code page cannot hold of the task's texts; nothing unless set.
    std::function<std::string(const std::string&)> codePageNotice;

    std::unique_ptr<RunControl> control;
    fs::path previous, folder;

    void SetUp() override {
        // A folder of its own: the fault guard writes its error log into the working folder,
        // and the plug-in is looked for there.
        previous = fs::current_path();
        folder = fs::temp_directory_path() / ("run_control_test_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::current_path(folder);

        tango = {desk.AddGameBrowser(simgame::Browser::Tango, {0, 0}),
                 desk.AddGameBrowser(simgame::Browser::Tango, {0, 700})};
        thirtySix = {desk.AddGameBrowser(simgame::Browser::ThirtySix, {1100, 0})};
        RunParts parts;
        parts.lock = &lock;
        parts.windowType = [this] { return windowType; };
        parts.feature = [this] {
            std::lock_guard guard(lock);
            return feature;
        };
        parts.findTango = [this] {
            discovering();
            return tango;
        };
        parts.find36 = [this] {
            discovering();
            return thirtySix;
        };
        parts.findAll = [this] {
            discovering();
            auto all = tango;
            all.insert(all.end(), thirtySix.begin(), thirtySix.end());
            return all;
        };
        parts.pickedWindows = [this] {
            std::lock_guard guard(recordMutex);
            return picked;
        };
        parts.newObject = [this] {
            auto dm = makeObject();
            std::lock_guard guard(recordMutex);
            made.push_back(dm);
            return dm;
        };
        parts.missingFiles = [this](const std::string& task) {
            return missingFiles ? missingFiles(task) : std::vector<std::string>{};
        };
        parts.codePageNotice = [this](const std::string& task) {
            return codePageNotice ? codePageNotice(task) : std::string();
        };
        parts.dispatch = [this](const RunObjects& objects) {
            {
                std::lock_guard guard(recordMutex);
                linesBeforeDispatch = lines.size();
                dispatched.push_back(objects.size());
            }
            work(objects);
        };
        parts.usage = [this](const std::string& f, std::int64_t seconds) {
            std::lock_guard guard(recordMutex);
            usages.emplace_back(f, seconds);
            posting();
        };
        parts.print = [this](const std::string& line) {
            std::lock_guard guard(recordMutex);
            lines.push_back(line);
        };
        parts.view = &view;
        control = std::make_unique<RunControl>(std::move(parts));
    }
    void TearDown() override {
        control.reset();
        fs::current_path(previous);
        fs::remove_all(folder);
    }

    std::size_t dispatchCount() {
        std::lock_guard guard(recordMutex);
        return dispatched.size();
    }
    std::size_t usageCount() {
        std::lock_guard guard(recordMutex);
        return usages.size();
    }
    // A run that stops abnormally writes the error log first, and its first symbolised stack
    // takes seconds under Wine on a busy machine: a generous bound, met at once otherwise.
    bool idleAgain() {
        return eventually([&] { return control->State() == RunState::Idle && usageCount() > 0; },
                          30s);
    }
    RunControl::Shown shown() { return control->Snapshot(); }

    // The dictionaries of these slots in the run's folder, which the simulated game reads.
    void LayDictionaries(std::initializer_list<std::int32_t> slots) {
        desk.SetRoot(folder);
        for (std::int32_t slot : slots) {
            std::string file = DictFileOf(slot);
            std::replace(file.begin(), file.end(), '\\', '/');
            fs::create_directories((folder / FsPath(file)).parent_path());
            std::ofstream(folder / FsPath(file)) << "x";
        }
    }
    // Five windows of the candy type in all.
    void AddThreeMoreWindows() {
        for (int i = 0; i < 3; ++i)
            tango.push_back(desk.AddGameBrowser(simgame::Browser::Tango, {0, 1400 + 700 * i}));
    }
};

// A worker per object that runs until Abort, making control checks as automation calls do.
struct Workers {
    std::atomic<int> running{0};
    std::atomic<int> ended{0};
    void operator()(const RunObjects& objects) {
        std::vector<std::thread> threads;
        for (auto& dm : objects)
            threads.emplace_back([this, dm] {
                ++running;
                try {
                    for (;;) {
                        dm->CheckState();
                        std::this_thread::sleep_for(1ms);
                    }
                } catch (const WorkerEnded&) {
                }
                --running;
                ++ended;
            });
        for (auto& t : threads) t.join();
    }
};

TEST_F(RunFixture, IdleShowsRunAndAbort) {
    EXPECT_EQ(shown(), (RunControl::Shown{"运行", false, "中止"}));
}

TEST_F(RunFixture, RunDispatchesThenThanksThenUsage) {
    control->TapRun();
    ASSERT_TRUE(idleAgain());
    EXPECT_TRUE(eventually([&] { return view.thanks == 1; }));
    std::lock_guard guard(recordMutex);
    EXPECT_EQ(dispatched, std::vector<std::size_t>{2});
    ASSERT_EQ(usages.size(), 1u);
    EXPECT_EQ(usages[0].first, "开卡洗点");
    EXPECT_EQ(usages[0].second, 0);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "运行");
    EXPECT_EQ(lines[1], "[" + std::to_string(tango[0]) + " " + std::to_string(tango[1]) + "]");
    EXPECT_EQ(shown(), (RunControl::Shown{"运行", false, "中止"}));
}

struct DiscoveryCase {
    const char* fault;
    const char* windowType;
    std::vector<int> pickedIndexes;  // into tango + thirtySix, -1 for none
    std::vector<int> expected;       // same indexes
};

TEST_F(RunFixture, WindowsComeFromDiscoveryThenPickersEachOnce) {
    const DiscoveryCase cases[] = {
        {"糖果 lists the level-5 windows", "糖果", {}, {0, 1}},
        {"36 lists the level-4 windows", "36", {}, {2}},
        {"全部 lists level 5 then level 4", "全部", {}, {0, 1, 2}},
        {"仅指定 discovers nothing and takes the pickers in order", "仅指定", {2, -1, 0}, {2, 0}},
        {"a picked window that discovery found is bound only once", "糖果", {1, 2, 1}, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        std::vector<std::int32_t> all = tango;
        all.insert(all.end(), thirtySix.begin(), thirtySix.end());
        {
            std::lock_guard guard(lock);
            windowType = c.windowType;
        }
        {
            std::lock_guard guard(recordMutex);
            picked = {0, 0, 0, 0};
            for (std::size_t i = 0; i < c.pickedIndexes.size(); ++i)
                picked[i] = c.pickedIndexes[i] < 0 ? 0 : all[c.pickedIndexes[i]];
            usages.clear();
        }
        std::vector<std::int32_t> bound;
        work = [&](const RunObjects& objects) {
            for (auto& dm : objects) bound.push_back(dm->GetHwnd());
        };
        control->TapRun();
        ASSERT_TRUE(idleAgain()) << c.fault;
        std::vector<std::int32_t> expected;
        for (int i : c.expected) expected.push_back(all[i]);
        EXPECT_EQ(control->FoundWindows(), expected) << c.fault;
        EXPECT_EQ(bound, expected) << c.fault << ": every window gets its own bound object";
    }
    EXPECT_TRUE(view.Errors().empty());
}

TEST_F(RunFixture, NoWindowShowsNotFoundAndStillCompletes) {
    {
        std::lock_guard guard(lock);
        windowType = "仅指定";
    }
    control->TapRun();
    ASSERT_TRUE(idleAgain());
    EXPECT_EQ(view.Errors(), std::vector<std::string>{"未找到仅指定窗口"});
    EXPECT_TRUE(eventually([&] { return view.thanks == 1; }));
    std::lock_guard guard(recordMutex);
    EXPECT_EQ(dispatched, std::vector<std::size_t>{0});
}

TEST_F(RunFixture, UnknownWindowTypeIsRefusedAndTheProgramGoesOn) {
    {
        std::lock_guard guard(lock);
        windowType = "指定窗口";  // only a hand-edited file holds this
    }
    control->TapRun();
    ASSERT_TRUE(eventually([&] { return !view.Errors().empty(); }));
    EXPECT_TRUE(eventually([&] { return control->State() == RunState::Idle; }));
    EXPECT_NE(view.Errors()[0].find("指定窗口"), std::string::npos);
    EXPECT_EQ(dispatchCount(), 0u);
    EXPECT_EQ(view.thanks, 0);

    // A good type afterwards runs as usual.
    {
        std::lock_guard guard(lock);
        windowType = "36";
    }
    control->TapRun();
    ASSERT_TRUE(idleAgain());
    EXPECT_EQ(dispatchCount(), 1u);
}

TEST_F(RunFixture, MissingFilesRefuseTheRunBeforeAnyWindowIsTouched) {
    feature = "解锁二级";
    missingFiles = [this](const std::string& task) { return MissingTaskFiles(task, folder); };
    fs::create_directories(folder / "resources");
    for (const char* picture : {"close", "close1", "无法删除"})
        ASSERT_TRUE(simgame::WriteTemplate(folder / FsPath(std::string("resources/") + picture + ".bmp"), {20, 20}));
    std::ofstream(folder / FsPath("resources/背包内.bmp")) << "BM";
    Board().Add(0, 1234, "开卡洗点");  // a row of the run before

    control->TapRun();
    ASSERT_TRUE(eventually([&] { return !view.Errors().empty(); }));
    EXPECT_TRUE(eventually([&] { return control->State() == RunState::Idle; }));
    EXPECT_EQ(view.Errors(), std::vector<std::string>{
                                 "缺少以下文件, 无法开始: resources/背包内.bmp, resources/解锁二级.bmp"});
    {
        std::lock_guard guard(recordMutex);
        EXPECT_TRUE(made.empty()) << "an object was made for a window";
        EXPECT_TRUE(usages.empty());
    }
    EXPECT_EQ(dispatchCount(), 0u);
    EXPECT_EQ(view.thanks, 0);
    EXPECT_TRUE(Board().Snapshot().empty()) << "the last run's rows still shown";
    for (std::int32_t hwnd : tango) EXPECT_TRUE(desk.ClientOf(hwnd).Events().empty());

    // With the files in place the same tap runs.
    for (const char* picture : {"背包内", "解锁二级"})
        ASSERT_TRUE(simgame::WriteTemplate(folder / FsPath(std::string("resources/") + picture + ".bmp"), {20, 20}));
    control->TapRun();
    ASSERT_TRUE(idleAgain());
    EXPECT_EQ(dispatchCount(), 1u);
    EXPECT_EQ(view.Errors().size(), 1u);
}

TEST_F(RunFixture, CodePageNoticeIsSaidOnceBeforeDiscoveryAndTheRunGoesOn) {
    std::vector<std::string> asked;
    codePageNotice = [&](const std::string& task) {
        asked.push_back(task);
        return std::string("系统代码页 1252 无法表示以下文字");
    };
    control->TapRun();
    ASSERT_TRUE(idleAgain());
    EXPECT_EQ(asked, std::vector<std::string>{"开卡洗点"});
    EXPECT_EQ(dispatchCount(), 1u);
    EXPECT_TRUE(view.Errors().empty());
    std::lock_guard guard(recordMutex);
    const auto said = std::find(lines.begin(), lines.end(), "系统代码页 1252 无法表示以下文字");
    ASSERT_NE(said, lines.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), *said), 1);
    // Before the windows were listed and the task dispatched.
    EXPECT_LT(std::size_t(said - lines.begin()), linesBeforeDispatch);
    // Discovery printed the handles after it.
    const auto handles = std::find(lines.begin(), lines.end(),
                                   "[" + std::to_string(tango[0]) + " " + std::to_string(tango[1]) + "]");
    EXPECT_LT(said, handles);
}

TEST_F(RunFixture, TwoQuickTapsStartOneRun) {
    std::promise<void> release;
    auto released = release.get_future().share();
    work = [released](const RunObjects&) { released.wait(); };
    control->TapRun();
    control->TapRun();
    // The second tap lands before the run is up (ignored) or after it (a pause); either
    // way it never starts a second run.
    ASSERT_TRUE(eventually([&] { return dispatchCount() == 1u; }));
    auto state = control->State();
    EXPECT_TRUE(state == RunState::Running || state == RunState::Paused ||
                state == RunState::Pausing);
    release.set_value();
    ASSERT_TRUE(idleAgain());
    EXPECT_EQ(dispatchCount(), 1u);
}

TEST_F(RunFixture, PauseResumeReachEveryWorkerAndCaptionsFollow) {
    Workers workers;
    work = std::ref(workers);
    control->TapRun();
    ASSERT_TRUE(eventually([&] { return workers.running == 2; }));
    EXPECT_EQ(shown(), (RunControl::Shown{"暂停", true, "中止"}));

    control->TapRun();  // Pause
    ASSERT_TRUE(eventually([&] { return control->State() == RunState::Paused; }));
    EXPECT_EQ(shown(), (RunControl::Shown{"恢复", true, "中止"}));
    auto objects = control->Objects();
    ASSERT_EQ(objects.size(), 2u);
    // Both workers took the pause and now wait in their control check.
    EXPECT_TRUE(eventually([&] {
        return objects[0]->StateChan.Waiting() == 0 && objects[1]->StateChan.Waiting() == 0;
    }));

    control->TapRun();  // Resume
    ASSERT_TRUE(eventually([&] { return control->State() == RunState::Running; }));
    EXPECT_EQ(shown(), (RunControl::Shown{"暂停", true, "中止"}));

    control->TapAbort();
    ASSERT_TRUE(idleAgain());
    EXPECT_EQ(workers.ended, 2);
    std::lock_guard guard(recordMutex);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "暂停"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "恢复"), lines.end());
}

TEST_F(RunFixture, PauseThenAbortEndsPausedWorkersAndShowsResumeUntilTheRunEnds) {
    Workers workers;
    std::promise<void> leave;
    auto left = leave.get_future().share();
    work = [&](const RunObjects& objects) {
        workers(objects);
        left.wait();  // the runner has not returned yet
    };
    control->TapRun();
    ASSERT_TRUE(eventually([&] { return workers.running == 2; }));
    control->TapRun();
    ASSERT_TRUE(eventually([&] { return control->State() == RunState::Paused; }));
    control->TapAbort();
    ASSERT_TRUE(eventually([&] { return workers.ended == 2; }));
    // The abort thread empties the list once its senders are started, which may be after
    // the workers have already taken the value.
    EXPECT_TRUE(eventually([&] { return control->Objects().empty(); }));
    EXPECT_TRUE(eventually([&] { return shown() == RunControl::Shown{"恢复", true, "中止"}; }));
    leave.set_value();
    ASSERT_TRUE(idleAgain());
    EXPECT_EQ(shown(), (RunControl::Shown{"运行", false, "中止"}));
}

TEST_F(RunFixture, AbortWithNoRunDoesNothing) {
    control->TapAbort();
    control->TapAbort();
    control.reset();  // joins the tap threads: nothing was left waiting
    EXPECT_EQ(view.changes, 0);
    EXPECT_EQ(dispatchCount(), 0u);
}

TEST_F(RunFixture, SendersForObjectsWithoutAWorkerEndWithTheRun) {
    // Only the first object gets a worker, like the card task.
    Workers workers;
    work = [&](const RunObjects& objects) { workers(RunObjects{objects.front()}); };
    control->TapRun();
    ASSERT_TRUE(eventually([&] { return workers.running == 1; }));
    control->TapRun();  // Pause: one sender per object, the second never taken
    ASSERT_TRUE(eventually([&] { return control->State() == RunState::Paused; }));
    control->TapAbort();
    ASSERT_TRUE(idleAgain());
    control.reset();  // would hang on a sender still waiting
    EXPECT_EQ(workers.ended, 1);
}

TEST_F(RunFixture, FeatureIsTheTabWhenRunWasAccepted) {
    std::promise<void> release;
    auto released = release.get_future().share();
    work = [released](const RunObjects&) { released.wait(); };
    control->TapRun();
    ASSERT_TRUE(eventually([&] { return control->State() == RunState::Running; }));
    {
        std::lock_guard guard(lock);
        feature = "软件说明";
    }
    release.set_value();
    ASSERT_TRUE(idleAgain());
    std::lock_guard guard(recordMutex);
    EXPECT_EQ(usages.at(0).first, "开卡洗点");
}

// The real dispatcher's dialogs land in the view, as the main window does it.
class ViewDialogs final : public Dialogs {
  public:
    explicit ViewDialogs(RecordingView& view) : view_(view) {}
    void ShowError(const std::string& message) override { view_.ShowError(message); }
    void ShowInformation(const std::string& title, const std::string& message) override {
        view_.ShowError(title + ": " + message);
    }

  private:
    RecordingView& view_;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(RunFixture, FailuresOnTheRunThreadAreReportedAndTheRunEndsNormally) {
    ViewDialogs dialogs(view);
    struct Case {
        const char* fault;
        std::function<void()> arrange;
        std::string dialog;  // how the error dialog starts; empty: none is shown
        bool dispatched;
        std::string printed;  // a line the run prints; empty: none asked for
    };
    const Case cases[] = {
        {"a failing window discovery escaped the run thread",
         [&] { discovering = [] { StopAbnormally("枚举窗口失败"); }; }, "运行异常: 枚举窗口失败",
         false, ""},
#ifdef _WIN32
        // The class registration lives in the Wine prefix, shared with the suites running
        // beside this one: a plug-in that loads nothing stands in for one that cannot load.
        {"a plug-in that cannot be loaded escaped the run thread",
         [&] { makeObject = [] { return NewDmObj(nullptr); }; }, "运行异常: no automation plug-in",
         false, ""},
#else
        {"a plug-in that cannot be loaded escaped the run thread",
         [&] { makeObject = [] { return NewDmObj(); }; },  // no dm.so in this folder
         "运行异常: 加载插件失败: " + (folder / "dm.so").string() + ": ", false, ""},
#endif
        {"a failure that is no std::exception escaped the run thread",
         [&] { makeObject = []() -> std::shared_ptr<Dmsoft> { throw 42; }; },
         "运行异常: unknown failure", false, ""},
        {"a dispatch that throws escaped the run thread",
         [&] { work = [](const RunObjects&) { throw std::runtime_error("boom"); }; },
         "运行异常: boom", true, ""},
        {"the dispatcher's own fault guard did not end the run normally",
         [&] {
             setCurrentTab("通用配置");  // a tab without a row
             work = [&](const RunObjects& objects) { onRun(objects, dialogs); };
         },
         "运行异常: unknown tab", true, ""},
        {"a thank-you window that cannot be shown escaped the run thread",
         [&] { view.thanksFault = true; }, "运行异常: no window", true, ""},
        {"a failing usage post escaped or showed a dialog",
         [&] { posting = [] { throw std::runtime_error("post failed"); }; }, "", true,
         "post failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        discovering = [] {};
        makeObject = [this] { return NewDmObj(desk.NewPlugin()); };
        work = [](const RunObjects&) {};
        posting = [] {};
        view.thanksFault = false;
        view.thanks = 0;
        view.Clear();
        {
            std::lock_guard guard(recordMutex);
            dispatched.clear();
            usages.clear();
            lines.clear();
        }
        fs::remove("error_log.txt");
        c.arrange();

        control->TapRun();
        ASSERT_TRUE(idleAgain());
        EXPECT_EQ(shown(), (RunControl::Shown{"运行", false, "中止"}));
        EXPECT_EQ(view.thanks, 1);
        EXPECT_EQ(dispatchCount(), c.dispatched ? 1u : 0u);
        const auto errors = view.Errors();
        if (c.dialog.empty()) {
            EXPECT_TRUE(errors.empty()) << errors.front();
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_TRUE(errors[0].starts_with(c.dialog)) << errors[0];
            const std::string reason = errors[0].substr(std::string("运行异常: ").size());
            EXPECT_NE(readFile("error_log.txt").find(reason), std::string::npos)
                << "the error log names the reason";
        }
        if (!c.printed.empty()) {
            EXPECT_TRUE(eventually([&] {
                std::lock_guard guard(recordMutex);
                return std::find(lines.begin(), lines.end(), c.printed) != lines.end();
            }));
        }
    }
}

// Holds one thread at a point until opened; the test knows when it has arrived.
class Gate {
  public:
    void Pass() {
        std::unique_lock guard(mutex_);
        arrived_ = true;
        changed_.notify_all();
        changed_.wait(guard, [&] { return open_; });
    }
    bool Arrived() {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, 5s, [&] { return arrived_; });
    }
    void Open() {
        std::lock_guard guard(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool arrived_ = false, open_ = false;
};

// A plug-in whose binding waits at a gate.
class GatedBinding final : public Plugin {
  public:
    GatedBinding(std::unique_ptr<Plugin> inner, Gate& gate)
        : inner_(std::move(inner)), gate_(gate) {}
    Result<Answer> Call(std::string_view method, std::span<const Arg> args) noexcept override {
        if (method == "BindWindow") gate_.Pass();
        return inner_->Call(method, args);
    }

  private:
    std::unique_ptr<Plugin> inner_;
    Gate& gate_;
};

TEST_F(RunFixture, AbortWhileARunIsPreparedEndsItBeforeAnyWorkerStarts) {
    enum Where { Discovery, Creating, Binding };
    const struct {
        const char* fault;
        Where where;
    } cases[] = {
        {"an abort during window discovery was lost", Discovery},
        {"an abort while the objects were created was lost", Creating},
        {"an abort while the objects were bound was lost", Binding},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Gate gate;
        Workers workers;
        work = std::ref(workers);
        discovering = [&] {
            if (c.where == Discovery) gate.Pass();
        };
        bool first = true;  // only the run thread makes objects
        makeObject = [&] {
            const bool gated = std::exchange(first, false);
            if (gated && c.where == Creating) gate.Pass();
            if (gated && c.where == Binding)
                return NewDmObj(std::make_unique<GatedBinding>(desk.NewPlugin(), gate));
            return NewDmObj(desk.NewPlugin());
        };
        view.thanks = 0;
        {
            std::lock_guard guard(recordMutex);
            usages.clear();
            made.clear();
        }

        control->TapRun();
        ASSERT_TRUE(gate.Arrived());
        EXPECT_EQ(control->State(), RunState::Preparing);
        control->TapAbort();
        EXPECT_EQ(shown(), (RunControl::Shown{"运行", false, "中止中..."}));
        control->TapAbort();  // a second tap changes nothing
        gate.Open();

        ASSERT_TRUE(idleAgain());
        EXPECT_EQ(dispatchCount(), 0u) << "the run went on to its workers";
        EXPECT_EQ(workers.ended, 0);
        EXPECT_EQ(shown(), (RunControl::Shown{"运行", false, "中止"}));
        EXPECT_TRUE(control->Objects().empty());
        EXPECT_EQ(view.thanks, 1);
        std::lock_guard guard(recordMutex);
        ASSERT_EQ(made.size(), 2u) << "the run ends once its objects exist";
        for (auto& dm : made) EXPECT_TRUE(dm->StateChan.Closed());
    }

    // The abort belonged to those runs: the next one reaches its workers as usual.
    discovering = [] {};
    makeObject = [this] { return NewDmObj(desk.NewPlugin()); };
    Workers workers;
    work = std::ref(workers);
    control->TapRun();
    ASSERT_TRUE(eventually([&] { return workers.running == 2; }));
    control->TapAbort();
    ASSERT_TRUE(idleAgain());
    EXPECT_EQ(workers.ended, 2);
}

#ifdef _WIN32

int threadCount() {
    const DWORD self = GetCurrentProcessId();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    int n = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == self) ++n;
    CloseHandle(snapshot);
    return n;
}

std::string threadNames() {
    return std::to_string(threadCount()) + " threads";
}

#else

int threadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// The names of the live threads, for a failure message.
std::string threadNames() {
    std::string names;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names += name + " ";
    }
    return names;
}

#endif

TEST_F(RunFixture, PauseAndResumeLeaveNoSenderBehindWithFiveWindowsAndTheCardTask) {
    // The card worker finds its dictionaries, then waits for its first screen until Abort.
    LayDictionaries({2, 5});
    AddThreeMoreWindows();
    taskSettings().cardTarget.Set("80");
    setCurrentTab("开卡洗点");
    ViewDialogs dialogs(view);
    work = [&](const RunObjects& objects) { onRun(objects, dialogs); };

    control->TapRun();
    ASSERT_TRUE(eventually([&] { return control->State() == RunState::Running; }));
    const auto objects = control->Objects();
    ASSERT_EQ(objects.size(), 5u);
    ASSERT_TRUE(eventually([&] {
        return std::all_of(objects.begin() + 1, objects.end(),
                           [](auto& dm) { return dm->StateChan.Closed(); });
    })) << "the windows without a worker";
    int before = 0;
    for (int pair = 0; pair < 11; ++pair) {
        // After one pair: a runtime may start a helper thread of its own on first use.
        if (pair == 1) before = threadCount();
        control->TapRun();  // Pause
        ASSERT_TRUE(eventually([&] { return control->State() == RunState::Paused; }));
        ASSERT_TRUE(eventually([&] { return objects[0]->StateChan.Waiting() == 0; }))
            << "the worker took it";
        control->TapRun();  // Resume
        ASSERT_TRUE(eventually([&] { return control->State() == RunState::Running; }));
        ASSERT_TRUE(eventually([&] { return objects[0]->StateChan.Waiting() == 0; }));
    }
    EXPECT_TRUE(eventually([&] { return threadCount() <= before; }))
        << threadCount() << " threads, " << before << " before the taps: " << threadNames();
    EXPECT_FALSE(objects[0]->StateChan.Closed()) << "the card worker still runs";

    control->TapAbort();
    ASSERT_TRUE(idleAgain());
    EXPECT_TRUE(view.Errors().empty()) << view.Errors().front();
}

TEST_F(RunFixture, AWorkerThatEndedEarlyLeavesNoSenderBehindInEveryTask) {
    // Four windows wait for their first screen until Abort; the third one's game has gone, so
    // its worker stops at its first search while the others go on.
    LayDictionaries({0, 1, 2, 3, 4, 5});
    korvane::testing::ScopedEnv appData("LOCALAPPDATA", folder.string());
    config::Init();
    std::ofstream(config::pathFromUtf8(passwordFilePath())) << "secret\n";
    {
        std::lock_guard guard(settingsLock());
        TaskSettings& s = taskSettings();
        s.jewelryGroupText = "1";
        for (Check& c : s.jewelryChecks) c.Check = c.Name == "邮寄个人仓库";
    }
    AddThreeMoreWindows();
    int madeInRun = 0;
    makeObject = [&]() -> std::shared_ptr<Dmsoft> {
        if (madeInRun++ % 5 != 2) return NewDmObj(desk.NewPlugin());
        auto gone = std::make_unique<ScriptedPlugin>();
        gone->Fail("FindPicEx", "窗口已关闭");
        return NewDmObj(std::move(gone));
    };
    ViewDialogs dialogs(view);
    work = [&](const RunObjects& objects) { onRun(objects, dialogs); };

    for (const char* task : {"首饰邮寄", "副本邮寄", "解锁二级", "血量识别测试"}) {
        SCOPED_TRACE(task);
        setCurrentTab(task);
        view.Clear();
        control->TapRun();
        ASSERT_TRUE(eventually([&] { return control->State() == RunState::Running; }));
        const auto objects = control->Objects();
        ASSERT_EQ(objects.size(), 5u);
        ASSERT_TRUE(eventually([&] { return view.Errors().size() == 1; }, 10s))
            << "the window without a game stopped";
        EXPECT_NE(view.Errors().front().find("窗口已关闭"), std::string::npos) << view.Errors().front();
        EXPECT_TRUE(objects[2]->StateChan.Closed()) << "the ended worker's queue";
        int before = 0;
        for (int pair = 0; pair < 11; ++pair) {
            if (pair == 1) before = threadCount();
            control->TapRun();  // Pause
            ASSERT_TRUE(eventually([&] { return control->State() == RunState::Paused; }));
            control->TapRun();  // Resume
            ASSERT_TRUE(eventually([&] { return control->State() == RunState::Running; }));
        }
        EXPECT_TRUE(eventually([&] {
            return std::all_of(objects.begin(), objects.end(),
                               [](auto& dm) { return dm->StateChan.Waiting() == 0; });
        })) << "every worker still running took its values";
        EXPECT_TRUE(eventually([&] { return threadCount() <= before; }))
            << threadCount() << " threads, " << before << " before the taps: " << threadNames();
        for (std::size_t i : {0u, 1u, 3u, 4u})
            EXPECT_FALSE(objects[i]->StateChan.Closed()) << "window " << i << " still runs";

        control->TapAbort();
        ASSERT_TRUE(idleAgain());
        std::lock_guard guard(recordMutex);
        usages.clear();
    }
    std::lock_guard guard(settingsLock());
    taskSettings() = TaskSettings{};
}

TEST_F(RunFixture, OneObjectsValuesArriveInTheOrderTheyWereTapped) {
    // The workers take nothing until the taps are over, so every value waits in line.
    std::promise<void> open;
    auto opened = open.get_future().share();
    std::mutex takenMutex;
    std::vector<std::vector<DmState>> taken(2);
    work = [&](const RunObjects& objects) {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < objects.size(); ++i)
            threads.emplace_back([&, i, dm = objects[i]] {
                opened.wait();
                while (auto value = dm->StateChan.Take()) {
                    std::lock_guard guard(takenMutex);
                    taken[i].push_back(*value);
                    if (*value == StateAbort) return;
                }
            });
        for (auto& t : threads) t.join();
    };
    control->TapRun();
    ASSERT_TRUE(eventually([&] { return control->State() == RunState::Running; }));
    std::vector<DmState> tapped;
    for (int pair = 0; pair < 25; ++pair) {
        control->TapRun();
        ASSERT_TRUE(eventually([&] { return control->State() == RunState::Paused; }));
        control->TapRun();
        ASSERT_TRUE(eventually([&] { return control->State() == RunState::Running; }));
        tapped.insert(tapped.end(), {StatePause, StateResume});
    }
    control->TapAbort();
    tapped.push_back(StateAbort);
    open.set_value();
    ASSERT_TRUE(idleAgain());
    std::lock_guard guard(takenMutex);
    EXPECT_EQ(taken[0], tapped);
    EXPECT_EQ(taken[1], tapped);
}

}  // namespace
