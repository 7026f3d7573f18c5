#include <csignal>

#include <gtest/gtest.h>

#include "child_process.h"
#include "config/instance_lock.h"
#include "temp_dir.h"

namespace korvane::config {
namespace {

using korvane::testing::ChildProcess;
using korvane::testing::ScopedEnv;
using korvane::testing::TempDir;

const std::string kProbe = QVR_CONFIG_PROBE;

class InstanceLockTest : public ::testing::Test {
protected:
    std::string lock() const { return (local / "QVR/conf").string() + "/lock"; }

    // A copy of the program that has taken the lock and keeps it until its input ends.
    std::unique_ptr<ChildProcess> startHolder() {
        auto holder = std::make_unique<ChildProcess>(std::vector<std::string>{kProbe, "hold"});
        EXPECT_TRUE(holder->readUntil("locked\n")) << holder->output();
        return holder;
    }

    TempDir local;
    ScopedEnv env{"LOCALAPPDATA", local.path().string()};
};

TEST_F(InstanceLockTest, SecondCopyIsRefusedWhileTheFirstRuns) {
    auto first = startHolder();
    EXPECT_EQ(first->output(), lock() + "\nlocked\n");

    ChildProcess second({kProbe, "hold"});
    second.closeInput();  // nobody at the keyboard: the exit prompt ends at once
    const std::string out = second.readAll();
    EXPECT_EQ(second.wait(), 255);  // -1
    EXPECT_EQ(out, lock() + "\nlock " + lock() + ": Resource temporarily unavailable\n" +
                       "程序已经在运行中\n按任意键退出...\n");

    // The first copy still holds its lock and cleans up when it ends.
    EXPECT_TRUE(std::filesystem::exists(lock()));
    EXPECT_FALSE(InstanceLock::Acquire(lock()));
    first->closeInput();
    EXPECT_TRUE(first->readUntil("released\n"));
    EXPECT_EQ(first->wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(lock()));
}

TEST_F(InstanceLockTest, LockLeftByAKilledCopyDoesNotBlockTheNextStart) {
    auto killed = startHolder();
    killed->kill(SIGKILL);
    EXPECT_EQ(killed->wait(), 128 + SIGKILL);
    ASSERT_TRUE(std::filesystem::exists(lock()));  // left behind, as after a crash

    auto next = startHolder();
    EXPECT_EQ(next->output(), lock() + "\nlocked\n");
    next->closeInput();
    EXPECT_EQ(next->wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(lock()));
}

TEST_F(InstanceLockTest, AcquireReleaseAndAcquireAgainInOneProcess) {
    std::filesystem::create_directories(local / "QVR/conf");
    auto held = InstanceLock::Acquire(lock());
    ASSERT_TRUE(held) << held.error().text;
    EXPECT_TRUE(held->held());
    EXPECT_FALSE(InstanceLock::Acquire(lock()));

    InstanceLock moved = std::move(*held);
    EXPECT_FALSE(held->held());
    EXPECT_TRUE(moved.held());
    moved.Release();
    moved.Release();
    EXPECT_FALSE(std::filesystem::exists(lock()));
    EXPECT_TRUE(InstanceLock::Acquire(lock()));
}

TEST_F(InstanceLockTest, LockInMissingFolderFailsWithTheCause) {
    auto held = InstanceLock::Acquire(lock());
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error().text, "open " + lock() + ": No such file or directory");
}

struct ExitCase {
    const char* fault;
    std::vector<std::string> args;
    std::optional<std::string> input;  // nullopt: input closed at once
    std::string output;
    int status;
};
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.fault; }

class BeautifulExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(BeautifulExitTest, PrintsWaitsAndEndsWithItsStatus) {
    const ExitCase& c = GetParam();
    std::vector<std::string> argv{kProbe, "exit"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildProcess child(argv);
    if (c.input) {
        // Still waiting for Enter: it has not ended before its line came.
        EXPECT_TRUE(child.readUntil("按任意键退出...\n"));
        EXPECT_EQ(child.wait(100), -1) << c.fault;
        child.writeInput(*c.input);
    } else {
        child.closeInput();
    }
    EXPECT_EQ(child.readAll(), c.output) << c.fault;
    EXPECT_EQ(child.wait(), c.status) << c.fault;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BeautifulExitTest,
    ::testing::Values(
        ExitCase{"error not printed or status not -1", {"获取机器码失败"}, "\n", "获取机器码失败\n按任意键退出...\n", 255},
        ExitCase{"no error yet a failure status", {}, "\n", "按任意键退出...\n", 0},
        ExitCase{"waits forever without input", {"程序已经在运行中"}, std::nullopt,
                 "程序已经在运行中\n按任意键退出...\n", 255},
        ExitCase{"more than one line awaited", {}, "first\nsecond\n", "按任意键退出...\n", 0}),
    [](const auto& info) { return korvane::testing::caseName(info.param.fault); });

}  // namespace
}  // namespace korvane::config
