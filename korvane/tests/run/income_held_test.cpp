// The income record when another program holds it, through an injected rename that answers
// as Windows does for a held file: a short hold is waited out, a long one leaves the run's
// rows beside the record for the next run, which adds them in.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "income_fixture.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using Kind = RenameAnswer::Kind;

class HeldIncome : public testing::IncomeRun {
  protected:
    HeldIncome() {
        SetIncomeRenameRetry({[this](const fs::path& from, const fs::path& to) {
                                  const std::string name = Utf8Name(to.filename());
                                  if (failing.count(name)) return RenameAnswer{Kind::Failed, "Input/output error"};
                                  if (auto it = heldTries.find(name); it != heldTries.end() && it->second != 0) {
                                      --it->second;
                                      return RenameAnswer{Kind::Held, "Access is denied"};
                                  }
                                  return RenameOnce(from, to);
                              },
                              [this](std::int64_t ms) { slept += ms; }});
    }
    // File name to the tries still refused; -1 holds it for good.
    std::map<std::string, int> heldTries;
    std::set<std::string> failing;
    std::int64_t slept = 0;
};

TEST_F(HeldIncome, HoldOfAMomentIsWaitedOut) {
    Write(kRecord, "物品,数量\n合4_2,3\n");
    heldTries["副本2024-05-01.csv"] = 3;
    LootRun({{"合4_2", 2}});
    EXPECT_EQ(Read(kRecord), "物品,数量\n合4_2,5\n");
    EXPECT_EQ(slept, 3 * kHeldRetryPauseMs);
    EXPECT_FALSE(Exists(kKept));
    EXPECT_EQ(Shown(), std::vector<std::string>{});
}

TEST_F(HeldIncome, RowsOfRunsThatMetAHeldRecordWaitBesideItForTheNextRun) {
    Write(kRecord, "物品,数量\n合4_2,3\n");
    heldTries["副本2024-05-01.csv"] = -1;
    LootRun({{"合4_2", 2}, {"s4宝珠", 1}});
    EXPECT_EQ(Read(kRecord), "物品,数量\n合4_2,3\n");
    EXPECT_EQ(Read(kKept), "物品,数量\ns4宝珠,1\n合4_2,2\n");
    EXPECT_EQ(slept, kHeldRetryMs);
    EXPECT_EQ(Shown(), std::vector<std::string>{
                           "收益记录未能写入, 本次收益暂存在 收益/副本2024-05-01.csv.待合并, 下次运行时合并: "
                           "收益/副本2024-05-01.csv 被其他程序占用, 请关闭打开它的程序后再试 (Access is denied)"});

    // Still held: the side file gathers this run too.
    LootRun({{"合4_2", 1}});
    EXPECT_EQ(Read(kRecord), "物品,数量\n合4_2,3\n");
    EXPECT_EQ(Read(kKept), "物品,数量\ns4宝珠,1\n合4_2,3\n");
    EXPECT_EQ(Shown().size(), 1u);

    // Closed: the record holds every run of the day, and the side file is gone.
    heldTries.clear();
    LootRun({{"钻头1", 2}});
    EXPECT_EQ(Read(kRecord), "物品,数量\ns4宝珠,1\n合4_2,6\n钻头1,2\n");
    EXPECT_FALSE(Exists(kKept));
    EXPECT_EQ(Shown(), std::vector<std::string>{});
    EXPECT_TRUE(Printed("已有收益: s4宝珠:1 合4_2:6"));
    EXPECT_TRUE(Printed("上次未写入的收益: s4宝珠:1 合4_2:3"));
}

TEST_F(HeldIncome, SideFilesOfOtherRecordsGoIntoTheirOwnRecords) {
    Write("收益/副本2024-04-30.csv", "物品,数量\n合4_2,1\n");
    Write("收益/副本2024-04-30.csv.待合并", "物品,数量\n合4_2,4\n");
    Write("收益/首饰2024-04-30 09-00-00.csv.待合并", "物品,数量\n维纳斯3,2\n");
    LootRun({{"钻头1", 1}});
    EXPECT_EQ(Read("收益/副本2024-04-30.csv"), "物品,数量\n合4_2,5\n");
    EXPECT_EQ(Read("收益/首饰2024-04-30 09-00-00.csv"), "物品,数量\n维纳斯3,2\n");
    EXPECT_FALSE(Exists("收益/副本2024-04-30.csv.待合并"));
    EXPECT_FALSE(Exists("收益/首饰2024-04-30 09-00-00.csv.待合并"));
    EXPECT_EQ(Read(kRecord), "物品,数量\n钻头1,1\n");
}

TEST_F(HeldIncome, SideFileOfARecordStillHeldWaitsOnceMore) {
    Write("收益/副本2024-04-30.csv", "物品,数量\n合4_2,1\n");
    Write("收益/副本2024-04-30.csv.待合并", "物品,数量\n合4_2,4\n");
    heldTries["副本2024-04-30.csv"] = -1;
    LootRun({});
    EXPECT_EQ(Read("收益/副本2024-04-30.csv"), "物品,数量\n合4_2,1\n");
    EXPECT_EQ(Read("收益/副本2024-04-30.csv.待合并"), "物品,数量\n合4_2,4\n");
}

TEST_F(HeldIncome, JewelryRecordHeldKeepsItsRowsForTheNextRun) {
    const std::string record = "收益/首饰2024-05-01 10-00-00.csv";
    heldTries["首饰2024-05-01 10-00-00.csv"] = -1;
    SaveIncomeRecord(record, {{"维纳斯3", 4}}, {{"维纳斯3", 4}}, dialogs);
    EXPECT_FALSE(Exists(record));
    EXPECT_EQ(Read(record + kKeptIncomeSuffix), "物品,数量\n维纳斯3,4\n");
    EXPECT_EQ(Shown().size(), 1u);

    heldTries.clear();
    EXPECT_EQ(MergeKeptIncome({}), IncomeTotals{});
    EXPECT_EQ(Read(record), "物品,数量\n维纳斯3,4\n");
    EXPECT_FALSE(Exists(record + kKeptIncomeSuffix));
}

TEST_F(HeldIncome, RowsThatCannotBeKeptAnywhereAreShown) {
    Write(kRecord, "物品,数量\n合4_2,3\n");
    heldTries["副本2024-05-01.csv"] = -1;
    heldTries["副本2024-05-01.csv.待合并"] = -1;
    LootRun({{"合4_2", 2}});
    EXPECT_EQ(Read(kRecord), "物品,数量\n合4_2,3\n");
    EXPECT_FALSE(Exists(kKept));
    const auto shown = Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].starts_with("收益记录未能写入, 未写入的收益: 合4_2:2: 收益/副本2024-05-01.csv 被其他程序占用"))
        << shown[0];
}

TEST_F(HeldIncome, OtherFailurePrintsTheRowsItCouldNotWrite) {
    Write(kRecord, "物品,数量\n合4_2,3\n");
    failing.insert("副本2024-05-01.csv");
    LootRun({{"合4_2", 2}});
    EXPECT_EQ(Read(kRecord), "物品,数量\n合4_2,3\n");
    EXPECT_FALSE(Exists(kKept));
    EXPECT_EQ(slept, 0);
    EXPECT_TRUE(Printed("收益/副本2024-05-01.csv: Input/output error"));
    EXPECT_TRUE(Printed("未写入的收益: 合4_2:2"));
    EXPECT_EQ(Shown(), std::vector<std::string>{});
}

}  // namespace
}  // namespace korvane
