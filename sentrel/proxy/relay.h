#pragma once

// One client connection of the proxy: requests read, checked, shown to the hooks, forwarded
// with their bodies streamed through, answers relayed back; CONNECT as an opaque tunnel.
// Written against any Beast stream so the tests can drive it over in-memory streams with
// tiny reads and writes; the stream's helpers (deadlines, close) come by overload.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <expected>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "proxy/headers.h"
#include "proxy/hook.h"
#include "proxy/streams.h"

namespace sentrel {

namespace http = boost::beast::http;

// Why an origin could not be reached.
struct ConnectFailure {
    enum class Kind { Unreachable, TimedOut, Self };
    Kind kind;
    std::string text;
};

inline constexpr std::string_view kNotAProxyRequest =
    "This is a proxy server. Does not respond to non-proxy requests.";
inline constexpr std::string_view kHeadTooLarge = "Request header fields too large.\n";

template <class Stream, class Connector>
class Session {
  public:
    Session(Stream client, Connector& connector, const ProxyContext& context)
        : client_(std::move(client)),
          connector_(connector),
          ctx_(context),
          clientBuf_(context.settings.maxHeaderBytes + kRelayBufferBytes),
          upstreamBuf_(kMaxResponseHeaderBytes + kRelayBufferBytes) {}

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    boost::asio::awaitable<void> Run() {
        using namespace boost::asio::experimental::awaitable_operators;
        co_await (Serve() && Deadlines());
    }

  private:
    using Clock = std::chrono::steady_clock;

    boost::asio::awaitable<void> Serve() {
        for (;;) {
            RequestParser parser;
            parser.header_limit(static_cast<std::uint32_t>(ctx_.settings.maxHeaderBytes));
            parser.body_limit(boost::none);  // bodies stream; nothing is held whole

            // The whole head must come within the idle time, however it trickles in.
            timed_ = true;
            headTimedOut_ = false;
            readingHead_ = true;
            Arm(client_);
            auto [ec, n] = co_await http::async_read_header(client_, clientBuf_, parser, kTok);
            readingHead_ = false;
            started_ = Clock::now();
            // What the head leads to (a name to resolve, an answer) has the idle time anew,
            // not what the head's own deadline left of it.
            Arm(client_);
            if (ec) {
                co_await OnBadHeader(ec, parser);
                break;
            }
            auto& req = parser.get();
            // Beast bounds the request line and the fields each on its own; the limit is
            // for the head as a whole.
            if (n > ctx_.settings.maxHeaderBytes) {
                co_await Reply(req, 431, kHeadTooLarge, false);
                break;
            }
            if (!RequestFramingIsSound(req)) {
                co_await Reply(req, 400, "Ambiguous request framing.\n", false);
                break;
            }
            if (req.count(http::field::host) > 1) {
                co_await Reply(req, 400, "Bad request: more than one Host field.\n", false);
                break;
            }
            if (req.method() == http::verb::connect) {
                co_await Tunnel(parser);
                break;
            }
            auto target = SplitAbsoluteTarget(req.target());
            if (!target) {
                // Addressed to the proxy itself rather than through it.
                if (!co_await Refuse(parser)) break;
                continue;
            }
            if (target->userinfo) {
                // The log never shows the password the URL carried.
                RequestHeader shown = req;
                shown.target(WithoutUserinfo(req.target()));
                co_await Reply(shown, 400,
                               "Bad request: user info in the URL (user:password@host) is a "
                               "deprecated form and is not forwarded.\n",
                               false);
                break;
            }
            if (target->scheme != "http") {
                co_await Reply(req, 501,
                               "Only http:// targets are forwarded; use CONNECT for others.\n",
                               false);
                break;
            }
            if (!co_await Forward(parser, *target)) break;
        }
        CloseStream(client_);
        if (upstream_) CloseStream(*upstream_);
        served_ = true;
        if (deadlineTimer_) deadlineTimer_->cancel();
    }

