#pragma once

#include <cstdint>

namespace korvane {

// A position in the bound window's client area (a screen position for the picker).
struct Point {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

}  // namespace korvane
