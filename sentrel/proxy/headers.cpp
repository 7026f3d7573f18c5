#include "proxy/headers.h"

#include <algorithm>
#include <array>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <boost/url/parse.hpp>
#include <vector>

namespace sentrel {

namespace http = boost::beast::http;
using boost::beast::iequals;

namespace {

bool AllDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// userinfo: where to say that "user:pw@" was written; without it that form is refused.
std::optional<HostPort> SplitHostPort(std::string_view authority, bool portRequired,
                                      bool* userinfo = nullptr) {
    auto parsed = boost::urls::parse_authority(authority);
    if (!parsed) return std::nullopt;
    if (parsed->has_userinfo()) {
        if (!userinfo) return std::nullopt;
        *userinfo = true;
    }
    HostPort hp;
    switch (parsed->host_type()) {
        case boost::urls::host_type::ipv6:
            hp.host = std::string(parsed->host_ipv6_address().to_string());
            break;
        case boost::urls::host_type::ipv4:
        case boost::urls::host_type::name:
            hp.host = std::string(parsed->host_address());
            break;
        default:
            return std::nullopt;
    }
    if (hp.host.empty()) return std::nullopt;
    if (parsed->has_port()) {
        std::string_view port = parsed->port();
        if (!AllDigits(port) || port.size() > 5 || std::stoul(std::string(port)) > 65535 ||
            std::stoul(std::string(port)) == 0)
            return std::nullopt;
        hp.port = std::string(port);
    } else if (portRequired) {
        return std::nullopt;
    }
    return hp;
}

bool IsHopByHop(http::field f) {
    switch (f) {
        case http::field::connection:
        case http::field::proxy_connection:
        case http::field::keep_alive:
        case http::field::proxy_authorization:
        case http::field::proxy_authenticate:
        case http::field::te:
        case http::field::transfer_encoding:
        case http::field::upgrade:
        case http::field::content_length:
            return true;
        default:
            return false;
    }
}

// The tokens of every Transfer-Encoding field, in order.
std::vector<std::string_view> TransferCodings(const http::fields& fields) {
    std::vector<std::string_view> codings;
    auto [begin, end] = fields.equal_range(http::field::transfer_encoding);
    for (auto it = begin; it != end; ++it) {
        std::string_view v = it->value();
        std::size_t tokens = 0;
        for (auto const& tok : http::token_list{boost::beast::string_view(v.data(), v.size())}) {
            codings.push_back(tok);
            ++tokens;
        }
        if (tokens == 0)
            codings.push_back({});  // an empty or unparsable value is a coding we do not know
    }
    return codings;
}

bool OnlyChunked(const http::fields& fields) {
    auto codings = TransferCodings(fields);
    return codings.size() == 1 && iequals(codings.front(), "chunked");
}

}  // namespace

std::optional<AbsoluteTarget> SplitAbsoluteTarget(std::string_view target) {
    std::size_t colon = target.find("://");
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view scheme = target.substr(0, colon);
    if (!std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        }))
        return std::nullopt;
    std::string_view rest = target.substr(colon + 3);
    std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    if (std::size_t hash = tail.find('#'); hash != std::string_view::npos)
        tail = tail.substr(0, hash);  // a fragment never goes on the wire

    bool http = iequals(scheme, "http");
    AbsoluteTarget t;
    auto hp = SplitHostPort(authority, false, &t.userinfo);
    if (!hp) return std::nullopt;
    if (t.userinfo) authority = authority.substr(authority.find('@') + 1);

    t.scheme.assign(scheme.begin(), scheme.end());
    std::transform(t.scheme.begin(), t.scheme.end(), t.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    t.authority.assign(authority.begin(), authority.end());
    t.host = hp->host;
    t.port = hp->port.empty() ? (http ? "80" : "") : hp->port;
    if (tail.empty() || tail.front() == '?') {
        t.originForm.assign(1, '/');
        t.originForm.append(tail.begin(), tail.end());
    } else {
        t.originForm.assign(tail.begin(), tail.end());
    }
    return t;
}

std::optional<HostPort> ParseAuthorityForm(std::string_view target) {
    return SplitHostPort(target, true);
}

bool RequestFramingIsSound(const http::fields& fields) {
    if (fields.count(http::field::transfer_encoding) == 0) return true;
    return fields.count(http::field::content_length) == 0 && OnlyChunked(fields);
}

bool ResponseFramingIsSound(const http::fields& fields) {
    if (fields.count(http::field::transfer_encoding) == 0) return true;
    return fields.count(http::field::content_length) == 0 && OnlyChunked(fields);
}

bool WantsKeepAlive(const boost::beast::http::request_header<>& req) {
    bool close = false, keep = false;
    auto [begin, end] = req.equal_range(http::field::connection);
    for (auto it = begin; it != end; ++it)
        for (auto const& tok : http::token_list{it->value()}) {
            close = close || iequals(tok, "close");
            keep = keep || iequals(tok, "keep-alive");
        }
    return req.version() >= 11 ? !close : keep && !close;
}

namespace {

bool Kept(http::field f, KeepFraming keep) {
    if (f == http::field::content_length) return keep != KeepFraming::None;
    if (f == http::field::transfer_encoding) return keep == KeepFraming::LengthAndCoding;
    return false;
}

// Calls f(name, value) for every end-to-end field of from, in order, that `take` accepts.
template <class Take, class F>
void ForEachEndToEnd(const http::fields& from, bool dropHost, KeepFraming keep, Take&& take,
                     F&& f) {
    std::vector<std::string_view> named;
    auto [begin, end] = from.equal_range(http::field::connection);
    for (auto it = begin; it != end; ++it)
        for (auto const& tok : http::token_list{it->value()}) named.push_back(tok);

    for (auto const& field : from) {
        if (!take(field)) continue;
        if ((IsHopByHop(field.name()) && !Kept(field.name(), keep)) ||
            (dropHost && field.name() == http::field::host))
            continue;
        std::string_view name = field.name_string();
        if (std::any_of(named.begin(), named.end(),
                        [&](std::string_view n) { return iequals(n, name); }))
            continue;
        f(name, std::string_view(field.value()));
    }
}

constexpr auto kEvery = [](const http::fields::value_type&) { return true; };

void AppendLine(std::string& to, std::string_view name, std::string_view value) {
    to.append(name).append(": ").append(value).append("\r\n");
}

}  // namespace

void CopyEndToEnd(const http::fields& from, http::fields& to, bool dropHost) {
    ForEachEndToEnd(from, dropHost, KeepFraming::None, kEvery,
                    [&](std::string_view name, std::string_view value) { to.insert(name, value); });
}

void AppendEndToEnd(const http::fields& from, std::string& to, bool dropHost, KeepFraming keep) {
    ForEachEndToEnd(
        from, dropHost, keep, kEvery,
        [&](std::string_view name, std::string_view value) { AppendLine(to, name, value); });
}

void TrailerWatch::Start(const http::fields& header) {
    header_.clear();
    for (auto const& field : header) header_.push_back(&field);
}

void TrailerWatch::Append(const http::fields& all, std::string& to) const {
    if (static_cast<std::size_t>(std::distance(all.begin(), all.end())) == header_.size())
        return;  // the usual case: no trailer section
    auto trailer = [&](const http::fields::value_type& field) {
        return std::find(header_.begin(), header_.end(), &field) == header_.end();
    };
    // Framing and routing fields have no meaning in a trailer; Host goes with them.
    ForEachEndToEnd(
        all, true, KeepFraming::None, trailer,
        [&](std::string_view name, std::string_view value) { AppendLine(to, name, value); });
}

}  // namespace sentrel