    // The one timer of the connection. Outside a duplex exchange or a tunnel the session
    // does one read or write at a time, so one deadline stands for the operation in progress;
    // arming it costs a clock read, and the timer is moved only when it would wake too late.
    boost::asio::awaitable<void> Deadlines() {
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
        deadlineTimer_ = &timer;
        while (!served_) {
            if (armed_ != Armed::None && deadline_ <= Clock::now()) {
                if (armed_ == Armed::Client && readingHead_) {
                    // Cut short, not closed: a head begun is still answered 408.
                    headTimedOut_ = true;
                    Interrupt(client_);
                } else if (armed_ == Armed::Client)
                    Expire(client_);
                else if (upstream_)
                    Expire(*upstream_);
                armed_ = Armed::None;
            }
            wakeAt_ = armed_ == Armed::None ? Clock::time_point::max() : deadline_;
            timer.expires_at(wakeAt_);
            co_await timer.async_wait(kTok);
        }
        deadlineTimer_ = nullptr;
    }

    void ArmFor(Stream& s, std::chrono::milliseconds d) {
        armed_ = &s == &client_ ? Armed::Client : Armed::Upstream;
        deadline_ = Clock::now() + d;
        if (deadlineTimer_ && deadline_ < wakeAt_) {
            wakeAt_ = deadline_;
            deadlineTimer_->cancel();
        }
    }

    void Disarm() { armed_ = Armed::None; }
    using RequestParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;
    using ResponseParser = boost::beast::http::response_parser<boost::beast::http::buffer_body>;
    using error_code = boost::system::error_code;

    static constexpr auto kTok = boost::asio::as_tuple(boost::asio::use_awaitable);

    // How a forwarded body is delimited on the wire.
    enum class Framing { None, Length, Chunked, Close };

    // The last chunk and an empty trailer section.
    static constexpr std::string_view kLastChunk = "0\r\n\r\n";

    // The buffers of one write: an optional header, then a body piece in its framing (the
    // last piece of a chunked body carries the last chunk and the trailer section too).
    class Framed {
      public:
        void Set(std::string_view header, Framing framing, const char* data, std::size_t size,
                 bool last, std::string_view lastChunk = kLastChunk) {
            n_ = 0;
            if (!header.empty()) Add(header.data(), header.size());
            if (framing == Framing::Chunked) {
                if (size > 0) {
                    auto r = fmt::format_to_n(line_, sizeof line_, "{:x}\r\n", size);
                    Add(line_, r.size);
                    Add(data, size);
                    Add("\r\n", 2);
                }
                if (last) Add(lastChunk.data(), lastChunk.size());
            } else if (framing != Framing::None && size > 0) {
                Add(data, size);
            }
        }
        bool Empty() const { return n_ == 0; }
        std::span<const boost::asio::const_buffer> Buffers() const { return {bufs_.data(), n_}; }

      private:
        void Add(const char* p, std::size_t n) { bufs_[n_++] = boost::asio::const_buffer(p, n); }
        std::array<boost::asio::const_buffer, 5> bufs_;
        std::size_t n_ = 0;
        char line_[20];
    };

    // How a response relay ended.
    struct Outcome {
        bool clientKeep = false;
        bool upstreamKeep = false;
        bool retry = false;  // the reused origin connection had gone stale before answering
    };

    // ----- small helpers

    void Arm(Stream& s) {
        if (timed_)
            ArmFor(s, ctx_.settings.idleTimeout);
        else
            Disarm();
    }

    void Touch() { lastActivity_ = Clock::now(); }

    template <class... Args>
    void Log(fmt::format_string<Args...> f, Args&&... args) {
        if (ctx_.log) ctx_.log(fmt::format(f, std::forward<Args>(args)...));
    }

    void LogExchange(std::string_view method, std::string_view target, unsigned status,
                     std::string_view note = {}) {
        if (!ctx_.log) return;
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
        if (method.empty()) method = "-";  // not read, or not fit to show
        if (target.empty()) target = "-";
        if (note.empty())
            Log("{} {} {} {}ms", method, target, status, ms);
        else
            Log("{} {} {} {}ms {}", method, target, status, ms, note);
    }

    // "http://user:pw@host/p" as "http://***@host/p".
    static std::string WithoutUserinfo(std::string_view target) {
        const std::size_t from = target.find("://");
        if (from == target.npos) return std::string(target);
        const std::size_t start = from + 3;
        const std::size_t at = target.substr(0, target.find('/', start)).rfind('@');
        if (at == target.npos || at < start) return std::string(target);
        return fmt::format("{}***{}", target.substr(0, start), target.substr(at));
    }

