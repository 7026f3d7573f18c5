#include <cstdlib>
#include <system_error>

#include "gui/toolkit.h"

namespace korvane {

namespace fs = std::filesystem;

std::vector<fs::path> SystemFontFolders() {
    std::vector<fs::path> candidates = {"/usr/share/fonts", "/usr/local/share/fonts"};
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) candidates.push_back(fs::path(data) / "fonts");
    if (const char* home = std::getenv("HOME"); home && *home) {
        candidates.push_back(fs::path(home) / ".local" / "share" / "fonts");
        candidates.push_back(fs::path(home) / ".fonts");
    }
    std::vector<fs::path> folders;
    for (auto& c : candidates) {
        std::error_code ec;
        if (fs::is_directory(c, ec)) folders.push_back(c);
    }
    return folders;
}

}  // namespace korvane
