// Forwarding through the real binary: real origins and real clients on loopback.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "origin.h"
#include "support.h"

namespace sentrel::testing {
namespace {

constexpr const char* kIdleMs = "1500";

class Forward : public ::testing::Test {
  protected:
    void SetUp() override {
        origin.Start();
        proxy = std::make_unique<ProxyProcess>(
            std::map<std::string, std::string>{{"SENTREL_IDLE_TIMEOUT_MS", kIdleMs}});
        // The baseline is taken once the count holds still: a just-started proxy may briefly
        // hold a descriptor of its start-up.
        int last = -1;
        baselineFds = PollUntil(
            [&] {
                std::this_thread::sleep_for(100ms);
                int now = OpenFdCount(proxy->child->Pid());
                bool steady = now == last;
                last = now;
                return steady ? now : -1;
            },
            [](int n) { return n > 0; }, 10s);
        ASSERT_GT(baselineFds, 0);
    }

    // Every test leaves the proxy as it found it: serving, and holding no descriptor.
    void TearDown() override {
        int fds = PollUntil([&] { return OpenFdCount(proxy->child->Pid()); },
                            [&](int n) { return n == baselineFds; }, 30s);
        EXPECT_EQ(fds, baselineFds) << "descriptors left open";
        auto r = Curl({Url("/bytes/3")});
        EXPECT_EQ(r.out, "abc") << "the proxy no longer serves";
    }

    std::string Url(const std::string& path) const {
        return fmt::format("http://127.0.0.1:{}{}", origin.Port(), path);
    }
    std::string OriginAuthority() const { return fmt::format("127.0.0.1:{}", origin.Port()); }

    CommandResult Curl(std::vector<std::string> args) {
        std::vector<std::string> argv{"curl", "-s", "--max-time", "120", "-x", proxy->Address()};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunCommand(argv, 180s);
    }

    std::string Request(const std::string& method, const std::string& path,
                        const std::string& extra = "", const std::string& version = "HTTP/1.1") {
        return fmt::format("{} {} {}\r\nHost: {}\r\n{}\r\n", method, Url(path), version,
                           OriginAuthority(), extra);
    }

    HttpOrigin origin{2};
    std::unique_ptr<ProxyProcess> proxy;
    int baselineFds = 0;
};

TEST_F(Forward, HostRewrittenHopByHopDroppedRestUnchanged) {
    RawClient c(proxy->port);
    ASSERT_TRUE(c.Connected());
    c.Send(fmt::format(
        "GET {} HTTP/1.1\r\nHost: wrong.example\r\nX-First: 1\r\nuser-AGENT: raw\r\n"
        "Connection: keep-alive, X-Named\r\nX-Named: drop\r\nProxy-Connection: keep-alive\r\n"
        "Keep-Alive: 300\r\nProxy-Authorization: Basic eDp5\r\nTE: trailers\r\nUpgrade: h2c\r\n"
        "X-Last: 2\r\n\r\n",
        Url("/echo?a=1&b=%20")));
    std::string pending;
    auto answer = ReadAnswer(c, pending);
    ASSERT_TRUE(answer.complete);
    EXPECT_EQ(answer.status, 200);

    auto seen = origin.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/echo?a=1&b=%20");
    std::vector<std::pair<std::string, std::string>> want{
        {"Host", OriginAuthority()}, {"X-First", "1"}, {"user-AGENT", "raw"}, {"X-Last", "2"}};
    EXPECT_EQ(seen[0].fields, want);

    // The answer loses its hop-by-hop fields too, and keeps the rest as spelt.
    EXPECT_FALSE(answer.Has("Keep-Alive"));
    EXPECT_FALSE(answer.Has("X-Hop"));
    EXPECT_EQ(answer.Field("x-MiXed-Case"), "kept");
    EXPECT_EQ(answer.Field("X-End"), "kept");
    bool spelt = false;
    for (auto const& [k, v] : answer.fields) spelt = spelt || k == "x-MiXed-Case";
    EXPECT_TRUE(spelt);
}

TEST_F(Forward, KeepAliveReusesBothConnections) {
    RawClient c(proxy->port);
    std::string pending;
    std::set<std::string> originConnections;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(c.Send(Request("GET", "/conn")));
        auto answer = ReadAnswer(c, pending);
        ASSERT_TRUE(answer.complete) << "request " << i;
        originConnections.insert(answer.body);
    }
    EXPECT_EQ(originConnections.size(), 1u);
    EXPECT_EQ(origin.Connections(), 1u);
}

struct BodyCase {
    const char* fault;
    const char* path;
    std::size_t size;
};

TEST_F(Forward, EveryBodyFramingArrivesWhole) {
    const BodyCase cases[] = {
        {"content-length body cut or padded", "/bytes/", 300000},
        {"chunked body not re-framed", "/chunked/", 300000},
        {"close-delimited body not re-framed for a keep-alive client", "/close/", 200000},
        {"empty body hangs", "/bytes/", 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.fault);
        auto r = Curl({Url(c.path + std::to_string(c.size))});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out == Pattern(0, c.size)) << "got " << r.out.size() << " bytes";
    }
}

