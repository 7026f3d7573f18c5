#include <gtest/gtest.h>

#include <boost/beast/http.hpp>

#include "proxy/headers.h"

namespace http = boost::beast::http;

namespace sentrel {
namespace {

struct TargetCase {
    const char* fault;
    const char* target;
    bool absolute;
    const char* authority;
    const char* host;
    const char* port;
    const char* originForm;
};

TEST(SplitAbsoluteTarget, SplitsWhatIsForwardedAndRejectsTheRest) {
    const TargetCase cases[] = {
        {"port defaults to 80", "http://example.com/a?b=c", true, "example.com", "example.com", "80", "/a?b=c"},
        {"explicit port kept in Host", "http://example.com:8080/x", true, "example.com:8080", "example.com", "8080", "/x"},
        {"empty path becomes /", "http://example.com", true, "example.com", "example.com", "80", "/"},
        {"query without path keeps query", "http://example.com?q=1", true, "example.com", "example.com", "80", "/?q=1"},
        {"IPv6 literal loses brackets only for the resolver", "http://[::1]:9/p", true, "[::1]:9", "::1", "9", "/p"},
        {"fragment never goes on the wire", "http://h/p#frag", true, "h", "h", "80", "/p"},
        {"path bytes pass untouched", "http://h/a%2Fb//c?x=%zz", true, "h", "h", "80", "/a%2Fb//c?x=%zz"},
        {"scheme case folded", "HTTP://h/", true, "h", "h", "80", "/"},
        {"origin form is not absolute", "/index.html", false, "", "", "", ""},
        {"asterisk is not absolute", "*", false, "", "", "", ""},
        {"user info is marked and left out", "http://user:pw@h:81/", true, "h:81", "h", "81", "/"},
        {"empty user info is marked too", "http://@h/", true, "h", "h", "80", "/"},
        {"empty host is refused", "http:///path", false, "", "", "", ""},
        {"port out of range is refused", "http://h:70000/", false, "", "", "", ""},
        {"empty port is refused", "http://h:/", false, "", "", "", ""},
        {"a path that contains :// is origin form", "/x://y", false, "", "", "", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.fault);
        auto t = SplitAbsoluteTarget(c.target);
        ASSERT_EQ(t.has_value(), c.absolute);
        if (!t)
            continue;
        EXPECT_EQ(t->scheme, "http");
        EXPECT_EQ(t->authority, c.authority);
        EXPECT_EQ(t->host, c.host);
        EXPECT_EQ(t->port, c.port);
        EXPECT_EQ(t->originForm, c.originForm);
        EXPECT_EQ(t->userinfo, std::string_view(c.target).find('@') != std::string_view::npos);
    }
}

TEST(ParseAuthorityForm, NeedsHostAndPort) {
    EXPECT_EQ(ParseAuthorityForm("example.com:443")->port, "443");
    EXPECT_EQ(ParseAuthorityForm("[::1]:443")->host, "::1");
    EXPECT_FALSE(ParseAuthorityForm("example.com"));
    EXPECT_FALSE(ParseAuthorityForm("example.com:"));
    EXPECT_FALSE(ParseAuthorityForm("/path"));
}

http::fields Fields(std::initializer_list<std::pair<const char*, const char*>> list) {
    http::fields f;
    for (auto const& [k, v] : list)
        f.insert(k, v);
    return f;
}

TEST(Framing, AmbiguousRequestFramingIsRefused) {
    struct Case {
        const char* fault;
        http::fields fields;
        bool sound;
    } cases[] = {
        {"plain content length", Fields({{"Content-Length", "5"}}), true},
        {"plain chunked", Fields({{"Transfer-Encoding", "chunked"}}), true},
        {"chunked in capitals", Fields({{"Transfer-Encoding", "Chunked"}}), true},
        {"length beside chunked", Fields({{"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}}), false},
        {"unknown coding alone", Fields({{"Transfer-Encoding", "gzip"}}), false},
        {"coding stacked on chunked", Fields({{"Transfer-Encoding", "gzip, chunked"}}), false},
        {"chunked twice", Fields({{"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "chunked"}}), false},
        {"empty coding", Fields({{"Transfer-Encoding", ""}}), false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(RequestFramingIsSound(c.fields), c.sound);
        EXPECT_EQ(ResponseFramingIsSound(c.fields), c.sound);
    }
}

std::vector<std::pair<std::string, std::string>> List(const http::fields& f) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto const& e : f)
        out.emplace_back(std::string(e.name_string()), std::string(e.value()));
    return out;
}

TEST(CopyEndToEnd, DropsHopByHopAndKeepsOrderAndSpelling) {
    auto from = Fields({{"host", "wrong"},
                        {"X-First", "1"},
                        {"Connection", "keep-alive, X-Named"},
                        {"x-named", "drop"},
                        {"Proxy-Connection", "keep-alive"},
                        {"Keep-Alive", "timeout=5"},
                        {"Proxy-Authorization", "Basic x"},
                        {"Proxy-Authenticate", "Basic"},
                        {"TE", "trailers"},
                        {"Trailer", "X-T"},
                        {"Transfer-Encoding", "chunked"},
                        {"Upgrade", "websocket"},
                        {"Content-Length", "3"},
                        {"x-MiXeD", "2"},
                        {"X-First", "3"}});
    http::fields to;
    CopyEndToEnd(from, to, true);
    // Beast keeps fields of one name together: a repeated name joins its first occurrence.
    std::vector<std::pair<std::string, std::string>> want{
        {"X-First", "1"}, {"X-First", "3"}, {"Trailer", "X-T"}, {"x-MiXeD", "2"}};
    EXPECT_EQ(List(to), want);

    http::fields withHost;
    CopyEndToEnd(Fields({{"Host", "h"}, {"Connection", "Connection"}, {"A", "1"}}), withHost, false);
    std::vector<std::pair<std::string, std::string>> wantHost{{"Host", "h"}, {"A", "1"}};
    EXPECT_EQ(List(withHost), wantHost);
}

TEST(AppendEndToEnd, AnswerWithoutBodyKeepsTheFramingItIsToldTo) {
    const auto from = Fields({{"Content-Length", "5"}, {"X-A", "1"}, {"Transfer-Encoding", "chunked"},
                              {"Keep-Alive", "5"}});
    struct Case {
        KeepFraming keep;
        const char* lines;
    } cases[] = {
        {KeepFraming::None, "X-A: 1\r\n"},
        {KeepFraming::Length, "Content-Length: 5\r\nX-A: 1\r\n"},
        {KeepFraming::LengthAndCoding, "Content-Length: 5\r\nX-A: 1\r\nTransfer-Encoding: chunked\r\n"},
    };
    for (auto const& c : cases) {
        std::string to;
        AppendEndToEnd(from, to, false, c.keep);
        EXPECT_EQ(to, c.lines) << static_cast<int>(c.keep);
    }
}

// The trailer section as the parser leaves it: in the same fields as the header, a repeated
// name filed beside the header's field of that name.
TEST(TrailerWatch, GivesTheEndToEndTrailerFieldsOnly) {
    http::response_parser<http::string_body> p;
    p.eager(true);
    const std::string head =
        "HTTP/1.1 200 OK\r\nX-A: 1\r\nConnection: x-named\r\nTrailer: X-A, X-Trailer\r\n"
        "Transfer-Encoding: chunked\r\n\r\n";
    boost::system::error_code ec;
    ASSERT_EQ(p.put(boost::asio::buffer(head), ec), head.size());
    ASSERT_TRUE(p.is_header_done());
    TrailerWatch watch;
    watch.Start(p.get());

    std::string none;
    watch.Append(p.get(), none);
    EXPECT_EQ(none, "");

    const std::string body =
        "3\r\nabc\r\n0\r\nX-Trailer: yes\r\nx-a: 2\r\nKeep-Alive: 5\r\nx-named: no\r\n"
        "Host: h\r\n\r\n";
    p.put(boost::asio::buffer(body), ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(p.is_done());
    std::string lines;
    watch.Append(p.get(), lines);
    EXPECT_EQ(lines, "x-a: 2\r\nX-Trailer: yes\r\n");
}

TEST(WantsKeepAlive, FollowsVersionDefaults) {
    struct Case {
        unsigned version;
        const char* connection;
        bool keep;
    } cases[] = {{11, nullptr, true}, {11, "close", false}, {11, "Keep-Alive, Close", false},
                 {10, nullptr, false}, {10, "keep-alive", true}, {10, "Keep-Alive", true}};
    for (auto const& c : cases) {
        http::request_header<> h;
        h.version(c.version);
        if (c.connection)
            h.set(http::field::connection, c.connection);
        EXPECT_EQ(WantsKeepAlive(h), c.keep) << c.version << " " << (c.connection ? c.connection : "-");
    }
}

}  // namespace
}  // namespace sentrel
