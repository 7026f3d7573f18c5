// korvane-run: the headless runner. Runs one task the way the main window's Run does (same
// run control, discovery, binding and dispatcher) and ends when the task's workers have
// ended. Also what a scheduled run starts.
//
//   korvane-run TASK [--window HANDLE]...
//   korvane-run --help | --version
//
// Exit status: 0 when every worker ended normally, 1 after a failure or an Abort (Ctrl-C),
// 2 for bad arguments, 130 for a second Ctrl-C, which ends the program at once. A setting
// that saving the settings finds wrong is printed but is no failure of the task.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <shellapi.h>
#else
#include <csignal>
#endif

#include "action/console.h"
#include "action/navigation.h"
#include "config/config.h"
#include "config/instance_lock.h"
#include "run/dispatcher.h"
#include "run/handed_texts.h"
#include "run/run_control.h"
#include "run/task_files.h"
#include "task/settings.h"
#include "tool/dm/dmsoft.h"
#include "utf8_console.h"

namespace {

using namespace korvane;

constexpr std::string_view Tasks[] = {"开卡洗点", "首饰邮寄",     "副本邮寄",
                                      "解锁二级", "血量识别测试", "世界boss"};

// The first Ctrl-C aborts the run; a second one ends the program where it is, so a plug-in
// call that hangs never leaves only a kill. The lock file left then does not block the
// next start.
std::atomic<int> interrupts{0};
constexpr int kSecondInterruptStatus = 130;

void onInterrupt() {
    if (interrupts.fetch_add(1) > 0) std::_Exit(kSecondInterruptStatus);
}

#ifdef _WIN32
BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    onInterrupt();
    return TRUE;
}
void answerInterrupts() {
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}
#else
void onSignal(int) {
    onInterrupt();
}
void answerInterrupts() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM}) ::sigaction(signal, &action, nullptr);
}
#endif

// Bytes go out as written (no CR added), and a console shows them as Chinese.
void PrepareConsole() {
    qvr::UseUtf8Console();
}

// The usage: on standard output when asked for, on the error stream after a bad argument.
int usage(const std::string& problem) {
    std::ostream& out = problem.empty() ? std::cout : std::cerr;
    if (!problem.empty()) out << "korvane-run: " << problem << "\n";
    out << "usage: korvane-run TASK [--window HANDLE]...\n"
           "       korvane-run --help | --version\n"
           "TASK: 开卡洗点, 首饰邮寄, 副本邮寄, 解锁二级, 血量识别测试 or 世界boss\n"
           "--window HANDLE: run on this window only (repeatable); otherwise on the windows of\n"
           "                 the window type in the settings\n"
           "Ctrl-C aborts the run; a second Ctrl-C ends the program at once.\n"
           "Exit status: 0 every window's task ended normally, 1 a failure or an abort,\n"
           "             2 bad arguments, 130 a second Ctrl-C. A setting that cannot be saved\n"
           "             is printed and leaves the status as it is.\n";
    return problem.empty() ? 0 : 2;
}

struct Arguments {
    std::string task;
    std::vector<std::int32_t> windows;
};

// The command line in UTF-8. Windows hands main() its arguments in the ANSI code page,
// where a task's Chinese name does not survive: read the wide command line there.
std::vector<std::string> commandLine(int argc, char** argv) {
    std::vector<std::string> out;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; wide && i < count; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
        if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
        out.push_back(std::move(arg));
    }
    LocalFree(wide);
#else
    out.assign(argv, argv + argc);
#endif
    return out;
}

// The arguments, or the exit status for bad ones.
std::variant<Arguments, int> parse(const std::vector<std::string>& argv) {
    Arguments args;
    const std::size_t argc = argv.size();
    for (std::size_t i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") return usage("");
        if (arg == "--version") {
            std::cout << "korvane-run " << QVR_VERSION << "\n";
            return 0;
        }
        if (arg == "--window") {
            if (++i == argc) return usage("--window needs a handle");
            auto handle = parseInt32(argv[i]);
            if (!handle || *handle == 0) return usage("not a window handle: " + argv[i]);
            args.windows.push_back(*handle);
        } else if (arg.starts_with("-")) {
            return usage("unknown option " + std::string(arg));
        } else if (args.task.empty()) {
            args.task = arg;
        } else {
            return usage("one task only");
        }
    }
    if (args.task.empty()) return usage("no task");
    if (std::find(std::begin(Tasks), std::end(Tasks), args.task) == std::end(Tasks))
        return usage("unknown task " + args.task);
    return args;
}

// What saving the settings finds wrong: printed as the window would show it, but the run goes
// on and its status is the task's own.
class SettingsNotices final : public Dialogs {
  public:
    explicit SettingsNotices(std::mutex& output) : output_(output) {}
    void ShowError(const std::string& message) override {
        std::lock_guard lock(output_);
        std::cerr << "错误: " << message << std::endl;
    }
    void ShowInformation(const std::string& title, const std::string& message) override {
        std::lock_guard lock(output_);
        std::cout << title << ": " << message << std::endl;
    }

