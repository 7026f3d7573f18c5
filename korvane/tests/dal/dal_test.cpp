#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// A fake system location and a settings folder, both real folders under a temporary one.
class MachineId : public ::testing::Test {
  protected:
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qvr_machine_id_" + std::to_string(::getpid()));
    std::filesystem::path system = dir / "system";
    std::filesystem::path settings = dir / "conf";
    void SetUp() override {
        std::filesystem::create_directories(system);
        std::filesystem::create_directories(settings);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string write(const std::filesystem::path& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    std::string systemFile(const std::string& name) { return (system / name).string(); }
    std::string kept() const { return (settings / "machine-id").string(); }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> settingsFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(settings))
            names.push_back(e.path().filename().string());
        return names;
    }
};

constexpr const char* kId = "0123456789abcdef0123456789abcdef";
constexpr const char* kOtherId = "fedcba9876543210fedcba9876543210";

TEST_F(MachineId, CodeIsTheDigestAndNeverTheRawId) {
    auto code = MachineCodeFromFile(write(system / "machine-id", std::string(kId) + "\n"));
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, Sha256Hex(kId));
    EXPECT_EQ(code->find("0123456789abcdef0123"), std::string::npos);
}

TEST_F(MachineId, FilesWithoutAnIdAreNone) {
    const std::pair<const char*, const char*> cases[] = {
        {"empty line", "\n"},
        {"systemd before its first boot", "uninitialized\n"},
        {"truncated id", "0123456789abcdef\n"},
        {"not hexadecimal", "0123456789abcdef0123456789abcdeg\n"},
    };
    for (const auto& [fault, content] : cases)
        EXPECT_FALSE(MachineCodeFromFile(write(system / "machine-id", content))) << fault;
    EXPECT_FALSE(MachineCodeFromFile(systemFile("missing")));
}

TEST_F(MachineId, SystemIdWinsAndNothingIsKept) {
    write(system / "dbus-id", std::string(kOtherId) + "\n");
    // The first file is missing: the second one serves.
    auto code =
        MachineCodeFrom({systemFile("machine-id"), systemFile("dbus-id")}, settings.string());
    ASSERT_TRUE(code) << code.error().text;
    EXPECT_EQ(*code, Sha256Hex(kOtherId));
    EXPECT_TRUE(settingsFiles().empty());

    write(system / "machine-id", std::string(kId) + "\n");
    EXPECT_EQ(MachineCodeFrom({systemFile("machine-id"), systemFile("dbus-id")}, settings.string()),
              Sha256Hex(kId));
}

TEST_F(MachineId, WithoutASystemIdOneIsGeneratedOnceAndKept) {
    write(system / "machine-id", "uninitialized\n");
    const std::vector<std::string> files{systemFile("machine-id"), systemFile("dbus-id")};
    auto first = MachineCodeFrom(files, settings.string());
    ASSERT_TRUE(first) << first.error().text;

    // Kept in the machine-id format, nothing left beside it, only its digest given out.
    std::string id = read(kept());
    ASSERT_EQ(id.size(), 33u) << id;
    EXPECT_EQ(id.back(), '\n');
    id.pop_back();
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_EQ(*first, Sha256Hex(id));
    EXPECT_EQ(settingsFiles(), std::vector<std::string>{"machine-id"});

    // Used from then on, also by a later process (the file is all there is).
    EXPECT_EQ(MachineCodeFrom(files, settings.string()), *first);
    EXPECT_EQ(read(kept()), id + "\n");

    // Another machine's settings folder gets an id of its own.
    auto elsewhere = dir / "conf2";
    std::filesystem::create_directories(elsewhere);
    auto other = MachineCodeFrom(files, elsewhere.string());
    ASSERT_TRUE(other);
    EXPECT_NE(*other, *first);
}

TEST_F(MachineId, KeptIdIsUsedAndADamagedOneReplaced) {
    write(settings / "machine-id", std::string(kId) + "\n");
    EXPECT_EQ(MachineCodeFrom({systemFile("machine-id")}, settings.string()), Sha256Hex(kId));

    write(settings / "machine-id", "");
    auto code = MachineCodeFrom({systemFile("machine-id")}, settings.string());
    ASSERT_TRUE(code) << code.error().text;
    std::string id = read(kept());
    ASSERT_EQ(id.size(), 33u) << id;
    EXPECT_EQ(*code, Sha256Hex(id.substr(0, 32)));
}

TEST_F(MachineId, NeitherSystemNorKeptIdIsAFailureNamingBoth) {
    // A settings "folder" that is a plain file cannot hold anything.
    const std::string notAFolder = write(dir / "plain", "x");
    const std::pair<const char*, std::string> cases[] = {
        {"settings folder is a file", notAFolder},
        {"settings folder is missing", (dir / "absent").string()},
        {"no settings folder at all", ""},
    };
    for (const auto& [fault, keepDir] : cases) {
        auto code = MachineCodeFrom({systemFile("machine-id")}, keepDir);
        ASSERT_FALSE(code) << fault;
        EXPECT_NE(code.error().text.find(systemFile("machine-id")), std::string::npos)
            << fault << ": " << code.error().text;
    }
    EXPECT_EQ(read(notAFolder), "x");
    EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

TEST_F(MachineId, ThisMachineIsStableAcrossCalls) {
    auto first = MachineCode(settings.string());
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ(first->size(), 64u);
    EXPECT_EQ(MachineCode(settings.string()), *first);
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
    std::string endpoint() const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
    }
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
    void point_at(const std::string& endpoint) {
        ::setenv("QVR_USAGE_ENDPOINT", endpoint.c_str(), 1);
    }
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
    EXPECT_EQ(req.body(),
              R"({"version":"0.13.1","feature":"软件说明","time":3,"machine_code":"abc"})");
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
