#include "action/paths.h"

#include <algorithm>
#include <system_error>

namespace korvane {

std::filesystem::path FsPath(const std::string& path) {
    std::u8string text(path.begin(), path.end());
    if constexpr (std::filesystem::path::preferred_separator != u8'\\')
        std::replace(text.begin(), text.end(), u8'\\', u8'/');
    return std::filesystem::path(text);
}

std::string Utf8Name(const std::filesystem::path& name) {
    const std::u8string text = name.u8string();
    return std::string(text.begin(), text.end());
}

Status MakeFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(FsPath(folder), ec);
    if (ec) return Fail("mkdir " + folder + ": " + ec.message());
    return {};
}

Result<std::vector<DirEntry>> ListFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(FsPath(folder), ec);
    if (ec) return Fail("open " + folder + ": " + ec.message());
    std::vector<DirEntry> entries;
    for (const std::filesystem::directory_iterator end; it != end;) {
        std::error_code typeError;
        entries.push_back({Utf8Name(it->path().filename()), it->is_directory(typeError)});
        it.increment(ec);
        if (ec) break;
    }
    if (ec) return Fail("readdir " + folder + ": " + ec.message());
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return entries;
}

}  // namespace korvane