    static bool IsParseError(const error_code& ec) {
        return ec.category() == http::make_error_code(http::error::bad_method).category();
    }

    // A whole answer of the proxy's own. The connection closes after it unless keepAlive.
    boost::asio::awaitable<bool> Reply(const RequestHeader& req, unsigned status,
                                       std::string_view body, bool keepAlive,
                                       std::string_view note = {}, bool linger = true) {
        http::response<http::string_body> res{static_cast<http::status>(status),
                                              req.version() >= 11 ? 11u : 10u};
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = std::string(body);
        res.prepare_payload();
        keepAlive = keepAlive && WantsKeepAlive(req);
        res.keep_alive(keepAlive);
        LogExchange(req.method_string(), req.target(), status, note);
        Arm(client_);
        auto [ec, n] = co_await http::async_write(client_, res, kTok);
        if (ec) co_return false;
        if (!keepAlive && linger) co_await LingeringClose();
        co_return keepAlive;
    }

    // Half-close, then read what the client still sends for a moment, so that closing does
    // not reset the connection under an answer it has not read yet.
    boost::asio::awaitable<void> LingeringClose() {
        ShutdownSend(client_);
        ArmFor(client_, std::min<std::chrono::milliseconds>(ctx_.settings.idleTimeout,
                                                            std::chrono::seconds(2)));
        std::size_t drained = 0;
        char sink[4096];
        while (drained < 1024 * 1024) {
            auto [ec, n] = co_await client_.async_read_some(boost::asio::buffer(sink), kTok);
            if (ec) break;
            drained += n;
        }
    }

    // The method and target of a head that did not parse whole, where they came: from the
    // parser when it got past the request line, else from the bytes still buffered. Only
    // what looks like a method and a target is shown, so a log line cannot carry control bytes.
    static void NameRefused(const RequestParser& parser, const boost::beast::flat_buffer& buf,
                            RequestHeader& into) {
        std::string_view method = parser.get().method_string();
        std::string_view target = parser.get().target();
        if (method.empty()) {
            std::string_view bytes(static_cast<const char*>(buf.data().data()), buf.size());
            bytes = bytes.substr(0, bytes.find("\r\n"));
            const std::size_t sp1 = bytes.find(' ');
            const std::size_t sp2 = sp1 == bytes.npos ? bytes.npos : bytes.find(' ', sp1 + 1);
            if (sp2 == bytes.npos) return;  // not both read yet
            method = bytes.substr(0, sp1);
            target = bytes.substr(sp1 + 1, sp2 - sp1 - 1);
        }
        auto visible = [](std::string_view s, bool token) {
            return !s.empty() && std::all_of(s.begin(), s.end(), [&](char c) {
                if (c <= 0x20 || c >= 0x7f) return false;
                return !token || std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == s.npos;
            });
        };
        if (!visible(method, true) || !visible(target, false)) return;
        into.method_string(method);
        into.target(target);
    }

    boost::asio::awaitable<void> OnBadHeader(const error_code& ec, const RequestParser& parser) {
        RequestHeader req;  // what we answer with when nothing parsed
        req.version(11);
        req.set(http::field::connection, "close");
        const bool begun = parser.got_some() || clientBuf_.size() > 0;
        if (headTimedOut_ || ec == boost::beast::error::timeout) {
            const auto idle = ctx_.settings.idleTimeout.count();
            if (!begun) {
                Log("connection idle for {}ms; closed", idle);
                co_return;
            }
            NameRefused(parser, clientBuf_, req);
            co_await Reply(req, 408, "Request timeout: the request head did not come whole.\n",
                           false, fmt::format("request head not whole after {}ms", idle));
            co_return;
        }
        if (ec == http::error::end_of_stream || ec == boost::asio::error::eof ||
            ec == boost::asio::error::connection_reset ||
            ec == boost::asio::error::operation_aborted)
            co_return;  // the client went away between requests
        NameRefused(parser, clientBuf_, req);
        if (ec == http::error::header_limit) {
            co_await Reply(req, 431, kHeadTooLarge, false);
            co_return;
        }
        if (IsParseError(ec) || ec == http::error::buffer_overflow) {
            co_await Reply(req, 400, "Bad request.\n", false,
                           fmt::format("bad request: {}", ec.message()));
        }
    }

