#pragma once

#include <string>

#include "tool/errors.h"

namespace korvane::config {

// Keeps a file the program cannot use from being replaced by the program's next write: a
// copy beside it named "<file>.bad-<stamp>" ("-2", "-3", ... after that when the name is
// taken, so an earlier copy is never overwritten). A file that cannot even be read is moved
// there instead. Paths are UTF-8 texts; the answer is the copy's path in the same form.
Result<std::string> SetAside(const std::string& file, const std::string& stamp);

}  // namespace korvane::config
