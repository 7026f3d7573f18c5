// The error log: the reason and the stacks of every registered thread at the moment of a stop,
// taken from threads that are busy, sleeping or waiting, cut at the limit.

#include <unistd.h>

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "run/dispatcher.h"
#include "run/error_log.h"
#include "task/dialogs.h"

namespace korvane {

// Not inlined, so that their frames show by name in the captured stacks.
[[gnu::noinline]] AbnormalStop RaiseHereForTheStackTest() { return AbnormalStop("stopped here"); }
AbnormalStop RaiseInAFolderOutsideTheCodePage();

[[gnu::noinline]] void SpinsInAWorkerForTheDumpTest(const std::atomic<bool>& done) {
    volatile unsigned long n = 0;
    while (!done.load()) n = n + 1;
}

[[gnu::noinline]] void SleepsInAWorkerForTheDumpTest(const std::atomic<bool>& done) {
    while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

[[gnu::noinline]] void WaitsInAWorkerForTheDumpTest(std::mutex& m, std::condition_variable& cv, const bool& done) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Three registered threads, each parked in its own way, until the fixture ends.
class ParkedThreads {
public:
    ParkedThreads() {
        threads_.emplace_back([this] { Run("spinning worker", [this] { SpinsInAWorkerForTheDumpTest(done_); }); });
        threads_.emplace_back([this] { Run("sleeping worker", [this] { SleepsInAWorkerForTheDumpTest(done_); }); });
        threads_.emplace_back([this] {
            Run("waiting worker", [this] { WaitsInAWorkerForTheDumpTest(mutex_, cv_, released_); });
        });
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return registered_ == 3; });
    }
    ~ParkedThreads() {
        done_ = true;
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_) t.join();
    }

    // True once one dump shows each of the three, and only them, in its parking function. A
    // thread takes a moment from its registration to its parking place.
    bool WaitUntilParked() const {
        const std::pair<std::string, std::string> expected[] = {
            {"spinning worker", "SpinsInAWorkerForTheDumpTest"},
            {"sleeping worker", "SleepsInAWorkerForTheDumpTest"},
            {"waiting worker", "WaitsInAWorkerForTheDumpTest"},
        };
        for (int attempt = 0; attempt < 400; ++attempt) {
            const auto stacks = CaptureOtherThreads();
            bool all = stacks.size() == std::size(expected);
            for (const auto& [thread, frame] : expected)
                all = all && std::count_if(stacks.begin(), stacks.end(), [&](const ThreadStack& s) {
                                 return s.name == thread && s.stack.find(frame) != std::string::npos;
                             }) == 1;
            if (all) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

private:
    template <class F>
    void Run(const char* name, F park) {
        StackDumpEntry entry(name);
        {
            std::lock_guard lock(mutex_);
            ++registered_;
        }
        cv_.notify_all();
        park();
    }

    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    int registered_ = 0;
    bool released_ = false;
    std::vector<std::thread> threads_;
};

TEST(ErrorLog, StopCarriesTheStackOfWhereItWasRaised) {
    InstallStackCapture();
    const AbnormalStop stop = RaiseHereForTheStackTest();
    EXPECT_NE(stop.stack().find("RaiseHereForTheStackTest"), std::string::npos) << stop.stack();
}

// The error log is UTF-8: a source file's folder keeps its Chinese name (on Windows the narrow
// calls would give it in the ANSI code page).
TEST(ErrorLog, FileNamesInTheStackAreUtf8) {
    InstallStackCapture();
    const AbnormalStop stop = RaiseInAFolderOutsideTheCodePage();
    const std::string stack = stop.stack();
    const std::size_t frame = stack.find("RaiseInAFolderOutsideTheCodePage");
    ASSERT_NE(frame, std::string::npos) << stack;
    const std::string line = stack.substr(frame, stack.find('\n', frame) - frame);
    EXPECT_NE(line.find("源码目录"), std::string::npos) << line;
    EXPECT_NE(line.find("raise_elsewhere.cpp"), std::string::npos) << line;
}

// On 32-bit Windows another thread's frames come from dbghelp's walk of its copied stack.
// Under Wine, where this suite runs, dbghelp follows the DWARF unwind tables and names each
// frame from the debug information, so every parking function is found. Windows' own dbghelp
// reads neither: there the walk follows the frame pointers the build keeps, and a frame called
// through the runtime (which has none) may show as an address only.
TEST(ErrorLog, DumpHoldsEveryOtherRegisteredThreadWhereverItIs) {
    StackDumpEntry self("test thread");
    {
        ParkedThreads parked;
        // Each listed once, the caller not at all, each stack at its parking place.
        EXPECT_TRUE(parked.WaitUntilParked());
    }
    EXPECT_TRUE(CaptureOtherThreads().empty()) << "threads that ended are no longer listed";
    EXPECT_EQ(CurrentThreadName(), "test thread");
}

TEST(ErrorLog, InnerRegistrationNamesTheThreadOnce) {
    StackDumpEntry outer("interface thread");
    std::vector<ThreadStack> seen;
    std::thread([&] {
        StackDumpEntry worker("worker");
        {
            StackDumpEntry inner("run thread");
            EXPECT_EQ(CurrentThreadName(), "run thread");
        }
        EXPECT_EQ(CurrentThreadName(), "worker");
    }).join();
    std::thread([&] {
        StackDumpEntry a("outer name");
        StackDumpEntry b("inner name");
        seen = CaptureOtherThreads();
    }).join();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "interface thread");
}

#ifndef _WIN32

std::atomic<bool> handlerHeld{false}, handlerEntered{false};

