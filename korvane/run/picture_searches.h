#pragma once

// Where the chores look for each picture: the rectangle, colour deviation and similarity of
// every search they make for it, and the chore that makes it. A player who brings a picture
// of their own needs to know where it must match and how closely; a test runs the chores on
// the simulated game and fails on a search this table lacks, so it cannot drift from them.
//
//   for (const PictureSearch& s : SearchesOf("resources/背包内.bmp"))
//       draw(s.x1, s.y1, s.x2, s.y2);

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

struct PictureSearch {
    // "/"-separated, as the task's file list has it; "*" stands for any run of characters
    // within one name, for the pictures of a folder ("resources/mail/首饰/*").
    std::string picture;
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::string deviation;
    double similarity = 0;
    // The step that makes the search, as the code names it.
    std::string chore;
};

// Every search any chore makes.
const std::vector<PictureSearch>& PictureSearches();

// The searches made for one picture (as a chore names it, "\" or "/").
std::vector<PictureSearch> SearchesOf(const std::string& picture);

// Whether the table holds this very search.
bool SearchListed(const std::string& picture, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                  std::int32_t y2, const std::string& deviation, double similarity);

}  // namespace korvane
