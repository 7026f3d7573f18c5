#pragma once

#include <chrono>
#include <cstddef>

namespace sentrel {

// Limits that keep any one client from holding the proxy. The README lists them.
inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;           // the whole request head; over it: 431
inline constexpr std::size_t kMaxResponseHeaderBytes = 64 * 1024;   // origin's status line + fields; over it: 502
inline constexpr std::chrono::milliseconds kIdleTimeout{60'000};    // no byte moved on a connection
inline constexpr std::chrono::milliseconds kConnectTimeout{10'000}; // reaching an origin
inline constexpr std::size_t kMaxConnections = 4096;                // concurrent client connections; over it: 503
inline constexpr std::size_t kRelayBufferBytes = 64 * 1024;         // one body piece in flight per direction
inline constexpr std::size_t kTunnelBufferBytes = 16 * 1024;        // one tunnel piece in flight per direction

// Run-time values; they start from the constants above.
struct Settings {
    std::chrono::milliseconds idleTimeout = kIdleTimeout;
    std::chrono::milliseconds connectTimeout = kConnectTimeout;
    std::size_t maxHeaderBytes = kMaxHeaderBytes;
    std::size_t maxConnections = kMaxConnections;
    bool verbose = false;
};

}  // namespace sentrel
