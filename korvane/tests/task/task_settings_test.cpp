#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "config/config.h"
#include "task/settings.h"
#include "temp_dir.h"
#include "tool/diag_log.h"

namespace korvane {
namespace {

using config::SettingsStore;
using korvane::testing::readFile;
using korvane::testing::ScopedEnv;
using korvane::testing::TempDir;
using korvane::testing::writeFile;

// Lines written to the diagnostic log while the object lives.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(text_)) {
        sink_->set_pattern("%v");
        DiagLog().sinks().push_back(sink_);
    }
    ~LogCapture() { std::erase(DiagLog().sinks(), sink_); }
    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// A settings folder with a file, read the way start-up reads it.
class TaskSettingsTest : public ::testing::Test {
protected:
    void load(const std::string& yaml) {
        writeFile(file(), yaml);
        store.Configure(dir.path(), "config");
        (void)store.ReadInConfig();
        store.SetDefault("爬火时长", YAML::Node(2111));
        initState(settings, store);
    }
    std::filesystem::path file() const { return dir / "config.yaml"; }
    const ItemInput& item(const std::string& name) const {
        for (const auto& record : settings.lootItems)
            if (record.Name == name) return record;
        for (const auto& row : settings.jewelryItems)
            for (const auto& record : row)
                if (record.Name == name) return record;
        throw std::out_of_range(name);
    }
    const Check& check(const std::vector<Check>& list, const std::string& name) const {
        for (const auto& record : list)
            if (record.Name == name) return record;
        throw std::out_of_range(name);
    }
    std::vector<DialogRecorder::Shown> errors(const std::vector<std::string>& messages) const {
        std::vector<DialogRecorder::Shown> shown;
        for (const auto& m : messages) shown.push_back({true, {}, m});
        return shown;
    }

