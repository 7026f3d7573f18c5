#pragma once

// The income records under "收益" read back for the income view: the loot record of a day
// ("副本2024-05-01.csv", that day's totals) and the jewelry records ("首饰2024-05-01
// 13-45-10.csv", one run each) summed into the day they were written.
//
//   IncomeHistory h = ReadIncome(workingDirectory);
//   for (const auto& [day, items] : h.days) ...   // "2024-05-01" ascending
//
// Files of other names are not records and are passed over in silence, but for the rows that
// wait beside a held record (kKeptIncomeSuffix), which count for its day; a record that cannot
// be read is left out and named in `skipped` and on the diagnostic log.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run/mail_runner.h"

namespace korvane {

struct IncomeHistory {
    // Day ("year-month-day") to item to count; the dates sort as the days do.
    std::map<std::string, IncomeTotals> days;
    // "<file name>: <reason>" for each record that could not be read.
    std::vector<std::string> skipped;
};

// The folder of the income records, in the working directory.
inline constexpr const char* kIncomeFolder = "收益";

// The day of an income record from its file name, empty for any other name.
std::string IncomeRecordDay(const std::string& fileName);

// The records in the folder "收益" of `workingDirectory`. A folder that does not exist gives
// no days and no complaint: no mail run has written one yet.
IncomeHistory ReadIncome(const std::filesystem::path& workingDirectory);

}  // namespace korvane
