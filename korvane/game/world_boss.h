#pragma once

// The world-boss fight in one window, played from a plan file of the settings folder:
// "世界boss_" + HP threshold + ".txt", the one with the greatest threshold the character's
// panel HP reaches. A plan holds an optional option line ("...:是" buys before the fight),
// an optional item line ("...:[激怒 激怒 血包]" for the room's slots z, x, c) and one line
// per own turn: the item keys to press during the shot, or alternatives such as
// "hp>20000,777 hp>0,B" chosen by the fight HP. "//" starts a comment.

#include <string>
#include <vector>

#include "tool/dm/dmsoft.h"

namespace korvane {

struct PlanConfig {
    bool prePurchase = false;
    std::vector<std::string> roomProps;
    std::vector<std::string> turnLines;
};

// Reads a plan file; an unreadable file reads as an empty one. A file of nothing but an
// option line stops the task.
PlanConfig ParseConfig(const std::string& path);

// The name of the plan file in `folder` for the panel HP, or "" when none qualifies. A
// folder that cannot be listed stops the task.
std::string ChoosePlanFile(const std::string& folder, std::int64_t hp);

// From wherever the game stands to the guild club, with the panel HP read, the plan chosen
// and the room's item slots filled. Gives the plan's purchase option and turn lines.
PlanConfig WorldBossInitV3(Dmsoft& dm);

// One fight: preparation, the world-boss screen, then every own turn from the plan until the
// end picture shows or no own turn has come for 21 passes.
void WorldBossV3(Dmsoft& dm);

}  // namespace korvane
