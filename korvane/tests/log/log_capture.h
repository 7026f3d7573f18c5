#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "action/console.h"

namespace korvane::testing {

// Every record the sinks get while it lives.
class LogCapture {
  public:
    LogCapture() : id_(AddLineSink([this](const LogRecord& r) { add(r); })) {}
    ~LogCapture() { RemoveLineSink(id_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> Records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        records_.clear();
    }
    // Records whose text starts with `prefix`.
    std::vector<LogRecord> Starting(const std::string& prefix) const {
        std::vector<LogRecord> out;
        for (const auto& r : Records())
            if (r.text.starts_with(prefix)) out.push_back(r);
        return out;
    }

  private:
    void add(const LogRecord& r) {
        std::lock_guard lock(mutex_);
        records_.push_back(r);
    }
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
    SinkId id_;
};

}  // namespace korvane::testing
