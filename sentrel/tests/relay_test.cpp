// The relay over Beast's in-memory streams, with reads and writes cut to 1-3 bytes so every
// partial-I/O path runs, and with the n-th stream operation failing.

#include <boost/beast/_experimental/test/stream.hpp>

namespace sentrel {
using TestStream = boost::beast::test::stream;
// In memory there is no half-close; closing stands in for it.
inline void ShutdownSend(TestStream& s) {
    s.close();
}
inline void CloseStream(TestStream& s) {
    s.close();
}
inline bool StillOpen(TestStream&) {
    return true;
}
inline bool TimedOut(const TestStream&) {
    return false;
}
inline void Expire(TestStream& s) {
    s.close();
}
inline void Interrupt(TestStream& s) {
    s.close();
}
}  // namespace sentrel

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>

#include "proxy/relay.h"

namespace sentrel {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
constexpr auto kTok = asio::as_tuple(asio::use_awaitable);

using OriginScript = std::function<asio::awaitable<void>(TestStream&)>;

struct TestConnector {
    TestConnector(asio::io_context& c, std::size_t io) : ioc(c), ioSize(io) {}
    asio::io_context& ioc;
    std::size_t ioSize;
    OriginScript script;
    boost::beast::test::fail_count* failUpstream = nullptr;
    int connects = 0;
    std::string host, port;
    std::vector<std::unique_ptr<TestStream>> originEnds;

    asio::awaitable<std::expected<TestStream, ConnectFailure>> Connect(const std::string& h,
                                                                       const std::string& p, bool) {
        ++connects;
        host = h;
        port = p;
        if (!script)
            co_return std::unexpected(ConnectFailure{ConnectFailure::Kind::Unreachable, "refused"});
        TestStream proxyEnd = failUpstream ? TestStream(ioc, *failUpstream) : TestStream(ioc);
        originEnds.push_back(std::make_unique<TestStream>(ioc));
        TestStream& originEnd = *originEnds.back();
        proxyEnd.connect(originEnd);
        for (TestStream* s : {&proxyEnd, &originEnd}) {
            s->read_size(ioSize);
            s->write_size(ioSize);
        }
        asio::co_spawn(ioc, script(originEnd), asio::detached);
        co_return std::move(proxyEnd);
    }
};

// Runs one client conversation against a session: writes the request bytes, reads `responses`
// answers, then hangs up.
struct Harness {
    std::size_t ioSize;
    asio::io_context ioc;
    ProxyContext ctx;
    TestConnector connector{ioc, ioSize};
    std::vector<http::response<http::string_body>> answers;
    std::string rawAfterHeader;  // for tunnels: bytes after the 200

    // In memory only the watchdog of duplex exchanges and tunnels keeps time; a short idle
    // time lets a stalled exchange end within the test.
    explicit Harness(std::size_t io) : ioSize(io) { ctx.settings.idleTimeout = 300ms; }

    bool Run(const std::string& request, int responses,
             boost::beast::test::fail_count* failClient = nullptr, bool tunnel = false) {
        TestStream client = failClient ? TestStream(ioc, *failClient) : TestStream(ioc);
        TestStream peer(ioc);
        client.connect(peer);
        for (TestStream* s : {&client, &peer}) {
            s->read_size(ioSize);
            s->write_size(ioSize);
        }
        auto session =
            std::make_shared<Session<TestStream, TestConnector>>(std::move(client), connector, ctx);
        asio::co_spawn(
            ioc, [session]() -> asio::awaitable<void> { co_await session->Run(); }, asio::detached);
        asio::co_spawn(ioc, Client(peer, request, responses, tunnel), asio::detached);
        ioc.run_for(10s);
        return ioc.stopped();
    }

