#include "tool/replace_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "tool/clock.h"

namespace korvane {

namespace {

std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

std::string HeldFileMessage(const std::filesystem::path& file, const std::string& reason) {
    return fmt::format("{} 被其他程序占用, 请关闭打开它的程序后再试 ({})", utf8(file), reason);
}

Replaced RenameIntoPlace(const std::filesystem::path& temporary, const std::filesystem::path& file,
                         const RenameRetry& retry) {
    const auto rename = retry.rename ? retry.rename : RenameOnce;
    const auto sleep = retry.sleep ? retry.sleep : [](std::int64_t ms) { Sleep(ms); };
    for (std::int64_t waited = 0;; waited += kHeldRetryPauseMs) {
        RenameAnswer answer = rename(temporary, file);
        switch (answer.kind) {
        case RenameAnswer::Kind::Done:
            return {};
        case RenameAnswer::Kind::Failed:
            return std::unexpected(
                ReplaceFailure{false, fmt::format("{}: {}", utf8(file), answer.reason), answer.reason});
        case RenameAnswer::Kind::Held:
            if (waited >= kHeldRetryMs)
                return std::unexpected(ReplaceFailure{true, HeldFileMessage(file, answer.reason), answer.reason});
            break;
        }
        sleep(kHeldRetryPauseMs);
    }
}

Replaced WriteWhole(const std::filesystem::path& file, std::string_view bytes,
                    const RenameRetry& retry) {
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return std::unexpected(ReplaceFailure{
                false, fmt::format("open {}: {}", utf8(temporary), std::generic_category().message(errno)), {}});
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return std::unexpected(ReplaceFailure{false, fmt::format("write {}: failed", utf8(temporary)), {}});
        }
    }
    auto done = RenameIntoPlace(temporary, file, retry);
    if (!done) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
    return done;
}

}  // namespace korvane
