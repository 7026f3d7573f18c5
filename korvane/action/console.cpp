#include "action/console.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "utf8_console.h"

namespace korvane {

namespace {

struct Sinks {
    // Printing threads share it, so workers never wait on each other here; adding and
    // removing take it alone, so a removed sink has finished its last call.
    std::shared_mutex mutex;
    SinkId next = 1;
    std::map<SinkId, LineSink> sinks;
};

Sinks& sinks() {
    static Sinks all;
    return all;
}

struct LineTag {
    int window = -1;
    std::int32_t handle = 0;
};

thread_local LineTag currentTag;

void toSinks(std::string_view line, bool note) {
    auto& all = sinks();
    std::shared_lock lock(all.mutex);
    if (all.sinks.empty()) return;
    const LogRecord record{std::chrono::system_clock::now(), currentTag.window, currentTag.handle,
                           std::string(line), note};
    for (const auto& [id, sink] : all.sinks) {
        try {
            sink(record);
        } catch (...) {
            // A sink that fails loses its line; the printing worker goes on.
        }
    }
}

}  // namespace

void PrintLine(std::string_view line) {
    // One write per line: stdio locks the stream per call, so lines of several workers
    // never interleave.
    std::string text(line);
    text += '\n';
    qvr::WriteUtf8(stdout, text);
    toSinks(line, false);
}

void LogNote(std::string_view line) {
    toSinks(line, true);
}

SinkId AddLineSink(LineSink sink) {
    auto& all = sinks();
    std::unique_lock lock(all.mutex);
    const SinkId id = all.next++;
    all.sinks.emplace(id, std::move(sink));
    return id;
}

void RemoveLineSink(SinkId id) {
    auto& all = sinks();
    std::unique_lock lock(all.mutex);
    all.sinks.erase(id);
}

ScopedLineTag::ScopedLineTag(int window, std::int32_t handle)
    : window_(currentTag.window), handle_(currentTag.handle) {
    currentTag = {window, handle};
}

ScopedLineTag::~ScopedLineTag() {
    currentTag = {window_, handle_};
}

std::string FormatPoints(const std::vector<Point>& points) {
    std::string out;
    for (const Point& p : points) {
        if (!out.empty()) out += ' ';
        out += fmt::format("({},{})", p.X, p.Y);
    }
    return out;
}

}  // namespace korvane
