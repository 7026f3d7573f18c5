#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include <boost/beast/http/message.hpp>

#include "proxy/limits.h"

namespace sentrel {

// The request line and fields of a request about to be forwarded; the target is still in
// absolute form. A hook may change it in place; the body streams past it.
using RequestHeader = boost::beast::http::request_header<>;
using RequestHook = std::function<void(RequestHeader&)>;

// What every session of one proxy shares; read-only while serving.
struct ProxyContext {
    Settings settings;
    std::vector<RequestHook> hooks;
    // Verbose lines; empty when verbose logging is off.
    std::function<void(std::string_view)> log;
};

}  // namespace sentrel
