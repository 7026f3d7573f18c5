#pragma once

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sentrel {

// A request target in absolute form ("http://host:port/path?query"), split for forwarding.
struct AbsoluteTarget {
    std::string scheme;      // lower case
    std::string authority;   // host[:port] as written, without user info: the forwarded Host
    std::string host;        // for the resolver: IPv6 without brackets
    std::string port;        // "80" when not written
    std::string originForm;  // path and query exactly as sent; "/" when the path is empty
    bool userinfo = false;   // "user:pw@" was written: a deprecated form, never forwarded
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
// that Connection names, and Content-Length and Transfer-Encoding (the proxy writes the
// framing). Host is dropped too when dropHost is set.
void CopyEndToEnd(const boost::beast::http::fields& from, boost::beast::http::fields& to,
                  bool dropHost);

// Which framing fields an answer without a body keeps: they tell what a GET would have got.
enum class KeepFraming { None, Length, LengthAndCoding };

// The same fields written out as header lines ("Name: value\r\n"), for a header the proxy
// serialises itself.
void AppendEndToEnd(const boost::beast::http::fields& from, std::string& to, bool dropHost,
                    KeepFraming keep = KeepFraming::None);

// The trailer section of a chunked body: the parser adds those fields to the message after
// its header. Beast files a repeated name beside its first occurrence, so they are told from
// the header's by element, not by position.
class TrailerWatch {
  public:
    // Remembers the header's fields; call once the header is parsed.
    void Start(const boost::beast::http::fields& header);
    // The end-to-end trailer fields, as lines, onto `to`.
    void Append(const boost::beast::http::fields& all, std::string& to) const;

  private:
    std::vector<const boost::beast::http::fields::value_type*> header_;
};

}  // namespace sentrel
