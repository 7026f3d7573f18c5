// The system's own answer for what a code page holds: 936 holds the tasks' texts, 1252 does
// not, and a best-fit look-alike is not held.
#include <gtest/gtest.h>

#include <filesystem>

#include "run/code_page.h"
#include "run/handed_texts.h"

namespace {

using namespace korvane;

TEST(CodePageHolds, RoundTripWithoutDefaultOrBestFitCharacters) {
    struct {
        const char* fault;
        unsigned codePage;
        const char* text;
        bool held;
    } cases[] = {
        {"chinese_page_holds_a_search_word", 936, "邮件编辑", true},
        {"chinese_page_holds_a_picture_path", 936, "resources/mail/首饰/维纳斯3.bmp", true},
        {"western_page_loses_chinese", 1252, "邮件编辑", false},
        {"western_page_loses_one_chinese_character_in_a_path", 1252, "resources/mail/s4圆.bmp", false},
        {"western_page_holds_ascii", 1252, "resources/close.bmp", true},
        {"western_page_holds_its_own_accents", 1252, "café", true},
        {"best_fit_look_alike_is_not_held", 1252, "Ĉ", false},
        {"chinese_page_loses_korean", 936, "메일", false},
        {"utf8_page_holds_everything", kUtf8CodePage, "메일 邮件", true},
        {"empty_text_is_held", 1252, "", true},
    };
    for (const auto& c : cases) EXPECT_EQ(CodePageHolds(c.codePage, c.text), c.held) << c.fault;
}

TEST(CodePageHolds, ChineseWindowsHoldsEveryTaskWesternWindowsDoesNot) {
    for (const char* task : {"开卡洗点", "副本邮寄", "世界boss"}) {
        const auto texts = TaskHandedTexts(task, std::filesystem::current_path());
        EXPECT_EQ(CodePageNotice(texts, 936, CodePageHolds), "") << task;
        const std::string notice = CodePageNotice(texts, 1252, CodePageHolds);
        EXPECT_TRUE(notice.starts_with("系统代码页 1252 无法表示以下文字")) << task;
        EXPECT_NE(notice.find("非 Unicode 程序的语言"), std::string::npos) << notice;
    }
    EXPECT_NE(CodePageNotice({{"邮件编辑", "邮件编辑"}}, 1252, CodePageHolds).find(": 邮件编辑. "), std::string::npos);
}

}  // namespace