    boost::asio::awaitable<bool> Refuse(RequestParser& parser) {
        // A body would have to be drained to keep the connection; closing is simpler.
        bool keep = parser.is_done();
        co_return co_await Reply(parser.get().base(), 500, kNotAProxyRequest, keep);
    }

    static unsigned FailureStatus(const ConnectFailure& f) {
        switch (f.kind) {
            case ConnectFailure::Kind::TimedOut:
                return 504;
            case ConnectFailure::Kind::Self:
                return 500;
            default:
                return 502;
        }
    }

    // ----- forwarding

    boost::asio::awaitable<bool> Forward(RequestParser& parser, const AbsoluteTarget& target) {
        closeClient_ = false;
        for (auto const& hook : ctx_.hooks) hook(parser.get().base());
        auto& req = parser.get();
        // Views into the parsed request, which outlives the exchange; only the log reads them.
        const std::string_view method = req.method_string();
        const std::string_view shownTarget = req.target();

        // The header is written out here once, straight from the parsed fields.
        requestHead_.clear();
        requestHead_.append(req.method_string()).append(" ").append(target.originForm);
        requestHead_.append(" HTTP/1.1\r\nHost: ").append(target.authority).append("\r\n");
        AppendEndToEnd(req, requestHead_, true);
        requestFraming_ = Framing::None;
        if (parser.chunked()) {
            requestFraming_ = Framing::Chunked;
            requestHead_.append("Transfer-Encoding: chunked\r\n");
            requestTrailers_.Start(req);
        } else if (auto length = parser.content_length()) {
            requestFraming_ = Framing::Length;
            fmt::format_to(std::back_inserter(requestHead_), "Content-Length: {}\r\n", *length);
        }
        requestHead_.append("\r\n");
        const bool hasBody = !parser.is_done();
        const bool head = req.method() == http::verb::head;

        for (int attempt = 0;; ++attempt) {
            bool reused = false;
            if (upstream_ && upstreamHost_ == target.host && upstreamPort_ == target.port &&
                StillOpen(*upstream_)) {
                reused = true;
            } else {
                if (upstream_) CloseStream(*upstream_);
                upstream_.reset();
                upstreamBuf_.clear();
                auto conn = co_await connector_.Connect(target.host, target.port, true);
                if (!conn) {
                    if (conn.error().kind == ConnectFailure::Kind::Self) {
                        co_return co_await Reply(req, 500, kNotAProxyRequest, !hasBody);
                    }
                    const std::string body = fmt::format("Bad gateway: {}\n", conn.error().text);
                    co_return co_await Reply(req, FailureStatus(conn.error()), body, !hasBody,
                                             conn.error().text);
                }
                upstream_.emplace(std::move(*conn));
                upstreamHost_ = target.host;
                upstreamPort_ = target.port;
            }

            timed_ = true;
            Arm(*upstream_);
            auto [wec, wn] = co_await boost::asio::async_write(
                *upstream_, boost::asio::buffer(requestHead_), kTok);
            if (wec) {
                DropUpstream();
                if (reused && !hasBody && attempt == 0) continue;
                const std::string note = wec.message();
                co_return co_await Reply(
                    req, 502, "Bad gateway: the origin closed the connection.\n", false, note);
            }

            Outcome outcome;
            if (!hasBody) {
                pumpDone_ = true;
                outcome = co_await Respond(req, head, reused && attempt == 0, method, shownTarget);
            } else {
                using namespace boost::asio::experimental::awaitable_operators;
                // Body and answer move at once: an origin may answer early, send 100 Continue,
                // or read the body only as it writes. One watchdog covers both directions.
                timed_ = false;
                Disarm();
                pumpDone_ = false;
                responseDone_ = false;
                discard_ = false;
                badRequest_ = false;
                bodyForwarded_ = false;
                watchFired_ = 0;
                Touch();
                Outcome duplex;
                co_await (Pump(parser) && RespondDuplex(req, head, method, shownTarget, duplex) &&
                          Watch(false));
                timed_ = true;
                outcome = duplex;
                if (!bodyForwarded_) outcome.upstreamKeep = false;
            }
            if (outcome.retry) {
                DropUpstream();
                continue;
            }
            if (!outcome.upstreamKeep) DropUpstream();
            co_return outcome.clientKeep;
        }
    }

