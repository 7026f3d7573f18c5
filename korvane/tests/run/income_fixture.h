#pragma once

// A mail run's end on its own: the workers' mailing stands in as the run's tally, and the
// runner writes the day's income record in a working folder of the test's own, at a pinned
// local time. Every printed line is kept.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "action/console.h"
#include "action/mail_conf.h"
#include "action/navigation.h"
#include "action/paths.h"
#include "run/mail_runner.h"
#include "support/temp_dir.h"
#include "task/dialogs.h"
#include "tool/local_time.h"

namespace korvane::testing {

class IncomeRun : public ::testing::Test {
  protected:
    IncomeRun() : start_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir_.path());
        std::filesystem::create_directory(FsPath("收益"));
        PinLocalTime(LocalTime{2024, 5, 1, 10, 0, 0});
        sink_ = AddLineSink([this](const LogRecord& r) {
            std::lock_guard lock(linesMutex_);
            lines_.push_back(r.text);
        });
    }
    ~IncomeRun() override {
        RemoveLineSink(sink_);
        SetIncomeRenameRetry({});
        PinLocalTime(std::nullopt);
        std::filesystem::current_path(start_);
    }

    // A loot run whose windows mailed `mailed`.
    void LootRun(const IncomeTotals& mailed) {
        {
            std::lock_guard lock(sentTallyLock);
            sentTally = mailed;
        }
        GameMail({}, MailConf{}, dialogs);
    }

    static std::string Read(const std::string& path) {
        std::ifstream in(FsPath(path), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(FsPath(path), std::ios::binary) << text;
    }
    static bool Exists(const std::string& path) {
        std::error_code ec;
        return std::filesystem::exists(FsPath(path), ec);
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(linesMutex_);
        return lines_;
    }
    bool Printed(const std::string& line) {
        const auto lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The dialogs' texts, and forgets them.
    std::vector<std::string> Shown() {
        std::vector<std::string> texts;
        for (const auto& d : dialogs.shown()) texts.push_back(d.message);
        dialogs.clear();
        return texts;
    }

    static constexpr const char* kRecord = "收益/副本2024-05-01.csv";
    static constexpr const char* kKept = "收益/副本2024-05-01.csv.待合并";
    DialogRecorder dialogs;

  private:
    std::filesystem::path start_;
    TempDir dir_;
    SinkId sink_ = 0;
    std::mutex linesMutex_;
    std::vector<std::string> lines_;
};

}  // namespace korvane::testing
