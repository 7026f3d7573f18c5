#include "action/parse.h"

#include <charconv>
#include <limits>

#include <fmt/format.h>

namespace korvane {

Result<std::int64_t> ParseInt(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    bool allDigits = !digits.empty();
    for (char c : digits) allDigits = allDigits && c >= '0' && c <= '9';
    if (!allDigits) return Fail(fmt::format("parsing \"{}\": invalid syntax", text));

    // Accumulate as unsigned so that the most negative value parses too.
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    (void)end;
    constexpr auto maxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (ec != std::errc{} || magnitude > maxPositive + (negative ? 1 : 0))
        return Fail(fmt::format("parsing \"{}\": value out of range", text));
    if (negative) return static_cast<std::int64_t>(0 - magnitude);
    return static_cast<std::int64_t>(magnitude);
}

Result<std::int32_t> ParseInt32(std::string_view text) {
    auto value = ParseInt(text);
    if (!value) {
        if (value.error().text.ends_with("invalid syntax")) return std::unexpected(value.error());
        return Fail(fmt::format("parsing \"{}\": value out of range", text));
    }
    if (*value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::int32_t>::max())
        return Fail(fmt::format("parsing \"{}\": value out of range", text));
    return static_cast<std::int32_t>(*value);
}

std::string_view TrimSpace(std::string_view text) {
    constexpr std::string_view space = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

}  // namespace korvane
