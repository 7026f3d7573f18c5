#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/point.h"

namespace korvane {

// Battle state of the player's character in one window; all zero when the object is made.
struct Role {
    std::int32_t Quick = 0;
    std::int32_t Dir = 0;
    Point Pos{};
    std::int32_t State = 0;
    bool IsOwner = false;
    double TenDisX = 0;
    bool Active = false;
    std::vector<std::string> Skill;
    std::int32_t Speed = 0;
    std::int32_t Round = 0;
    std::int32_t PosIndex = 0;
};

}  // namespace korvane