    // The last chunk with the trailer section that came with the body, if any.
    static std::string_view LastChunk(const http::fields& message, const TrailerWatch& trailers,
                                      std::string& into) {
        into.assign("0\r\n");
        trailers.Append(message, into);
        if (into.size() == 3) return kLastChunk;
        into.append("\r\n");
        return into;
    }

    void DropUpstream() {
        if (upstream_) CloseStream(*upstream_);
        upstream_.reset();
        upstreamBuf_.clear();
    }

    // Left uninitialised: an idle keep-alive connection then holds only the pages a body touched.
    char* Buffer(std::unique_ptr<char[]>& b) {
        if (!b) b = std::make_unique_for_overwrite<char[]>(kRelayBufferBytes);
        return b.get();
    }

    // One piece of a body into buf: what is buffered already, else what the next read brings
    // (when mayRead), under the idle deadline of that one read. Never waits for more than
    // one read's worth, so a slow or pausing peer's bytes move on as they come.
    template <class Parser>
    boost::asio::awaitable<std::pair<error_code, std::size_t>> ReadPiece(
        Stream& s, boost::beast::flat_buffer& b, Parser& p, char* buf, bool mayRead) {
        auto& body = p.get().body();
        body.data = buf;
        body.size = kRelayBufferBytes;
        error_code ec;
        if (b.size() > 0) {
            b.consume(p.put(b.data(), ec));
            if (ec == http::error::need_buffer || ec == http::error::need_more) ec = {};
            const std::size_t got = kRelayBufferBytes - body.size;
            if (ec || got > 0 || p.is_done() || !mayRead) co_return std::pair{ec, got};
        }
        if (!mayRead) co_return std::pair{ec, std::size_t{0}};
        Arm(s);
        auto [rec, n] = co_await http::async_read_some(s, b, p, kTok);
        if (rec == http::error::need_buffer) rec = {};
        co_return std::pair{rec, kRelayBufferBytes - body.size};
    }

    // The request body, client to origin.
    boost::asio::awaitable<void> Pump(RequestParser& parser) {
        char* buf = Buffer(requestBuf_);
        // Beast reads no more than the buffer's spare capacity at a time; without room the
        // body would move in 512-byte reads.
        clientBuf_.reserve(kRelayBufferBytes);
        bool forward = true;
        Framed piece;
        while (!parser.is_done()) {
            parser.get().body().data = buf;
            parser.get().body().size = kRelayBufferBytes;
            // One read at a time: a slow upload moves on as it comes, not when a piece is full.
            auto [ec, n] = co_await http::async_read_some(client_, clientBuf_, parser, kTok);
            if (ec == http::error::need_buffer) ec = {};
            if (ec) {
                if (IsParseError(ec)) badRequest_ = true;
                // A body cut short must not reach the origin as if it were whole.
                if (!responseDone_ && upstream_) CloseStream(*upstream_);
                forward = false;
                closeClient_ = true;
                break;
            }
            Touch();
            const std::size_t got = kRelayBufferBytes - parser.get().body().size;
            if (!forward || discard_) continue;
            std::string_view lastChunk = kLastChunk;
            if (parser.is_done() && requestFraming_ == Framing::Chunked)
                lastChunk = LastChunk(parser.get(), requestTrailers_, requestLastChunk_);
            piece.Set({}, requestFraming_, buf, got, parser.is_done(), lastChunk);
            if (piece.Empty()) continue;
            auto [wec, wn] = co_await boost::asio::async_write(*upstream_, piece.Buffers(), kTok);
            if (wec) forward = false;  // the origin stopped reading; its answer may still come
            Touch();
        }
        bodyForwarded_ = forward && !discard_ && parser.is_done();
        if (clientBuf_.size() == 0)
            clientBuf_.shrink_to_fit();  // an idle keep-alive client holds no body-sized buffer
        pumpDone_ = true;
        WakeWatch();
    }

