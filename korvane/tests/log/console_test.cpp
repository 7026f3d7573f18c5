// Progress lines reach standard output and every line sink, tagged with the worker's window.
#include "action/console.h"

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"

namespace korvane {
namespace {

using testing::LogCapture;

TEST(LineSinks, PrintedLinesGoToStdoutAndSinksNotesToSinksOnly) {
    LogCapture log;
    ::testing::internal::CaptureStdout();
    const auto before = std::chrono::system_clock::now();
    PrintLine("目标: 80");
    LogNote("开始运行: 开卡洗点");
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(out, "目标: 80\n");
    const auto records = log.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, "目标: 80");
    EXPECT_EQ(records[1].text, "开始运行: 开卡洗点");
    for (const auto& r : records) {
        EXPECT_EQ(r.window, -1) << "outside a worker";
        EXPECT_EQ(r.handle, 0);
        EXPECT_GE(r.time, before);
    }
}

TEST(LineSinks, TagNamesTheWorkersWindowAndNestedTagsRestore) {
    LogCapture log;
    ::testing::internal::CaptureStdout();
    {
        ScopedLineTag outer(2, 1234);
        PrintLine("outer");
        {
            ScopedLineTag inner(5, 99);
            LogNote("inner");
        }
        PrintLine("outer again");
    }
    PrintLine("untagged");
    (void)::testing::internal::GetCapturedStdout();

    struct Want {
        const char* text;
        int window;
        std::int32_t handle;
    };
    const Want want[] = {
        {"outer", 2, 1234}, {"inner", 5, 99}, {"outer again", 2, 1234}, {"untagged", -1, 0}};
    const auto records = log.Records();
    ASSERT_EQ(records.size(), std::size(want));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].text, want[i].text);
        EXPECT_EQ(records[i].window, want[i].window) << want[i].text;
        EXPECT_EQ(records[i].handle, want[i].handle) << want[i].text;
    }
}

TEST(LineSinks, LinesOfSeveralWorkersKeepTheirOrderAndTheirTags) {
    LogCapture log;
    constexpr int kWorkers = 3, kLines = 2000;
    ::testing::internal::CaptureStdout();
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([w] {
            ScopedLineTag tag(w, 1000 + w);
            for (int i = 0; i < kLines; ++i) PrintLine(std::to_string(i));
        });
    PrintLine("run thread");
    for (auto& t : workers) t.join();
    (void)::testing::internal::GetCapturedStdout();

    std::vector<int> next(kWorkers, 0);
    int untagged = 0;
    for (const auto& r : log.Records()) {
        if (r.window < 0) {
            EXPECT_EQ(r.text, "run thread");
            EXPECT_EQ(r.handle, 0);
            ++untagged;
            continue;
        }
        ASSERT_LT(r.window, kWorkers);
        EXPECT_EQ(r.handle, 1000 + r.window);
        EXPECT_EQ(r.text, std::to_string(next[r.window])) << "worker " << r.window;
        ++next[r.window];
    }
    EXPECT_EQ(untagged, 1);
    EXPECT_EQ(next, std::vector<int>(kWorkers, kLines));
}

TEST(LineSinks, RemovedSinksHearNothingAndAFailingSinkHurtsNoOther) {
    // Sinks are called in the order they were added: the failing one comes first.
    const SinkId failing = AddLineSink([](const LogRecord&) { throw std::runtime_error("full"); });
    LogCapture kept;
    int removedCalls = 0;
    const SinkId removed = AddLineSink([&](const LogRecord&) { ++removedCalls; });
    LogNote("one");
    RemoveLineSink(removed);
    LogNote("two");
    RemoveLineSink(failing);

    EXPECT_EQ(removedCalls, 1);
    const auto records = kept.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].text, "two");
}

}  // namespace
}  // namespace korvane
