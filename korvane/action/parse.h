#pragma once

#include <cstdint>
#include <string_view>

#include "tool/errors.h"

namespace korvane {

// A signed decimal integer: optional sign, digits only, no white space. The error texts
// name the input, so a dialog shows what could not be read.
Result<std::int64_t> ParseInt(std::string_view text);

// The same, limited to the 32-bit range.
Result<std::int32_t> ParseInt32(std::string_view text);

// Without white space at both ends.
std::string_view TrimSpace(std::string_view text);

}  // namespace korvane
