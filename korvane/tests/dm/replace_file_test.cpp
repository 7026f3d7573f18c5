// Replacing a file by renaming a temporary one over it: the retries while another program
// holds the file, through an injected rename and the clock, and the real rename here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tool/clock.h"
#include "tool/replace_file.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using Kind = RenameAnswer::Kind;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A rename that answers from a script, then Done; records every try and every sleep.
struct ScriptedRename {
    explicit ScriptedRename(std::vector<Kind> script = {}) : answers(std::move(script)) {}
    std::vector<Kind> answers;
    int tries = 0;
    std::vector<std::int64_t> sleeps;
    RenameRetry retry() {
        return {[this](const fs::path&, const fs::path&) {
                    const Kind kind = tries < int(answers.size()) ? answers[std::size_t(tries)] : Kind::Done;
                    ++tries;
                    return RenameAnswer{kind, kind == Kind::Done ? "" : "Access is denied"};
                },
                [this](std::int64_t ms) { sleeps.push_back(ms); }};
    }
};

TEST(RenameIntoPlace, HeldFileIsRetriedForAboutASecondThenReportedAsHeld) {
    const std::vector<Kind> heldForever(50, Kind::Held);
    struct {
        const char* fault;
        std::vector<Kind> answers;
        bool ok;
        bool held;
        int tries;
    } cases[] = {
        {"free_file_is_renamed_at_once_without_a_sleep", {}, true, false, 1},
        {"file_released_after_a_moment_is_replaced", {Kind::Held, Kind::Held, Kind::Held}, true, false, 4},
        {"file_released_on_the_last_try_is_replaced", std::vector<Kind>(10, Kind::Held), true, false, 11},
        {"file_held_throughout_gives_up_after_a_second", heldForever, false, true, 11},
        {"other_failure_is_not_retried", {Kind::Failed}, false, false, 1},
        {"failure_after_a_hold_is_not_called_held", {Kind::Held, Kind::Failed}, false, false, 2},
    };
    for (const auto& c : cases) {
        ScriptedRename rename(c.answers);
        const auto done = RenameIntoPlace(fs::path(u8"收益/副本.csv.tmp"), fs::path(u8"收益/副本.csv"), rename.retry());
        EXPECT_EQ(done.has_value(), c.ok) << c.fault;
        if (!done) {
            EXPECT_EQ(done.error().held, c.held) << c.fault;
        }
        EXPECT_EQ(rename.tries, c.tries) << c.fault;
        EXPECT_EQ(rename.sleeps, std::vector<std::int64_t>(std::size_t(c.tries - 1), kHeldRetryPauseMs)) << c.fault;
    }
}

TEST(RenameIntoPlace, HeldReportNamesTheFileAndAsksToCloseTheProgram) {
    ScriptedRename rename(std::vector<Kind>(50, Kind::Held));
    const auto done = RenameIntoPlace(fs::path(u8"收益/副本2024-05-01.csv.tmp"), fs::path(u8"收益/副本2024-05-01.csv"),
                                      rename.retry());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text, "收益/副本2024-05-01.csv 被其他程序占用, 请关闭打开它的程序后再试 (Access is denied)");

    ScriptedRename failing({Kind::Failed});
    const auto failed = RenameIntoPlace("a.tmp", "a.csv", failing.retry());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, "a.csv: Access is denied");
}

TEST(RenameIntoPlace, RetriesSleepOnTheCurrentClock) {
    VirtualClock clock;
    clock.SetAutoAdvance(true);
    ScopedClock use(clock);
    ScriptedRename rename(std::vector<Kind>(50, Kind::Held));
    RenameRetry retry = rename.retry();
    retry.sleep = nullptr;
    EXPECT_FALSE(RenameIntoPlace("a.tmp", "a.csv", retry));
    EXPECT_EQ(clock.Now(), std::chrono::milliseconds(kHeldRetryMs));
}

class WriteWholeTest : public ::testing::Test {
  protected:
    fs::path dir = fs::temp_directory_path() / ("korvane-replace-" + std::to_string(std::random_device()()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    std::vector<std::string> entries() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(WriteWholeTest, ReplacesTheFileAndLeavesNoTemporary) {
    std::ofstream(dir / "plan.txt") << "old";
    ASSERT_TRUE(WriteWhole(dir / "plan.txt", "new text"));
    EXPECT_EQ(readAll(dir / "plan.txt"), "new text");
    EXPECT_EQ(entries(), std::vector<std::string>{"plan.txt"});
}

TEST_F(WriteWholeTest, HeldFileKeepsItsTextAndLosesTheTemporary) {
    std::ofstream(dir / "plan.txt") << "old";
    ScriptedRename rename(std::vector<Kind>(50, Kind::Held));
    const auto done = WriteWhole(dir / "plan.txt", "new text", rename.retry());
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().held);
    EXPECT_EQ(readAll(dir / "plan.txt"), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"plan.txt"});
}

TEST_F(WriteWholeTest, FolderInTheWayFailsWithoutRetries) {
    fs::create_directories(dir / "plan.txt" / "inside");
    const auto start = std::chrono::steady_clock::now();
    const auto done = WriteWhole(dir / "plan.txt", "new text");
    ASSERT_FALSE(done);
    EXPECT_FALSE(done.error().held);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kHeldRetryPauseMs));
    EXPECT_EQ(entries(), std::vector<std::string>{"plan.txt"});
}

}  // namespace
}  // namespace korvane
