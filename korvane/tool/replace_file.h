#pragma once

// Replacing a file whole: the new bytes go to a temporary file beside it, which is renamed
// over it, so a reader meets the old file or the new one and never half of one. On Windows
// that rename fails while another program holds the file open without delete sharing (a
// spreadsheet showing the day's income, a synced folder, a virus scanner); such a failure is
// retried for about a second, then reported as held, in words a player can act on.
//
//   if (auto done = RenameIntoPlace(temporary, file); !done && done.error().held) ...
//   if (auto done = WriteWhole(file, text); !done) show(done.error().text);

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace korvane {

// One rename of a file over another, as the system answers it.
struct RenameAnswer {
    enum class Kind { Done, Held, Failed };
    Kind kind = Kind::Done;
    std::string reason;  // the system's text, UTF-8; empty when done
};

// The system's rename, replacing `to`. Held: the system refused because another program has
// `to` (or `from`) open (access denied or a sharing violation on Windows; never elsewhere).
RenameAnswer RenameOnce(const std::filesystem::path& from, const std::filesystem::path& to);

struct ReplaceFailure {
    bool held = false;   // still held when the retries ran out
    std::string text;    // what to show: the file, and the reason
    std::string reason;  // the system's text alone
};
using Replaced = std::expected<void, ReplaceFailure>;

// How long a held file is waited for: a retry every kHeldRetryPauseMs, kHeldRetryMs in all.
inline constexpr std::int64_t kHeldRetryPauseMs = 100;
inline constexpr std::int64_t kHeldRetryMs = 1000;

struct RenameRetry {
    std::function<RenameAnswer(const std::filesystem::path&, const std::filesystem::path&)> rename;
    // Sleeps on the current clock (tool/clock.h) unless set.
    std::function<void(std::int64_t ms)> sleep;
};

// Renames `temporary` over `file`, retrying while it is held. On failure the temporary file
// is left where it is: the caller decides what becomes of what it holds.
Replaced RenameIntoPlace(const std::filesystem::path& temporary, const std::filesystem::path& file,
                         const RenameRetry& retry = {});

// "<file> 被其他程序占用, 请关闭打开它的程序后再试 (<reason>)".
std::string HeldFileMessage(const std::filesystem::path& file, const std::string& reason);

// Writes `bytes` to "<file>.tmp", then RenameIntoPlace. On failure the temporary file is
// removed and `file` is as it was.
Replaced WriteWhole(const std::filesystem::path& file, std::string_view bytes,
                    const RenameRetry& retry = {});

}  // namespace korvane
