#include "run/handed_texts.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "run/code_page.h"
#include "run/task_files.h"
#include "task/passwords.h"
#include "task/settings.h"

namespace korvane {

namespace {

// Going back to the main page, which every task does, cancels a mail being written.
const std::vector<std::string> kEveryTask{"邮件编辑"};

void recipients(std::vector<HandedText>& out, const std::vector<ItemInput>& items) {
    for (const ItemInput& item : items) {
        const std::string to = item.Content.Get();
        if (item.Check && !to.empty()) out.push_back({to, to});
    }
}

}  // namespace

const std::vector<std::string>& TaskSearchTexts(const std::string& task) {
    static const std::map<std::string, std::vector<std::string>> table{
        {"开卡洗点", kEveryTask},
        {"首饰邮寄", {"邮件编辑", "move"}},
        {"副本邮寄", {"邮件编辑", "move", "品"}},
        {"解锁二级", kEveryTask},
        {"血量识别测试", kEveryTask},
        {"世界boss", kEveryTask},
    };
    static const std::vector<std::string> none;
    const auto it = table.find(task);
    return it == table.end() ? none : it->second;
}

std::vector<HandedText> TaskHandedTexts(const std::string& task, const std::filesystem::path& root) {
    std::vector<HandedText> texts;
    for (const FileState& file : TaskFileStates(task, root)) texts.push_back({file.path, file.path});
    for (const std::string& word : TaskSearchTexts(task)) texts.push_back({word, word});

    const bool loot = task == "副本邮寄";
    if (loot || task == "首饰邮寄") {
        std::lock_guard lock(settingsLock());
        const TaskSettings& s = taskSettings();
        if (loot) {
            recipients(texts, s.lootItems);
            if (!s.defaultRecipient.empty()) texts.push_back({s.defaultRecipient, s.defaultRecipient});
        } else {
            for (const auto& row : s.jewelryItems) recipients(texts, row);
        }
    }
    if (loot || task == "解锁二级") {
        if (auto file = PasswordFile::Open(passwordFilePath())) {
            const std::vector<std::string> lines = file->Lines();
            for (std::size_t i = 0; i < lines.size(); ++i)
                texts.push_back({lines[i], fmt::format("二级密码第{}行", i + 1)});
        }
    }
    return texts;
}

std::string CodePageNotice(const std::vector<HandedText>& texts, unsigned codePage,
                           const CodePageTest& holds) {
    constexpr std::size_t kShown = 10;
    std::vector<std::string> lost;
    for (const HandedText& t : texts)
        if (!holds(codePage, t.text) && std::find(lost.begin(), lost.end(), t.shown) == lost.end())
            lost.push_back(t.shown);
    if (lost.empty()) return {};
    std::string names;
    for (std::size_t i = 0; i < lost.size() && i < kShown; ++i) names += (i ? ", " : "") + lost[i];
    if (lost.size() > kShown) names += fmt::format(" 等 {} 个", lost.size());
    return fmt::format(
        "系统代码页 {} 无法表示以下文字, 插件会把它们读成 \"?\", 找不到也等不到: {}. "
        "请在 Windows 设置中把 \"非 Unicode 程序的语言\" 设为中文 (简体, 中国), 重启后再运行",
        codePage, names);
}

std::string SystemCodePageNotice(const std::string& task, const std::filesystem::path& root) {
    const unsigned codePage = AnsiCodePage();
    if (codePage == kUtf8CodePage) return {};
    return CodePageNotice(TaskHandedTexts(task, root), codePage, CodePageHolds);
}

}  // namespace korvane
