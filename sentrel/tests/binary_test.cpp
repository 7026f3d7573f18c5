// The program as a user meets it: its command line, its output, the guild lines.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <thread>

#include "origin.h"
#include "support.h"

namespace sentrel::testing {
namespace {

const std::string kUsage =
    "\n"
    "使用方式:\n"
    "\t1. 设置糖果浏览器代理为本地8888端口\t\n"
    "\t设置: \n"
    "\t  糖果浏览器右上角-工具-代理服务器设置-管理代理服务器列表\n"
    "\t  点击添加, 名称填写获取公会id 地址填写127.0.0.1, 端口填写8888, 类型选http, 点击确定\n"
    "\t启用:\n"
    "\t  糖果浏览器右上角-工具-代理服务器设置-获取公会id\n"
    "\t2. 获取公会id\n"
    "\t  进入公会俱乐部, 终端中会打印出公会id\n"
    "\t3. 关闭代理(必须关闭, 否则会导致游戏无法正常运行)\n"
    "\t  糖果浏览器右上角-工具-代理服务器设置-不使用代理服务器\n"
    "\n";

const std::regex kStampedLine(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} .+)");

// A listening socket the test holds, to make an address busy.
struct BusyPort {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    unsigned short port = 0;
    BusyPort() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd, 1);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~BusyPort() { close(fd); }
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

CommandResult Curl(const ProxyProcess& proxy, std::vector<std::string> args) {
    std::vector<std::string> argv{"curl", "-s", "--max-time", "60", "-x", proxy.Address()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
}

TEST(Program, HelpPrintsTheUsageTextThenTheOptions) {
    auto r = RunCommand({SENTREL_BINARY, "-h"});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.out.substr(0, kUsage.size()), kUsage);
    std::string options = r.out.substr(kUsage.size());
    EXPECT_NE(options.find("-v"), std::string::npos);
    EXPECT_NE(options.find("should every proxy request be logged to stderr"), std::string::npos);
    EXPECT_NE(options.find("-addr"), std::string::npos);
    EXPECT_NE(options.find("proxy listen address"), std::string::npos);
}

TEST(Program, UnknownOptionIsAnErrorNotServed) {
    Child c(SENTREL_BINARY, {"-bogus"});
    auto status = c.Wait(10s);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_NE(c.Err().find("bogus"), std::string::npos);
}

TEST(Program, AddressOptionWithoutValueIsNamedAsTyped) {
    for (std::string option : {"-addr", "-v=1"}) {
        SCOPED_TRACE(option);
        Child c(SENTREL_BINARY, {option});
        auto status = c.Wait(10s);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 2);
        const std::string name = option.substr(0, option.find('='));
        EXPECT_NE(c.Err().find("'" + name + "'"), std::string::npos) << c.Err();
        EXPECT_EQ(c.Err().find("--"), std::string::npos) << c.Err();
    }
}

// The resolver would take a port modulo 65536 and listen on another one.
TEST(Program, PortOutsideTheRangeIsRefused) {
    struct Case {
        const char* address;
        const char* says;
    } cases[] = {
        {"127.0.0.1:99999", "invalid port 99999"}, {":65536", "invalid port 65536"},
        {"[::1]:70000", "invalid port 70000"},     {"127.0.0.1:-1", "invalid port -1"},
        {"127.0.0.1:http", "invalid port http"},   {"127.0.0.1:", "missing port"},
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(k.address);
        Child c(SENTREL_BINARY, {"-addr", k.address});
        auto status = c.Wait(10s);
        ASSERT_TRUE(status) << "sentrel is serving";
        EXPECT_EQ(*status, 1);
        c.WaitFor([](const std::string&,
                     const std::string& err) { return !err.empty() && err.back() == '\n'; },
                  5s);
        auto lines = Lines(c.Err());
        ASSERT_EQ(lines.size(), 1u) << c.Err();
        EXPECT_TRUE(std::regex_match(lines[0], kStampedLine)) << lines[0];
        EXPECT_NE(lines[0].find(k.says), std::string::npos) << lines[0];
        EXPECT_EQ(c.Out(), kUsage);
    }
}

TEST(Program, AddressInUseExitsWithOneStampedLine) {
    BusyPort busy;
    Child c(SENTREL_BINARY, {"-addr", "127.0.0.1:" + std::to_string(busy.port)});
    auto status = c.Wait(10s);
    ASSERT_TRUE(status) << "sentrel kept running on a busy address";
    EXPECT_EQ(*status, 1);
    c.WaitFor([](const std::string&,
                 const std::string& err) { return !err.empty() && err.back() == '\n'; },
              5s);
    auto lines = Lines(c.Err());
    ASSERT_EQ(lines.size(), 1u) << c.Err();
    EXPECT_TRUE(std::regex_match(lines[0], kStampedLine)) << lines[0];
    EXPECT_NE(lines[0].find("in use"), std::string::npos) << lines[0];
    EXPECT_EQ(c.Out(), kUsage);
}

TEST(Program, AddressOptionTakesTheEqualsForm) {
    Child c(SENTREL_BINARY, {"-addr=127.0.0.1:0", "-v"});
    EXPECT_TRUE(c.WaitFor(
        [](const std::string&, const std::string& err) {
            return err.find("listening on 127.0.0.1:") != std::string::npos;
        },
        10s))
        << c.Err();
}