    TempDir dir;
    SettingsStore store;
    TaskSettings settings;
    DialogRecorder dialogs;
};

const DialogRecorder::Shown kSaved{false, "保存成功", "保存成功"};

TEST(TaskSettingsDefaults, ListsHoldTheirRecordsInOrder) {
    TaskSettings s;
    std::vector<Check> loot{{true, "收取邮件"},        {true, "出售1~3级合成石"}, {false, "精炼s2伤害"},
                            {true, "出售1、2级宝珠"},  {false, "出售s3、lv3宝珠"}, {true, "出售合成石123"},
                            {true, "杂碎放仓库"}};
    EXPECT_EQ(s.lootChecks, loot);
    std::vector<std::string> jewelryChecks;
    for (const auto& c : s.jewelryChecks) {
        jewelryChecks.push_back(c.Name);
        EXPECT_FALSE(c.Check) << c.Name;
    }
    EXPECT_EQ(jewelryChecks, (std::vector<std::string>{"熔炼+0首饰", "收取邮件", "邮寄+0首饰", "邮寄+1首饰",
                                                       "熔炼+1首饰", "邮寄VIP仓库", "邮寄+2首饰", "邮寄+3首饰",
                                                       "熔炼+2首饰", "邮寄个人仓库", "邮寄公会保管箱",
                                                       "邮寄+4首饰", "熔炼+3首饰", "强化活动"}));
    std::vector<std::string> lootItems;
    for (const auto& i : s.lootItems) lootItems.push_back(i.Name);
    EXPECT_EQ(lootItems, (std::vector<std::string>{"卡牌", "碎片", "s4宝珠", "伤害4", "lv4宝珠", "s3伤害",
                                                   "s3和lv3宝珠", "s2伤害", "合成石45", "钻头1", "经验药水",
                                                   "钻头2", "副本衣服", "小雪碧"}));
    ASSERT_EQ(s.jewelryItems.size(), 5u);
    std::size_t all = 0;
    for (std::size_t row = 0; row < 5; ++row) {
        const auto& r = s.jewelryItems[row];
        ASSERT_EQ(r.size(), row == 0 ? 12u : 11u);
        EXPECT_EQ(r.front().Name, "沉稳+" + std::to_string(row));
        EXPECT_EQ(r[8].Name, "维纳斯+" + std::to_string(row));
        EXPECT_EQ(r[10].Name, "幸福+" + std::to_string(row));
        for (const auto& i : r) EXPECT_TRUE(!i.Check && i.Value.empty() && i.Content.Get().empty()) << i.Name;
        all += r.size();
    }
    EXPECT_EQ(s.jewelryItems[0].back().Name, "永恒");
    EXPECT_EQ(all, 56u);
    EXPECT_EQ(s.windowType, "糖果");
    EXPECT_EQ(s.defaultRecipient, "");
    EXPECT_EQ(s.jewelryGroupText, "");
    EXPECT_EQ(s.cardTarget.Get(), "80");
}

TEST_F(TaskSettingsTest, EmptyFileKeepsEveryDefault) {
    load("");
    TaskSettings defaults;
    EXPECT_EQ(settings.lootChecks, defaults.lootChecks);
    EXPECT_EQ(settings.jewelryChecks, defaults.jewelryChecks);
    EXPECT_EQ(settings.windowType, "糖果");
    EXPECT_EQ(settings.fireClimbText, "2111");
    EXPECT_EQ(settings.jewelryGroupText, "");
    EXPECT_EQ(settings.defaultRecipient, "");
}

TEST_F(TaskSettingsTest, FileValuesLoadIntoListsTextsAndBoundTexts) {
    load(R"(副本邮寄通用配置:
  - {check: false, name: 收取邮件}
  - {check: true, name: 精炼s2伤害}
  - {check: true, name: 没有这一项}
副本邮寄详细配置:
  - {check: true, name: 卡牌, value: 小明}
  - {check: false, name: 卡牌, value: 第二个}
  - {check: true, name: 钻头2, value: 12345}
首饰邮寄通用配置:
  - {check: yes, name: 强化活动}
首饰邮寄详细配置:
  - - {check: true, name: 永恒, value: 甲}
    - {check: true, name: 沉稳+1, value: 不在这一行}
  - - {check: true, name: 幸福+1, value: 乙}
窗口类型: "36"
默认收件人: 大号
首饰组数: 4
爬火时长: 1800
)");
    EXPECT_FALSE(check(settings.lootChecks, "收取邮件").Check);
    EXPECT_TRUE(check(settings.lootChecks, "精炼s2伤害").Check);
    EXPECT_TRUE(check(settings.lootChecks, "杂碎放仓库").Check);  // not in the file: default
    EXPECT_TRUE(check(settings.jewelryChecks, "强化活动").Check);
    // The first entry of a name wins.
    EXPECT_TRUE(item("卡牌").Check);
    EXPECT_EQ(item("卡牌").Value, "小明");
    EXPECT_EQ(item("卡牌").Content.Get(), "小明");
    EXPECT_EQ(item("钻头2").Value, "12345");  // a number read as its text
    EXPECT_EQ(item("永恒").Content.Get(), "甲");
    EXPECT_FALSE(item("沉稳+1").Check);  // rows match within their own row only
    EXPECT_EQ(item("幸福+1").Value, "乙");
    EXPECT_EQ(settings.windowType, "36");
    EXPECT_EQ(settings.defaultRecipient, "大号");
    EXPECT_EQ(settings.jewelryGroupText, "4");
    EXPECT_EQ(settings.fireClimbText, "1800");
    EXPECT_EQ(item("卡牌").String(), "{卡牌 true 小明}");
    EXPECT_EQ(item("碎片").String(), "{碎片 false }");
}

TEST_F(TaskSettingsTest, WindowTypeNamedOnlyLoadsAsOnlyNamed) {
    load("窗口类型: 指定\n");
    EXPECT_EQ(settings.windowType, "仅指定");
}

TEST_F(TaskSettingsTest, JewelryFileWithTwoRowsLeavesTheOtherRowsAtDefaults) {
    load(R"(首饰邮寄详细配置:
  - [{check: true, name: 沉稳+0, value: a}]
  - [{check: true, name: 沉稳+1, value: b}]
)");
    EXPECT_EQ(item("沉稳+0").Value, "a");
    EXPECT_EQ(item("沉稳+1").Value, "b");
    for (std::size_t row = 2; row < 5; ++row)
        for (const auto& i : settings.jewelryItems[row]) EXPECT_TRUE(!i.Check && i.Value.empty()) << i.Name;
}

struct WrongShapeCase {
    const char* fault;
    const char* key;
    const char* yaml;  // the value under key
};
void PrintTo(const WrongShapeCase& c, std::ostream* os) { *os << c.fault; }

class WrongShapeTest : public TaskSettingsTest, public ::testing::WithParamInterface<WrongShapeCase> {};

// The key is skipped with one log line naming it, and everything else still loads.
TEST_P(WrongShapeTest, KeyIsSkippedWithOneLogLineAndTheRestLoads) {
    const WrongShapeCase& c = GetParam();
    LogCapture log;
    std::string yaml = std::string(c.key) + ": " + c.yaml + "\n";
    if (std::string(c.key) != "默认收件人") yaml += "默认收件人: 大号\n";
    if (std::string(c.key) != "副本邮寄详细配置") yaml += "副本邮寄详细配置: [{check: true, name: 卡牌, value: v}]\n";
    load(yaml);
    const std::string lines = log.text();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    EXPECT_NE(lines.find(c.key), std::string::npos) << lines;
    if (std::string(c.key) != "默认收件人") {
        EXPECT_EQ(settings.defaultRecipient, "大号") << c.fault;
    }
    if (std::string(c.key) != "副本邮寄详细配置") {
        EXPECT_EQ(item("卡牌").Value, "v") << c.fault;
    }
    TaskSettings defaults;
    EXPECT_EQ(settings.lootChecks, defaults.lootChecks) << c.fault;
    EXPECT_EQ(settings.windowType, "糖果") << c.fault;
    EXPECT_EQ(settings.fireClimbText, "2111") << c.fault;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrongShapeTest,
    ::testing::Values(
        WrongShapeCase{"text for a list aborts the load", "副本邮寄通用配置", "收取邮件"},
        WrongShapeCase{"numbers in a list abort the load", "副本邮寄通用配置", "[1, 2, 3]"},
        WrongShapeCase{"entry without name is loaded", "副本邮寄通用配置", "[{check: false}]"},
        WrongShapeCase{"unreadable check is loaded", "副本邮寄通用配置", "[{check: maybe, name: 收取邮件}]"},
        WrongShapeCase{"list value is loaded", "副本邮寄详细配置", "[{check: true, name: 卡牌, value: [x]}]"},
        WrongShapeCase{"mapping for a list aborts the load", "首饰邮寄通用配置", "{name: 强化活动}"},
        WrongShapeCase{"flat list for rows aborts the load", "首饰邮寄详细配置", "[{check: true, name: 永恒}]"},
        WrongShapeCase{"bad second row aborts the load", "首饰邮寄详细配置", "[[], [5]]"},
        WrongShapeCase{"list for window type aborts the load", "窗口类型", "[糖果, \"36\"]"},
        WrongShapeCase{"mapping for a text aborts the load", "默认收件人", "{a: b}"},
        WrongShapeCase{"list for an integer aborts the load", "爬火时长", "[1]"},
        WrongShapeCase{"mapping for an integer aborts the load", "首饰组数", "{n: 1}"}),
    [](const auto& info) { return korvane::testing::caseName(info.param.fault); });

TEST(ParseInt32, AcceptsSignedDecimal32BitOnly) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
        const char* reason;
    } cases[] = {
        {"0", 0, ""},
        {"+5", 5, ""},
        {"-5", -5, ""},
        {"007", 7, ""},
        {"2147483647", 2147483647, ""},
        {"-2147483648", INT32_MIN, ""},
        {"2147483648", std::nullopt, "parsing \"2147483648\": value out of range"},
        {"-2147483649", std::nullopt, "parsing \"-2147483649\": value out of range"},
        {"99999999999999999999999", std::nullopt, "parsing \"99999999999999999999999\": value out of range"},
        {"", std::nullopt, "parsing \"\": invalid syntax"},
        {" 5", std::nullopt, "parsing \" 5\": invalid syntax"},
        {"5 ", std::nullopt, "parsing \"5 \": invalid syntax"},
        {"+", std::nullopt, "parsing \"+\": invalid syntax"},
        {"+-1", std::nullopt, "parsing \"+-1\": invalid syntax"},
        {"1.5", std::nullopt, "parsing \"1.5\": invalid syntax"},
        {"0x10", std::nullopt, "parsing \"0x10\": invalid syntax"},
        {"五", std::nullopt, "parsing \"五\": invalid syntax"},
    };
    for (const auto& c : cases) {
        auto parsed = parseInt32(c.text);
        if (c.value) {
            ASSERT_TRUE(parsed) << c.text;
            EXPECT_EQ(*parsed, *c.value) << c.text;
        } else {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error().text, c.reason);
        }
    }
}

