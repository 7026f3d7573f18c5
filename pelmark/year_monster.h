#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "model.h"

namespace pelmark {

inline constexpr std::string_view kSeparator = "--------------------------";

// The character's figures from the text of "ym.json"; none when it is not a JSON object of the
// record's keys with values of the right kinds (whole numbers where the record holds them).
std::optional<player> decodePlayer(std::string_view json);
// The record as compact JSON, keys in field order.
std::string encodePlayer(const player& p);

// The first word of a typed line (blanks are Unicode white space); empty when there is none.
std::string_view firstWord(std::string_view line);

// The year-monster dialogue: reads `configFile` once, then follows fights from `in` until the
// input ends (status 0), "back" finds nothing to undo or the player's d value lies beyond the
// monster's reach (status 1).
int runYearMonster(std::istream& in, std::ostream& out, std::ostream& err,
                   const std::filesystem::path& configFile);

}  // namespace pelmark
