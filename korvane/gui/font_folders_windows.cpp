#include <system_error>

#include "config/environment.h"
#include "gui/toolkit.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

fs::path utf8Path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

}  // namespace

// The system's fonts, then the ones a user installed for themselves only.
std::vector<fs::path> SystemFontFolders() {
    std::vector<fs::path> candidates;
    if (const std::string windir = config::EnvironmentVariable("WINDIR"); !windir.empty())
        candidates.push_back(utf8Path(windir) / "Fonts");
    if (const std::string local = config::LocalAppDataFolder(); !local.empty())
        candidates.push_back(utf8Path(local) / "Microsoft" / "Windows" / "Fonts");
    std::vector<fs::path> folders;
    for (auto& c : candidates) {
        std::error_code ec;
        if (fs::is_directory(c, ec)) folders.push_back(c);
    }
    return folders;
}

}  // namespace korvane
