#include "dal/usage.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "dal/sha256.h"

#ifdef _WIN32
#include <windows.h>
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

Result<std::string> MachineCodeFromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot open " + path);
    std::string id;
    std::getline(in, id);
    while (!id.empty() && (id.back() == '\r' || id.back() == ' ' || id.back() == '\t')) id.pop_back();
    if (id.empty()) return Fail(path + " is empty");
    return Sha256Hex(id);
}

Result<std::string> MachineCode() {
#ifdef _WIN32
    char guid[128] = {};
    DWORD size = sizeof guid;
    LSTATUS rc = RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", "MachineGuid",
                              RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, guid, &size);
    if (rc != ERROR_SUCCESS || guid[0] == 0) return Fail("MachineGuid unreadable: " + std::to_string(rc));
    return Sha256Hex(guid);
#else
    std::string reasons;
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        auto code = MachineCodeFromFile(path);
        if (code) return code;
        reasons += (reasons.empty() ? "" : "; ") + code.error().text;
    }
    return Fail(reasons);
#endif
}

std::string UsageEndpoint() {
    if (const char* env = std::getenv("QVR_USAGE_ENDPOINT")) return env;
    return KORVANE_USAGE_ENDPOINT;
}

Result<std::string> PostUsage(const std::string& endpoint, const std::string& json) {
    auto url = boost::urls::parse_uri(endpoint);
    if (!url) return Fail("invalid usage endpoint \"" + endpoint + "\": " + url.error().message());
    if (url->scheme() != "http") return Fail("unsupported scheme in usage endpoint \"" + endpoint + "\"");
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
