#include "proxy/proxy.h"

#include <fmt/format.h>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#else
#include <ifaddrs.h>
#include <sys/resource.h>
#endif

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <charconv>
#include <cstdlib>
#include <thread>
#include <vector>

#include "proxy/relay.h"
#include "proxy/streams.h"

namespace sentrel {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kTok = asio::as_tuple(asio::use_awaitable);

asio::ip::address Plain(const asio::ip::address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    return a;
}

std::string Show(const tcp::endpoint& ep) {
    auto a = Plain(ep.address());
    return a.is_v6() ? fmt::format("[{}]:{}", a.to_string(), ep.port())
                     : fmt::format("{}:{}", a.to_string(), ep.port());
}

// The proxy's own listening address, to catch requests that would loop back into it.
struct SelfAddress {
    tcp::endpoint listen;
    bool any = false;
    std::vector<asio::ip::address> local;

    bool Matches(const tcp::endpoint& ep) const {
        if (ep.port() != listen.port()) return false;
        auto a = Plain(ep.address());
        if (a.is_unspecified()) return true;  // connecting to 0.0.0.0 reaches this host
        auto own = Plain(listen.address());
        if (!any)  // loopback in either family is one spelling of a loopback listener
            return a == own || (a.is_loopback() && own.is_loopback());
        return a.is_loopback() || std::find(local.begin(), local.end(), a) != local.end();
    }
};

// Turns one interface address into an Asio address; other families are skipped.
void AddAddress(const sockaddr* addr, std::vector<asio::ip::address>& out) {
    if (!addr) return;
    if (addr->sa_family == AF_INET) {
        auto* sin = reinterpret_cast<const sockaddr_in*>(addr);
        out.push_back(asio::ip::address_v4(ntohl(sin->sin_addr.s_addr)));
    } else if (addr->sa_family == AF_INET6) {
        auto* sin6 = reinterpret_cast<const sockaddr_in6*>(addr);
        asio::ip::address_v6::bytes_type bytes;
        std::copy_n(reinterpret_cast<const unsigned char*>(&sin6->sin6_addr), 16, bytes.begin());
        out.push_back(asio::ip::address_v6(bytes, sin6->sin6_scope_id));
    }
}

std::vector<asio::ip::address> LocalAddresses() {
    std::vector<asio::ip::address> out;
#ifdef _WIN32
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG status = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 3 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        status = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr,
                                      reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (status != NO_ERROR) return out;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next)
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) AddAddress(u->Address.lpSockaddr, out);
#else
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) AddAddress(i->ifa_addr, out);
    freeifaddrs(list);
#endif
    return out;
}

class TcpConnector {
  public:
    TcpConnector(const ProxyContext& ctx, const SelfAddress& self) : ctx_(ctx), self_(self) {}

    asio::awaitable<std::expected<TimedSocket, ConnectFailure>> Connect(const std::string& host,
                                                                        const std::string& port,
                                                                        bool refuseSelf) {
        auto ex = co_await asio::this_coro::executor;
        tcp::resolver resolver(ex);
        auto [ec, results] = co_await resolver.async_resolve(host, port, kTok);
        if (ec)
            co_return std::unexpected(
                ConnectFailure{ConnectFailure::Kind::Unreachable,
                               fmt::format("resolve {}: {}", host, ec.message())});
        if (refuseSelf)
            for (auto const& r : results)
                if (self_.Matches(r.endpoint()))
                    co_return std::unexpected(
                        ConnectFailure{ConnectFailure::Kind::Self, "request to the proxy itself"});
        boost::beast::tcp_stream stream(ex);
        stream.expires_after(ctx_.settings.connectTimeout);
        auto [cec, ep] = co_await stream.async_connect(results, kTok);
        if (cec) {
            bool timedOut = cec == boost::beast::error::timeout;
            co_return std::unexpected(ConnectFailure{
                timedOut ? ConnectFailure::Kind::TimedOut : ConnectFailure::Kind::Unreachable,
                fmt::format("connect {}:{}: {}", host, port,
                            timedOut ? "timed out" : cec.message())});
        }
        stream.expires_never();
        error_code ignored;
        stream.socket().set_option(tcp::no_delay(true), ignored);
        co_return TimedSocket(stream.release_socket());
    }

