#include <gtest/gtest.h>

#include "config/settings_store.h"
#include "temp_dir.h"

namespace korvane::config {
namespace {

using korvane::testing::readFile;
using korvane::testing::TempDir;
using korvane::testing::writeFile;

class SettingsStoreTest : public ::testing::Test {
protected:
    SettingsStoreTest() { store.Configure(dir.path(), "config"); }

    std::filesystem::path file() const { return dir / "config.yaml"; }

    // A second store reading what the first wrote, as the next start of the program would.
    std::unique_ptr<SettingsStore> reread() const {
        auto again = std::make_unique<SettingsStore>();
        again->Configure(dir.path(), "config");
        EXPECT_TRUE(again->ReadInConfig());
        return again;
    }

    TempDir dir;
    SettingsStore store;
};

TEST_F(SettingsStoreTest, FileIsBaseNameWithYamlInTheFolder) {
    EXPECT_EQ(store.FilePath(), dir / "config.yaml");
}

struct UnreadableCase {
    const char* fault;
    const char* text;
};
void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.fault; }

// A file that cannot be read leaves the store without file values; defaults still apply.
class UnreadableFileTest : public SettingsStoreTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableFileTest, StoreHoldsOnlyDefaults) {
    writeFile(file(), GetParam().text);
    store.SetDefault("爬火时长", YAML::Node(2111));
    EXPECT_FALSE(store.ReadInConfig());
    EXPECT_FALSE(store.IsSet("窗口类型"));
    EXPECT_EQ(store.GetString("爬火时长"), "2111");
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableFileTest,
                         ::testing::Values(UnreadableCase{"malformed yaml leaves values", "窗口类型: [糖果\n"},
                                           UnreadableCase{"sequence at top level read as values", "- 1\n- 2\n"},
                                           UnreadableCase{"text at top level read as values", "just words\n"}),
                         [](const auto& info) { return korvane::testing::caseName(info.param.fault); });

TEST_F(SettingsStoreTest, MissingFileFailsToReadAndHoldsNothing) {
    EXPECT_FALSE(store.ReadInConfig());
    EXPECT_FALSE(store.IsSet("窗口类型"));
}

TEST_F(SettingsStoreTest, EmptyFileReadsAsNoValuesAndDefaultsApply) {
    writeFile(file(), "");
    store.SetDefault("爬火时长", YAML::Node(2111));
    EXPECT_TRUE(store.ReadInConfig());
    EXPECT_TRUE(store.IsSet("爬火时长"));
    EXPECT_FALSE(store.IsSet("首饰组数"));
    EXPECT_EQ(store.Get("爬火时长").as<int>(), 2111);
}

TEST_F(SettingsStoreTest, FileValueHidesDefaultAndSetHidesFileValue) {
    writeFile(file(), "爬火时长: 300\n");
    store.SetDefault("爬火时长", YAML::Node(2111));
    ASSERT_TRUE(store.ReadInConfig());
    EXPECT_EQ(store.GetString("爬火时长"), "300");
    store.Set("爬火时长", YAML::Node(5));
    EXPECT_EQ(store.GetString("爬火时长"), "5");
}

TEST_F(SettingsStoreTest, NullValueIsNotSet) {
    writeFile(file(), "默认收件人:\n");
    ASSERT_TRUE(store.ReadInConfig());
    EXPECT_FALSE(store.IsSet("默认收件人"));
}

TEST_F(SettingsStoreTest, GetReturnsACopyThatDoesNotChangeTheStore) {
    store.Set("k", YAML::Node(1));
    YAML::Node copy = store.Get("k");
    copy = 2;
    YAML::Node given(3);
    store.Set("j", given);
    given = 4;
    EXPECT_EQ(store.GetString("k"), "1");
    EXPECT_EQ(store.GetString("j"), "3");
}

struct LenientCase {
    const char* fault;
    const char* yaml;
    std::optional<std::string> text;
};
void PrintTo(const LenientCase& c, std::ostream* os) { *os << c.fault; }

class LenientTextTest : public SettingsStoreTest, public ::testing::WithParamInterface<LenientCase> {};

TEST_P(LenientTextTest, ScalarReadsAsText) {
    writeFile(file(), std::string("k: ") + GetParam().yaml + "\n");
    ASSERT_TRUE(store.ReadInConfig());
    EXPECT_EQ(store.GetString("k"), GetParam().text) << GetParam().fault;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LenientTextTest,
    ::testing::Values(LenientCase{"integer not given as its decimal text", "2111", "2111"},
                      LenientCase{"hexadecimal integer not given in decimal", "0x10", "16"},
                      LenientCase{"quoted digits treated as a number", "\"0x10\"", "0x10"},
                      LenientCase{"boolean not given as text", "true", "true"},
                      LenientCase{"chinese text changed", "糖果", "糖果"},
                      LenientCase{"sequence read as a text", "[1, 2]", std::nullopt},
                      LenientCase{"mapping read as a text", "{a: 1}", std::nullopt}),
    [](const auto& info) { return korvane::testing::caseName(info.param.fault); });

TEST_F(SettingsStoreTest, UnknownKeysSurviveReadAndWrite) {
    const std::string original =
        "自定义: {深: [1, \"2\", {x: yes}]}\n"
        "窗口类型: 糖果\n"
        "quoted: \"007\"\n"
        "tagged: !!str 12\n"
        "plain: 007\n";
    writeFile(file(), original);
    ASSERT_TRUE(store.ReadInConfig());
    store.Set("窗口类型", SettingsStore::Text("36"));
    ASSERT_TRUE(store.WriteConfig());

    auto again = reread();
    YAML::Node before = YAML::Load(original);
    EXPECT_EQ(YAML::Dump(again->Get("自定义")), YAML::Dump(before["自定义"]));
    EXPECT_EQ(again->Get("quoted").Tag(), "!");  // still a text for any reader
    EXPECT_EQ(again->GetString("quoted"), "007");
    EXPECT_EQ(again->GetString("tagged"), "12");
    EXPECT_EQ(again->Get("tagged").Tag(), "tag:yaml.org,2002:str");
    EXPECT_EQ(again->GetString("plain"), "7");
    EXPECT_EQ(again->GetString("窗口类型"), "36");
}

