#pragma once

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace sentrel {

// A request target in absolute form ("http://host:port/path?query"), split for forwarding.
struct AbsoluteTarget {
    std::string scheme;      // lower case
    std::string authority;   // host[:port] as written, without user info: the forwarded Host
    std::string host;        // for the resolver: IPv6 without brackets
    std::string port;        // "80" when not written
    std::string originForm;  // path and query exactly as sent; "/" when the path is empty
};

// Nothing when the target is not in absolute form (origin form "/x", "*", garbage).
std::optional<AbsoluteTarget> SplitAbsoluteTarget(std::string_view target);

// A CONNECT target "host:port"; the port is required.
struct HostPort {
    std::string host;
    std::string port;
};
std::optional<HostPort> ParseAuthorityForm(std::string_view target);

// Framing a request may use: at most one Transfer-Encoding, exactly "chunked", and never
// beside a Content-Length. Anything else is ambiguous between peers and is refused.
bool RequestFramingIsSound(const boost::beast::http::fields& fields);
// An origin's answer: a Transfer-Encoding other than plain "chunked" cannot be re-framed.
bool ResponseFramingIsSound(const boost::beast::http::fields& fields);

// Whether the client asked to keep its connection (the default of HTTP/1.1, opt-in for 1.0).
bool WantsKeepAlive(const boost::beast::http::request_header<>& req);

// Copies the end-to-end fields in order and spelling: drops the hop-by-hop fields, every field
// that Connection names, and Content-Length (the proxy writes the framing). Host is dropped
// too when dropHost is set.
void CopyEndToEnd(const boost::beast::http::fields& from, boost::beast::http::fields& to,
                  bool dropHost);
// The same fields written out as header lines ("Name: value\r\n"), for a header the proxy
// serialises itself.
void AppendEndToEnd(const boost::beast::http::fields& from, std::string& to, bool dropHost);

}  // namespace sentrel
