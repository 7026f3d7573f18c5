#include "action/console.h"

#include <cstdio>

#include <fmt/format.h>

#include "utf8_console.h"

namespace korvane {

void PrintLine(std::string_view line) {
    // One write per line: stdio locks the stream per call, so lines of several workers
    // never interleave.
    std::string text(line);
    text += '\n';
    qvr::WriteUtf8(stdout, text);
}

std::string FormatPoints(const std::vector<Point>& points) {
    std::string out;
    for (const Point& p : points) {
        if (!out.empty()) out += ' ';
        out += fmt::format("({},{})", p.X, p.Y);
    }
    return out;
}

}  // namespace korvane
