#pragma once

#include <optional>

#include "tool/errors.h"

namespace korvane::config {

// Prints the error's text (if any) and "按任意键退出..." on standard output, waits for one
// line of standard input (at once when none is attached) and ends the process with status
// -1 when there was an error, else 0. Static destructors do not run, so it is safe from
// any thread while the GUI is up.
[[noreturn]] void beautifulExit(const std::optional<Error>& err);

}  // namespace korvane::config