TEST_F(Forward, Http10ClientGetsNoChunksAndAClose) {
    RawClient c(proxy->port);
    c.Send(fmt::format("GET {} HTTP/1.0\r\n\r\n", Url("/chunked/100000")));
    std::string pending;
    auto answer = ReadAnswer(c, pending);
    ASSERT_TRUE(answer.complete);
    EXPECT_EQ(answer.version, 10u);
    EXPECT_FALSE(answer.Has("Transfer-Encoding"));
    EXPECT_TRUE(answer.body == Pattern(0, 100000));
    std::string rest;
    EXPECT_TRUE(c.ReadToClose(rest, 5s));
    EXPECT_EQ(origin.Seen().at(0).version, 11u);  // the proxy speaks HTTP/1.1 to the origin
}

TEST_F(Forward, ApacheBenchAsHttp10Client) {
    for (bool keepAlive : {false, true}) {
        std::vector<std::string> argv{"ab", "-n", "300", "-c", "8", "-X", proxy->Address()};
        if (keepAlive) argv.push_back("-k");
        argv.push_back(Url("/bytes/1000"));
        auto r = RunCommand(argv, 120s);
        SCOPED_TRACE(r.out);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Complete requests:      300"), std::string::npos);
        EXPECT_NE(r.out.find("Failed requests:        0"), std::string::npos);
        EXPECT_EQ(r.out.find("Non-2xx"), std::string::npos);
    }
}

TEST_F(Forward, AnswersWithoutBodyNeverHangAndKeepTheConnection) {
    struct Case {
        const char* fault;
        const char* method;
        const char* path;
        int status;
        const char* length;  // Content-Length passed on unchanged, or nullptr
    } cases[] = {
        {"HEAD waits for a body", "HEAD", "/bytes/5000", 200, "5000"},
        {"204 waits for a body", "GET", "/status/204", 204, nullptr},
        {"304 waits for the length it names", "GET", "/status/304", 304, "123"},
    };
    RawClient c(proxy->port);
    std::string pending;
    for (auto const& k : cases) {
        SCOPED_TRACE(k.fault);
        ASSERT_TRUE(c.Send(Request(k.method, k.path)));
        auto answer = ReadAnswer(c, pending, std::string(k.method) == "HEAD", 5s);
        ASSERT_TRUE(answer.complete);
        EXPECT_EQ(answer.status, k.status);
        EXPECT_EQ(answer.body, "");
        if (k.length)
            EXPECT_EQ(answer.Field("Content-Length"), k.length);
        else
            EXPECT_FALSE(answer.Has("Content-Length"));
        // The same connection still frames the next answer right.
        ASSERT_TRUE(c.Send(Request("GET", "/bytes/4")));
        auto next = ReadAnswer(c, pending, false, 5s);
        EXPECT_EQ(next.body, "abcd");
    }
}