// Holds the dump's handler on the interrupted thread until released.
void holdHandler() {
    handlerEntered = true;
    while (handlerHeld.load()) {
    }
}

// A registered thread that never answers a dump, in one of the two ways: it blocks every
// signal, or its handler is held back once it has begun. Neither may hold up the dump past its
// bound, nor a thread that registers or ends while the dump waits.
TEST(ErrorLog, AThreadThatDoesNotAnswerHoldsUpNeitherTheDumpNorOtherThreads) {
    for (const bool blocksTheSignal : {true, false}) {
        SCOPED_TRACE(blocksTheSignal ? "blocks the signal" : "handler held back");
        std::atomic<bool> done{false}, registered{false};
        handlerEntered = false;
        handlerHeld = !blocksTheSignal;
        SetDumpHandlerHook(blocksTheSignal ? nullptr : &holdHandler);
        std::thread silent([&] {
            if (blocksTheSignal) {
                sigset_t all;
                sigfillset(&all);
                pthread_sigmask(SIG_BLOCK, &all, nullptr);
            }
            StackDumpEntry entry("silent worker");
            registered = true;
            SleepsInAWorkerForTheDumpTest(done);
        });
        while (!registered) std::this_thread::yield();

        auto dump = std::async(std::launch::async, [] { return CaptureOtherThreads(); });
        if (blocksTheSignal)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // into its wait
        else
            while (!handlerEntered) std::this_thread::yield();
        // A worker starting and ending meanwhile is not held up by the waiting dump.
        std::thread([] { StackDumpEntry worker("Card worker 1, window 2"); }).join();
        EXPECT_EQ(dump.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
            << "the worker waited for the dump to end";

        const bool answered = dump.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        handlerHeld = false;  // a failure ends instead of hanging
        const auto stacks = dump.get();
        EXPECT_TRUE(answered) << "the dump waited without a bound";
        ASSERT_EQ(stacks.size(), 1u);
        EXPECT_EQ(stacks[0], (ThreadStack{"silent worker", ""})) << "listed as not captured";

        if (!blocksTheSignal) {
            // The late answer is not read; a dump after the handler has finished asks again and
            // gets the stack. Until the released thread runs, dumps find it still writing.
            bool again = false;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!again && std::chrono::steady_clock::now() < giveUp) {
                const auto next = CaptureOtherThreads();
                again = next.size() == 1 &&
                        next[0].stack.find("SleepsInAWorkerForTheDumpTest") != std::string::npos;
                if (!again) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_TRUE(again) << "the thread is captured once its handler has finished";
        }
        SetDumpHandlerHook(nullptr);
        done = true;
        silent.join();
    }
}

#endif

TEST(ErrorLog, HoldsTheReasonAndEveryThreadsStack) {
    const std::string text = FormatErrorLog("回到主界面失败", {"run thread", "#0 onRun\n"},
                                            {{"Card worker 0, window 65552", "#0 AutoCard\n"}, {"interface thread", ""}});
    for (const char* part : {"回到主界面失败", "run thread (stopped here)", "#0 onRun", "Card worker 0, window 65552",
                             "#0 AutoCard", "interface thread:\n(not captured)"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    EXPECT_LT(text.find("#0 onRun"), text.find("#0 AutoCard")) << "the stopped thread comes first";
}

TEST(ErrorLog, LongDumpIsCutAtTheLimitAndNeverInsideACharacter) {
    for (std::size_t pad = 0; pad < 3; ++pad) {
        std::string stack(pad, 'x');
        while (stack.size() < 2 * kErrorLogLimit) stack += "栈";
        const std::string text = FormatErrorLog("r", {"t", stack}, {});
        EXPECT_LE(text.size(), kErrorLogLimit);
        EXPECT_GT(text.size(), kErrorLogLimit - 3);
        EXPECT_TRUE(text.ends_with("栈")) << "pad " << pad << ": a character cut in half";
    }
}

class InPrivateFolder : public ::testing::Test {
protected:
    InPrivateFolder() {
        previous_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("error_log_tests_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    ~InPrivateFolder() override {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }
    fs::path previous_, dir_;
};

TEST_F(InPrivateFolder, EachWriteReplacesTheFile) {
    WriteErrorLog(std::string(100000, 's'), nullptr);
    EXPECT_EQ(fs::file_size("error_log.txt"), kErrorLogLimit);
    WriteErrorLog("second", nullptr);
    const std::string text = ReadFile("error_log.txt");
    EXPECT_TRUE(text.starts_with("abnormal stop: second\n")) << text;
    EXPECT_LT(text.size(), kErrorLogLimit);
    EXPECT_NE(text.find("EachWriteReplacesTheFile"), std::string::npos) << "the writer's own stack:\n" << text;
}

TEST_F(InPrivateFolder, FaultOfTheRunHoldsTheRunThreadAndTheWorkersStillRunning) {
    setTaskRow("首饰邮寄", [](const auto&, Dialogs&) -> bool {
        ParkedThreads workers;
        if (!workers.WaitUntilParked()) ADD_FAILURE() << "the workers never parked";
        StopAbnormally("找不到维纳斯3的邮寄配置");
    });
    setCurrentTab("首饰邮寄");
    DialogRecorder dialogs;
    std::thread run([&] { onRun({}, dialogs); });
    run.join();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].message, "运行异常: 找不到维纳斯3的邮寄配置");
    const std::string log = ReadFile("error_log.txt");
    for (const char* part : {"找不到维纳斯3的邮寄配置", "run thread (stopped here)", "onRun", "spinning worker",
                             "SpinsInAWorkerForTheDumpTest", "WaitsInAWorkerForTheDumpTest"})
        EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
}

}  // namespace
}  // namespace korvane
