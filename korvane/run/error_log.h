#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace korvane {

inline constexpr std::size_t kErrorLogLimit = 65536;

// Installs the Boost.Stacktrace capture into every abnormal stop raised from now on, so a stop
// carries the stack of the thread that raised it. Idempotent; called at start-up and by the
// runners and the dispatcher before they run anything.
void InstallStackCapture();

// The stack of the calling thread, one frame a line.
std::string CaptureStack();

// The error log's text: the reason, the stack of the thread that stopped and the names of the
// workers still running elsewhere, cut to at most kErrorLogLimit bytes (never inside a
// UTF-8 character).
std::string FormatErrorLog(const std::string& reason, const std::string& stack,
                           const std::vector<std::string>& otherWorkers);

// Replaces "error_log.txt" in the working directory with the text, cut as above. A failure to
// write is ignored: the log is a help for the user, never a reason to stop.
void WriteErrorLog(const std::string& reason, const std::string& stack,
                   const std::vector<std::string>& otherWorkers);

}  // namespace korvane
