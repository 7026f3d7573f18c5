// Ctrl-C during a run of the real korvane-run on the demo desktop: the run is aborted, the
// workers end at their next operation, and the program exits 1 with its lock file gone.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "child_process.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using korvane::testing::ChildProcess;
using korvane::testing::ScopedEnv;
using korvane::testing::TempDir;
using korvane::testing::writeFile;

namespace {

// The card task waits out a box's opening animation for half a minute, on the real clock.
constexpr int RunMs = 180000;

// The real korvane-run on the card task over the demo desktop, in a working folder and a
// settings folder of its own.
class KorvaneRunInterrupt : public ::testing::Test {
protected:
    TempDir root;
    fs::path work = root / "work";
    fs::path conf = root / "appdata" / "QVR" / "conf";
    ScopedEnv appdata{"LOCALAPPDATA", (root / "appdata").string()};
    ScopedEnv scenario{"QVR_SIM_SCENARIO", std::string("demo")};
    ScopedEnv usage{"QVR_USAGE_ENDPOINT", std::string()};

    void SetUp() override {
        fs::create_directories(work);
        for (const char* tree : {"resources", "op-0.4.2"})
            fs::copy(fs::path(QVR_CLI_WORKDIR) / tree, work / tree, fs::copy_options::recursive);
        fs::copy_file(QVR_CLI_PLUGIN, work / "dm.so");
        fs::create_directories(conf);
        writeFile(conf / "config.yaml", "窗口类型: 糖果\n");
    }
    // env -C execs the program in the working folder under the same process id.
    ChildProcess start() { return ChildProcess({"/usr/bin/env", "-C", work.string(), QVR_KORVANE_RUN, "开卡洗点"}); }
};

TEST_F(KorvaneRunInterrupt, CtrlCAbortsTheRunAndExitsOne) {
    ChildProcess run = start();
    ASSERT_TRUE(run.readUntil("找到卡盒", RunMs)) << run.output();
    ASSERT_TRUE(fs::exists(conf / "lock")) << "the run holds no lock";
    // The worker is now in the box's opening animation; the abort meets it at the next click.
    run.kill(SIGINT);
    EXPECT_EQ(run.wait(RunMs), 1) << run.output();
    const std::string out = run.readAll();
    EXPECT_EQ(out.find("新点数"), std::string::npos) << "the run went on after Ctrl-C:\n" << out;
    EXPECT_FALSE(fs::exists(conf / "lock")) << "the lock file outlived the run";
}

TEST_F(KorvaneRunInterrupt, SecondCtrlCEndsTheProgramAtOnce) {
    ChildProcess run = start();
    ASSERT_TRUE(run.readUntil("找到卡盒", RunMs)) << run.output();
    // Both reach it at the same moment, whatever the abort would take: sent while it is
    // stopped (a Ctrl-C and a termination request, which stopped signals do not merge),
    // delivered together when it goes on.
    run.kill(SIGSTOP);
    run.kill(SIGINT);
    run.kill(SIGTERM);
    run.kill(SIGCONT);
    EXPECT_EQ(run.wait(RunMs), 130) << run.output();
    EXPECT_EQ(run.readAll().find("done"), std::string::npos);
}

TEST_F(KorvaneRunInterrupt, AWaitThatGoesOnIsNotedOnTheErrorStreamOnly) {
    // The plain desktop: its game never shows the club the card task waits for.
    ScopedEnv plain{"QVR_SIM_SCENARIO", std::nullopt};
    const fs::path out = root / "stdout.txt";
    // The error stream on the pipe, standard output in a file.
    ChildProcess run({"/usr/bin/env", "-C", work.string(), "/bin/sh", "-c", "exec \"$0\" 开卡洗点 2>&1 >\"$1\"",
                      QVR_KORVANE_RUN, out.string()});
    ASSERT_TRUE(run.readUntil("仍在等待 公会俱乐部内.bmp (60 秒)\n", 120000)) << run.output();
    run.kill(SIGINT);
    EXPECT_EQ(run.wait(RunMs), 1) << run.output();
    const std::string printed = korvane::testing::readFile(out);
    EXPECT_NE(printed.find("目标: 80\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("仍在等待"), std::string::npos) << "standard output keeps the progress lines:\n" << printed;
    EXPECT_NE(run.readAll().find("已中止\n"), std::string::npos) << run.output();
}

}  // namespace
