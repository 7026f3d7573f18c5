// Hostile and broken input as raw bytes; each gets its status and the connection closes.
// After all of it the proxy still serves and holds no descriptor.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "origin.h"
#include "support.h"

namespace sentrel::testing {
namespace {

// A literal with NULs in it, whole.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

struct HostileCase {
    const char* fault;
    std::string bytes;
    int status;
    bool closes;  // the proxy ends the connection after answering
};

TEST(HostileInput, EachGetsItsStatusAndTheProxyGoesOn) {
    HttpOrigin origin;
    origin.Start();
    unsigned short closedPort = 0;
    {
        HttpOrigin gone;
        gone.Start();
        closedPort = gone.Port();
    }
    ProxyProcess proxy(std::map<std::string, std::string>{{"SENTREL_IDLE_TIMEOUT_MS", "1000"}});
    const int baseline = OpenFdCount(proxy.child->Pid());
    const std::string url = fmt::format("http://127.0.0.1:{}/echo", origin.Port());
    const std::string host = fmt::format("Host: 127.0.0.1:{}\r\n", origin.Port());

    const HostileCase cases[] = {
        {"oversized header fields", "GET " + url + " HTTP/1.1\r\n" + host + "X-Big: " + std::string(100 * 1024, 'a') + "\r\n\r\n", 431, true},
        {"request line without a method", "/ HTTP/1.1\r\n" + host + "\r\n", 400, true},
        {"request line without a version", "GET " + url + "\r\n" + host + "\r\n", 400, true},
        {"Content-Length beside Transfer-Encoding",
         "POST " + url + " HTTP/1.1\r\n" + host + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400, true},
        {"Transfer-Encoding before Content-Length",
         "POST " + url + " HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n", 400, true},
        {"conflicting Content-Lengths",
         "POST " + url + " HTTP/1.1\r\n" + host + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", 400, true},
        {"unknown transfer coding", "POST " + url + " HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip\r\n\r\nxxxx", 400, true},
        {"malformed chunk size", "POST " + url + " HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n", 400, true},
        {"Connection naming itself", "GET " + url + " HTTP/1.1\r\n" + host + "Connection: Connection\r\n\r\n", 200, false},
        {"garbage bytes", Bytes("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03garbage\r\n\r\n"), 400, true},
        {"NUL inside a field", "GET " + url + " HTTP/1.1\r\n" + host + Bytes("X-A: a\0b\r\n\r\n"), 400, true},
        {"half-sent request", "GET " + url + " HTTP/1.1\r\n" + host, 408, true},
        {"two Host fields", "GET " + url + " HTTP/1.1\r\n" + host + host + "\r\n", 400, true},
        {"two Host fields, one in lower case", "GET " + url + " HTTP/1.1\r\n" + host + "host: other\r\n\r\n", 400, true},
        {"two Host fields on a CONNECT",
         fmt::format("CONNECT 127.0.0.1:{0} HTTP/1.1\r\nHost: 127.0.0.1:{0}\r\nHost: x\r\n\r\n", origin.Port()), 400, true},
        {"https target without CONNECT", "GET https://127.0.0.1/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 501, true},
        {"CONNECT without a port", "CONNECT 127.0.0.1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, true},
        {"CONNECT to a closed port",
         fmt::format("CONNECT 127.0.0.1:{0} HTTP/1.1\r\nHost: 127.0.0.1:{0}\r\n\r\n", closedPort), 502, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.fault);
        RawClient client(proxy.port);
        ASSERT_TRUE(client.Connected());
        client.Send(c.bytes);
        std::string pending;
        auto answer = ReadAnswer(client, pending, false, 10s);
        ASSERT_EQ(answer.complete, c.status != 0);
        EXPECT_EQ(answer.status, c.status);
        if (c.closes) {
            std::string rest;
            EXPECT_TRUE(client.ReadToClose(rest, 5s)) << "connection left open";
        }
    }
    // Nothing ambiguous was forwarded: only the well-formed request reached the origin.
    EXPECT_EQ(origin.Seen().size(), 1u);

    int fds = PollUntil([&] { return OpenFdCount(proxy.child->Pid()); }, [&](int n) { return n == baseline; }, 10s);
    EXPECT_EQ(fds, baseline);
    RawClient after(proxy.port);
    after.Send("GET " + url + " HTTP/1.1\r\n" + host + "\r\n");
    std::string pending;
    EXPECT_EQ(ReadAnswer(after, pending).status, 200);
}

}  // namespace
}  // namespace sentrel::testing
