#pragma once

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <memory>
#ifdef _WIN32
#include <windows.h>

#include <io.h>
#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <mutex>
#endif

namespace korvane {

#ifdef _WIN32
// Standard error as it is at each line: spdlog's own Windows sink keeps the handle it saw
// first and loses every line once standard error is redirected. Bytes go out unchanged.
class StderrSink final : public spdlog::sinks::base_sink<std::mutex> {
  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        std::fflush(stderr);
        const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr)));
        DWORD written = 0;
        if (handle != INVALID_HANDLE_VALUE)
            WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    void flush_() override {}
};
#endif

// The diagnostic log: standard error, each line prefixed with the local date and time.
inline spdlog::logger& DiagLog() {
    static const std::shared_ptr<spdlog::logger> logger = [] {
#ifdef _WIN32
        auto sink = std::make_shared<StderrSink>();
#else
        auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
#endif
        auto l = std::make_shared<spdlog::logger>("diag", std::move(sink));
        l->set_pattern("%Y/%m/%d %H:%M:%S %v", spdlog::pattern_time_type::local);
        l->set_level(spdlog::level::trace);
        l->flush_on(spdlog::level::trace);
        return l;
    }();
    return *logger;
}

}  // namespace korvane
