#include "action/console.h"

#include <iostream>
#include <mutex>

#include <fmt/format.h>

namespace korvane {

namespace {
std::mutex& consoleMutex() {
    static std::mutex m;
    return m;
}
}  // namespace

void PrintLine(std::string_view line) {
    std::lock_guard lock(consoleMutex());
    std::cout << line << '\n';
    std::cout.flush();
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