// Texts that look like another type must come back as texts, or "36" becomes a number.
TEST_F(SettingsStoreTest, TextsThatLookLikeOtherTypesAreWrittenQuoted) {
    for (const char* text : {"36", "true", "", "~", "null", "1.5", "0x1F", "yes", "糖果"}) {
        store.Set("t", SettingsStore::Text(text));
        ASSERT_TRUE(store.WriteConfig());
        auto again = reread();
        EXPECT_EQ(again->Get("t").Tag(), std::string(text) == "糖果" ? "?" : "!") << text;
        EXPECT_EQ(again->GetString("t"), text);
    }
}

TEST_F(SettingsStoreTest, WriteHoldsFileKeysSetKeysAndDefaultsInStableOrder) {
    writeFile(file(), "b: 1\na: 2\n");
    store.SetDefault("爬火时长", YAML::Node(2111));
    ASSERT_TRUE(store.ReadInConfig());
    store.Set("a", YAML::Node(3));
    store.Set("c", YAML::Node(4));
    EXPECT_EQ(store.Emit(), "b: 1\na: 3\nc: 4\n爬火时长: 2111\n");
}

TEST_F(SettingsStoreTest, WritingTwiceAndAfterARestartGivesTheSameBytes) {
    writeFile(file(), "x: [1, 2]\n");
    store.SetDefault("爬火时长", YAML::Node(2111));
    ASSERT_TRUE(store.ReadInConfig());
    store.Set("名", SettingsStore::Text("值"));
    ASSERT_TRUE(store.WriteConfig());
    const std::string first = readFile(file());
    ASSERT_TRUE(store.WriteConfig());
    EXPECT_EQ(readFile(file()), first);

    auto again = reread();
    again->SetDefault("爬火时长", YAML::Node(2111));
    ASSERT_TRUE(again->WriteConfig());
    EXPECT_EQ(readFile(file()), first);
}

TEST_F(SettingsStoreTest, SaveInterruptedBeforeRenameLeavesOldFileWhole) {
    const std::string old = "窗口类型: 糖果\n首饰组数: 3\n";
    writeFile(file(), old);
    ASSERT_TRUE(store.ReadInConfig());
    store.Set("窗口类型", SettingsStore::Text("36"));

    std::string seenInTemporary;
    std::filesystem::path temporary;
    store.SetBeforeRenameHook([&](const std::filesystem::path& tmp) -> Status {
        temporary = tmp;
        seenInTemporary = readFile(tmp);
        return Fail("power cut");
    });
    auto written = store.WriteConfig();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text, "power cut");
    EXPECT_EQ(readFile(file()), old);
    EXPECT_EQ(temporary.parent_path(), dir.path());
    EXPECT_EQ(seenInTemporary, store.Emit());  // the new text was complete before the rename

    // The next save goes through and replaces the file.
    store.SetBeforeRenameHook(nullptr);
    ASSERT_TRUE(store.WriteConfig());
    EXPECT_EQ(readFile(file()), store.Emit());
    EXPECT_FALSE(std::filesystem::exists(temporary));
}

TEST_F(SettingsStoreTest, FailedWriteReportsCauseAndLeavesNoTemporaryFile) {
    std::filesystem::create_directory(file());  // nothing can be renamed over a folder
    store.Set("k", YAML::Node(1));
    auto written = store.WriteConfig();
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().text.find("config.yaml"), std::string::npos) << written.error().text;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(SettingsStoreTest, FileHeldByAnotherProgramIsWaitedForThenNamedAndTheValuesKept) {
    const std::string old = "窗口类型: 糖果\n";
    writeFile(file(), old);
    ASSERT_TRUE(store.ReadInConfig());
    store.Set("窗口类型", SettingsStore::Text("36"));
    int refusals = 0, tries = 0;
    std::int64_t slept = 0;
    store.SetRenameRetry({[&](const std::filesystem::path& from, const std::filesystem::path& to) {
                              ++tries;
                              if (refusals != 0) {
                                  --refusals;
                                  return RenameAnswer{RenameAnswer::Kind::Held, "Access is denied"};
                              }
                              return RenameOnce(from, to);
                          },
                          [&](std::int64_t ms) { slept += ms; }});

    refusals = -1;
    auto written = store.WriteConfig();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text, (dir / "config.yaml").string() +
                                        " 被其他程序占用, 请关闭打开它的程序后再试 (Access is denied)");
    EXPECT_EQ(slept, kHeldRetryMs);
    EXPECT_EQ(readFile(file()), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // Closed a moment into the next save: the values waited in memory.
    refusals = 2;
    tries = 0;
    ASSERT_TRUE(store.WriteConfig());
    EXPECT_EQ(tries, 3);
    EXPECT_EQ(readFile(file()), "窗口类型: \"36\"\n");
}

TEST_F(SettingsStoreTest, WriteIntoMissingFolderFails) {
    SettingsStore elsewhere;
    elsewhere.Configure(dir / "missing", "config");
    auto written = elsewhere.WriteConfig();
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().text.find("No such file or directory"), std::string::npos) << written.error().text;
}

}  // namespace
}  // namespace korvane::config
