#include "run/income.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "action/paths.h"
#include "tool/diag_log.h"

namespace korvane {

namespace {

// Whether `text` is `pattern` with every '9' standing for one digit.
bool fits(std::string_view text, std::string_view pattern) {
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

bool takePrefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

bool takeSuffix(std::string_view& text, std::string_view suffix) {
    if (!text.ends_with(suffix)) return false;
    text.remove_suffix(suffix.size());
    return true;
}

constexpr std::string_view kDate = "9999-99-99";

}  // namespace

std::string IncomeRecordDay(const std::string& fileName) {
    std::string_view rest = fileName;
    if (!takeSuffix(rest, ".csv")) return {};
    if (takePrefix(rest, "副本")) return fits(rest, kDate) ? std::string(rest) : std::string();
    if (takePrefix(rest, "首饰") && fits(rest, "9999-99-99 99-99-99"))
        return std::string(rest.substr(0, kDate.size()));
    return {};
}

IncomeHistory ReadIncome(const std::filesystem::path& workingDirectory) {
    IncomeHistory history;
    const std::filesystem::path folder = workingDirectory / FsPath(kIncomeFolder);
    const auto skip = [&history](const std::string& line) {
        DiagLog().warn("income record {}", line);
        history.skipped.push_back(line);
    };

    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) return history;
    std::filesystem::directory_iterator entries(folder, ec);
    if (ec) {
        skip(fmt::format("收益: {}", ec.message()));
        return history;
    }
    for (; entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
        const std::string name = Utf8Name(entries->path().filename());
        std::string day = IncomeRecordDay(name);
        // Rows a run could not write into a held record count for that record's day.
        if (const std::string_view kept = kKeptIncomeSuffix; day.empty() && name.ends_with(kept))
            day = IncomeRecordDay(name.substr(0, name.size() - kept.size()));
        if (day.empty()) continue;
        std::error_code kind;
        if (!entries->is_regular_file(kind)) {
            skip(fmt::format("{}: {}", name, kind ? kind.message() : "not a file"));
            continue;
        }
        std::ifstream in(entries->path(), std::ios::binary);
        std::ostringstream bytes;
        if (in) bytes << in.rdbuf();
        if (!in) {
            skip(fmt::format("{}: {}", name, std::generic_category().message(errno)));
            continue;
        }
        IncomeTotals& totals = history.days[day];
        for (const auto& [item, n] : decodeCSV(bytes.str())) totals[item] += n;
    }
    if (ec) skip(fmt::format("收益: {}", ec.message()));
    std::sort(history.skipped.begin(), history.skipped.end());
    return history;
}

}  // namespace korvane