  private:
    std::mutex& output_;
};

// What the window would show: errors go to standard error and mark the run failed.
class Console final : public Dialogs, public RunView {
  public:
    void ShowError(const std::string& message) override {
        failed = true;
        notices_.ShowError(message);
    }
    void ShowInformation(const std::string& title, const std::string& message) override {
        notices_.ShowInformation(title, message);
    }
    void Changed() override {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }
    void ShowThanks() override {}

    // Waits until pred() holds, answering an interrupt with abort() once.
    template <class Pred, class Abort>
    void WaitUntil(Pred pred, Abort abort) {
        bool aborted = false;
        std::unique_lock lock(mutex_);
        while (!pred()) {
            if (interrupts > 0 && !aborted) {
                aborted = true;
                failed = true;
                lock.unlock();
                abort();
                lock.lock();
                continue;
            }
            // Signals cannot notify a condition variable: look again now and then.
            changed_.wait_for(lock, std::chrono::milliseconds(100));
        }
    }

    std::atomic<bool> failed{false};
    Dialogs& Notices() { return notices_; }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    SettingsNotices notices_{mutex_};
};

// The notes the window shows in its log only (a wait that goes on, a binding that failed, an
// abort): here on the error stream, so a run that waits is never silent. The sink only
// queues; a thread of its own writes.
class NoteEcho {
  public:
    NoteEcho() : writer_([this] { write(); }) {
        sink_ = AddLineSink([this](const LogRecord& record) {
            if (!record.note) return;
            std::lock_guard lock(mutex_);
            queue_.push_back(record.text);
            ready_.notify_one();
        });
    }
    // Every note queued so far is written before this returns.
    ~NoteEcho() {
        RemoveLineSink(sink_);
        {
            std::lock_guard lock(mutex_);
            done_ = true;
            ready_.notify_one();
        }
        writer_.join();
    }
    NoteEcho(const NoteEcho&) = delete;
    NoteEcho& operator=(const NoteEcho&) = delete;

  private:
    void write() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return done_ || !queue_.empty(); });
            if (queue_.empty()) return;
            std::vector<std::string> lines;
            lines.swap(queue_);
            lock.unlock();
            for (const auto& line : lines) std::cerr << line << '\n';
            std::cerr.flush();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::string> queue_;
    bool done_ = false;
    std::thread writer_;
    SinkId sink_ = 0;
};

int run(const Arguments& args) {
    if (auto tables = InitJewelryTables(); !tables) {
        std::cerr << tables.error().text << std::endl;
        return 1;
    }
    config::Init();
    if (auto notice = config::TakeSettingsFileNotice()) std::cerr << "错误: " << *notice << std::endl;
    auto lock = config::InstanceLock::Acquire(config::lockPath());
    if (!lock) {
        std::cerr << lock.error().text
                  << (config::LockFileExists(config::lockPath()) ? "\n程序已经在运行中" : "") << std::endl;
        return 1;
    }
    initState();
    setCurrentTab(args.task);
    if (!args.windows.empty()) {
        std::lock_guard guard(settingsLock());
        taskSettings().windowType = "仅指定";
    }

    NoteEcho echo;
    Console console;
    auto finder = NewDmObj();
    RunParts parts;
    parts.lock = &settingsLock();
    parts.windowType = [] { return taskSettings().windowType; };
    parts.feature = [] { return currentTab(); };
    parts.find36 = [finder] { return FindAll36KRTWindow(*finder); };
    parts.findTango = [finder] { return FindAllTangoKRTWindow(*finder); };
    parts.findAll = [finder] { return FindAllKRTWindow(*finder); };
    parts.pickedWindows = [&args] { return args.windows; };
    parts.newObject = [] { return NewDmObj(); };
    parts.missingFiles = [](const std::string& task) {
        std::error_code ec;
        return MissingTaskFiles(task, std::filesystem::current_path(ec));
    };
    parts.codePageNotice = [](const std::string& task) {
        std::error_code ec;
        return SystemCodePageNotice(task, std::filesystem::current_path(ec));
    };
    parts.dispatch = [&console](const RunObjects& objects) {
        onRun(objects, console, console.Notices());
    };
    parts.print = [](const std::string& line) { PrintLine(line); };
    parts.note = [](const std::string& line) { LogNote(line); };
    parts.view = &console;
    {
        RunControl control(std::move(parts));
        answerInterrupts();
        control.TapRun();
        console.WaitUntil([&] { return control.State() == RunState::Idle; },
                          [&] { control.TapAbort(); });
    }
    lock->Release();
    return console.failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    PrepareConsole();
    auto parsed = parse(commandLine(argc, argv));
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    int status = 1;
    try {
        status = run(std::get<Arguments>(parsed));
    } catch (const AbnormalStop& stop) {
        std::cerr << stop.what() << std::endl;
        status = 1;
    }
    // Like the window: workers may still hold the plug-in; end without running destructors
    // under their feet.
    std::fflush(nullptr);
    std::cout.flush();
    std::_Exit(status);
}