TEST(Program, QuietByDefaultAndStampedLinesWithVerbose) {
    HttpOrigin origin;
    origin.Start();
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.Port()) + "/bytes/10";

    // A port that was free a moment ago; no -v, so the proxy says nothing once it listens.
    unsigned short port = 0;
    {
        BusyPort probe;
        port = probe.port;
    }
    Child quiet(SENTREL_BINARY, {"-addr", "127.0.0.1:" + std::to_string(port)});
    bool up = PollUntil([&] { return RawClient(port).Connected(); }, [](bool b) { return b; }, 10s);
    ASSERT_TRUE(up);
    auto r = RunCommand(
        {"curl", "-s", "--max-time", "30", "-x", "127.0.0.1:" + std::to_string(port), url});
    EXPECT_EQ(r.out, Pattern(0, 10));
    quiet.WaitFor([](const std::string& out, const std::string&) { return out == kUsage; }, 5s);
    EXPECT_EQ(quiet.Err(), "");
    EXPECT_EQ(quiet.Out(), kUsage);

    ProxyProcess verbose;
    r = Curl(verbose, {url});
    EXPECT_EQ(r.out, Pattern(0, 10));
    const std::regex requestLine(
        R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} GET http://127\.0\.0\.1:\d+/bytes/10 200 \d+ms)");
    ASSERT_TRUE(verbose.child->WaitFor(
        [&](const std::string&, const std::string& err) {
            return std::regex_search(err, requestLine);
        },
        10s))
        << verbose.child->Err();
    for (auto const& line : Lines(verbose.child->Err()))
        EXPECT_TRUE(std::regex_match(line, kStampedLine)) << line;
    EXPECT_EQ(verbose.child->Out(), kUsage) << "the log belongs on the error stream";
}

// The guild lines come out of the real program, and the request reaches the origin as sent.
TEST(GuildLines, PrintedForMemberListsThroughTheProxyOnly) {
    HttpOrigin origin;
    origin.Start();
    ProxyProcess proxy;
    const std::string base = "http://127.0.0.1:" + std::to_string(origin.Port());

    Curl(proxy, {base + "/consortiauserslist.ashx?consortiaID=12345&page=1"});
    Curl(proxy, {base + "/ConsortiaUsersList.ashx?consortiaID=999"});
    Curl(proxy,
         {"-p", base + "/consortiauserslist.ashx?consortiaID=777"});  // inside a CONNECT tunnel
    Curl(proxy, {base + "/consortiauserslist.ashx?consortiaID=1&consortiaID=2"});

    ASSERT_TRUE(proxy.child->WaitFor(
        [](const std::string& out, const std::string&) {
            return out.find("公会ID:1\n") != std::string::npos;
        },
        10s));
    EXPECT_EQ(proxy.child->Out(), kUsage + "公会ID:12345\n公会ID:1\n");

    auto seen = origin.Seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].target, "/consortiauserslist.ashx?consortiaID=12345&page=1");
    EXPECT_EQ(seen[2].target, "/consortiauserslist.ashx?consortiaID=777");
}

TEST(GuildLines, ControlCharactersCannotForgeALine) {
    HttpOrigin origin;
    origin.Start();
    ProxyProcess proxy;
    const std::string base = "http://127.0.0.1:" + std::to_string(origin.Port());
    Curl(proxy, {base + "/consortiauserslist.ashx?consortiaID=a%0A%E5%85%AC%E4%BC%9AID:FAKE"});
    Curl(proxy, {base + "/consortiauserslist.ashx?consortiaID=%1B%5B2J%0D7"});
    const std::string want = kUsage + "公会ID:a\\n公会ID:FAKE\n公会ID:\\x1b[2J\\r7\n";
    proxy.child->WaitFor(
        [&](const std::string& out, const std::string&) { return out.size() >= want.size(); }, 10s);
    EXPECT_EQ(proxy.child->Out(), want);
    // The request itself reaches the origin as sent.
    auto seen = origin.Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/consortiauserslist.ashx?consortiaID=a%0A%E5%85%AC%E4%BC%9AID:FAKE");
}

TEST(GuildLines, ConcurrentRequestsNeverMixLines) {
    HttpOrigin origin(2);
    origin.Start();
    ProxyProcess proxy;
    const std::string base = "http://127.0.0.1:" + std::to_string(origin.Port());
    constexpr int kClients = 16;
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            std::vector<std::string> urls;
            for (int j = 0; j < 10; ++j)
                urls.push_back(base + "/consortiauserslist.ashx?consortiaID=" +
                               std::to_string(100000 + i * 10 + j));
            Curl(proxy, urls);
        });
    for (auto& t : clients) t.join();
    ASSERT_TRUE(proxy.child->WaitFor(
        [](const std::string& out, const std::string&) {
            return static_cast<int>(std::count(out.begin(), out.end(), '\n')) >= 13 + kClients * 10;
        },
        10s));
    auto lines = Lines(proxy.child->Out().substr(kUsage.size()));
    std::set<std::string> ids;
    const std::regex line("公会ID:(\\d{6})");
    for (auto const& l : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << "mixed line: " << l;
        ids.insert(m[1].str());
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kClients * 10));
}

}  // namespace
}  // namespace sentrel::testing
