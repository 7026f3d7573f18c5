#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "proxy/hook.h"
#include "proxy/limits.h"

namespace sentrel {

// An HTTP/1.1 forward proxy: absolute-form requests are forwarded with their bodies streamed,
// CONNECT is tunnelled, anything addressed to the proxy itself is refused. Hooks see every
// forwarded request first.
class Proxy {
public:
    explicit Proxy(Settings settings);
    ~Proxy();
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    // Register before Serve; hooks run in registration order, possibly on several threads at once.
    void OnRequest(RequestHook hook);

    // Receives the verbose log lines (one per handled request); none when unset.
    void SetLog(std::function<void(std::string_view)> log);

    // Called once the listening socket is bound, with the address it is bound to
    // ("127.0.0.1:8888", "[::]:8888").
    void OnListening(std::function<void(std::string_view)> callback);

    // Listens on "host:port" or ":port" (every interface) and serves until Stop() or SIGINT/SIGTERM.
    // The error is the one line to show the user.
    std::expected<void, std::string> Serve(std::string_view address);

    // Safe from any thread, and from inside a hook.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Settings with the overrides of the environment applied: SENTREL_IDLE_TIMEOUT_MS and
// SENTREL_CONNECT_TIMEOUT_MS, in milliseconds (for tests that need short time-outs).
Settings SettingsFromEnvironment(Settings base);

}  // namespace sentrel
