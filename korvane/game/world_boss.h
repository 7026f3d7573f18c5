#pragma once

// The world-boss fight in one window, played from a plan file of the settings folder:
// "世界boss_" + HP threshold + ".txt", the one with the greatest threshold the character's
// panel HP reaches. A plan holds an optional option line ("...:是" buys before the fight),
// an optional item line ("...:[激怒 激怒 血包]" for the room's slots z, x, c) and one line
// per own turn: the item keys to press during the shot, or alternatives such as
// "hp>20000,777 hp>0,B" chosen by the fight HP. "//" starts a comment.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/dm/dmsoft.h"
#include "tool/errors.h"

namespace korvane {

struct PlanConfig {
    bool prePurchase = false;
    std::vector<std::string> roomProps;
    std::vector<std::string> turnLines;
    // The item line's number, counted from 1; 0 when the plan has none (the default items).
    std::size_t itemLine = 0;
};

// What stops a run at a plan's text: the message the task stops with and the line it is on,
// counted from 1.
struct PlanProblem {
    std::string message;
    std::size_t line = 0;
};

// A plan's text as the runner reads it. Fails when it holds nothing but an option line.
std::expected<PlanConfig, PlanProblem> ParsePlan(std::string_view text);

// Why the room's item slot (0, 1, 2 for z, x, c) cannot be filled from the plan: too few
// names, or a name propSlots does not know. Nothing when it can.
std::optional<PlanProblem> RoomPropProblem(const PlanConfig& plan, std::size_t slot);

// The first thing a run would stop at before the fight: ParsePlan's fault, then the room
// items in slot order. The editor's check; the runner meets the same faults one by one.
std::expected<PlanConfig, PlanProblem> CheckPlan(std::string_view text);

// Reads a plan file; an unreadable file reads as an empty one. A file of nothing but an
// option line stops the task.
PlanConfig ParseConfig(const std::string& path);

// The threshold a folder entry stands for when choosing a plan: the name without a leading
// "世界boss_" and a trailing ".txt" as a decimal number, 0 when it is none. Nothing for a
// name that does not start with "世界boss".
std::optional<std::int64_t> PlanThreshold(std::string_view name);

// The name of the plan file in `folder` for the panel HP, or "" when none qualifies; the
// error when the folder cannot be listed.
Result<std::string> PlanFileFor(const std::string& folder, std::int64_t hp);

// PlanFileFor, where a folder that cannot be listed stops the task.
std::string ChoosePlanFile(const std::string& folder, std::int64_t hp);

// From wherever the game stands to the guild club, with the panel HP read, the plan chosen
// and the room's item slots filled. Gives the plan's purchase option and turn lines.
PlanConfig WorldBossInitV3(Dmsoft& dm);

// One fight: preparation, the world-boss screen, then every own turn from the plan until the
// end picture shows or no own turn has come for 21 passes.
void WorldBossV3(Dmsoft& dm);

}  // namespace korvane