TEST_F(Forward, ChunkedAnswersTrailerSectionReachesAnHttp11Client) {
    RawClient c(proxy->port);
    ASSERT_TRUE(c.Send(Request("GET", "/trailer/1000", "Connection: close\r\n")));
    std::string raw;
    ASSERT_TRUE(c.ReadToClose(raw, 10s));
    EXPECT_NE(raw.find("\r\nTrailer: X-Trailer\r\n"), std::string::npos) << raw.substr(0, 200);
    const std::string end = "\r\n0\r\nX-Trailer: yes\r\n\r\n";  // the hop-by-hop Keep-Alive left out
    ASSERT_GE(raw.size(), end.size());
    EXPECT_EQ(raw.substr(raw.size() - end.size()), end);
    std::string pending = raw;
    RawClient unused(proxy->port);
    auto answer = ReadAnswer(unused, pending, false, 1s);
    ASSERT_TRUE(answer.complete);
    EXPECT_TRUE(answer.body == Pattern(0, 1000));

    // An HTTP/1.0 client gets the body whole, and the trailers nowhere.
    RawClient old(proxy->port);
    ASSERT_TRUE(old.Send(fmt::format("GET {} HTTP/1.0\r\n\r\n", Url("/trailer/1000"))));
    std::string oldRaw;
    ASSERT_TRUE(old.ReadToClose(oldRaw, 10s));
    const auto body = oldRaw.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_TRUE(oldRaw.substr(body + 4) == Pattern(0, 1000));
}

