#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/point.h"

namespace korvane {

// Writes one progress line to standard output and hands it to every line sink. Lines from
// different workers never mix.
void PrintLine(std::string_view line);

// A line for the log only (dialog texts, the run's start and end): the sinks get it,
// standard output does not.
void LogNote(std::string_view line);

// One line as the sinks see it.
struct LogRecord {
    std::chrono::system_clock::time_point time;
    int window = -1;          // the worker's index; -1 outside a worker
    std::int32_t handle = 0;  // its window's handle; 0 outside a worker
    std::string text;
    bool note = false;        // from LogNote: never on standard output
};

// Called on the printing thread, so it must only queue the record and return: a worker
// waits for it. It must not print itself.
using LineSink = std::function<void(const LogRecord&)>;
using SinkId = std::uint64_t;

SinkId AddLineSink(LineSink sink);
// Once this returns the sink is not running and is never called again.
void RemoveLineSink(SinkId id);

// Tags the lines of the current thread with a worker's window for its lifetime.
//
//   ScopedLineTag tag(index, dm.GetHwnd());  // in the worker, before the task body
class ScopedLineTag {
  public:
    ScopedLineTag(int window, std::int32_t handle);
    ~ScopedLineTag();
    ScopedLineTag(const ScopedLineTag&) = delete;
    ScopedLineTag& operator=(const ScopedLineTag&) = delete;

  private:
    int window_;
    std::int32_t handle_;
};

// "(x,y) (x,y) ..." for the point lists the chores print.
std::string FormatPoints(const std::vector<Point>& points);

}  // namespace korvane
