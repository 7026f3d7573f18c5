#pragma once

// Refining of s2 beads in the game's refining panel: the level-3 beads in pairs, each pair
// fed with holy stones, then the blue level-2 beads in groups of four; of the round s2 beads
// that result, those without the damage line are sold and the rest mailed.
//
//   精炼S2(tool, recipient);   // from the main page; empty recipient: "Merrow"
//
// Stops the task with "没有恢复圣石1级", "圣石用完" or "金币不足". Every mailed piece is
// added to sentTally under "s2圆".

#include <string>
#include <vector>

#include "tool/point.h"
#include "tool/tool.h"

namespace korvane {

void 精炼S2(Tool& tool, const std::string& recipient);

// Opens the refining panel from the character panel.
void 点击物品精炼(Tool& tool);
// Refines what the slots hold; stops with "金币不足" when the gold ran out.
void 进行精炼(Tool& tool);

// Bead hits, square, then triangle, then round pictures.
std::vector<Point> FindAllS3(Tool& tool);
std::vector<Point> FindAllLv3(Tool& tool);
// FindAllS3 followed by FindAllLv3.
std::vector<Point> FindRedPoint(Tool& tool);
// s2 square, s2 triangle, lv2 square, lv2 triangle, lv2 round hits.
std::vector<Point> Find蓝色垃圾(Tool& tool);

// In the bag's sell mode: keeps the beads at the points whose information shows the damage
// line and sells the others.
void 整理s2圆形(Tool& tool, const std::vector<Point>& points);
// Mails the round s2 beads of the bag's second tab; nothing during the mailbox's closed hours.
void 邮寄s2圆形(Tool& tool, const std::string& recipient);

}  // namespace korvane
