#include "tool/replace_file.h"

#include <system_error>

namespace korvane {

// A POSIX rename replaces a file whoever has it open: nothing here is ever held.
RenameAnswer RenameOnce(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (!ec) return {};
    return {RenameAnswer::Kind::Failed, ec.message()};
}

}  // namespace korvane