    asio::awaitable<void> Client(TestStream& peer, std::string request, int responses,
                                 bool tunnel) {
        auto [wec, wn] = co_await asio::async_write(peer, asio::buffer(request), kTok);
        if (wec) co_return;
        boost::beast::flat_buffer buf;
        for (int i = 0; i < responses; ++i) {
            http::response_parser<http::string_body> p;
            if (tunnel) p.skip(true);
            auto [ec, n] = co_await http::async_read(peer, buf, p, kTok);
            if (ec) break;
            answers.push_back(p.release());
            if (tunnel) {
                // The tunnel's first bytes may already sit in the buffer.
                std::string got(static_cast<const char*>(buf.data().data()), buf.size());
                while (got.size() < 5) {
                    char c[8];
                    auto [rec, rn] = co_await peer.async_read_some(asio::buffer(c), kTok);
                    if (rec) break;
                    got.append(c, rn);
                }
                rawAfterHeader = got;
            }
        }
        peer.close();
    }
};

class RelayTinyIo : public ::testing::TestWithParam<std::size_t> {};

INSTANTIATE_TEST_SUITE_P(ReadWriteSizes, RelayTinyIo, ::testing::Values(1u, 2u, 3u));

struct OriginSaw {
    std::string target, host, body;
    std::vector<std::string> names;
    bool chunked = false;
    bool complete = false;
};

OriginScript Answering(OriginSaw& saw, std::string answer, int requests = 1) {
    return [&saw, answer, requests](TestStream& s) -> asio::awaitable<void> {
        boost::beast::flat_buffer buf;
        for (int i = 0; i < requests; ++i) {
            http::request_parser<http::string_body> p;
            auto [ec, n] = co_await http::async_read(s, buf, p, kTok);
            if (ec) co_return;
            auto& req = p.get();
            saw.target = std::string(req.target());
            saw.host = std::string(req[http::field::host]);
            saw.body = req.body();
            saw.chunked = p.chunked();
            saw.complete = true;
            saw.names.clear();
            for (auto const& f : req) saw.names.emplace_back(f.name_string());
            co_await asio::async_write(s, asio::buffer(answer), kTok);
        }
        char c;
        co_await s.async_read_some(asio::buffer(&c, 1), kTok);  // until the proxy lets go
    };
}

TEST_P(RelayTinyIo, ForwardsHeaderRewrittenAndAnswerIntact) {
    Harness h(GetParam());
    OriginSaw saw;
    h.connector.script = Answering(saw,
                                   "HTTP/1.1 200 OK\r\nKeep-Alive: timeout=1\r\nX-Answer: yes\r\n"
                                   "Content-Length: 5\r\n\r\nhello");
    ASSERT_TRUE(
        h.Run("GET http://origin.test:81/p?q=1 HTTP/1.1\r\nHost: wrong\r\nX-A: 1\r\n"
              "Connection: x-drop\r\nx-drop: y\r\nProxy-Connection: keep-alive\r\n\r\n",
              1));
    EXPECT_EQ(h.connector.host, "origin.test");
    EXPECT_EQ(h.connector.port, "81");
    EXPECT_EQ(saw.target, "/p?q=1");
    EXPECT_EQ(saw.host, "origin.test:81");
    EXPECT_EQ(saw.names, (std::vector<std::string>{"Host", "X-A"}));
    ASSERT_EQ(h.answers.size(), 1u);
    EXPECT_EQ(h.answers[0].result_int(), 200u);
    EXPECT_EQ(h.answers[0].body(), "hello");
    EXPECT_EQ(h.answers[0][http::field::keep_alive], "");
    EXPECT_EQ(h.answers[0]["X-Answer"], "yes");
}

// Trailer sections go through with the last chunk, both ways, less their hop-by-hop fields.
TEST_P(RelayTinyIo, ChunkedBodiesAreReFramedBothWays) {
    Harness h(GetParam());
    OriginSaw saw;
    h.connector.script = Answering(saw,
                                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                   "3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\nX-Trailer: t\r\nTE: x\r\n\r\n");
    ASSERT_TRUE(
        h.Run("POST http://origin.test/up HTTP/1.1\r\nHost: origin.test\r\nTransfer-Encoding: "
              "chunked\r\n\r\n"
              "5\r\nhello\r\n6\r\n world\r\n0\r\nX-Up: u\r\nKeep-Alive: 1\r\n\r\n",
              1));
    EXPECT_TRUE(saw.complete);
    EXPECT_TRUE(saw.chunked);
    EXPECT_EQ(saw.body, "hello world");
    EXPECT_EQ(saw.names, (std::vector<std::string>{"Host", "Transfer-Encoding", "X-Up"}));
    ASSERT_EQ(h.answers.size(), 1u);
    EXPECT_EQ(h.answers[0].body(), "abcde");
    EXPECT_EQ(h.answers[0]["X-Trailer"], "t");
    EXPECT_EQ(h.answers[0].count(http::field::te), 0u);
}

TEST_P(RelayTinyIo, KeepAliveReusesTheOriginConnection) {
    Harness h(GetParam());
    OriginSaw saw;
    h.connector.script = Answering(saw, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 2);
    const std::string one = "GET http://origin.test/a HTTP/1.1\r\nHost: origin.test\r\n\r\n";
    ASSERT_TRUE(h.Run(one + one, 2));
    ASSERT_EQ(h.answers.size(), 2u);
    EXPECT_EQ(h.answers[1].body(), "ok");
    EXPECT_EQ(h.connector.connects, 1);
}

TEST_P(RelayTinyIo, TunnelSendsBytesBehindConnectFirst) {
    Harness h(GetParam());
    std::string originGot;
    h.connector.script = [&](TestStream& s) -> asio::awaitable<void> {
        char buf[5];
        auto [ec, n] = co_await asio::async_read(s, asio::buffer(buf), kTok);
        originGot.assign(buf, n);
        static const std::string reply = "REPLY";
        co_await asio::async_write(s, asio::buffer(reply), kTok);
        char c;
        co_await s.async_read_some(asio::buffer(&c, 1), kTok);
    };
    ASSERT_TRUE(h.Run("CONNECT origin.test:443 HTTP/1.1\r\nHost: origin.test:443\r\n\r\nEARLY", 1,
                      nullptr, true));
    EXPECT_EQ(originGot, "EARLY");
    ASSERT_EQ(h.answers.size(), 1u);
    EXPECT_EQ(h.answers[0].result_int(), 200u);
    EXPECT_EQ(h.rawAfterHeader, "REPLY");
}

TEST_P(RelayTinyIo, MalformedChunkGets400AndNeverReachesTheOriginWhole) {
    Harness h(GetParam());
    OriginSaw saw;
    h.connector.script = Answering(saw, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(
        h.Run("POST http://origin.test/ HTTP/1.1\r\nHost: origin.test\r\nTransfer-Encoding: "
              "chunked\r\n\r\n"
              "5\r\nhello\r\nzz\r\nbad\r\n0\r\n\r\n",
              1));
    EXPECT_FALSE(saw.complete);
    ASSERT_EQ(h.answers.size(), 1u);
    EXPECT_EQ(h.answers[0].result_int(), 400u);
}

TEST_P(RelayTinyIo, UnreachableOriginGets502AndTheConnectionGoesOn) {
    Harness h(GetParam());
    const std::string one = "GET http://origin.test/a HTTP/1.1\r\nHost: origin.test\r\n\r\n";
    ASSERT_TRUE(h.Run(one + one, 2));
    ASSERT_EQ(h.answers.size(), 2u);
    EXPECT_EQ(h.answers[0].result_int(), 502u);
    EXPECT_EQ(h.answers[1].result_int(), 502u);
}

TEST_P(RelayTinyIo, OriginFormIsRefusedWith500) {
    Harness h(GetParam());
    ASSERT_TRUE(h.Run("GET / HTTP/1.1\r\nHost: proxy\r\n\r\n", 1));
    ASSERT_EQ(h.answers.size(), 1u);
    EXPECT_EQ(h.answers[0].result_int(), 500u);
    EXPECT_EQ(h.answers[0].body(),
              "This is a proxy server. Does not respond to non-proxy requests.");
    EXPECT_EQ(h.connector.connects, 0);
}

// Every stream operation in turn fails; the session must end, never hang or crash.
TEST(RelayFailures, FailingAtEveryOperationEndsTheSession) {
    const std::string request =
        "POST http://origin.test/up HTTP/1.1\r\nHost: origin.test\r\n"
        "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n";
    for (bool upstreamSide : {false, true}) {
        for (std::size_t n = 1; n < 60; ++n) {
            SCOPED_TRACE((upstreamSide ? "origin side, op " : "client side, op ") +
                         std::to_string(n));
            Harness h(2);
            OriginSaw saw;
            h.connector.script = Answering(
                saw, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n");
            boost::beast::test::fail_count fc(n);
            if (upstreamSide) h.connector.failUpstream = &fc;
            ASSERT_TRUE(h.Run(request, 1, upstreamSide ? nullptr : &fc));
        }
    }
}

}  // namespace
}  // namespace sentrel