    boost::asio::awaitable<void> RespondDuplex(const RequestHeader& req, bool head,
                                               std::string_view method,
                                               std::string_view shownTarget, Outcome& result) {
        result = co_await Respond(req, head, false, method, shownTarget);
        if (!pumpDone_) {
            // Answered before the whole body came: stop forwarding, let the client finish.
            result.clientKeep = false;
            result.upstreamKeep = false;
            discard_ = true;
            ShutdownSend(client_);
        }
        if (closeClient_) result.clientKeep = false;
        responseDone_ = true;
        WakeWatch();
    }

    // Closes the connections of a duplex exchange or a tunnel when nothing has moved either
    // way for the idle time. In a duplex exchange the origin goes first, so the client can
    // still be told 504.
    boost::asio::awaitable<void> Watch(bool tunnel) {
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
        watchTimer_ = &timer;
        watchTunnel_ = tunnel;
        while (!WatchDone(tunnel)) {
            timer.expires_at(lastActivity_ + ctx_.settings.idleTimeout);
            co_await timer.async_wait(kTok);
            if (WatchDone(tunnel)) break;
            if (Clock::now() < lastActivity_ + ctx_.settings.idleTimeout) continue;
            ++watchFired_;
            if (!tunnel && watchFired_ == 1 && !responseDone_) {
                if (upstream_) CloseStream(*upstream_);
            } else {
                CloseStream(client_);
                if (upstream_) CloseStream(*upstream_);
                if (tunnelUpstream_) CloseStream(*tunnelUpstream_);
            }
            Touch();
        }
        watchTimer_ = nullptr;
    }

    bool WatchDone(bool tunnel) const {
        return tunnel ? (upDone_ && downDone_) : (pumpDone_ && responseDone_);
    }

    void WakeWatch() {
        if (watchTimer_ && WatchDone(watchTunnel_)) watchTimer_->cancel();
    }

