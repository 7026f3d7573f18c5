#include "origin.h"

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <charconv>

namespace sentrel::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto kTok = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kSlice = 26 * 2520;  // every piece starts on a pattern boundary

const std::string& Slice() {
    static const std::string s = Pattern(0, kSlice);
    return s;
}

std::uint64_t NumberAfter(std::string_view target, std::string_view prefix) {
    std::uint64_t n = 0;
    auto rest = target.substr(prefix.size());
    std::from_chars(rest.data(), rest.data() + rest.size(), n);
    return n;
}

bool StartsWith(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

}  // namespace

std::string Pattern(std::uint64_t offset, std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (offset + i) % 26);
    return s;
}

struct HttpOrigin::Impl {
    Impl(unsigned n, bool r) : threadCount(n), record(r) {}
    unsigned threadCount;
    bool record;
    asio::io_context ioc;
    tcp::acceptor acceptor{ioc};
    std::vector<std::jthread> threads;
    mutable std::mutex lock;
    std::vector<SeenRequest> seen;

    asio::awaitable<void> Accept(HttpOrigin* owner) {
        for (;;) {
            auto strand = asio::make_strand(ioc);
            auto [ec, s] = co_await acceptor.async_accept(strand, kTok);
            if (ec) co_return;
            tcp::socket socket(std::move(s));
            socket.set_option(tcp::no_delay(true));
            asio::co_spawn(strand, Serve(std::move(socket), ++owner->connections_, owner),
                           asio::detached);
        }
    }

    static asio::awaitable<bool> Write(tcp::socket& s, std::string_view bytes) {
        auto [ec, n] = co_await asio::async_write(s, asio::buffer(bytes), kTok);
        co_return !ec;
    }

