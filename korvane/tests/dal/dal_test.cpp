#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "dal/sha256.h"
#include "dal/usage.h"

namespace {

using namespace korvane::dal;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

struct DigestCase {
    const char* fault;
    std::string input;
    const char* hex;
};

// The FIPS 180-2 vectors plus lengths around the padding boundary, where a one-block
// tail must become two.
const DigestCase kDigests[] = {
    {"empty input", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"one block", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"55 bytes still fit one tail block", std::string(55, 'a'),
     "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {"56 bytes need a second tail block", std::string(56, 'a'),
     "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {"exactly one whole block", std::string(64, 'a'),
     "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {"many blocks", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, KnownVectors) {
    for (const auto& c : kDigests) EXPECT_EQ(Sha256Hex(c.input), c.hex) << c.fault;
}

TEST(UsageRecord, CompactJsonInFieldOrder) {
    auto json = ToJson(QvrPv{"0.13.1", "开卡洗点", 42, "abc"});
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, R"({"version":"0.13.1","feature":"开卡洗点","time":42,"machine_code":"abc"})");
}

TEST(UsageRecord, InvalidTextIsAnEncodingFailureNotACrash) {
    auto json = ToJson(QvrPv{"0.13.1", std::string("\xff\xfe"), 1, "abc"});
    EXPECT_FALSE(json);
}

class MachineIdFile : public ::testing::Test {
protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("qvr_machine_id_" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string write(const std::string& content) {
        auto path = (dir / "machine-id").string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

TEST_F(MachineIdFile, CodeIsTheDigestAndNeverTheRawId) {
    auto code = MachineCodeFromFile(write("0123456789abcdef0123456789abcdef\n"));
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, Sha256Hex("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(code->find("0123456789abcdef0123"), std::string::npos);
}

TEST_F(MachineIdFile, UnusableFileIsAnError) {
    EXPECT_FALSE(MachineCodeFromFile(write("\n")));
    EXPECT_FALSE(MachineCodeFromFile((dir / "missing").string()));
}

TEST(MachineCodeOfThisMachine, StableAcrossCalls) {
    auto first = MachineCode();
    if (!first) GTEST_SKIP() << "no machine id here: " << first.error().text;
    EXPECT_EQ(first->size(), 64u);
    EXPECT_EQ(*first, *MachineCode());
}

// A real origin server on loopback that answers one request and keeps what it saw.
class Origin {
public:
    Origin() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] {
            tcp::socket socket(io_);
            acceptor_.accept(socket);
            beast::flat_buffer buffer;
            http::read(socket, buffer, request_);
            http::response<http::string_body> res{http::status::ok, 11};
            res.body() = "{\"ok\":true}";
            res.prepare_payload();
            http::write(socket, res);
            beast::error_code ignored;
            socket.shutdown(tcp::socket::shutdown_both, ignored);
        });
    }
    ~Origin() {
        if (thread_.joinable()) thread_.join();
    }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
    const http::request<http::string_body>& request() {
        thread_.join();
        return request_;
    }

private:
    boost::asio::io_context io_;
    tcp::acceptor acceptor_;
    http::request<http::string_body> request_;
    std::thread thread_;
};

class EndpointVariable : public ::testing::Test {
protected:
    void TearDown() override { ::unsetenv("QVR_USAGE_ENDPOINT"); }
    void point_at(const std::string& endpoint) { ::setenv("QVR_USAGE_ENDPOINT", endpoint.c_str(), 1); }
};

TEST_F(EndpointVariable, EmitPostsTheRecordToEmit) {
    Origin origin;
    point_at(origin.endpoint());
    std::ostringstream out;
    Emit("0.13.1", "软件说明", 3, "abc", out);
    const auto& req = origin.request();
    EXPECT_EQ(req.method(), http::verb::post);
    EXPECT_EQ(req.target(), "/emit");
    EXPECT_EQ(req[http::field::content_type], "application/json");
    EXPECT_EQ(req.body(), R"({"version":"0.13.1","feature":"软件说明","time":3,"machine_code":"abc"})");
    EXPECT_EQ(out.str(), "200 {\"ok\":true}\n");
}

TEST_F(EndpointVariable, EndpointBasePathIsKept) {
    Origin origin;
    point_at(origin.endpoint() + "/stats/");
    std::ostringstream out;
    Emit("0.13.1", "开卡洗点", 0, "abc", out);
    EXPECT_EQ(origin.request().target(), "/stats/emit");
}

TEST_F(EndpointVariable, EmptyEndpointSendsNothingAndSaysSoOnce) {
    point_at("");
    std::ostringstream out;
    Emit("0.13.1", "开卡洗点", 0, "abc", out);
    EXPECT_EQ(out.str(), "未设置统计地址, 不发送使用记录\n");
}

struct PostFailure {
    const char* fault;
    std::string endpoint;
};

TEST_F(EndpointVariable, FailedPostPrintsOneLineAndReturns) {
    // A port nobody listens on: bind one, note it, close it.
    std::string closed;
    {
        boost::asio::io_context io;
        tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        closed = "http://127.0.0.1:" + std::to_string(a.local_endpoint().port());
    }
    const PostFailure cases[] = {
        {"connection refused", closed},
        {"not a URL", "::not a url::"},
        {"scheme that cannot be spoken", "ftp://127.0.0.1:1"},
    };
    for (const auto& c : cases) {
        point_at(c.endpoint);
        std::ostringstream out;
        Emit("0.13.1", "开卡洗点", 0, "abc", out);
        std::string text = out.str();
        EXPECT_FALSE(text.empty()) << c.fault;
        EXPECT_EQ(text.find('\n'), text.size() - 1) << c.fault << ": " << text;
        EXPECT_EQ(text.rfind("200 ", 0), std::string::npos) << c.fault;
    }
}

}  // namespace
