#pragma once

#include <QWidget>

#include "gui/page/bindings.h"
#include "task/settings.h"

namespace korvane {

// The jewelry-mail page: the task's options (jewelryChecks), the group count and the 56
// jewelry rules with their recipients, one column per enhancement level. `groups` receives
// the group-count field, which must hold a 32-bit integer (blank counts as 0) to be saved.
QWidget* JewelryPage(TaskSettings& settings, CheckedField*& groups);

// The loot-mail page: the task's options (lootChecks), the default recipient and the 14
// item rules with their recipients.
QWidget* LootPage(TaskSettings& settings);

// The refusal of a group-count text, in the words save() uses; nothing when it passes.
std::optional<std::string> GroupCountProblem(const std::string& text);

}  // namespace korvane
