#include "task/settings.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <utility>

#include "config/config.h"
#include "tool/diag_log.h"

namespace korvane {
namespace {

using config::SettingsStore;

constexpr const char* kLootChecksKey = "副本邮寄通用配置";
constexpr const char* kLootItemsKey = "副本邮寄详细配置";
constexpr const char* kJewelryChecksKey = "首饰邮寄通用配置";
constexpr const char* kJewelryItemsKey = "首饰邮寄详细配置";
constexpr const char* kWindowTypeKey = "窗口类型";
constexpr const char* kDefaultRecipientKey = "默认收件人";
constexpr const char* kJewelryGroupKey = "首饰组数";
constexpr const char* kFireClimbKey = "爬火时长";

std::vector<Check> makeChecks(std::initializer_list<std::pair<const char*, bool>> records) {
    std::vector<Check> checks;
    for (const auto& [name, ticked] : records) checks.push_back(Check{ticked, name});
    return checks;
}

std::vector<ItemInput> makeItems(const std::vector<std::string>& names) {
    std::vector<ItemInput> items;
    items.reserve(names.size());
    for (const auto& name : names) items.push_back(ItemInput{false, name, BoundText{}, {}});
    return items;
}

// One entry of a list as the file gives it.
struct Entry {
    bool check = false;
    std::string name;
    std::string value;
};

// Why a value could not be loaded; names what was wrong, the caller names the key.
struct Shape {
    std::string what;
};

std::optional<std::string> scalarText(const YAML::Node& node) {
    if (!node.IsScalar()) return std::nullopt;
    return node.Scalar();
}

std::optional<bool> lenientBool(const YAML::Node& node) {
    if (!node.IsScalar()) return std::nullopt;
    bool b;
    if (YAML::convert<bool>::decode(node, b)) return b;
    const std::string& text = node.Scalar();
    if (text == "t" || text == "T" || text == "1") return true;
    if (text == "f" || text == "F" || text == "0") return false;
    long long number;
    if (YAML::convert<long long>::decode(node, number)) return number != 0;
    return std::nullopt;
}

std::expected<Entry, Shape> decodeEntry(const YAML::Node& node, bool withValue) {
    if (!node.IsMap()) return std::unexpected(Shape{"an entry is not a mapping"});
    Entry entry;
    const YAML::Node name = node["name"];
    if (!name.IsDefined() || name.IsNull()) return std::unexpected(Shape{"an entry has no \"name\""});
    auto nameText = scalarText(name);
    if (!nameText) return std::unexpected(Shape{"an entry's \"name\" is not a text"});
    entry.name = *nameText;
    if (const YAML::Node check = node["check"]; check.IsDefined() && !check.IsNull()) {
        auto ticked = lenientBool(check);
        if (!ticked) return std::unexpected(Shape{"\"check\" of " + entry.name + " is not a boolean"});
        entry.check = *ticked;
    }
    if (withValue) {
        if (const YAML::Node value = node["value"]; value.IsDefined() && !value.IsNull()) {
            auto text = scalarText(value);
            if (!text) return std::unexpected(Shape{"\"value\" of " + entry.name + " is not a text"});
            entry.value = *text;
        }
    }
    return entry;
}

std::expected<std::vector<Entry>, Shape> decodeEntries(const YAML::Node& node, bool withValue) {
    if (!node.IsSequence()) return std::unexpected(Shape{"not a sequence"});
    std::vector<Entry> entries;
    for (const auto& item : node) {
        auto entry = decodeEntry(item, withValue);
        if (!entry) return std::unexpected(entry.error());
        entries.push_back(std::move(*entry));
    }
    return entries;
}

void logSkipped(const std::string& key, const std::string& why) {
    DiagLog().warn("配置项 {} 格式错误, 已跳过: {}", key, why);
}

const Entry* firstNamed(const std::vector<Entry>& entries, const std::string& name) {
    for (const auto& entry : entries)
        if (entry.name == name) return &entry;
    return nullptr;
}

void loadChecks(const SettingsStore& store, const std::string& key, std::vector<Check>& checks) {
    if (!store.IsSet(key)) return;
    auto entries = decodeEntries(store.Get(key), false);
    if (!entries) return logSkipped(key, entries.error().what);
    for (auto& record : checks)
        if (const Entry* entry = firstNamed(*entries, record.Name)) record.Check = entry->check;
}

void loadItems(const std::vector<Entry>& entries, std::vector<ItemInput>& items) {
    for (auto& record : items) {
        if (const Entry* entry = firstNamed(entries, record.Name)) {
            record.Check = entry->check;
            record.Value = entry->value;
        }
    }
}

void loadText(const SettingsStore& store, const std::string& key, std::string& text) {
    if (!store.IsSet(key)) return;
    auto value = store.GetString(key);
    if (!value) return logSkipped(key, "not a text");
    text = *value;
}

YAML::Node checkNode(const Check& record) {
    YAML::Node node(YAML::NodeType::Map);
    node["check"] = record.Check;
    node["name"] = SettingsStore::Text(record.Name);
    return node;
}

YAML::Node itemNode(const ItemInput& record) {
    YAML::Node node(YAML::NodeType::Map);
    node["check"] = record.Check;
    node["name"] = SettingsStore::Text(record.Name);
    node["value"] = SettingsStore::Text(record.Value);
    return node;
}

template <class T, class F>
YAML::Node listNode(const std::vector<T>& records, F toNode) {
    YAML::Node node(YAML::NodeType::Sequence);
    for (const auto& record : records) node.push_back(toNode(record));
    return node;
}

// Only white space: ASCII's and Unicode's (a full-width space from a Chinese input method, a
// no-break space from a paste), in UTF-8.
bool blank(std::string_view text) {
    static constexpr std::string_view wide[] = {
        "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
        "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029",
        "\u202f", "\u205f", "\u3000"};
    while (!text.empty()) {
        if (std::string_view(" \t\n\v\f\r").find(text.front()) != std::string_view::npos) {
            text.remove_prefix(1);
            continue;
        }
        const auto* space = std::find_if(std::begin(wide), std::end(wide),
                                         [&](std::string_view w) { return text.starts_with(w); });
        if (space == std::end(wide)) return false;
        text.remove_prefix(space->size());
    }
    return true;
}

// Both steps under the lock, both without touching the toolkit: the errors are returned
// to be shown once the lock is released.
std::vector<std::string> saveLocked(TaskSettings& settings, SettingsStore& store) {
    for (auto& record : settings.lootItems) record.Save();
    for (auto& row : settings.jewelryItems)
        for (auto& record : row) record.Save();

    store.Set(kLootChecksKey, listNode(settings.lootChecks, checkNode));
    store.Set(kLootItemsKey, listNode(settings.lootItems, itemNode));
    store.Set(kJewelryChecksKey, listNode(settings.jewelryChecks, checkNode));
    YAML::Node rows(YAML::NodeType::Sequence);
    for (const auto& row : settings.jewelryItems) rows.push_back(listNode(row, itemNode));
    store.Set(kJewelryItemsKey, rows);
    store.Set(kWindowTypeKey, SettingsStore::Text(settings.windowType));
    store.Set(kDefaultRecipientKey, SettingsStore::Text(settings.defaultRecipient));

    std::vector<std::string> errors;
    std::int32_t groups = 0;
    if (!blank(settings.jewelryGroupText)) {
        auto parsed = parseInt32(settings.jewelryGroupText);
        if (!parsed) {
            errors.push_back("首饰数量格式错误: " + parsed.error().text);
            return errors;
        }
        groups = *parsed;
    }
    store.Set(kJewelryGroupKey, YAML::Node(groups));

    if (auto fire = parseInt32(settings.fireClimbText); !fire)
        errors.push_back("爬火时长格式错误: " + fire.error().text);
    else
        store.Set(kFireClimbKey, YAML::Node(*fire));
    return errors;
}

}  // namespace

std::mutex& settingsLock() {
    static std::mutex lock;
    return lock;
}

TaskSettings::TaskSettings() {
    lootChecks = makeChecks({
        {"收取邮件", true},
        {"出售1~3级合成石", true},
        {"精炼s2伤害", false},
        {"出售1、2级宝珠", true},
        {"出售s3、lv3宝珠", false},
        {"出售合成石123", true},
        {"杂碎放仓库", true},
    });
    jewelryChecks = makeChecks({
        {"熔炼+0首饰", false}, {"收取邮件", false}, {"邮寄+0首饰", false}, {"邮寄+1首饰", false},
        {"熔炼+1首饰", false}, {"邮寄VIP仓库", false}, {"邮寄+2首饰", false}, {"邮寄+3首饰", false},
        {"熔炼+2首饰", false}, {"邮寄个人仓库", false}, {"邮寄公会保管箱", false},
        {"邮寄+4首饰", false}, {"熔炼+3首饰", false}, {"强化活动", false},
    });
    lootItems = makeItems({"卡牌", "碎片", "s4宝珠", "伤害4", "lv4宝珠", "s3伤害", "s3和lv3宝珠",
                           "s2伤害", "合成石45", "钻头1", "经验药水", "钻头2", "副本衣服", "小雪碧"});
    static const char* const kSeries[] = {"沉稳", "蓝海", "恶魔", "浓缩", "敏锐", "天羽",
                                          "祝福", "四叶", "维纳斯", "浪漫", "幸福"};
    for (int row = 0; row < 5; ++row) {
        std::vector<std::string> names;
        for (const char* series : kSeries) names.push_back(std::string(series) + "+" + std::to_string(row));
        if (row == 0) names.push_back("永恒");
        jewelryItems.push_back(makeItems(names));
    }
}

TaskSettings& taskSettings() {
    static TaskSettings settings;
    return settings;
}

Result<std::int32_t> parseInt32(std::string_view text) {
    const std::string quoted = "parsing \"" + std::string(text) + "\": ";
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return Fail(quoted + "invalid syntax");
    // Accumulate towards the negative side, which holds one more value than the positive.
    std::int64_t value = 0;
    for (char c : digits) {
        value = value * 10 - (c - '0');
        if (value < std::numeric_limits<std::int32_t>::min()) return Fail(quoted + "value out of range");
    }
    if (!negative) {
        value = -value;
        if (value > std::numeric_limits<std::int32_t>::max()) return Fail(quoted + "value out of range");
    }
    return static_cast<std::int32_t>(value);
}

void initState(TaskSettings& settings, SettingsStore& store) {
    std::vector<std::pair<ItemInput*, std::string>> toShow;
    {
        std::lock_guard lock(settingsLock());
        loadChecks(store, kLootChecksKey, settings.lootChecks);
        if (store.IsSet(kLootItemsKey)) {
            if (auto entries = decodeEntries(store.Get(kLootItemsKey), true))
                loadItems(*entries, settings.lootItems);
            else
                logSkipped(kLootItemsKey, entries.error().what);
        }
        loadChecks(store, kJewelryChecksKey, settings.jewelryChecks);
        if (store.IsSet(kJewelryItemsKey)) {
            const YAML::Node rows = store.Get(kJewelryItemsKey);
            std::vector<std::vector<Entry>> fileRows;
            std::optional<Shape> wrong;
            if (!rows.IsSequence()) wrong = Shape{"not a sequence of rows"};
            for (std::size_t i = 0; !wrong && i < rows.size(); ++i) {
                auto entries = decodeEntries(rows[i], true);
                if (!entries)
                    wrong = Shape{"row " + std::to_string(i) + ": " + entries.error().what};
                else
                    fileRows.push_back(std::move(*entries));
            }
            if (wrong) {
                logSkipped(kJewelryItemsKey, wrong->what);
            } else {
                for (std::size_t row = 0; row < settings.jewelryItems.size() && row < fileRows.size(); ++row)
                    loadItems(fileRows[row], settings.jewelryItems[row]);
            }
        }
        loadText(store, kWindowTypeKey, settings.windowType);
        if (settings.windowType == "指定") settings.windowType = "仅指定";
        loadText(store, kDefaultRecipientKey, settings.defaultRecipient);
        loadText(store, kFireClimbKey, settings.fireClimbText);
        loadText(store, kJewelryGroupKey, settings.jewelryGroupText);

        for (auto& record : settings.lootItems) toShow.emplace_back(&record, record.Value);
        for (auto& row : settings.jewelryItems)
            for (auto& record : row) toShow.emplace_back(&record, record.Value);
    }
    // Content is the bound text; its listeners may reach the toolkit, so no lock here.
    for (auto& [record, value] : toShow) record->Content.Set(value);
}

void save(TaskSettings& settings, SettingsStore& store, Dialogs& dialogs) {
    std::vector<std::string> errors;
    {
        std::lock_guard lock(settingsLock());
        errors = saveLocked(settings, store);
    }
    for (const auto& message : errors) dialogs.ShowError(message);
}

void onSave(TaskSettings& settings, SettingsStore& store, Dialogs& dialogs) {
    std::vector<std::string> errors;
    Status written;
    {
        std::lock_guard lock(settingsLock());
        errors = saveLocked(settings, store);
        written = store.WriteConfig();
    }
    for (const auto& message : errors) dialogs.ShowError(message);
    if (!written)
        dialogs.ShowError("保存配置失败: " + written.error().text);
    else
        dialogs.ShowInformation("保存成功", "保存成功");
}

void initState() { initState(taskSettings(), config::settingsStore()); }
void save(Dialogs& dialogs) { save(taskSettings(), config::settingsStore(), dialogs); }
void onSave(Dialogs& dialogs) { onSave(taskSettings(), config::settingsStore(), dialogs); }

}  // namespace korvane