TEST_F(TaskSettingsTest, SaveCopiesMemoryIntoStoreWithoutWritingTheFile) {
    load("");
    settings.lootItems[0].Content.Set("收件人");
    settings.lootItems[0].Check = true;
    settings.windowType = "36";
    settings.jewelryGroupText = "3";
    settings.fireClimbText = "-7";
    save(settings, store, dialogs);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(settings.lootItems[0].Value, "收件人");
    EXPECT_EQ(readFile(file()), "");
    const YAML::Node first = store.Get("副本邮寄详细配置")[0];
    EXPECT_EQ(first["name"].as<std::string>(), "卡牌");
    EXPECT_TRUE(first["check"].as<bool>());
    EXPECT_EQ(first["value"].as<std::string>(), "收件人");
    EXPECT_EQ(store.Get("首饰邮寄详细配置").size(), 5u);
    EXPECT_EQ(store.Get("首饰邮寄详细配置")[0].size(), 12u);
    EXPECT_EQ(store.GetString("窗口类型"), "36");
    EXPECT_EQ(store.Get("首饰组数").as<int>(), 3);
    EXPECT_EQ(store.Get("爬火时长").as<int>(), -7);
}

struct IntegerCase {
    const char* fault;
    const char* groups;
    const char* fire;
    std::vector<std::string> dialogs;
    std::optional<int> storedGroups;  // nullopt: the file's value stays
    std::optional<int> storedFire;
};
void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.fault; }

