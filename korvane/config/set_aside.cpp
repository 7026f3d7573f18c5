#include "config/set_aside.h"

#include <filesystem>
#include <system_error>

#include "config/settings_store.h"

namespace korvane::config {

Result<std::string> SetAside(const std::string& file, const std::string& stamp) {
    namespace fs = std::filesystem;
    const fs::path from = pathFromUtf8(file);
    for (int n = 1; n <= 1000; ++n) {
        // Appends only: g++ 12 warns falsely on "literal" + std::string temporaries.
        std::string name = file;
        name += ".bad-";
        name += stamp;
        if (n > 1) {
            name += '-';
            name += std::to_string(n);
        }
        const fs::path to = pathFromUtf8(name);
        std::error_code ec;
        // A dangling link counts as taken too.
        const fs::file_status there = fs::symlink_status(to, ec);
        if (there.type() == fs::file_type::none) return Fail("stat " + name + ": " + ec.message());
        if (fs::exists(there)) continue;
        if (fs::copy_file(from, to, fs::copy_options::none, ec)) return name;
        if (ec == std::errc::file_exists) continue;
        const std::string copyError = ec.message();
        std::error_code ignored;
        fs::remove(to, ignored);  // what a copy that failed half-way left
        // Unreadable: move the file itself, which needs no read of it. Nothing is at `to`.
        fs::rename(from, to, ec);
        if (!ec) return name;
        return Fail("copy " + name + ": " + copyError + "; rename: " + ec.message());
    }
    return Fail("no free name for " + file + ".bad-" + stamp);
}

}  // namespace korvane::config
