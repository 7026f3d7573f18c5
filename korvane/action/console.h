#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tool/point.h"

namespace korvane {

// Writes one progress line to standard output. Lines from different workers never mix.
void PrintLine(std::string_view line);

// "(x,y) (x,y) ..." for the point lists the chores print.
std::string FormatPoints(const std::vector<Point>& points);

}  // namespace korvane
