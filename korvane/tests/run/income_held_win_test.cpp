// The day's income record open in another program while a loot run writes it, held by a
// real handle that shares reading only, as a spreadsheet holds the file it shows.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>

#include "income_fixture.h"

namespace korvane {
namespace {

class HeldRecordOnWindows : public testing::IncomeRun {
  protected:
    ~HeldRecordOnWindows() override { Release(); }
    void Hold() {
        holder_ = CreateFileW(FsPath(kRecord).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder_, INVALID_HANDLE_VALUE);
    }
    void Release() {
        if (holder_ != INVALID_HANDLE_VALUE) CloseHandle(holder_);
        holder_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE holder_ = INVALID_HANDLE_VALUE;
};

TEST_F(HeldRecordOnWindows, RecordClosedWithinTheSecondGetsTheRun) {
    Write(kRecord, "物品,数量\n合4_2,3\n");
    Hold();
    std::thread closer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Release();
    });
    LootRun({{"合4_2", 2}});
    closer.join();
    EXPECT_EQ(Read(kRecord), "物品,数量\n合4_2,5\n");
    EXPECT_FALSE(Exists(kKept));
    EXPECT_EQ(Shown(), std::vector<std::string>{});
}

TEST_F(HeldRecordOnWindows, RecordHeldThroughTheRunGetsItOnTheNextRun) {
    Write(kRecord, "物品,数量\n合4_2,3\n");
    Hold();
    LootRun({{"合4_2", 2}});
    EXPECT_EQ(Read(kRecord), "物品,数量\n合4_2,3\n");
    EXPECT_EQ(Read(kKept), "物品,数量\n合4_2,2\n");
    const auto shown = Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].starts_with("收益记录未能写入, 本次收益暂存在 收益/副本2024-05-01.csv.待合并, 下次运行时合并: "
                                     "收益/副本2024-05-01.csv 被其他程序占用, 请关闭打开它的程序后再试 ("))
        << shown[0];

    Release();
    LootRun({{"合4_2", 1}});
    EXPECT_EQ(Read(kRecord), "物品,数量\n合4_2,6\n");
    EXPECT_FALSE(Exists(kKept));
    EXPECT_EQ(Shown(), std::vector<std::string>{});
}

}  // namespace
}  // namespace korvane
