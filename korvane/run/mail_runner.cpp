#include "run/mail_runner.h"

#include <fmt/format.h>

#include <charconv>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "action/console.h"
#include "action/loot.h"
#include "action/loot_chore.h"
#include "action/navigation.h"
#include "action/paths.h"
#include "config/set_aside.h"
#include "run/error_log.h"
#include "task/passwords.h"
#include "task/settings.h"
#include "tool/local_time.h"

namespace korvane {

namespace {

std::mutex hookMutex;
std::function<Status(const std::filesystem::path&)> beforeRename;
RenameRetry renameRetry;

std::int64_t parseCount(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
    return n;
}

Result<std::string> readFile(const std::string& path) {
    std::ifstream in(FsPath(path), std::ios::binary);
    if (!in) return Fail(fmt::format("open {}: {}", path, std::generic_category().message(errno)));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string formatTotals(const IncomeTotals& totals, std::string line = "已有收益:") {
    for (const auto& [name, n] : totals) {
        line += fmt::format(" {}:{}", name, n);
    }
    return line;
}

// The day's record is replaced at the end of the run: one that exists but cannot be read keeps
// the day's earlier income in a copy beside it.
void setAsideRecord(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(FsPath(path), ec))) return;
    auto copy = config::SetAside(path, FormatDateTimeForFile(LocalNow()));
    PrintLine(copy ? "收益记录无法读取, 已另存为 " + *copy
                   : "收益记录无法读取, 另存失败: " + copy.error().text);
}

bool ticked(const std::vector<Check>& checks, std::string_view name) {
    for (const Check& c : checks)
        if (c.Name == name) return c.Check;
    return false;
}

}  // namespace

IncomeTotals decodeCSV(std::string_view bytes) {
    IncomeTotals totals;
    bool header = true;
    while (!bytes.empty()) {
        const auto nl = bytes.find('\n');
        const std::string_view line = bytes.substr(0, nl);
        bytes.remove_prefix(nl == std::string_view::npos ? bytes.size() : nl + 1);
        if (header) {
            header = false;
            continue;
        }
        const auto comma = line.find(',');
        if (comma == std::string_view::npos) continue;
        totals[std::string(line.substr(0, comma))] += parseCount(line.substr(comma + 1));
    }
    return totals;
}

Replaced WriteIncomeRecord(const std::filesystem::path& file, const IncomeTotals& totals) {
    const auto failed = [](std::string text) { return std::unexpected(ReplaceFailure{false, std::move(text), {}}); };
    std::string text = "物品,数量\n";
    for (const auto& [name, n] : totals) text += fmt::format("{},{}\n", name, n);
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return failed(fmt::format("open {}: {}", Utf8Name(temporary),
                                      std::generic_category().message(errno)));
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out)
            return failed(fmt::format("write {}: {}", Utf8Name(temporary),
                                      std::generic_category().message(errno)));
    }
    RenameRetry retry;
    {
        std::lock_guard lock(hookMutex);
        if (beforeRename)
            if (auto ok = beforeRename(temporary); !ok) return failed(ok.error().text);
        retry = renameRetry;
    }
    auto done = RenameIntoPlace(temporary, file, retry);
    if (!done) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
    return done;
}

void SetIncomeBeforeRenameHook(std::function<Status(const std::filesystem::path&)> hook) {
    std::lock_guard lock(hookMutex);
    beforeRename = std::move(hook);
}

void SetIncomeRenameRetry(RenameRetry retry) {
    std::lock_guard lock(hookMutex);
    renameRetry = std::move(retry);
}

void SaveIncomeRecord(const std::string& path, const IncomeTotals& totals,
                      const IncomeTotals& unsaved, Dialogs& mainWindow) {
    const std::string kept = path + kKeptIncomeSuffix;
    std::error_code ec;
    auto written = WriteIncomeRecord(FsPath(path), totals);
    if (written) {
        std::filesystem::remove(FsPath(kept), ec);
        return;
    }
    if (!written.error().held) {
        PrintLine(written.error().text);
        PrintLine(formatTotals(unsaved, "未写入的收益:"));
        return;
    }
    // Held by another program: the rows wait beside the record for the next run.
    if (auto side = WriteIncomeRecord(FsPath(kept), unsaved); side) {
        mainWindow.ShowError(fmt::format("收益记录未能写入, 本次收益暂存在 {}, 下次运行时合并: {}", kept,
                                         written.error().text));
    } else {
        PrintLine(side.error().text);
        mainWindow.ShowError(fmt::format("收益记录未能写入, {}: {}", formatTotals(unsaved, "未写入的收益:"),
                                         written.error().text));
    }
}