    // Reads the origin's answer (interim ones first) and relays it to the client.
    boost::asio::awaitable<Outcome> Respond(const RequestHeader& req, bool head, bool mayRetry,
                                            std::string_view method, std::string_view shownTarget) {
        Outcome result;
        for (;;) {
            ResponseParser rp;
            rp.header_limit(static_cast<std::uint32_t>(kMaxResponseHeaderBytes));
            rp.body_limit(boost::none);
            if (head) rp.skip(true);
            Arm(*upstream_);
            auto [ec, n] = co_await http::async_read_header(*upstream_, upstreamBuf_, rp, kTok);
            Touch();
            if (ec) {
                if (mayRetry && !rp.got_some() &&
                    (ec == http::error::end_of_stream || ec == boost::asio::error::eof ||
                     ec == boost::asio::error::connection_reset)) {
                    result.retry = true;
                    co_return result;
                }
                unsigned status = badRequest_ ? 400
                                  : (ec == boost::beast::error::timeout || TimedOut(*upstream_) ||
                                     watchFired_ > 0)
                                      ? 504
                                      : 502;
                const std::string_view body = status == 400 ? "Bad request.\n"
                                              : status == 504
                                                  ? "Gateway timeout: the origin did not answer.\n"
                                                  : "Bad gateway: the origin failed.\n";
                const std::string note = fmt::format("origin: {}", ec.message());
                if (!closeClient_ || badRequest_)
                    co_await Reply(req, status, body, false, note, pumpDone_);
                co_return result;
            }
            auto& res = rp.get();
            const unsigned status = res.result_int();
            if (status / 100 == 1) {
                if (status == 101) {
                    co_await Reply(req, 502, "Bad gateway: protocol upgrades are not relayed.\n",
                                   false, "origin switched protocols", pumpDone_);
                    co_return result;
                }
                if (req.version() >= 11) {
                    http::response<http::empty_body> interim;
                    interim.result(status);
                    interim.reason(res.reason());
                    interim.version(11);
                    CopyEndToEnd(res, interim, false);
                    Arm(client_);
                    auto [iec, in] = co_await http::async_write(client_, interim, kTok);
                    Touch();
                    if (iec) co_return result;
                }
                continue;
            }
            if (!ResponseFramingIsSound(res)) {
                co_await Reply(req, 502,
                               "Bad gateway: the origin's answer is framed ambiguously.\n", false,
                               "origin framing", pumpDone_);
                co_return result;
            }

            const unsigned version = req.version() >= 11 ? 11 : 10;
            responseHead_.clear();
            const std::string_view reason = res.reason();
            fmt::format_to(
                std::back_inserter(responseHead_), "HTTP/1.{} {} {}\r\n", version % 10, status,
                reason.empty() ? std::string_view(http::obsolete_reason(res.result())) : reason);
            bool clientKeep = WantsKeepAlive(req) && !closeClient_;
            const bool noBody = head || status == 204 || status == 304;
            // Without a body the framing fields say what a GET would have got: passed on as
            // they came, but no transfer coding for a client that knows none, nor for a 204.
            AppendEndToEnd(res, responseHead_, false,
                           !noBody                          ? KeepFraming::None
                           : version == 11 && status != 204 ? KeepFraming::LengthAndCoding
                                                            : KeepFraming::Length);
            Framing framing = Framing::None;
            if (noBody) {
                // no body follows
            } else if (auto length = rp.content_length()) {
                framing = Framing::Length;
                fmt::format_to(std::back_inserter(responseHead_), "Content-Length: {}\r\n",
                               *length);
            } else if (version == 11) {
                framing = Framing::Chunked;
                responseHead_.append("Transfer-Encoding: chunked\r\n");
                if (rp.chunked()) trailers_.Start(res);
            } else {
                framing = Framing::Close;
                clientKeep = false;  // an HTTP/1.0 client knows no chunks: the end is the close
            }
            if (version == 11 && !clientKeep)
                responseHead_.append("Connection: close\r\n");
            else if (version == 10 && clientKeep)
                responseHead_.append("Connection: keep-alive\r\n");
            responseHead_.append("\r\n");

            // The header leaves together with the body bytes that came with it, in one write;
            // the rest of the body follows piece by piece as it arrives.
            rp.eager(true);
            char* buf = rp.is_done() ? nullptr : Buffer(responseBuf_);
            bool headerSent = false;
            Framed piece;
            for (;;) {
                std::size_t got = 0;
                if (!rp.is_done()) {
                    auto [rec, rn] =
                        co_await ReadPiece(*upstream_, upstreamBuf_, rp, buf, headerSent);
                    if (rec) {
                        if (!headerSent) {
                            const std::string note = fmt::format("origin: {}", rec.message());
                            co_await Reply(req, 502,
                                           "Bad gateway: the origin's answer is malformed.\n",
                                           false, note, pumpDone_);
                            co_return result;
                        }
                        // The client sees a cut answer, never a whole-looking one.
                        LogExchange(method, shownTarget, status,
                                    fmt::format("origin broke off: {}", rec.message()));
                        co_return result;
                    }
                    got = rn;
                    Touch();
                }
                std::string_view lastChunk = kLastChunk;
                if (rp.is_done() && framing == Framing::Chunked && rp.chunked())
                    lastChunk = LastChunk(res, trailers_, lastChunk_);
                piece.Set(headerSent ? std::string_view{} : std::string_view(responseHead_),
                          framing, buf, got, rp.is_done(), lastChunk);
                if (!piece.Empty()) {
                    Arm(client_);
                    auto [wec, wn] =
                        co_await boost::asio::async_write(client_, piece.Buffers(), kTok);
                    if (wec) co_return result;
                    Touch();
                    headerSent = true;
                }
                if (rp.is_done()) break;
                if (upstreamBuf_.size() == 0)
                    upstreamBuf_.reserve(kRelayBufferBytes);  // a long body: full-sized pieces
            }
            LogExchange(method, shownTarget, status);
            result.clientKeep = clientKeep;
            // Bytes past the answer's end were never asked for; a connection holding any is
            // not reused, or they would be served as the next answer.
            result.upstreamKeep = res.keep_alive() && !rp.need_eof() && upstreamBuf_.size() == 0;
            co_return result;
        }
    }

    // ----- tunnel

