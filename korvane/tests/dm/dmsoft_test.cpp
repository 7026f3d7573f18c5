// The operations of the automation object against a scripted plug-in: status answers,
// failures, log lines, sleeps and the window operations' not-found error.
#include <gtest/gtest.h>

#include <functional>

#include "tool/clock.h"
#include "tool/dm/dmsoft.h"
#include "tool/dm/scripted_plugin.h"

namespace korvane {
namespace {

class DmsoftTest : public ::testing::Test {
protected:
    DmsoftTest() {
        auto owned = std::make_unique<ScriptedPlugin>();
        plugin = owned.get();
        dm = NewDmObj(std::move(owned));
    }
    ScriptedPlugin* plugin;
    std::shared_ptr<Dmsoft> dm;
};

struct StatusOp {
    const char* name;    // the operation and its error prefix
    const char* method;  // the plug-in method it calls
    bool logs;           // a failed call writes a log line
    std::function<Status(Dmsoft&)> run;
};

const StatusOp statusOps[] = {
    {"KeyDownChar", "KeyDownChar", true, [](Dmsoft& d) { return d.KeyDownChar("enter"); }},
    {"KeyUpChar", "KeyUpChar", true, [](Dmsoft& d) { return d.KeyUpChar("enter"); }},
    {"MouseMoveTo", "MoveTo", true, [](Dmsoft& d) { return d.MouseMoveTo(10, 20); }},
    {"MouseLeftDoubleClick", "LeftDoubleClick", true, [](Dmsoft& d) { return d.MouseLeftDoubleClick(); }},
    {"SetDict", "SetDict", false, [](Dmsoft& d) { return d.SetDict(2, "op-0.4.2\\tess_model\\通用字库.txt"); }},
    {"UseDict", "UseDict", false, [](Dmsoft& d) { return d.UseDict(2); }},
};

TEST_F(DmsoftTest, StatusOneIsSuccessAnythingElseAnErrorWithTheRawAnswer) {
    const struct {
        const char* fault;
        Answer answer;
        const char* suffix;  // "" for success
    } answers[] = {
        {"status 1 reported as failure", Answer::Int(1), ""},
        {"status 0 reported as success", Answer::Int(0), " error: {3 0}"},
        {"text answer reported as success", Answer::Text("1"), " error: {8 \"1\"}"},
        {"empty answer reported as success", Answer::Empty(), " error: {0}"},
    };
    for (const auto& op : statusOps) {
        for (const auto& a : answers) {
            plugin->Set(op.method, a.answer);
            const Status got = op.run(*dm);
            if (*a.suffix == '\0') {
                EXPECT_TRUE(got.has_value()) << op.name << ": " << a.fault;
            } else {
                ASSERT_FALSE(got.has_value()) << op.name << ": " << a.fault;
                EXPECT_EQ(got.error().text, std::string(op.name) + a.suffix) << a.fault;
            }
        }
    }
}

TEST_F(DmsoftTest, FailedCallReturnsTheComErrorAndLogsWhereItShould) {
    for (const auto& op : statusOps) {
        plugin->Fail(op.method, "Exception occurred.");
        testing::internal::CaptureStderr();
        const Status got = op.run(*dm);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(got.has_value()) << op.name;
        EXPECT_EQ(got.error().text, "Exception occurred.") << op.name;
        const std::string line = std::string(op.name) + " error: Exception occurred.\n";
        if (op.logs) {
            EXPECT_TRUE(log.ends_with(line)) << op.name << " log: " << log;
            // "2006/01/02 15:04:05 " before the message
            EXPECT_EQ(log.size(), line.size() + 20) << log;
        } else {
            EXPECT_EQ(log, "") << op.name;
        }
    }
}

TEST_F(DmsoftTest, MouseLeftClickIgnoresItsAnswerButStopsOnAFailedCall) {
    plugin->Set("LeftClick", Answer::Int(0));
    EXPECT_TRUE(dm->MouseLeftClick().has_value());
    plugin->Fail("LeftClick", "Exception occurred.");
    testing::internal::CaptureStderr();
    EXPECT_THROW(
        {
            try {
                dm->MouseLeftClick();
            } catch (const AbnormalStop& e) {
                EXPECT_STREQ(e.what(), "Exception occurred.");
                throw;
            }
        },
        AbnormalStop);
    EXPECT_TRUE(testing::internal::GetCapturedStderr().ends_with("MouseLeftClick error: Exception occurred.\n"));
}

TEST_F(DmsoftTest, SearchesStopAbnormallyOnAFailedCall) {
    plugin->Fail("FindPicEx", "Exception occurred.");
    plugin->Fail("FindStrEx", "Exception occurred.");
    EXPECT_THROW(dm->FindPicEx(0, 0, 1, 1, "a.bmp", "101010", 0.9, 0), AbnormalStop);
    EXPECT_THROW(dm->IsPicExist(0, 0, 1, 1, "a.bmp", 0.9), AbnormalStop);
    EXPECT_THROW(dm->FindStrEx(0, 0, 1, 1, "a", "000000-000000", 0.9), AbnormalStop);
    // The lock is given back on the way out: the next call does not hang.
    plugin->Set("FindPicEx", Answer::Text("0,1,1"));
    EXPECT_EQ(dm->FindPicEx(0, 0, 1, 1, "a.bmp", "101010", 0.9, 0).size(), 1u);
}

TEST_F(DmsoftTest, OcrReturnsTextUnchangedOrAnError) {
    plugin->Set("Ocr", Answer::Text(" 80 "));
    EXPECT_EQ(dm->Ocr(0, 0, 10, 10, "000000-000000", 0.9).value(), " 80 ");
    plugin->Set("Ocr", Answer::Int(0));
    EXPECT_EQ(dm->Ocr(0, 0, 10, 10, "000000-000000", 0.9).error().text, "Ocr error: {3 0}");
    plugin->Fail("Ocr", "Exception occurred.");
    testing::internal::CaptureStderr();
    EXPECT_EQ(dm->Ocr(0, 0, 10, 10, "000000-000000", 0.9).error().text, "Exception occurred.");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(DmsoftTest, CaptureLogsAFailedCallAndIgnoresTheAnswer) {
    plugin->Set("Capture", Answer::Int(0));
    EXPECT_TRUE(dm->Capture(0, 0, 10, 10, "tmp/num.bmp").has_value());
    plugin->Fail("Capture", "Exception occurred.");
    testing::internal::CaptureStderr();
    EXPECT_EQ(dm->Capture(0, 0, 10, 10, "tmp/num.bmp").error().text, "Exception occurred.");
    EXPECT_TRUE(testing::internal::GetCapturedStderr().ends_with("Capture error: Exception occurred.\n"));
}

TEST_F(DmsoftTest, PathsReachThePlugInAsWritten) {
    dm->SetDict(2, "op-0.4.2\\tess_model\\通用字库.txt");
    dm->FindPicEx(0, 0, 1000, 600, "resources\\close.bmp", "101010", 0.9, 1);
    const auto calls = plugin->Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(std::get<std::string>(calls[0].args[1]), "op-0.4.2\\tess_model\\通用字库.txt");
    EXPECT_EQ(std::get<std::string>(calls[1].args[4]), "resources\\close.bmp");
}

TEST_F(DmsoftTest, BindWindowRecordsTheHandleOnAnyIntegerAnswer) {
    const struct {
        const char* fault;
        Result<Answer> answer;
        bool ok;
        std::int32_t result;
        std::int32_t hwnd;  // GetHwnd afterwards
        const char* error;
    } cases[] = {
        {"integer 0 not recording the handle", Answer::Int(0), true, 0, 4242, ""},
        {"integer 1 not returned", Answer::Int(1), true, 1, 4242, ""},
        {"text answer recording the handle", Answer::Text("x"), false, 0, 0, "not found"},
        {"failed call not returning the COM error", Fail("Exception occurred."), false, 0, 0, "Exception occurred."},
    };
    for (const auto& c : cases) {
        auto owned = std::make_unique<ScriptedPlugin>();
        owned->Set("BindWindow", c.answer);
        auto d = NewDmObj(std::move(owned));
        const auto got = d->BindWindow(4242, "gdi", "windows", "windows", 0);
        EXPECT_EQ(got.has_value(), c.ok) << c.fault;
        if (got) EXPECT_EQ(*got, c.result) << c.fault;
        else EXPECT_EQ(got.error().text, c.error) << c.fault;
        EXPECT_EQ(d->GetHwnd(), c.hwnd) << c.fault;
    }
}

TEST_F(DmsoftTest, WindowOperationsGiveNotFoundForNonIntegerAnswers) {
    plugin->Set("GetWindow", Answer::Text("x"));
    plugin->Set("SendString", Answer::Empty());
    EXPECT_EQ(dm->GetWindow(5, 0).error().text, "not found");
    EXPECT_EQ(dm->SendString(5, "abc").error().text, "not found");
    EXPECT_EQ(dm->FindFatherWindow(5), 0);
    EXPECT_EQ(dm->FindWindowLevel(5), 0);
    plugin->Set("GetWindow", Answer::Int(77));
    plugin->Set("SendString", Answer::Int(1));
    EXPECT_EQ(dm->GetWindow(5, 0).value(), 77);
    EXPECT_EQ(dm->SendString(5, "abc").value(), 1);
}

TEST_F(DmsoftTest, GetPointWindowReadsTheValueWhateverItsTypeAndZeroOnFailure) {
    plugin->Queue("GetPointWindow", Answer{VtI2, std::int64_t{321}});
    plugin->Queue("GetPointWindow", Fail("Exception occurred."));
    EXPECT_EQ(dm->GetPointWindow(10, 10), 321);
    EXPECT_EQ(dm->GetPointWindow(10, 10), 0);
}

TEST_F(DmsoftTest, FindWindowLevelCountsAncestors) {
    // 20's parent is 10, which has none: level 1. 30 -> 20 -> 10: level 2.
    plugin->Set("GetWindow", Answer::Int(0));
    plugin->Queue("GetWindow", Answer::Int(10));
    plugin->Queue("GetWindow", Answer::Int(0));
    EXPECT_EQ(dm->FindWindowLevel(20), 1);
    plugin->Queue("GetWindow", Answer::Int(20));
    plugin->Queue("GetWindow", Answer::Int(10));
    plugin->Queue("GetWindow", Answer::Int(0));
    EXPECT_EQ(dm->FindWindowLevel(30), 2);
}

TEST_F(DmsoftTest, MoveAndLeftClickClicksTwoHundredMillisecondsAfterAFailedMove) {
    VirtualClock clock;
    ScopedClock use(clock);
    clock.SetAutoAdvance(true);
    std::vector<std::pair<std::string, std::int64_t>> seen;
    plugin->onCall = [&](std::string_view m) {
        seen.emplace_back(std::string(m), std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now()).count());
    };
    plugin->Set("MoveTo", Answer::Int(0));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(dm->MoveAndLeftClick(5, 6).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MouseMoveTo error: {3 0}\n");
    testing::internal::GetCapturedStderr();
    const std::vector<std::pair<std::string, std::int64_t>> want{{"MoveTo", 0}, {"LeftClick", 200}};
    EXPECT_EQ(seen, want);
}

TEST_F(DmsoftTest, MoveAndLeftDoubleClickWaitsFiveMillisecondsAndStopsOnErrors) {
    VirtualClock clock;
    ScopedClock use(clock);
    clock.SetAutoAdvance(true);
    std::vector<std::int64_t> at;
    plugin->onCall = [&](std::string_view) {
        at.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now()).count());
    };
    dm->MoveAndLeftDoubleClick(5, 6);
    EXPECT_EQ(at, (std::vector<std::int64_t>{0, 5}));
    plugin->Set("LeftDoubleClick", Answer::Int(0));
    testing::internal::CaptureStderr();
    EXPECT_THROW(dm->MoveAndLeftDoubleClick(5, 6), AbnormalStop);
    plugin->Set("MoveTo", Answer::Int(0));
    plugin->ClearCalls();
    EXPECT_THROW(dm->MoveAndLeftDoubleClick(5, 6), AbnormalStop);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(plugin->Methods(), std::vector<std::string>{"MoveTo"}) << "clicked after a failed move";
}

TEST_F(DmsoftTest, ReleasedObjectFailsInsteadOfCrashing) {
    dm->Release();
    EXPECT_FALSE(dm->MouseMoveTo(1, 1).has_value());
    EXPECT_TRUE(dm->EnumWindow(0, "", FlashWindowClass, 18).empty());
    EXPECT_FALSE(dm->StateChan.Send(StatePause)) << "a sender to a released object waits for ever";
}

}  // namespace
}  // namespace korvane
