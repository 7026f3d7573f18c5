// The income records read back from a real "收益" folder: loot and jewelry records of several
// days summed per day and item, other files passed over, unreadable records named.

#include "run/income.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "run/mail_runner.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

TEST(IncomeRecordDay, DayFromTheRecordNamesOnly) {
    const struct {
        const char* name;
        const char* day;
    } cases[] = {
        {"副本2024-05-01.csv", "2024-05-01"},
        {"首饰2024-05-01 13-45-10.csv", "2024-05-01"},
        {"首饰1999-12-31 00-00-00.csv", "1999-12-31"},
        {"副本2024-05-01.csv.tmp", ""},  // the writers' unfinished file
        {"首饰2024-05-01 13-45-10.csv.tmp", ""},
        {"副本2024-05-01 13-45-10.csv", ""},
        {"首饰2024-05-01.csv", ""},
        {"首饰2024-05-01 13-45.csv", ""},
        {"副本2024-5-1.csv", ""},
        {"副本2024_05_01.csv", ""},
        {"副本abcd-ef-gh.csv", ""},
        {"副本2024-05-01.txt", ""},
        {"收益2024-05-01.csv", ""},
        {"2024-05-01.csv", ""},
        {"副本.csv", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(IncomeRecordDay(c.name), c.day) << c.name;
}

class IncomeFolder : public ::testing::Test {
  protected:
    testing::TempDir dir;
    fs::path folder = dir.path() / "收益";

    IncomeFolder() { fs::create_directory(folder); }

    void record(const std::string& name, const IncomeTotals& totals) {
        ASSERT_TRUE(WriteIncomeRecord(folder / name, totals)) << name;
    }
    void raw(const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
};

TEST_F(IncomeFolder, RowsWaitingBesideAHeldRecordCountForItsDay) {
    record("副本2024-05-01.csv", {{"s4宝珠", 12}});
    raw("副本2024-05-01.csv.待合并", "物品,数量\ns4宝珠,3\n合4_2,1\n");
    raw("首饰2024-05-02 09-00-00.csv.待合并", "物品,数量\n维纳斯3,2\n");
    raw("副本2024-05-03.csv.tmp.待合并", "物品,数量\ns4宝珠,100\n");

    const IncomeHistory h = ReadIncome(dir.path());
    const std::map<std::string, IncomeTotals> expected = {
        {"2024-05-01", {{"s4宝珠", 15}, {"合4_2", 1}}},
        {"2024-05-02", {{"维纳斯3", 2}}},
    };
    EXPECT_EQ(h.days, expected);
    EXPECT_TRUE(h.skipped.empty());
}

TEST_F(IncomeFolder, LootAndJewelryRecordsAddUpPerDayAndItem) {
    record("副本2024-05-01.csv", {{"s4宝珠", 12}, {"合4_2", 3}});
    record("首饰2024-05-01 09-00-00.csv", {{"维纳斯3", 2}, {"维纳斯4", 0}});
    record("首饰2024-05-01 18-30-05.csv", {{"维纳斯3", 5}, {"维纳斯4", 1}});
    // Written elsewhere with Windows line ends; a day without a loot run.
    raw("首饰2024-05-02 08-15-00.csv", "物品,数量\r\n维纳斯3,4\r\n");
    record("副本2024-04-30.csv", {{"s4宝珠", 7}});
    record("副本2024-05-03.csv", {});
    // Not records: an unfinished write, a note, a folder, a loot record with a time.
    raw("副本2024-05-02.csv.tmp", "物品,数量\ns4宝珠,100\n");
    raw("说明.txt", "物品,数量\ns4宝珠,100\n");
    raw("副本2024-05-02 10-00-00.csv", "物品,数量\ns4宝珠,100\n");
    fs::create_directory(folder / "旧");
    raw("旧/副本2024-05-02.csv", "物品,数量\ns4宝珠,100\n");

    const IncomeHistory h = ReadIncome(dir.path());
    const std::map<std::string, IncomeTotals> expected = {
        {"2024-04-30", {{"s4宝珠", 7}}},
        {"2024-05-01", {{"s4宝珠", 12}, {"合4_2", 3}, {"维纳斯3", 7}, {"维纳斯4", 1}}},
        {"2024-05-02", {{"维纳斯3", 4}}},
        {"2024-05-03", {}},
    };
    EXPECT_EQ(h.days, expected);
    EXPECT_TRUE(h.skipped.empty());
}

TEST_F(IncomeFolder, UnreadableRecordsAreNamedAndTheOthersStillRead) {
    record("副本2024-05-01.csv", {{"s4宝珠", 2}});
    fs::create_symlink(dir.path() / "gone.csv", folder / "副本2024-05-02.csv");
    fs::create_directory(folder / "首饰2024-05-03 10-00-00.csv");

    const IncomeHistory h = ReadIncome(dir.path());
    EXPECT_EQ(h.days, (std::map<std::string, IncomeTotals>{{"2024-05-01", {{"s4宝珠", 2}}}}));
    ASSERT_EQ(h.skipped.size(), 2u);
    EXPECT_TRUE(h.skipped[0].starts_with("副本2024-05-02.csv: ")) << h.skipped[0];
    EXPECT_TRUE(h.skipped[1].starts_with("首饰2024-05-03 10-00-00.csv: ")) << h.skipped[1];
}

TEST_F(IncomeFolder, EmptyOrMissingFolderGivesNoDays) {
    EXPECT_TRUE(ReadIncome(dir.path()).days.empty());
    fs::remove(folder);
    const IncomeHistory missing = ReadIncome(dir.path());
    EXPECT_TRUE(missing.days.empty());
    EXPECT_TRUE(missing.skipped.empty());
    EXPECT_TRUE(ReadIncome(dir.path() / "nowhere").days.empty());
}

}  // namespace
}  // namespace korvane
