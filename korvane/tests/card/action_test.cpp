// Parsing, file names, folder listings and the start-up tables of the action layer.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "action/card.h"
#include "action/navigation.h"
#include "action/parse.h"
#include "action/paths.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

struct ParseCase {
    const char* name;
    const char* text;
    bool ok;
    std::int64_t value;
    const char* error;
};

const ParseCase kParseCases[] = {
    {"plain", "80", true, 80, ""},
    {"signs", "-12", true, -12, ""},
    {"plus_sign", "+7", true, 7, ""},
    {"letters_are_refused", "abc", false, 0, "parsing \"abc\": invalid syntax"},
    {"inner_space_is_refused", "1 2", false, 0, "parsing \"1 2\": invalid syntax"},
    {"lone_sign_is_refused", "-", false, 0, "parsing \"-\": invalid syntax"},
    {"empty_is_refused", "", false, 0, "parsing \"\": invalid syntax"},
    {"most_negative_fits", "-9223372036854775808", true, INT64_MIN, ""},
    {"overflow_is_an_error_not_a_wrap", "9223372036854775808", false, 0,
     "parsing \"9223372036854775808\": value out of range"},
};

TEST(ParseInt, Table) {
    for (const auto& c : kParseCases) {
        SCOPED_TRACE(c.name);
        auto value = ParseInt(c.text);
        ASSERT_EQ(value.has_value(), c.ok);
        if (c.ok)
            EXPECT_EQ(*value, c.value);
        else
            EXPECT_EQ(value.error().text, c.error);
    }
}

TEST(ParseInt, ThirtyTwoBitRangeIsKept) {
    EXPECT_EQ(ParseInt32("2147483647").value(), 2147483647);
    EXPECT_EQ(ParseInt32("2147483648").error().text, "parsing \"2147483648\": value out of range");
    EXPECT_EQ(ParseInt32("x1").error().text, "parsing \"x1\": invalid syntax");
}

TEST(GetPropName, NamesFromBothKindsOfPath) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"resources\\mail\\首饰\\维纳斯3.bmp", "维纳斯3"},
        {"resources/mail/合4_1.bmp", "合4_1"},
        {"plain.bmp", "plain"},
        {"resources\\mail/x.y.bmp", "mail/x.y"},  // "\" wins over "/"
        {"resources/no_extension", "no_extension"},
        {"resources.d/name", "name"},  // a dot before the name is not its extension
    };
    for (const auto& c : cases) EXPECT_EQ(getPropName(c.path), c.name) << c.path;
}

// A private folder that is the working directory for the test.
class TempWorkdir : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("card_tests_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }
    static void touch(const fs::path& p) { std::ofstream(p) << "x"; }

    fs::path previous_;
    fs::path dir_;
};

using ReadDir = TempWorkdir;

TEST_F(ReadDir, FilesAndFoldersSortedWithBackslashJoin) {
    fs::create_directories("pics/c");
    touch("pics/b.bmp");
    touch("pics/a.bmp");
    EXPECT_EQ(readDir("pics"), (std::vector<std::string>{"pics\\a.bmp", "pics\\b.bmp", "pics\\c"}));
}

TEST_F(ReadDir, SortsByByteValue) {
    fs::create_directories("pics");
    for (const char* name : {"维纳斯3.bmp", "B.bmp", "a.bmp", "沉稳0.bmp"}) touch(FsPath(std::string("pics/") + name));
    EXPECT_EQ(readDir("pics"),
              (std::vector<std::string>{"pics\\B.bmp", "pics\\a.bmp", "pics\\沉稳0.bmp", "pics\\维纳斯3.bmp"}));
}

TEST_F(ReadDir, BackslashFolderMeetsTheFileSystem) {
    fs::create_directories(FsPath("resources/mail/首饰"));
    touch(FsPath("resources/mail/首饰/维纳斯3.bmp"));
    EXPECT_EQ(readDir("resources\\mail\\首饰"), (std::vector<std::string>{"resources\\mail\\首饰\\维纳斯3.bmp"}));
}

TEST_F(ReadDir, MissingFolderStopsWithItsError) {
    try {
        (void)readDir("nowhere");
        FAIL() << "no stop";
    } catch (const AbnormalStop& stop) {
        EXPECT_TRUE(std::string(stop.what()).starts_with("open nowhere: ")) << stop.what();
    }
}

using CardFiles = TempWorkdir;

TEST_F(CardFiles, OnlyFilesNamedAfterBoxesInListingOrder) {
    fs::create_directories("resources/mail/卡盒文件夹");  // a folder, however named
    for (const char* name : {"随机卡盒.bmp", "神秘卡盒.bmp", "合4_1.bmp"})
        touch(fs::path("resources/mail") / fs::path(std::u8string(reinterpret_cast<const char8_t*>(name))));
    EXPECT_EQ(getCardFiles(), (std::vector<std::string>{"resources/mail/神秘卡盒.bmp", "resources/mail/随机卡盒.bmp"}));
}

TEST_F(CardFiles, MissingMailFolderStopsTheTask) {
    EXPECT_THROW((void)getCardFiles(), AbnormalStop);
}

using JewelryTables = TempWorkdir;

TEST_F(JewelryTables, StartUpFailsWithTheFolderError) {
    auto status = InitJewelryTables();
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().text.starts_with("open resources\\mail\\首饰: ")) << status.error().text;
}

TEST(JewelryTablesShipped, PicturesAndNamesInTheSameOrder) {
    ASSERT_TRUE(InitJewelryTables());  // the stand-in set of the working directory
    ASSERT_EQ(jewelryPictures.size(), 56u);
    ASSERT_EQ(jewelryNames.size(), jewelryPictures.size());
    EXPECT_TRUE(std::is_sorted(jewelryPictures.begin(), jewelryPictures.end()));
    for (std::size_t i = 0; i < jewelryPictures.size(); ++i)
        EXPECT_EQ("resources\\mail\\首饰\\" + jewelryNames[i] + ".bmp", jewelryPictures[i]);
}

TEST(CardFilesShipped, TheStandInBoxes) {
    EXPECT_EQ(getCardFiles(), (std::vector<std::string>{"resources/mail/神秘卡盒.bmp", "resources/mail/随机卡盒.bmp"}));
}

TEST(CardRandom, SeededSourceReplays) {
    SeedCardRandom(42);
    std::vector<double> first;
    for (int i = 0; i < 5; ++i) first.push_back(CardRandom());
    SeedCardRandom(42);
    for (double d : first) {
        const double again = CardRandom();
        EXPECT_EQ(again, d);
        EXPECT_GE(again, 0.0);
        EXPECT_LT(again, 1.0);
    }
}

}  // namespace
}  // namespace korvane
