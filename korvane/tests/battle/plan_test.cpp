// Plan files: which one a panel HP picks, and what a plan's lines become.

#include <gtest/gtest.h>

#include "battle_window.h"
#include "game/world_boss.h"

namespace korvane {
namespace {

using testing::PlanFolder;

TEST(PlanChoice, GreatestThresholdNotAboveThePanelHp) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::int64_t hp;
        std::string chosen;
    };
    const std::vector<std::string> three = {"世界boss_0.txt", "世界boss_8000.txt",
                                            "世界boss_12000.txt"};
    const Case cases[] = {
        {"between two thresholds", three, 9500, "世界boss_8000.txt"},
        {"a threshold equal to the HP qualifies", three, 12000, "世界boss_12000.txt"},
        {"below every threshold but 0", three, 1000, "世界boss_0.txt"},
        {"equal thresholds: the last in name order",
         {"世界boss_08000.txt", "世界boss_8000.txt"},
         9500,
         "世界boss_8000.txt"},
        {"a name without a threshold counts as 0", {"世界boss.txt"}, 1000, "世界boss.txt"},
        {"other files are not plans",
         {"config.yaml", "level2_password.txt", "boss_100.txt"},
         9500,
         ""},
        {"nothing at or below the HP", {"世界boss_20000.txt"}, 9500, ""},
        // The search starts from -100: a threshold down to it counts, one below it never.
        {"a negative threshold", {"世界boss_-80.txt"}, 9500, "世界boss_-80.txt"},
        {"a threshold of -100", {"世界boss_-100.txt"}, 9500, "世界boss_-100.txt"},
        {"a threshold below -100", {"世界boss_-101.txt"}, 9500, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlanFolder folder;
        for (const auto& f : c.files) folder.Write(f, "");
        EXPECT_EQ(ChoosePlanFile(config::configDir(), c.hp), c.chosen);
    }
}

TEST(PlanChoice, FolderThatCannotBeListedStops) {
    EXPECT_THROW((void)ChoosePlanFile("/nonexistent/QVR/conf", 9500), AbnormalStop);
}

TEST(PlanFile, LinesBecomeOptionItemsAndTurns) {
    using Lines = std::vector<std::string>;
    const Lines defaults = {"激怒", "激怒", "血包"};
    struct Case {
        const char* name;
        std::string text;
        bool prePurchase;
        Lines roomProps, turnLines;
    };
    const Case cases[] = {
        {"option, items in brackets and turns",
         "购买:是\n道具:[冰 冰 冰]\n12\nhp>0,B\n",
         true,
         {"冰", "冰", "冰"},
         {"12", "hp>0,B", ""}},
        {"a comment after the option's value",
         "购买:是 // 先买\n道具:群血 飞机 血包\n7",
         true,
         {"群血", "飞机", "血包"},
         {"7"}},
        {"an option other than 是", "购买:否\n道具:冰 冰 冰\n7", false, {"冰", "冰", "冰"}, {"7"}},
        {"no option and no item line: every line a turn",
         "12\n34\n",
         false,
         defaults,
         {"12", "34", ""}},
        {"a first line with \":\" is the option line",
         "道具:[冰 血包 冰]\nr7",
         false,
         defaults,
         {"r7"}},
        {"carriage returns, blanks and comment lines",
         "购买:是\r\n道具:冰 冰 冰\r\n  777  \r\n// 注释\r\n\r\np",
         true,
         {"冰", "冰", "冰"},
         {"777", "", "", "p"}},
        {"an empty file", "", false, defaults, {""}},
        {"two spaces give an empty name", "购买:\n道具:冰  冰\n1", false, {"冰", "", "冰"}, {"1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlanFolder folder;
        folder.Write("世界boss_0.txt", c.text);
        const PlanConfig plan = ParseConfig(config::configDir() + "/世界boss_0.txt");
        EXPECT_EQ(plan.prePurchase, c.prePurchase);
        EXPECT_EQ(plan.roomProps, c.roomProps);
        EXPECT_EQ(plan.turnLines, c.turnLines);
    }
}

TEST(PlanFile, UnreadableFileReadsAsEmpty) {
    PlanFolder folder;
    const PlanConfig plan = ParseConfig(config::configDir() + "/");
    EXPECT_FALSE(plan.prePurchase);
    EXPECT_EQ(plan.roomProps, (std::vector<std::string>{"激怒", "激怒", "血包"}));
    EXPECT_EQ(plan.turnLines, std::vector<std::string>{""});
}

TEST(PlanFile, OnlyAnOptionLineStops) {
    PlanFolder folder;
    folder.Write("世界boss_0.txt", "购买:是");
    EXPECT_THROW((void)ParseConfig(config::configDir() + "/世界boss_0.txt"), AbnormalStop);
}

TEST(PlanFile, CheckNamesTheFirstFaultAndItsLine) {
    struct Case {
        const char* name;
        std::string text;
        const char* message;  // nullptr: no fault
        std::size_t line = 0;
    };
    const Case cases[] = {
        {"only an option line", "购买:是", "配置文件缺少道具行", 1},
        {"only an option line with a comment", "购买:是 // 先买", "配置文件缺少道具行", 1},
        {"an unknown item", "购买:否\n道具:[冰 火 冰]\n1", "未知的房间道具: 火", 2},
        {"an item line first is the option line", "道具:[冰 冰 火]\n1", nullptr},
        {"too few items", "购买:否\n道具:[冰 冰]\n1", "配置文件的房间道具不足三个: 只有2个", 2},
        {"two spaces make an empty name", "购买:\n道具:冰  冰\n1", "未知的房间道具: ", 2},
        {"the first faulty slot wins over a later one", "a:b\n道具:火 冰", "未知的房间道具: 火", 2},
        {"a fourth item is not used", "a:b\n道具:冰 冰 冰 火\n1", nullptr},
        {"the default items", "1\n2", nullptr},
        {"an empty text", "", nullptr},
        {"carriage returns", "购买:是\r\n道具:[冰 冰 冰]\r\n1\r\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = CheckPlan(c.text);
        if (!c.message) {
            EXPECT_TRUE(checked) << checked.error().message;
            continue;
        }
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().message, c.message);
        EXPECT_EQ(checked.error().line, c.line);
    }
}

TEST(PlanFile, TheRunnerStopsWithTheCheckMessageAndThePath) {
    PlanFolder folder;
    folder.Write("世界boss_0.txt", "购买:是");
    const std::string path = config::configDir() + "/世界boss_0.txt";
    try {
        (void)ParseConfig(path);
        FAIL() << "no stop";
    } catch (const AbnormalStop& stop) {
        EXPECT_EQ(std::string(stop.what()), "配置文件缺少道具行: " + path);
    }
}

TEST(PlanChoice, ThresholdsAndListingErrorsWithoutStopping) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> threshold;
    };
    const Case cases[] = {
        {"世界boss_8000.txt", 8000}, {"世界boss_08000.txt", 8000}, {"世界boss_-5.txt", -5},
        {"世界boss.txt", 0},         {"世界boss_abc.txt", 0},      {"世界boss_9000", 9000},
        {"boss_100.txt", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PlanThreshold(c.name), c.threshold) << c.name;

    const auto unlisted = PlanFileFor("/nonexistent/QVR/conf", 9500);
    ASSERT_FALSE(unlisted);
    EXPECT_TRUE(unlisted.error().text.starts_with("open /nonexistent/QVR/conf: "))
        << unlisted.error().text;
}

}  // namespace
}  // namespace korvane