// A HEAD answer carries the fields a GET's would, framing included, and no body.
TEST_F(Forward, HeadAnswersCarryTheFieldsOfGet) {
    RawClient c(proxy->port);
    std::string pending;
    auto names = [](const HttpAnswer& a) {
        std::vector<std::string> out;
        for (auto const& [k, v] : a.fields) out.push_back(k + ": " + v);
        return out;
    };
    for (const char* path : {"/bytes/5000", "/chunked/5000", "/trailer/5000"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(c.Send(Request("GET", path)));
        auto get = ReadAnswer(c, pending, false, 5s);
        ASSERT_TRUE(get.complete);
        ASSERT_TRUE(c.Send(Request("HEAD", path)));
        auto head = ReadAnswer(c, pending, true, 5s);
        ASSERT_TRUE(head.complete);
        auto getFields = names(get);
        std::erase(getFields, "X-Trailer: yes");  // the trailer, which came after the body
        EXPECT_EQ(names(head), getFields);
    }
    // No transfer coding for a client that knows none.
    RawClient old(proxy->port);
    ASSERT_TRUE(old.Send(fmt::format("HEAD {} HTTP/1.0\r\n\r\n", Url("/chunked/5000"))));
    std::string oldPending;
    auto head = ReadAnswer(old, oldPending, true, 5s);
    ASSERT_TRUE(head.complete);
    EXPECT_FALSE(head.Has("Transfer-Encoding"));
}

TEST_F(Forward, UserInfoInTheTargetIs400AndNeverForwarded) {
    for (const char* userinfo : {"user:pw@", "user@", ":@"}) {
        SCOPED_TRACE(userinfo);
        RawClient c(proxy->port);
        ASSERT_TRUE(c.Send(fmt::format("GET http://{}{}/echo HTTP/1.1\r\nHost: {}\r\n\r\n",
                                       userinfo, OriginAuthority(), OriginAuthority())));
        std::string pending;
        auto answer = ReadAnswer(c, pending, false, 5s);
        ASSERT_TRUE(answer.complete);
        EXPECT_EQ(answer.status, 400);
        EXPECT_NE(answer.body.find("user info"), std::string::npos) << answer.body;
        std::string rest;
        EXPECT_TRUE(c.ReadToClose(rest, 5s));
        const std::string logged = "GET http://***@" + OriginAuthority() + "/echo 400 ";
        EXPECT_TRUE(proxy->child->WaitFor(
            [&](const std::string&, const std::string& err) { return err.find(logged) != std::string::npos; },
            5s))
            << proxy->child->Err();
    }
    EXPECT_TRUE(origin.Seen().empty());
    EXPECT_EQ(proxy->child->Err().find("pw@"), std::string::npos) << "the password was logged";
}

// The request line, the fields and the empty line after them, counted together.
TEST_F(Forward, RequestHeadUpToTheLimitIsServedOneByteMoreIs431) {
    constexpr std::size_t kLimit = 64 * 1024;
    auto head = [&](std::size_t size, bool inTarget) {
        const std::string bare = Request("GET", inTarget ? "/echo?" : "/echo", inTarget ? "" : "X-Pad: \r\n");
        const std::string pad(size - bare.size(), 'p');
        return inTarget ? Request("GET", "/echo?" + pad) : Request("GET", "/echo", "X-Pad: " + pad + "\r\n");
    };
    for (bool inTarget : {false, true})
        for (std::size_t size : {kLimit, kLimit + 1}) {
            SCOPED_TRACE(fmt::format("{} bytes, padded in the {}", size, inTarget ? "target" : "fields"));
            const std::string bytes = head(size, inTarget);
            ASSERT_EQ(bytes.size(), size);
            RawClient c(proxy->port);
            ASSERT_TRUE(c.Send(bytes));
            std::string pending;
            auto answer = ReadAnswer(c, pending, false, 5s);
            ASSERT_TRUE(answer.complete);
            EXPECT_EQ(answer.status, size <= kLimit ? 200 : 431);
        }
    EXPECT_EQ(origin.Seen().size(), 2u);
}

// A head must come whole within the idle time, however it trickles in; one begun gets 408.
TEST_F(Forward, LateRequestHeadGets408AndALogLine) {
    const std::string partial = fmt::format("Host: {}\r\nX-Slow: 1\r\n", OriginAuthority());
    RawClient c(proxy->port);
    ASSERT_TRUE(c.Send(fmt::format("GET {} HTTP/1.1\r\n", Url("/echo"))));
    // Then a byte every 200 ms: no one read waits long, but the head as a whole comes late.
    std::string pending;
    const auto start = std::chrono::steady_clock::now();
    for (char b : partial) {
        ASSERT_TRUE(c.Send(std::string(1, b))) << "cut without an answer";
        if (c.ReadMore(pending, std::chrono::steady_clock::now() + 200ms)) break;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "waited for the whole head";
    auto answer = ReadAnswer(c, pending, false, 5s);
    ASSERT_TRUE(answer.complete);
    EXPECT_EQ(answer.status, 408);
    EXPECT_EQ(answer.Field("Connection"), "close");
    std::string rest;
    EXPECT_TRUE(c.ReadToClose(rest, 5s));
    const std::string line = fmt::format("GET {} 408 ", Url("/echo"));
    EXPECT_TRUE(proxy->child->WaitFor(
        [&](const std::string&, const std::string& err) { return err.find(line) != std::string::npos; }, 5s))
        << proxy->child->Err();

    // A connection that never sent a byte is closed without an answer, and the log says so.
    RawClient silent(proxy->port);
    std::string nothing;
    EXPECT_TRUE(silent.ReadToClose(nothing, 5s));
    EXPECT_EQ(nothing, "");
    EXPECT_TRUE(proxy->child->WaitFor(
        [&](const std::string&, const std::string& err) {
            return err.find("connection idle for 1500ms; closed") != std::string::npos;
        },
        5s))
        << proxy->child->Err();
    EXPECT_TRUE(origin.Seen().empty());
}

// A refused head's log line names its method and target where they were read, and only
// where they look like a method and a target.
TEST_F(Forward, RefusedRequestsAreLoggedWithWhatWasRead) {
    struct Case {
        const char* fault;
        std::string bytes;
        int status;
        std::string logged;
    } cases[] = {
        {"fields over the limit", Request("POST", "/big", "X-Big: " + std::string(100 * 1024, 'a') + "\r\n"),
         431, "POST " + Url("/big") + " 431 "},
        {"unknown version", fmt::format("PUT {} HTTP/9.9\r\nHost: h\r\n\r\n", Url("/v")), 400,
         "PUT " + Url("/v") + " 400 "},
        {"bad field", Request("GET", "/f", "X-A: a\x01b\r\n"), 400, "GET " + Url("/f") + " 400 "},
        {"control bytes in the method", fmt::format("G\x1bT {} HTTP/1.1\r\n\r\n", Url("/c")), 400,
         "- - 400 "},
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(k.fault);
        RawClient c(proxy->port);
        ASSERT_TRUE(c.Send(k.bytes));
        std::string pending;
        auto answer = ReadAnswer(c, pending, false, 5s);
        ASSERT_TRUE(answer.complete);
        EXPECT_EQ(answer.status, k.status);
        EXPECT_TRUE(proxy->child->WaitFor(
            [&](const std::string&, const std::string& err) { return err.find(k.logged) != std::string::npos; },
            5s))
            << proxy->child->Err();
    }
    EXPECT_EQ(proxy->child->Err().find('\x1b'), std::string::npos);
}

TEST_F(Forward, ExpectContinueRelaysTheInterimAnswer) {
    RawClient c(proxy->port);
    const std::string body = Pattern(0, 100000);
    ASSERT_TRUE(c.Send(
        Request("POST", "/echo",
                fmt::format("Content-Length: {}\r\nExpect: 100-continue\r\n", body.size()))));
    std::string pending;
    auto interim = ReadAnswer(c, pending, false, 5s);
    ASSERT_TRUE(interim.complete);
    EXPECT_EQ(interim.status, 100);
    ASSERT_TRUE(c.Send(body));
    auto answer = ReadAnswer(c, pending);
    ASSERT_TRUE(answer.complete);
    EXPECT_EQ(answer.status, 200);
    Checksum sum;
    sum.Add(body);
    EXPECT_NE(
        answer.body.find(fmt::format("body-bytes: {}\nbody-sum: {:x}\n", body.size(), sum.value)),
        std::string::npos)
        << answer.body;
}

TEST_F(Forward, EarlyFinalAnswerToExpectReachesTheClient) {
    RawClient c(proxy->port);
    ASSERT_TRUE(
        c.Send(Request("POST", "/reject", "Content-Length: 1000000\r\nExpect: 100-continue\r\n")));
    std::string pending;
    auto answer = ReadAnswer(c, pending, false, 5s);
    ASSERT_TRUE(answer.complete);
    EXPECT_EQ(answer.status, 417);
    std::string rest;
    EXPECT_TRUE(c.ReadToClose(rest, 5s)) << "the body never came, so the connection must end";
}

TEST_F(Forward, ChunkedUploadStreamsThrough) {
    auto dir = std::filesystem::temp_directory_path() / fmt::format("sentrel-upload-{}", getpid());
    std::filesystem::create_directories(dir);
    auto file = dir / "upload.bin";
    constexpr std::size_t kSize = 64u << 20;
    Checksum sum;
    {
        std::ofstream out(file, std::ios::binary);
        const std::string piece = Pattern(0, 26 * 4096);
        for (std::size_t done = 0; done < kSize;) {
            std::size_t n = std::min(piece.size(), kSize - done);
            out.write(piece.data(), static_cast<std::streamsize>(n));
            sum.Add(std::string_view(piece).substr(0, n));
            done += n;
        }
    }
    auto r =
        Curl({"-T", file.string(), "-X", "POST", "-H", "Transfer-Encoding: chunked", Url("/echo")});
    std::filesystem::remove_all(dir);
    EXPECT_NE(r.out.find(fmt::format("body-bytes: {}\nbody-sum: {:x}\n", kSize, sum.value)),
              std::string::npos)
        << r.out;
    auto seen = origin.Seen();
    ASSERT_EQ(seen.size(), 1u);
    bool chunked = false;
    for (auto const& [k, v] : seen[0].fields)
        chunked = chunked || (k == "Transfer-Encoding" && v == "chunked");
    EXPECT_TRUE(chunked);
}

TEST_F(Forward, GigabyteDownloadKeepsMemoryFlat) {
    const long before = PeakRssKiB(proxy->child->Pid());
    auto r =
        Curl({"-o", "/dev/null", "-w", "%{size_download} %{http_code}", Url("/bytes/1073741824")});
    EXPECT_EQ(r.out, "1073741824 200");
    const long after = PeakRssKiB(proxy->child->Pid());
    // Flat: nowhere near the body's size (sanitizer builds add some tens of MiB of their own).
    EXPECT_LT(after - before, 64 * 1024)
        << "peak RSS grew from " << before << " KiB to " << after << " KiB";
}

TEST_F(Forward, SelfAddressedRequestsAreRefusedNotLooped) {
    const std::string own = std::to_string(proxy->port);
    const std::string targets[] = {"/", "http://127.0.0.1:" + own + "/x",
                                   "http://localhost:" + own + "/y", "http://[::1]:" + own + "/z",
                                   "http://0.0.0.0:" + own + "/w"};
    for (auto const& target : targets) {
        SCOPED_TRACE(target);
        RawClient c(proxy->port);
        c.Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + own + "\r\n\r\n");
        std::string pending;
        auto answer = ReadAnswer(c, pending, false, 5s);
        ASSERT_TRUE(answer.complete);
        EXPECT_EQ(answer.status, 500);
        EXPECT_EQ(answer.body, "This is a proxy server. Does not respond to non-proxy requests.");
    }
    // One log line per request: nothing went round through the proxy again. A line is
    // written after its answer, so the last one may still be on its way.
    const long lines = 1 + static_cast<long>(std::size(targets));
    auto lineCount = [](const std::string& err) {
        return std::count(err.begin(), err.end(), '\n');
    };
    proxy->child->WaitFor(
        [&](const std::string&, const std::string& err) { return lineCount(err) >= lines; }, 5s);
    auto err = proxy->child->Err();
    EXPECT_EQ(lineCount(err), lines) << err;
    EXPECT_TRUE(origin.Seen().empty());
}

TEST_F(Forward, UnreachableOriginGets502AndTheProxyGoesOn) {
    unsigned short closed = 0;
    {
        HttpOrigin gone;
        gone.Start();
        closed = gone.Port();
    }
    auto r = Curl(
        {"-o", "/dev/null", "-w", "%{http_code}", fmt::format("http://127.0.0.1:{}/", closed)});
    EXPECT_EQ(r.out, "502");
    EXPECT_TRUE(proxy->child->WaitFor(
        [&](const std::string&, const std::string& err) {
            return err.find(" 502 ") != std::string::npos;
        },
        5s));
}

TEST_F(Forward, SilentOriginGets504AfterTheIdleTime) {
    auto r = Curl({"-o", "/dev/null", "-w", "%{http_code}", Url("/hang")});
    EXPECT_EQ(r.out, "504");
}

TEST_F(Forward, BodyBytesMoveOnBeforeTheOriginsPauseEnds) {
    RawClient c(proxy->port);
    ASSERT_TRUE(c.Send(Request("GET", "/held/100")));
    // The origin holds back its second half until told; the first must come through meanwhile.
    std::string got = c.ReadUntil(Pattern(0, 100), 10s);
    EXPECT_NE(got.find("\r\n\r\n" + Pattern(0, 100)), std::string::npos)
        << "held back with the pause: " << got;
    origin.Release();
    std::string pending = got;
    auto answer = ReadAnswer(c, pending);
    ASSERT_TRUE(answer.complete);
    EXPECT_TRUE(answer.body == Pattern(0, 200));
}

TEST_F(Forward, DrippingOriginIsRelayedWholeUnderAShortIdleLimit) {
    // 30 bytes, one every 150 ms: 4.5 s in all, three times the idle limit, but never idle for
    // long.
    auto r = Curl({"-w", " %{http_code}", Url("/drip/30/150")});
    EXPECT_EQ(r.out, Pattern(0, 30) + " 200");
}

TEST_F(Forward, SlowUploadIsRelayedWholeUnderAShortIdleLimit) {
    RawClient c(proxy->port);
    const std::string body = Pattern(0, 30);
    ASSERT_TRUE(
        c.Send(Request("POST", "/echo", fmt::format("Content-Length: {}\r\n", body.size()))));
    for (char b : body) {
        std::this_thread::sleep_for(150ms);
        ASSERT_TRUE(c.Send(std::string(1, b)));
    }
    std::string pending;
    auto answer = ReadAnswer(c, pending);
    ASSERT_TRUE(answer.complete);
    EXPECT_EQ(answer.status, 200);
    Checksum sum;
    sum.Add(body);
    EXPECT_NE(answer.body.find(fmt::format("body-bytes: 30\nbody-sum: {:x}\n", sum.value)),
              std::string::npos)
        << answer.body;
}

TEST_F(Forward, BytesPastAnAnswersEndAreNeverServedAsTheNext) {
    RawClient c(proxy->port);
    std::string pending;
    ASSERT_TRUE(c.Send(Request("GET", "/extra")));
    auto first = ReadAnswer(c, pending);
    ASSERT_TRUE(first.complete);
    EXPECT_EQ(first.body, "ok");
    ASSERT_TRUE(c.Send(Request("GET", "/conn")));
    auto second = ReadAnswer(c, pending);
    ASSERT_TRUE(second.complete);
    EXPECT_EQ(second.body, "2") << "the second answer came off the first origin connection";
    EXPECT_EQ(pending, "");
}

TEST_F(Forward, ConnectToTheProxyItselfIsRefused) {
    const std::string own = std::to_string(proxy->port);
    const std::string targets[] = {"127.0.0.1:" + own, "localhost:" + own, "[::1]:" + own};
    for (auto const& target : targets) {
        SCOPED_TRACE(target);
        RawClient c(proxy->port);
        c.Send("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
        std::string pending;
        auto answer = ReadAnswer(c, pending, false, 5s);
        ASSERT_TRUE(answer.complete);
        EXPECT_EQ(answer.status, 500);
        EXPECT_EQ(answer.body, "This is a proxy server. Does not respond to non-proxy requests.");
        std::string rest;
        EXPECT_TRUE(c.ReadToClose(rest, 5s));
    }
}

TEST_F(Forward, ConnectTunnelCarriesEarlyBytesAndPassesTheFin) {
    EchoServer echo;
    echo.Start();
    RawClient c(proxy->port);
    // The tunnel's first bytes go in the same packet as the CONNECT header.
    c.Send(fmt::format("CONNECT 127.0.0.1:{0} HTTP/1.1\r\nHost: 127.0.0.1:{0}\r\n\r\nhello",
                       echo.Port()));
    std::string got = c.ReadUntil("hello", 5s);
    EXPECT_EQ(got, "HTTP/1.1 200 Connection established\r\n\r\nhello");
    c.Send("world");
    EXPECT_EQ(c.ReadUntil("world", 5s), "world");
    c.ShutdownSend();
    std::string rest;
    EXPECT_TRUE(c.ReadToClose(rest, 5s)) << "the FIN did not come back through the tunnel";
    EXPECT_EQ(rest, "");
    EXPECT_EQ(echo.FinsSeen(), 1u);
}

TEST_F(Forward, IdleTunnelIsClosed) {
    EchoServer echo;
    echo.Start();
    RawClient c(proxy->port);
    c.Send(
        fmt::format("CONNECT 127.0.0.1:{0} HTTP/1.1\r\nHost: 127.0.0.1:{0}\r\n\r\n", echo.Port()));
    EXPECT_NE(c.ReadUntil("\r\n\r\n", 5s).find(" 200 "), std::string::npos);
    std::string rest;
    EXPECT_TRUE(c.ReadToClose(rest, 10s)) << "an idle tunnel must not live for ever";
}

TEST_F(Forward, ClientThatNeverReadsIsLetGo) {
    RawClient c(proxy->port);
    c.Send(Request("GET", "/bytes/268435456"));
    int busy = PollUntil([&] { return OpenFdCount(proxy->child->Pid()); },
                         [&](int n) { return n >= baselineFds + 2; }, 5s);
    ASSERT_GE(busy, baselineFds + 2) << "the proxy never took the request";
    // The client keeps its socket and reads nothing; the proxy must give up on its own.
    int fds = PollUntil([&] { return OpenFdCount(proxy->child->Pid()); },
                        [&](int n) { return n == baselineFds; }, 15s);
    EXPECT_EQ(fds, baselineFds);
}

}  // namespace
}  // namespace sentrel::testing
