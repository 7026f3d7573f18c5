// What Windows answers when another program holds the file a save renames over, shown with
// a real handle opened as a spreadsheet opens a file: read sharing only.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tool/replace_file.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using Kind = RenameAnswer::Kind;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class HeldFile : public ::testing::Test {
  protected:
    fs::path dir = fs::temp_directory_path() / ("korvane-held-" + std::to_string(GetCurrentProcessId()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path file = dir / L"副本2024-05-01.csv";
    void SetUp() override {
        fs::create_directories(dir);
        std::ofstream(file, std::ios::binary) << "old";
    }
    void TearDown() override {
        Release();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void Hold() {
        holder_ = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder_, INVALID_HANDLE_VALUE);
    }
    void Release() {
        if (holder_ != INVALID_HANDLE_VALUE) CloseHandle(holder_);
        holder_ = INVALID_HANDLE_VALUE;
    }
    fs::path Temporary(const std::string& text) {
        fs::path temporary = file;
        temporary += ".tmp";
        std::ofstream(temporary, std::ios::binary) << text;
        return temporary;
    }

  private:
    HANDLE holder_ = INVALID_HANDLE_VALUE;
};

TEST_F(HeldFile, RenameOverAHeldFileIsHeldAndWorksOnceReleased) {
    const fs::path temporary = Temporary("new");
    Hold();
    EXPECT_EQ(RenameOnce(temporary, file).kind, Kind::Held);
    EXPECT_EQ(readAll(file), "old");
    Release();
    EXPECT_EQ(RenameOnce(temporary, file).kind, Kind::Done);
    EXPECT_EQ(readAll(file), "new");
}

TEST_F(HeldFile, FileReleasedWithinTheSecondIsReplaced) {
    const fs::path temporary = Temporary("new");
    Hold();
    std::thread closer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Release();
    });
    const auto done = RenameIntoPlace(temporary, file);
    closer.join();
    EXPECT_TRUE(done) << done.error().text;
    EXPECT_EQ(readAll(file), "new");
}

TEST_F(HeldFile, FileHeldThroughoutIsReportedInChineseAndKeepsTheTemporary) {
    const fs::path temporary = Temporary("new");
    Hold();
    const auto start = std::chrono::steady_clock::now();
    const auto done = RenameIntoPlace(temporary, file);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().held);
    EXPECT_NE(done.error().text.find("被其他程序占用, 请关闭打开它的程序后再试"), std::string::npos) << done.error().text;
    EXPECT_NE(done.error().text.find("副本2024-05-01.csv"), std::string::npos) << done.error().text;
    EXPECT_GE(waited, std::chrono::milliseconds(kHeldRetryMs));
    EXPECT_EQ(readAll(file), "old");
    EXPECT_EQ(readAll(temporary), "new");
}

}  // namespace
}  // namespace korvane
