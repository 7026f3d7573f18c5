#pragma once

#include <memory>

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace korvane {

// The diagnostic log: standard error, each line prefixed with the local date and time.
inline spdlog::logger& DiagLog() {
    static const std::shared_ptr<spdlog::logger> logger = [] {
        auto l = std::make_shared<spdlog::logger>("diag", std::make_shared<spdlog::sinks::stderr_sink_mt>());
        l->set_pattern("%Y/%m/%d %H:%M:%S %v", spdlog::pattern_time_type::local);
        l->set_level(spdlog::level::trace);
        l->flush_on(spdlog::level::trace);
        return l;
    }();
    return *logger;
}

}  // namespace korvane
