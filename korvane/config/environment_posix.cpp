#include "config/environment.h"

#include <cstdlib>

namespace korvane::config {

std::string EnvironmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string LocalAppDataFolder() { return EnvironmentVariable("LOCALAPPDATA"); }

}  // namespace korvane::config
