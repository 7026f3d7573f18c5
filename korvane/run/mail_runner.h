#pragma once

// The loot-mail task: U邮寄 on every bound window, then the day's income record under "收益"
// in the working directory, "副本" + the local date + ".csv", holding the day's totals over
// every run of that day.
//
//   GameMail(objects, genMailConf(mainWindow), mainWindow);   // run thread
//   GameMailRow(objects, mainWindow);                          // the dispatch row
//
// A worker's stop writes the error log, then shows "邮寄异常: <reason>"; the others go on and
// the record is still written. The level-2 passwords never reach a print, the log or a dialog.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "action/mail_conf.h"
#include "run/runner.h"
#include "task/dialogs.h"
#include "tool/errors.h"
#include "tool/replace_file.h"

namespace korvane {

using IncomeTotals = std::map<std::string, std::int64_t>;

// The counts of an income record: the first line is skipped, then each line with a "," adds
// the number after its first "," to the name before it. Blanks and a "\r" around the number
// are trimmed; what is not a number counts 0.
IncomeTotals decodeCSV(std::string_view bytes);

// "物品,数量", then "name,count" per entry. The file is replaced whole: the text goes to a
// temporary file beside it, which is flushed and renamed over it (retried while another
// program holds the file, tool/replace_file.h).
Replaced WriteIncomeRecord(const std::filesystem::path& file, const IncomeTotals& totals);
// Called between writing the temporary file and renaming it; an error abandons the write
// there, as a crash at that moment would. Tests only.
void SetIncomeBeforeRenameHook(std::function<Status(const std::filesystem::path&)> hook);
// The rename and the sleeps between its retries; the system's and the clock's when empty.
// Tests only.
void SetIncomeRenameRetry(RenameRetry retry);

// Rows a run could not write into its record because another program held the file: they
// wait beside it in "<record>" + kKeptIncomeSuffix, and the next mail run adds them in.
inline constexpr const char* kKeptIncomeSuffix = ".待合并";

// Writes the record `path` (as the runners name it) with `totals`. When the file stays held,
// `unsaved` (what the record would lack) is kept in the side file, added to what it held, and
// the dialog says so; on any other failure the error and `unsaved` are printed. On success a
// side file of the record is removed.
void SaveIncomeRecord(const std::string& path, const IncomeTotals& totals,
                      const IncomeTotals& unsaved, Dialogs& mainWindow);

// The side file of each record under "收益" but `except` added into its record, and removed
// once that record holds it. Returns what `except`'s side file holds (empty without one).
IncomeTotals MergeKeptIncome(const std::string& except);

// "收益/副本2024-05-01.csv" for today.
std::string lootRecordPath();

void GameMail(const DmList& objects, const MailConf& conf, Dialogs& mainWindow);

// The loot settings from the task settings and the lines of the password file. A password
// file that does not open shows "打开二级密码文件失败: <reason>" and gives an empty record.
MailConf genMailConf(Dialogs& mainWindow);

// genMailConf, then GameMail with what it gave (empty too).
bool GameMailRow(const DmList& objects, Dialogs& mainWindow);

}  // namespace korvane