class IntegerKeysTest : public TaskSettingsTest, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(IntegerKeysTest, ParseFailuresShowTheirDialogAndKeepTheStoreValues) {
    const IntegerCase& c = GetParam();
    load("首饰组数: 9\n爬火时长: 1000\n");
    settings.jewelryGroupText = c.groups;
    settings.fireClimbText = c.fire;
    settings.defaultRecipient = "新的";
    save(settings, store, dialogs);
    EXPECT_EQ(dialogs.shown(), errors(c.dialogs)) << c.fault;
    EXPECT_EQ(store.Get("首饰组数").as<int>(), c.storedGroups.value_or(9)) << c.fault;
    EXPECT_EQ(store.Get("爬火时长").as<int>(), c.storedFire.value_or(1000)) << c.fault;
    EXPECT_EQ(store.GetString("默认收件人"), "新的") << c.fault;  // set before the integers
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerKeysTest,
    ::testing::Values(
        IntegerCase{"blank group count not saved as zero", "   ", "5", {}, 0, 5},
        IntegerCase{"empty group count not saved as zero", "", "5", {}, 0, 5},
        IntegerCase{"space before digit accepted", " 5", "5", {"首饰数量格式错误: parsing \" 5\": invalid syntax"}, {}, {}},
        IntegerCase{"group failure lets fire climb through", "x", "5", {"首饰数量格式错误: parsing \"x\": invalid syntax"}, {}, {}},
        IntegerCase{"fire climb failure drops group count", "2", "abc", {"爬火时长格式错误: parsing \"abc\": invalid syntax"}, 2, {}},
        IntegerCase{"empty fire climb saved", "2", "", {"爬火时长格式错误: parsing \"\": invalid syntax"}, 2, {}},
        IntegerCase{"out of range fire climb saved", "2", "3000000000",
                    {"爬火时长格式错误: parsing \"3000000000\": value out of range"}, 2, {}}),
    [](const auto& info) { return korvane::testing::caseName(info.param.fault); });

// A group count field that holds only blanks, of any kind a user's keyboard or paste gives,
// saves as 0 and says nothing.
struct BlankCase {
    const char* fault;
    const char* text;
};

void PrintTo(const BlankCase& c, std::ostream* os) { *os << c.fault; }

