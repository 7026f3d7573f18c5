#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/point.h"
#include "tool/tool.h"

namespace korvane {

// Opens the card boxes of the bag one by one and, after each, upgrades or rerolls the first
// card of the card panel until its point total reaches target. slow waits 3 s more after
// every roll. Starts from any screen.
void AutoCard(Tool& tool, std::int64_t target, bool slow);

// Opens the box at p in the bag with the continuous-open option.
void openCard(Tool& tool, Point p);

// From the bag into the card panel.
void clickCardTab(Tool& tool);

// Upgrades the first card, or rerolls it when no upgrade is offered. True when the reroll
// total reached target; false after the panel was closed back to the bag.
bool cardOperate(Tool& tool, std::int64_t target, bool slow);

// The number of material cards on the upgrade panel, -1 when unreadable.
std::int32_t getCardNum(Tool& tool);

// The sum of the points read as "(12)(8)(15)" in the rectangle; empty text counts 0. A text
// that does not split into integers stops the task with the parse error.
std::int64_t getCardSumByPos(Tool& tool, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);

// "resources/mail/" + name of every file there whose name holds "卡盒", by name.
std::vector<std::string> getCardFiles();

// The uniform source in [0, 1) behind the one-in-five check of the upgrade loop. Process-wide
// and seeded from the system at start; tests seed it to replay a run.
void SeedCardRandom(std::uint64_t seed);
double CardRandom();

}  // namespace korvane
