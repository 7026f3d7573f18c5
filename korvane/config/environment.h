#pragma once

#include <string>

namespace korvane::config {

// An environment variable as UTF-8 text; "" when it is not set. On Windows it is read from the
// process's own (wide) environment: the C library's copy, made from the ANSI code page for a
// program entered through main, turns a name outside that code page into "?".
std::string EnvironmentVariable(const char* name);

// The user's local application-data folder, UTF-8: "LOCALAPPDATA", and on Windows the
// system's known folder when the variable is not set; "" when there is none.
std::string LocalAppDataFolder();

}  // namespace korvane::config