class BlankGroupsTest : public TaskSettingsTest, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(BlankGroupsTest, SavesZeroWithoutADialog) {
    load("首饰组数: 9\n");
    settings.jewelryGroupText = GetParam().text;
    onSave(settings, store, dialogs);
    EXPECT_EQ(dialogs.shown(), std::vector{kSaved});
    EXPECT_EQ(store.Get("首饰组数").as<int>(), 0);
    EXPECT_NE(("\n" + readFile(file())).find("\n首饰组数: 0\n"), std::string::npos) << readFile(file());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlankGroupsTest,
    ::testing::Values(BlankCase{"a tab not blank", "\t"}, BlankCase{"a line break not blank", "\n"},
                      BlankCase{"a Windows line break not blank", "\r\n"},
                      BlankCase{"a vertical tab not blank", "\v"}, BlankCase{"a form feed not blank", "\f"},
                      BlankCase{"a full-width space not blank", "\u3000"},
                      BlankCase{"a no-break space not blank", "\u00a0"},
                      BlankCase{"blanks of every kind together not blank", " \t\u3000\r\n \u00a0\v\f"}),
    [](const auto& info) { return korvane::testing::caseName(info.param.fault); });

TEST_F(TaskSettingsTest, NumberKeysAreWrittenAsPlainNumbers) {
    load("首饰组数: 9\n爬火时长: 1000\n");
    const struct {
        const char* groups;
        const char* fire;
        const char* groupsLine;
        const char* fireLine;
    } cases[] = {
        {"7", "1500", "首饰组数: 7", "爬火时长: 1500"},
        {"-3", "+12", "首饰组数: -3", "爬火时长: 12"},
        {"", "0", "首饰组数: 0", "爬火时长: 0"},
    };
    for (const auto& c : cases) {
        settings.jewelryGroupText = c.groups;
        settings.fireClimbText = c.fire;
        onSave(settings, store, dialogs);
        // The file's own lines: a number, never a quoted text a later load would take as one.
        std::vector<std::string> lines;
        std::istringstream text(readFile(file()));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.groupsLine), 1) << c.groups << "\n" << readFile(file());
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.fireLine), 1) << c.fire << "\n" << readFile(file());
        const YAML::Node written = YAML::LoadFile(file().string());
        EXPECT_EQ(written["首饰组数"].Tag(), "?") << "plain, not quoted";
        EXPECT_EQ(written["爬火时长"].Tag(), "?") << "plain, not quoted";
    }
}

TEST_F(TaskSettingsTest, OnSaveWritesEveryKeyAndReportsSuccess) {
    load("自己的键: [a, b]\n副本邮寄通用配置: [{check: true, name: 没有这一项}]\n");
    onSave(settings, store, dialogs);
    EXPECT_EQ(dialogs.shown(), std::vector{kSaved});
    const YAML::Node written = YAML::LoadFile(file().string());
    for (const char* key : {"自己的键", "副本邮寄通用配置", "副本邮寄详细配置", "首饰邮寄通用配置", "首饰邮寄详细配置",
                            "窗口类型", "默认收件人", "首饰组数", "爬火时长"})
        EXPECT_TRUE(written[key].IsDefined()) << key;
    EXPECT_EQ(written["自己的键"][1].as<std::string>(), "b");
    EXPECT_EQ(written["爬火时长"].as<int>(), 2111);
    EXPECT_EQ(written["首饰组数"].as<int>(), 0);
    // An entry that matches no record is gone: the list is the built-in records.
    EXPECT_EQ(written["副本邮寄通用配置"].size(), 7u);
    EXPECT_EQ(written["副本邮寄通用配置"][0]["name"].as<std::string>(), "收取邮件");
}

TEST_F(TaskSettingsTest, SavedFileLoadsBackToTheSameSettings) {
    load("");
    settings.jewelryItems[4][10].Check = true;
    settings.jewelryItems[4][10].Content.Set("36");  // a name that looks like a number
    settings.lootChecks[2].Check = true;
    settings.windowType = "36";
    settings.defaultRecipient = "true";
    settings.jewelryGroupText = "+12";
    onSave(settings, store, dialogs);

    TaskSettings reloaded;
    SettingsStore again;
    again.Configure(dir.path(), "config");
    ASSERT_TRUE(again.ReadInConfig());
    initState(reloaded, again);
    EXPECT_EQ(reloaded.lootChecks, settings.lootChecks);
    EXPECT_TRUE(reloaded.jewelryItems[4][10].Check);
    EXPECT_EQ(reloaded.jewelryItems[4][10].Content.Get(), "36");
    EXPECT_EQ(reloaded.windowType, "36");
    EXPECT_EQ(reloaded.defaultRecipient, "true");
    EXPECT_EQ(reloaded.jewelryGroupText, "12");
}

