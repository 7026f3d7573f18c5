#include "dal/usage.h"

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "dal/sha256.h"
#include "tool/replace_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#ifndef KORVANE_USAGE_ENDPOINT
#define KORVANE_USAGE_ENDPOINT ""
#endif

namespace korvane::dal {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

Result<std::string> ToJson(const QvrPv& record) {
    try {
        nlohmann::ordered_json j;
        j["version"] = record.Version;
        j["feature"] = record.Feature;
        j["time"] = record.Time;
        j["machine_code"] = record.MachineCode;
        return j.dump();
    } catch (const std::exception& e) {
        // Invalid UTF-8 in a text field ends up here.
        return Fail(e.what());
    }
}

namespace {

constexpr const char* kKeptIdName = "machine-id";

std::filesystem::path pathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The format of machine-id(5), which is also what we keep. "uninitialized" (systemd before
// its first boot) and empty files are no id.
bool isMachineId(const std::string& id) {
    return id.size() == 32 &&
           std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isxdigit(c); });
}

Result<std::string> readMachineId(const std::string& path) {
    std::ifstream in(pathOf(path), std::ios::binary);
    if (!in) return Fail("cannot open " + path);
    std::string id;
    std::getline(in, id);
    while (!id.empty() && (id.back() == '\r' || id.back() == ' ' || id.back() == '\t'))
        id.pop_back();
    if (!isMachineId(id)) return Fail(path + " holds no machine id");
    return id;
}

Result<std::string> randomMachineId() {
    try {
        std::random_device source;
        std::string id;
        for (int word = 0; word < 4; ++word) {
            auto bits = static_cast<std::uint32_t>(source());
            for (int shift = 28; shift >= 0; shift -= 4)
                id += "0123456789abcdef"[(bits >> shift) & 0xf];
        }
        return id;
    } catch (const std::exception& e) {
        return Fail(std::string("no random source: ") + e.what());
    }
}

// A temporary file beside the target, flushed to the disk, then renamed over it: a reader
// never sees half an id.
Status writeAtomically(const std::string& path, const std::string& text) {
    const std::string temporaryName = path + ".tmp";
    const std::filesystem::path temporary = pathOf(temporaryName);
    std::error_code ignored;
#ifdef _WIN32
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, ignored);
            return Fail("cannot write " + temporaryName);
        }
    }
#else
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Fail("cannot create " + temporaryName + ": " + std::strerror(errno));
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              ::fsync(fd) == 0;
    int err = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        std::filesystem::remove(temporary, ignored);
        return Fail("cannot write " + temporaryName + ": " + std::strerror(err));
    }
#endif
    if (auto renamed = RenameIntoPlace(temporary, pathOf(path)); !renamed) {
        std::filesystem::remove(temporary, ignored);
        if (renamed.error().held) return Fail(renamed.error().text);
        return Fail("cannot rename " + temporaryName + ": " + renamed.error().reason);
    }
    return {};
}

// The id kept in the settings folder, generated and kept on first use. A damaged file is
// replaced: it could never have been used.
Result<std::string> keptMachineId(const std::string& keepDir) {
    if (keepDir.empty()) return Fail("no folder to keep a machine id in");
    // Joined with a forward slash: every system here accepts it.
    const std::string path = keepDir + "/" + kKeptIdName;
    auto kept = readMachineId(path);
    if (kept) return kept;
    auto fresh = randomMachineId();
    if (!fresh) return fresh;
    if (auto written = writeAtomically(path, *fresh + "\n"); !written)
        return Fail(written.error().text);
    return fresh;
}

#ifdef _WIN32
Result<std::string> machineGuid() {
    char guid[128] = {};
    DWORD size = sizeof guid;
    LSTATUS rc =
        RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", "MachineGuid",
                     RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, guid, &size);
    if (rc != ERROR_SUCCESS || guid[0] == 0)
        return Fail("MachineGuid unreadable: " + std::to_string(rc));
    return std::string(guid);
}
#endif

}  // namespace

Result<std::string> MachineCodeFromFile(const std::string& path) {
    auto id = readMachineId(path);
    if (!id) return id;
    return Sha256Hex(*id);
}

Result<std::string> MachineCodeFrom(const std::vector<std::string>& systemFiles,
                                    const std::string& keepDir) {
    std::string reasons;
    for (const auto& path : systemFiles) {
        auto code = MachineCodeFromFile(path);
        if (code) return code;
        reasons += code.error().text + "; ";
    }
    auto kept = keptMachineId(keepDir);
    if (!kept) return Fail(reasons + kept.error().text);
    return Sha256Hex(*kept);
}

Result<std::string> MachineCode(const std::string& keepDir) {
#ifdef _WIN32
    auto guid = machineGuid();
    if (guid) return Sha256Hex(*guid);
    auto kept = keptMachineId(keepDir);
    if (!kept) return Fail(guid.error().text + "; " + kept.error().text);
    return Sha256Hex(*kept);
#else
    return MachineCodeFrom({"/etc/machine-id", "/var/lib/dbus/machine-id"}, keepDir);
#endif
}

std::string UsageEndpoint() {
    if (const char* env = std::getenv("QVR_USAGE_ENDPOINT")) return env;
    return KORVANE_USAGE_ENDPOINT;
}

Result<std::string> PostUsage(const std::string& endpoint, const std::string& json) {
    auto url = boost::urls::parse_uri(endpoint);
    if (!url) return Fail("invalid usage endpoint \"" + endpoint + "\": " + url.error().message());
    if (url->scheme() != "http")
        return Fail("unsupported scheme in usage endpoint \"" + endpoint + "\"");
    std::string host = url->host();
    std::string port = url->has_port() ? std::string(url->port()) : "80";
    std::string target = url->path();
    while (!target.empty() && target.back() == '/') target.pop_back();
    target += "/emit";

    try {
        boost::asio::io_context io;
        tcp::resolver resolver(io);
        beast::tcp_stream stream(io);
        // A post must never hold the run thread for long.
        stream.expires_after(std::chrono::seconds(10));
        stream.connect(resolver.resolve(host, port));

        http::request<http::string_body> req{http::verb::post, target, 11};
        req.set(http::field::host, url->encoded_host_and_port());
        req.set(http::field::content_type, "application/json");
        req.body() = json;
        req.prepare_payload();
        stream.expires_after(std::chrono::seconds(10));
        http::write(stream, req);

        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(stream, buffer, res);
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        return std::to_string(res.result_int()) + " " + res.body();
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}

void Emit(const std::string& version, const std::string& feature, std::int64_t time,
          const std::string& machineCode, std::ostream& out) {
    auto json = ToJson(QvrPv{version, feature, time, machineCode});
    if (!json) {
        out << json.error().text << std::endl;
        return;
    }
    std::string endpoint = UsageEndpoint();
    if (endpoint.empty()) {
        out << "未设置统计地址, 不发送使用记录" << std::endl;
        return;
    }
    auto answer = PostUsage(endpoint, *json);
    out << (answer ? *answer : answer.error().text) << std::endl;
}

void Emit(const std::string& version, const std::string& feature, std::int64_t time,
          const std::string& machineCode) {
    Emit(version, feature, time, machineCode, std::cout);
}

}  // namespace korvane::dal
