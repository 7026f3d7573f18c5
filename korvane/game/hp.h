#pragma once

// The character's hit points as the screen shows them: in a fight (GetHP) and on the
// character panel of the bag (GetHPBag). Both print what was recognised and give -1 when no
// number could be read; neither stops the task.

#include <cstdint>

#include "tool/dm/dmsoft.h"

namespace korvane {

std::int32_t GetHP(Dmsoft& dm);
std::int32_t GetHPBag(Dmsoft& dm);

}  // namespace korvane