  private:
    const ProxyContext& ctx_;
    const SelfAddress& self_;
};

using TcpSession = Session<TimedSocket, TcpConnector>;

struct ActiveGuard {
    std::atomic<std::size_t>& n;
    ~ActiveGuard() { --n; }
};

asio::awaitable<void> RunSession(std::shared_ptr<TcpSession> session,
                                 std::atomic<std::size_t>* active) {
    ActiveGuard guard{*active};
    co_await session->Run();
}

// Over the connection cap: say so and close.
asio::awaitable<void> TurnAway(tcp::socket socket) {
    static constexpr std::string_view kBusy =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Length: 28\r\nConnection: close\r\n\r\nToo many connections; retry.";
    boost::beast::tcp_stream stream(std::move(socket));
    stream.expires_after(std::chrono::seconds(5));
    co_await asio::async_write(stream, asio::buffer(kBusy), kTok);
    error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

bool ParsePort(std::string_view s, unsigned short& port) {
    unsigned value = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || p != s.data() + s.size() || value > 65535) return false;
    port = static_cast<unsigned short>(value);
    return true;
}

void RaiseDescriptorLimit() {
#ifndef _WIN32
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
#endif
}

}  // namespace

struct Proxy::Impl {
    ProxyContext ctx;
    std::function<void(std::string_view)> onListening;
    SelfAddress self;
    std::optional<TcpConnector> connector;
    std::atomic<std::size_t> active{0};
    // One context per serving thread, each run by that thread alone: a connection stays on
    // the context it was given at accept, so its handlers never run at once and need no
    // strand, and no handler hops between threads. The first context also accepts.
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    asio::io_context& ioc;
    std::size_t next = 0;
    tcp::acceptor acceptor{ioc};

    static std::vector<std::unique_ptr<asio::io_context>> MakeContexts() {
        unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
        std::vector<std::unique_ptr<asio::io_context>> out;
        for (unsigned i = 0; i < n; ++i) {
            out.push_back(std::make_unique<asio::io_context>(1));
            // Makes the context's reactor (and its descriptors) now rather than at its first
            // connection, so the proxy's fixed descriptors are all there once it listens.
            asio::steady_timer warm(*out.back());
        }
        return out;
    }
    Impl() : contexts(MakeContexts()), ioc(*contexts.front()) {}

    std::expected<void, std::string> Open(std::string_view address);
    asio::awaitable<void> AcceptLoop();
};

std::expected<void, std::string> Proxy::Impl::Open(std::string_view address) {
    const std::string shown(address);
    auto fail = [&](std::string_view op, const error_code& ec) {
        return std::unexpected(fmt::format("listen tcp {}: {}: {}", shown, op, ec.message()));
    };
    std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos)
        return std::unexpected(fmt::format("listen tcp {}: missing port in address", shown));
    std::string host(address.substr(0, colon));
    std::string_view portText = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);

    // A number the resolver would take modulo 65536, or a service name, is not a port.
    unsigned short port = 0;
    if (portText.empty())
        return std::unexpected(fmt::format("listen tcp {}: missing port in address", shown));
    if (!ParsePort(portText, port))
        return std::unexpected(fmt::format(
            "listen tcp {}: invalid port {} (a number from 1 to 65535, or 0 for any free port)",
            shown, portText));

    std::vector<tcp::endpoint> candidates;
    if (host.empty()) {
        candidates.emplace_back(tcp::v6(), port);
        candidates.emplace_back(tcp::v4(), port);
        self.any = true;
    } else {
        tcp::resolver resolver(ioc);
        error_code ec;
        auto results = resolver.resolve(host, std::to_string(port),
                                        tcp::resolver::passive | tcp::resolver::numeric_service, ec);
        if (ec) return fail("lookup", ec);
        for (auto const& r : results) candidates.push_back(r.endpoint());
    }

    error_code ec;
    for (auto const& ep : candidates) {
        acceptor.close(ec);
        acceptor.open(ep.protocol(), ec);
        if (ec) continue;  // no IPv6 on this host: the IPv4 candidate follows
        if (ep.protocol() == tcp::v6() && ep.address().is_unspecified())
            acceptor.set_option(asio::ip::v6_only(false), ec);
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        acceptor.bind(ep, ec);
        if (ec) {
            error_code closeEc;
            acceptor.close(closeEc);
            if (ec != asio::error::address_in_use && &ep != &candidates.back()) continue;
            return fail("bind", ec);
        }
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            error_code closeEc;
            acceptor.close(closeEc);
            return fail("listen", ec);
        }
        self.listen = acceptor.local_endpoint();
        if (!self.any) self.any = self.listen.address().is_unspecified();
        if (self.any) self.local = LocalAddresses();
        return {};
    }
    return fail("socket", ec);
}