IncomeTotals MergeKeptIncome(const std::string& except) {
    IncomeTotals exceptRows;
    auto entries = ListFolder("收益");
    if (!entries) return exceptRows;
    const std::string_view suffix = kKeptIncomeSuffix;
    for (const DirEntry& entry : *entries) {
        if (entry.isDir || !entry.name.ends_with(suffix)) continue;
        const std::string kept = "收益/" + entry.name;
        const std::string record = kept.substr(0, kept.size() - suffix.size());
        auto rows = readFile(kept);
        if (!rows) {
            PrintLine(rows.error().text);
            continue;
        }
        if (record == except) {
            exceptRows = decodeCSV(*rows);
            continue;
        }
        IncomeTotals totals;
        std::error_code ec;
        if (std::filesystem::exists(FsPath(record), ec)) {
            auto bytes = readFile(record);
            // A record that cannot be read now is not replaced by the side file's rows alone.
            if (!bytes) {
                PrintLine(bytes.error().text);
                continue;
            }
            totals = decodeCSV(*bytes);
        }
        for (const auto& [name, n] : decodeCSV(*rows)) totals[name] += n;
        if (auto written = WriteIncomeRecord(FsPath(record), totals); !written) {
            PrintLine(written.error().text);
            continue;
        }
        std::filesystem::remove(FsPath(kept), ec);
        PrintLine(fmt::format("已把 {} 并入 {}", kept, record));
    }
    return exceptRows;
}

std::string lootRecordPath() {
    return "收益/副本" + FormatDate(LocalNow()) + ".csv";
}

void GameMail(const DmList& objects, const MailConf& conf, Dialogs& mainWindow) {
    std::error_code ec;
    if ((void)std::filesystem::status(FsPath("收益"), ec); ec)
        std::filesystem::create_directory(FsPath("收益"), ec);
    const std::string path = lootRecordPath();
    // What an earlier run of the day could not write counts as written.
    const IncomeTotals kept = MergeKeptIncome(path);

    IncomeTotals earlier = kept;
    if (auto bytes = readFile(path); !bytes) {
        PrintLine(bytes.error().text);
        setAsideRecord(path);
    } else {
        for (const auto& [name, n] : decodeCSV(*bytes)) earlier[name] += n;
        PrintLine(formatTotals(earlier));
    }
    if (!kept.empty()) PrintLine(formatTotals(kept, "上次未写入的收益:"));

    WorkerPlan plan;
    plan.task = "GameMail";
    plan.title = "副本邮寄";
    plan.slots = {2};
    plan.reportFirst = true;
    plan.body = [&conf](Dmsoft& dm, std::size_t) {
        (void)dm.UseDict(2);
        U邮寄(dm, conf);
    };
    plan.report = [](const std::string& reason, Dialogs& dialogs) {
        WriteErrorLog(reason, nullptr);
        dialogs.ShowError("邮寄异常: " + reason);
    };
    RunWorkers(objects, mainWindow, plan);

    IncomeTotals all;
    IncomeTotals unsaved = kept;
    {
        std::lock_guard lock(sentTallyLock);
        for (const auto& [name, n] : sentTally) unsaved[name] += n;
        for (const auto& [name, n] : earlier) sentTally[name] += n;
        all = IncomeTotals(sentTally.begin(), sentTally.end());
    }
    PrintLine("-------------收益统计见文件-------------");
    SaveIncomeRecord(path, all, unsaved, mainWindow);
}

MailConf genMailConf(Dialogs& mainWindow) {
    auto file = PasswordFile::Open(passwordFilePath());
    if (!file) {
        mainWindow.ShowError("打开二级密码文件失败: " + file.error().text);
        return {};
    }
    MailConf conf;
    std::vector<std::string> unknown;
    {
        std::lock_guard lock(settingsLock());
        TaskSettings& s = taskSettings();
        Options& o = conf.Options;
        o.C出售垃圾珠子 = ticked(s.lootChecks, "出售1、2级宝珠");
        o.C出售红豆 = ticked(s.lootChecks, "出售s3、lv3宝珠");
        o.C出售合成石123 = ticked(s.lootChecks, "出售合成石123");
        o.Z杂碎放仓库 = ticked(s.lootChecks, "杂碎放仓库");
        o.J精炼s2 = ticked(s.lootChecks, "精炼s2伤害");
        o.S收邮件 = ticked(s.lootChecks, "收取邮件");
        o.T通用收件人 = s.defaultRecipient;
        o.E二级密码 = file->Lines();
        for (ItemInput& item : s.lootItems) {
            item.Save();
            if (isLootRuleName(item.Name))
                conf.Props.push_back(Prop{false, item.Check, item.Value, item.Name, 0});
            else
                unknown.push_back(item.Name);
        }
    }
    for (const std::string& name : unknown) PrintLine("未知的邮寄物品: " + name);
    return conf;
}

bool GameMailRow(const DmList& objects, Dialogs& mainWindow) {
    GameMail(objects, genMailConf(mainWindow), mainWindow);
    return true;
}

}  // namespace korvane