    static asio::awaitable<bool> WriteBody(tcp::socket& s, std::uint64_t n, bool chunked,
                                           std::string_view trailers = {}) {
        while (n > 0) {
            std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(n, kSlice));
            const std::string size = fmt::format("{:x}\r\n", piece);
            if (chunked && !co_await Write(s, size)) co_return false;
            if (!co_await Write(s, std::string_view(Slice()).substr(0, piece))) co_return false;
            if (chunked && !co_await Write(s, "\r\n")) co_return false;
            n -= piece;
        }
        if (!chunked) co_return true;
        const std::string last = fmt::format("0\r\n{}\r\n", trailers);
        co_return co_await Write(s, last);
    }

    static asio::awaitable<void> Sleep(std::chrono::milliseconds d) {
        asio::steady_timer t(co_await asio::this_coro::executor, d);
        co_await t.async_wait(kTok);
    }

    asio::awaitable<void> Serve(tcp::socket s, std::uint64_t connection, HttpOrigin* owner) {
        boost::beast::flat_buffer buf;
        std::string body(64 * 1024, '\0');
        for (;;) {
            http::request_parser<http::buffer_body> p;
            p.body_limit(boost::none);
            p.header_limit(1 << 20);
            auto [ec, n] = co_await http::async_read_header(s, buf, p, kTok);
            if (ec) co_return;
            auto& req = p.get();
            SeenRequest seen;
            seen.method = std::string(req.method_string());
            seen.target = std::string(req.target());
            seen.version = req.version();
            seen.connection = connection;
            for (auto const& f : req)
                seen.fields.emplace_back(std::string(f.name_string()), std::string(f.value()));
            const std::string target = seen.target;
            const bool head = req.method() == http::verb::head;

            if (target == "/reject") {
                Record(seen);
                co_await Write(s,
                               "HTTP/1.1 417 Expectation Failed\r\nContent-Length: "
                               "0\r\nConnection: close\r\n\r\n");
                boost::system::error_code ignored;
                s.shutdown(tcp::socket::shutdown_send, ignored);
                for (;;) {  // drain rather than reset the answer away
                    auto [dec, dn] = co_await s.async_read_some(asio::buffer(body), kTok);
                    if (dec) break;
                }
                co_return;
            }
            if (boost::beast::iequals(req[http::field::expect], "100-continue") &&
                !co_await Write(s, "HTTP/1.1 100 Continue\r\n\r\n"))
                co_return;

            Checksum sum;
            while (!p.is_done()) {
                req.body().data = body.data();
                req.body().size = body.size();
                auto [rec, rn] = co_await http::async_read(s, buf, p, kTok);
                if (rec == http::error::need_buffer) rec = {};
                if (rec) co_return;
                std::size_t got = body.size() - req.body().size;
                sum.Add(std::string_view(body.data(), got));
                seen.bodyBytes += got;
            }
            seen.bodySum = sum.value;
            Record(seen);
            const bool keep = req.keep_alive();
            const std::string_view connection_field = keep ? "" : "Connection: close\r\n";

            // Answers are built into locals first: temporaries inside a co_await
            // expression are not safe with this compiler.
            std::string reply;
            std::uint64_t bodySize = 0;
            bool chunkedBody = false;
            std::string_view trailers;
            if (target == "/hang") {
                char c;
                co_await s.async_read_some(asio::buffer(&c, 1), kTok);  // until the proxy gives up
                co_return;
            } else if (StartsWith(target, "/bytes/")) {
                bodySize = NumberAfter(target, "/bytes/");
                reply = fmt::format(
                    "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                    "Content-Length: {}\r\n{}\r\n",
                    bodySize, connection_field);
            } else if (StartsWith(target, "/chunked/")) {
                bodySize = NumberAfter(target, "/chunked/");
                chunkedBody = true;
                reply = fmt::format("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n{}\r\n",
                                    connection_field);
            } else if (StartsWith(target, "/trailer/")) {
                bodySize = NumberAfter(target, "/trailer/");
                chunkedBody = true;
                trailers = "X-Trailer: yes\r\nKeep-Alive: 5\r\n";
                reply = fmt::format(
                    "HTTP/1.1 200 OK\r\nTrailer: X-Trailer\r\nTransfer-Encoding: chunked\r\n{}\r\n",
                    connection_field);
            } else if (StartsWith(target, "/close/")) {
                bodySize = NumberAfter(target, "/close/");
                reply = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
                if (co_await Write(s, reply) && !head) co_await WriteBody(s, bodySize, false);
                boost::system::error_code ignored;
                s.shutdown(tcp::socket::shutdown_send, ignored);
                co_return;
            } else if (StartsWith(target, "/status/")) {
                auto code = NumberAfter(target, "/status/");
                if (code == 204)
                    reply = fmt::format("HTTP/1.1 204 No Content\r\n{}\r\n", connection_field);
                else if (code == 304)  // the length of what a GET would get; no body follows
                    reply =
                        fmt::format("HTTP/1.1 304 Not Modified\r\nContent-Length: 123\r\n{}\r\n",
                                    connection_field);
                else
                    reply = fmt::format("HTTP/1.1 {} Status\r\nContent-Length: 6\r\n{}\r\n{}", code,
                                        connection_field, head ? "" : "status");
            } else if (StartsWith(target, "/held/")) {
                const auto half = NumberAfter(target, "/held/");
                reply = fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n{}\r\n", 2 * half,
                                    connection_field);
                reply += Pattern(0, half);
                if (!co_await Write(s, reply)) co_return;
                while (!owner->released_) co_await Sleep(10ms);
                reply = Pattern(half, half);
                if (!co_await Write(s, reply)) co_return;
                reply.clear();
            } else if (StartsWith(target, "/drip/")) {
                const auto n = NumberAfter(target, "/drip/");
                const auto ms = NumberAfter(target, fmt::format("/drip/{}/", n));
                reply = fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n{}\r\n", n,
                                    connection_field);
                if (!co_await Write(s, reply)) co_return;
                for (std::uint64_t i = 0; i < n; ++i) {
                    co_await Sleep(std::chrono::milliseconds(ms));
                    reply = Pattern(i, 1);
                    if (!co_await Write(s, reply)) co_return;
                }
                reply.clear();
            } else if (target == "/extra") {
                reply = fmt::format(
                    "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n{}\r\nok"
                    "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nextra",
                    connection_field);
            } else if (target == "/conn") {
                std::string text = std::to_string(connection);
                reply = fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n{}\r\n", text.size(),
                                    connection_field);
                if (!head) reply += text;
            } else {
                std::string text = fmt::format("{} {} HTTP/{}.{}\n", seen.method, seen.target,
                                               seen.version / 10, seen.version % 10);
                for (auto const& [name, value] : seen.fields)
                    text += fmt::format("{}: {}\n", name, value);
                text +=
                    fmt::format("\nbody-bytes: {}\nbody-sum: {:x}\n", seen.bodyBytes, seen.bodySum);
                reply = fmt::format(
                    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nx-MiXed-Case: kept\r\n"
                    "Keep-Alive: timeout=5\r\nX-Hop: dropped\r\nConnection: {}, X-Hop\r\n"
                    "X-End: kept\r\nContent-Length: {}\r\n\r\n",
                    keep ? "keep-alive" : "close", text.size());
                if (!head) reply += text;
            }
            bool ok = co_await Write(s, reply);
            if (ok && !head && (bodySize > 0 || chunkedBody))
                ok = co_await WriteBody(s, bodySize, chunkedBody, trailers);
            if (!ok || !keep) {
                boost::system::error_code ignored;
                s.shutdown(tcp::socket::shutdown_send, ignored);
                co_return;
            }
        }
    }

    void Record(const SeenRequest& r) {
        if (!record) return;
        std::lock_guard g(lock);
        seen.push_back(r);
    }
};