TEST_F(TaskSettingsTest, SavingTwiceWithoutChangesWritesTheSameFile) {
    load("窗口类型: 指定\n其他: 1\n");
    onSave(settings, store, dialogs);
    const std::string first = readFile(file());
    onSave(settings, store, dialogs);
    EXPECT_EQ(readFile(file()), first);

    // And so does the next start of the program.
    TaskSettings next;
    SettingsStore again;
    again.Configure(dir.path(), "config");
    ASSERT_TRUE(again.ReadInConfig());
    again.SetDefault("爬火时长", YAML::Node(2111));
    initState(next, again);
    onSave(next, again, dialogs);
    EXPECT_EQ(readFile(file()), first);
}

TEST_F(TaskSettingsTest, ParseErrorStillWritesTheFileAndReportsSuccess) {
    load("首饰组数: 9\n");
    settings.jewelryGroupText = "九";
    onSave(settings, store, dialogs);
    EXPECT_EQ(dialogs.shown(), (std::vector{errors({"首饰数量格式错误: parsing \"九\": invalid syntax"})[0], kSaved}));
    EXPECT_EQ(YAML::LoadFile(file().string())["首饰组数"].as<int>(), 9);
}

TEST_F(TaskSettingsTest, FailedWriteShowsTheCauseAndKeepsNewValuesInTheStore) {
    load("窗口类型: 糖果\n");
    std::filesystem::remove(file());
    std::filesystem::create_directory(file());
    settings.windowType = "36";
    onSave(settings, store, dialogs);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    const auto shown = dialogs.shown()[0];
    EXPECT_TRUE(shown.error);
    EXPECT_TRUE(shown.message.starts_with("保存配置失败: rename ")) << shown.message;
    EXPECT_NE(shown.message.find("config.yaml"), std::string::npos) << shown.message;
    EXPECT_EQ(store.GetString("窗口类型"), "36");
}

TEST_F(TaskSettingsTest, SaveInterruptedBeforeRenameLeavesTheOldFileWhole) {
    load("窗口类型: 糖果\n");
    store.SetBeforeRenameHook([](const std::filesystem::path&) -> Status { return Fail("disk full"); });
    settings.windowType = "36";
    onSave(settings, store, dialogs);
    EXPECT_EQ(dialogs.shown(), errors({"保存配置失败: disk full"}));
    EXPECT_EQ(readFile(file()), "窗口类型: 糖果\n");
}

TEST(ItemInputTest, LoadAndSaveMoveTextBetweenValueAndContent) {
    ItemInput i{false, "卡牌", BoundText{}, "甲"};
    int changes = 0;
    i.Content.AddListener([&] { ++changes; });
    i.Load();
    EXPECT_EQ(i.Content.Get(), "甲");
    i.Load();  // no change, no notice
    EXPECT_EQ(changes, 1);
    i.Content.Set("乙");
    EXPECT_EQ(i.Value, "甲");
    i.Save();
    EXPECT_EQ(i.Value, "乙");
    EXPECT_EQ(i.String(), "{卡牌 false 乙}");
}

// The whole start-up path on the process-wide settings: Init, initState, then the Save
// button.
TEST(ProcessSettingsTest, StartUpLoadsTheFileAndSaveWritesIt) {
    TempDir local;
    ScopedEnv env("LOCALAPPDATA", local.path().string());
    std::filesystem::create_directories(local / "QVR/conf");
    writeFile(local / "QVR/conf/config.yaml", "窗口类型: 指定\n默认收件人: 小号\n");
    config::Init();
    initState();
    {
        std::lock_guard lock(settingsLock());
        EXPECT_EQ(taskSettings().windowType, "仅指定");
        EXPECT_EQ(taskSettings().defaultRecipient, "小号");
        EXPECT_EQ(taskSettings().fireClimbText, "2111");
    }
    DialogRecorder shown;
    onSave(shown);
    EXPECT_EQ(shown.shown(), std::vector{kSaved});
    const YAML::Node written = YAML::LoadFile(config::settingsFilePath());
    EXPECT_EQ(written["窗口类型"].as<std::string>(), "仅指定");
    EXPECT_EQ(written["爬火时长"].as<int>(), 2111);
}

}  // namespace
}  // namespace korvane