asio::awaitable<void> Proxy::Impl::AcceptLoop() {
    for (;;) {
        asio::io_context& home = *contexts[next++ % contexts.size()];
        auto [ec, accepted] = co_await acceptor.async_accept(home, kTok);
        if (ec) {
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
            // Out of descriptors or similar: back off instead of spinning.
            if (ctx.log) ctx.log(fmt::format("accept: {}", ec.message()));
            asio::steady_timer pause(ioc, std::chrono::milliseconds(50));
            co_await pause.async_wait(kTok);
            continue;
        }
        tcp::socket socket(std::move(accepted));
        error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        if (active.load() >= ctx.settings.maxConnections) {
            asio::co_spawn(home, TurnAway(std::move(socket)), asio::detached);
            continue;
        }
        ++active;
        auto session =
            std::make_shared<TcpSession>(TimedSocket(std::move(socket)), *connector, ctx);
        asio::co_spawn(home, RunSession(std::move(session), &active), asio::detached);
    }
}

Proxy::Proxy(Settings settings) : impl_(std::make_unique<Impl>()) {
    impl_->ctx.settings = settings;
}

Proxy::~Proxy() = default;

void Proxy::OnRequest(RequestHook hook) {
    impl_->ctx.hooks.push_back(std::move(hook));
}

void Proxy::SetLog(std::function<void(std::string_view)> log) {
    impl_->ctx.log = std::move(log);
}

void Proxy::OnListening(std::function<void(std::string_view)> callback) {
    impl_->onListening = std::move(callback);
}

void Proxy::Stop() {
    asio::post(impl_->ioc, [impl = impl_.get()] {
        error_code ec;
        impl->acceptor.close(ec);
        for (auto& c : impl->contexts) c->stop();
    });
}

std::expected<void, std::string> Proxy::Serve(std::string_view address) {
    RaiseDescriptorLimit();
    if (auto opened = impl_->Open(address); !opened) return opened;
    impl_->connector.emplace(impl_->ctx, impl_->self);

    asio::signal_set signals(impl_->ioc, SIGINT, SIGTERM);
    signals.async_wait([this](const error_code& ec, int) {
        if (!ec) Stop();
    });
    asio::co_spawn(impl_->ioc, impl_->AcceptLoop(), asio::detached);
    // Told last, so a watcher that counts our descriptors from here sees all the fixed ones.
    if (impl_->onListening) impl_->onListening(Show(impl_->self.listen));

    std::vector<std::jthread> threads;
    for (std::size_t i = 1; i < impl_->contexts.size(); ++i)
        threads.emplace_back([c = impl_->contexts[i].get()] {
            // A context with no connection yet would return from run() at once.
            auto busy = asio::make_work_guard(*c);
            c->run();
        });
    impl_->ioc.run();
    for (auto& c : impl_->contexts) c->stop();
    threads.clear();
    return {};
}

Settings SettingsFromEnvironment(Settings base) {
    auto read = [](const char* name, std::chrono::milliseconds& into) {
        const char* v = std::getenv(name);
        if (!v || !*v) return;
        long long ms = 0;
        auto [p, ec] = std::from_chars(v, v + std::strlen(v), ms);
        if (ec == std::errc{} && *p == '\0' && ms > 0) into = std::chrono::milliseconds(ms);
    };
    read("SENTREL_IDLE_TIMEOUT_MS", base.idleTimeout);
    read("SENTREL_CONNECT_TIMEOUT_MS", base.connectTimeout);
    return base;
}

}  // namespace sentrel
