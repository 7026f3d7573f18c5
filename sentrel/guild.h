#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "proxy/hook.h"

namespace sentrel {

// The guild identifier a member-list request asks for, if the target names one.
std::optional<std::string> GuildIdOf(std::string_view target);

// The first value of key in a query string ("a=1&b=2"), "+" and percent escapes decoded.
// Pairs that do not decode are skipped; no such key gives nothing.
std::optional<std::string> FirstQueryValue(std::string_view query, std::string_view key);

// The identifier as it is printed: line ends, tabs, other control characters (C0, DEL, C1)
// and bytes that are not UTF-8 written as escapes ("\n", "\x1b", "\u009b"), and "\" as "\\",
// so that one request prints exactly one line and cannot drive the terminal.
std::string Printable(std::string_view text);

// The hook: prints "公会ID:" + the printable identifier as one whole line through writeLine, and
// leaves the request as it is.
RequestHook GuildIdHook(std::function<void(std::string_view line)> writeLine);

// Writes the whole text to standard output in one locked call, so lines never interleave.
void WriteStdout(std::string_view text);

}  // namespace sentrel
