#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings_store.h"
#include "task/bound_text.h"
#include "task/dialogs.h"
#include "task/check.h"
#include "task/item_input.h"
#include "tool/errors.h"

namespace korvane {

// The one lock of the shell: it guards the plain fields of TaskSettings (Check flags,
// Value, windowType, defaultRecipient, jewelryGroupText, fireClimbText) and settingsStore
// as a whole, and the main window also keeps its run-control state, run objects and current
// tab under it. Never hold it across a call into the toolkit, the plug-in or a runner.
// The BoundText members guard themselves.
std::mutex& settingsLock();

// The task settings in memory, with their built-in records and defaults.
struct TaskSettings {
    std::vector<Check> lootChecks;                       // "副本邮寄通用配置"
    std::vector<Check> jewelryChecks;                    // "首饰邮寄通用配置"
    std::vector<ItemInput> lootItems;                    // "副本邮寄详细配置"
    std::vector<std::vector<ItemInput>> jewelryItems;    // "首饰邮寄详细配置", rows 0 to 4
    std::string windowType = "糖果";                     // "窗口类型"
    std::string defaultRecipient;                        // "默认收件人"
    std::string jewelryGroupText;                        // "首饰组数" (an integer in the file)
    std::string fireClimbText = "2111";                  // "爬火时长" (an integer in the file)
    BoundText cardTarget{"80"};                          // not stored; the card page's entry

    TaskSettings();  // the built-in lists, in their order
};

// The process-wide settings.
TaskSettings& taskSettings();

// Parses a signed decimal 32-bit integer: optional "+" or "-", digits only, no spaces.
// The error text is the reason shown after a dialog's prefix.
Result<std::int32_t> parseInt32(std::string_view text);

// Loads the store's values into memory: every list record matched by name (first entry
// wins), "指定" read as "仅指定", then Load() on every ItemInput. A value of the wrong
// shape is skipped with one line on the diagnostic log naming its key.
void initState(TaskSettings& settings, config::SettingsStore& store);
// Save() on every ItemInput, then memory into the store without writing the file. A blank
// "首饰组数" text stores 0. A bad one shows "首饰数量格式错误: ..." and stores neither integer
// key; a bad "爬火时长" shows "爬火时长格式错误: ..." and keeps that key's old value.
void save(TaskSettings& settings, config::SettingsStore& store, Dialogs& dialogs);
// The Save button: save(), then write the file; "保存成功" or "保存配置失败: ...".
void onSave(TaskSettings& settings, config::SettingsStore& store, Dialogs& dialogs);

// The same on taskSettings() and config::settingsStore().
//
// All six take settingsLock() themselves (do not hold it when calling) and show their
// dialogs after releasing it.
void initState();
void save(Dialogs& dialogs);
void onSave(Dialogs& dialogs);

}  // namespace korvane