HttpOrigin::HttpOrigin(unsigned threads, bool record)
    : impl_(std::make_unique<Impl>(threads, record)) {}

HttpOrigin::~HttpOrigin() {
    impl_->ioc.stop();
    impl_->threads.clear();
}

void HttpOrigin::Start(unsigned short port) {
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
    impl_->acceptor.open(ep.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(ep);
    impl_->acceptor.listen(asio::socket_base::max_listen_connections);
    port_ = impl_->acceptor.local_endpoint().port();
    asio::co_spawn(impl_->ioc, impl_->Accept(this), asio::detached);
    for (unsigned i = 0; i < impl_->threadCount; ++i)
        impl_->threads.emplace_back([this] { impl_->ioc.run(); });
}

std::vector<SeenRequest> HttpOrigin::Seen() const {
    std::lock_guard g(impl_->lock);
    return impl_->seen;
}

struct EchoServer::Impl {
    asio::io_context ioc;
    tcp::acceptor acceptor{ioc};
    std::jthread thread;

    asio::awaitable<void> Accept(EchoServer* owner) {
        for (;;) {
            auto [ec, s] = co_await acceptor.async_accept(kTok);
            if (ec) co_return;
            asio::co_spawn(ioc, Echo(std::move(s), owner), asio::detached);
        }
    }

    static asio::awaitable<void> Echo(tcp::socket s, EchoServer* owner) {
        char buf[16 * 1024];
        for (;;) {
            auto [ec, n] = co_await s.async_read_some(asio::buffer(buf), kTok);
            if (ec) {
                if (ec == asio::error::eof) {
                    ++owner->fins_;
                    boost::system::error_code ignored;
                    s.shutdown(tcp::socket::shutdown_send, ignored);
                }
                co_return;
            }
            auto [wec, wn] = co_await asio::async_write(s, asio::buffer(buf, n), kTok);
            if (wec) co_return;
            owner->echoed_ += n;
        }
    }
};

EchoServer::EchoServer() : impl_(std::make_unique<Impl>()) {}

EchoServer::~EchoServer() {
    impl_->ioc.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

void EchoServer::Start() {
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(ep.protocol());
    impl_->acceptor.bind(ep);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    asio::co_spawn(impl_->ioc, impl_->Accept(this), asio::detached);
    impl_->thread = std::jthread([this] { impl_->ioc.run(); });
}

}  // namespace sentrel::testing