    boost::asio::awaitable<void> Tunnel(RequestParser& parser) {
        auto& req = parser.get();
        auto hp = ParseAuthorityForm(req.target());
        if (!hp) {
            co_await Reply(req, 400, "CONNECT needs a host:port target.\n", false);
            co_return;
        }
        // A tunnel into the proxy itself would let one client nest tunnels until the
        // descriptors run out.
        auto conn = co_await connector_.Connect(hp->host, hp->port, true);
        if (!conn) {
            if (conn.error().kind == ConnectFailure::Kind::Self) {
                co_await Reply(req, 500, kNotAProxyRequest, false, conn.error().text);
                co_return;
            }
            const std::string body = fmt::format("Bad gateway: {}\n", conn.error().text);
            co_await Reply(req, FailureStatus(conn.error()), body, false, conn.error().text);
            co_return;
        }
        tunnelUpstream_.emplace(std::move(*conn));
        Stream& up = *tunnelUpstream_;

        const std::string established = fmt::format("HTTP/1.{} 200 Connection established\r\n\r\n",
                                                    req.version() >= 11 ? 1 : 0);
        Arm(client_);
        auto [ec, n] =
            co_await boost::asio::async_write(client_, boost::asio::buffer(established), kTok);
        if (ec) {
            CloseStream(up);
            co_return;
        }
        LogExchange(req.method_string(), req.target(), 200, "tunnel open");
        timed_ = false;
        Disarm();
        upDone_ = downDone_ = false;
        Touch();
        // Bytes that came right behind the CONNECT header are the tunnel's first bytes.
        if (clientBuf_.size() > 0) {
            auto [pec, pn] = co_await boost::asio::async_write(up, clientBuf_.data(), kTok);
            clientBuf_.consume(clientBuf_.size());
            if (pec) {
                CloseStream(up);
                co_return;
            }
        }
        using namespace boost::asio::experimental::awaitable_operators;
        co_await (Pipe(client_, up, upDone_) && Pipe(up, client_, downDone_) && Watch(true));
        CloseStream(up);
        tunnelUpstream_.reset();
        LogExchange(req.method_string(), req.target(), 200, "tunnel closed");
    }

    boost::asio::awaitable<void> Pipe(Stream& from, Stream& to, bool& done) {
        auto buf = std::make_unique<char[]>(kTunnelBufferBytes);
        for (;;) {
            auto [ec, n] = co_await from.async_read_some(
                boost::asio::buffer(buf.get(), kTunnelBufferBytes), kTok);
            if (ec) {
                if (ec == boost::asio::error::eof)
                    ShutdownSend(to);  // pass the FIN on; the other way may still run
                else {
                    CloseStream(from);
                    CloseStream(to);
                }
                break;
            }
            Touch();
            auto [wec, wn] =
                co_await boost::asio::async_write(to, boost::asio::buffer(buf.get(), n), kTok);
            if (wec) {
                CloseStream(from);
                CloseStream(to);
                break;
            }
            Touch();
        }
        done = true;
        WakeWatch();
    }

    Stream client_;
    Connector& connector_;
    const ProxyContext& ctx_;
    boost::beast::flat_buffer clientBuf_;
    boost::beast::flat_buffer upstreamBuf_;
    std::optional<Stream> upstream_;
    std::string requestHead_;  // the header being forwarded, each way
    std::string responseHead_;
    TrailerWatch trailers_;  // of the chunked answer in flight
    std::string lastChunk_;
    TrailerWatch requestTrailers_;  // of the chunked request body in flight
    std::string requestLastChunk_;
    Framing requestFraming_ = Framing::None;
    std::string upstreamHost_;
    std::string upstreamPort_;
    std::optional<Stream> tunnelUpstream_;
    std::unique_ptr<char[]> requestBuf_;
    std::unique_ptr<char[]> responseBuf_;
    Clock::time_point started_{};
    Clock::time_point lastActivity_{};
    boost::asio::steady_timer* watchTimer_ = nullptr;
    boost::asio::steady_timer* deadlineTimer_ = nullptr;
    enum class Armed { None, Client, Upstream };
    Armed armed_ = Armed::None;  // the stream whose operation deadline_ is for
    Clock::time_point deadline_{};
    Clock::time_point wakeAt_ = Clock::time_point::max();
    bool served_ = false;
    bool readingHead_ = false;   // the client's deadline is for a request head
    bool headTimedOut_ = false;  // and it passed
    bool watchTunnel_ = false;
    bool bodyForwarded_ = false;
    bool timed_ = true;
    bool pumpDone_ = true;
    bool responseDone_ = false;
    bool discard_ = false;
    bool badRequest_ = false;
    bool closeClient_ = false;
    bool upDone_ = true;
    bool downDone_ = true;
    int watchFired_ = 0;
};

}  // namespace sentrel
