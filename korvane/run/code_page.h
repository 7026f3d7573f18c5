#pragma once

// The system's ANSI code page: a plug-in that works in narrow strings turns the wide texts it
// is handed into it, and what the page cannot hold becomes "?".

#include <string_view>

namespace korvane {

inline constexpr unsigned kUtf8CodePage = 65001;

// GetACP() on Windows; elsewhere the plug-in reads UTF-8.
unsigned AnsiCodePage();

// Whether the UTF-8 `text` comes back whole from code page `codePage`: every character has
// a byte sequence of its own there, no default character and no best-fit look-alike.
bool CodePageHolds(unsigned codePage, std::string_view text);

}  // namespace korvane
