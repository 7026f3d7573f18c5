#pragma once

// What the relay needs of a stream beyond reading and writing: closing at a deadline,
// half-close, close, and a liveness look before reuse. Overloads for TCP here; the in-memory
// test streams get theirs in the tests.

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <utility>

namespace sentrel {

// A TCP socket that remembers being closed at a deadline. The session keeps the deadlines,
// with one timer per connection rather than one per operation as Beast's tcp_stream does.
class TimedSocket {
  public:
    using executor_type = boost::asio::ip::tcp::socket::executor_type;

    explicit TimedSocket(boost::asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

    executor_type get_executor() noexcept { return socket_.get_executor(); }
    boost::asio::ip::tcp::socket& socket() { return socket_; }

    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return socket_.async_read_some(buffers, std::forward<Token>(token));
    }
    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return socket_.async_write_some(buffers, std::forward<Token>(token));
    }

    bool timedOut = false;  // closed at its deadline

  private:
    boost::asio::ip::tcp::socket socket_;
};

inline bool TimedOut(const TimedSocket& s) {
    return s.timedOut;
}

inline void ShutdownSend(TimedSocket& s) {
    boost::system::error_code ec;
    s.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);
}

inline void CloseStream(TimedSocket& s) {
    boost::system::error_code ec;
    s.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    s.socket().close(ec);
}

// Past its deadline: closing it ends the operation in progress.
inline void Expire(TimedSocket& s) {
    s.timedOut = true;
    CloseStream(s);
}

// Past its deadline, but still to be answered: ends the operation in progress and leaves the
// connection open.
inline void Interrupt(TimedSocket& s) {
    boost::system::error_code ec;
    s.socket().cancel(ec);
}

// An idle keep-alive connection is reusable when the origin has neither closed it nor
// sent anything unasked.
inline bool StillOpen(TimedSocket& s) {
    auto& socket = s.socket();
    if (!socket.is_open()) return false;
    boost::system::error_code ec, ignored;
    const bool blocking = !socket.non_blocking();
    socket.non_blocking(true, ec);
    if (ec) return false;
    char c;
    socket.receive(boost::asio::buffer(&c, 1), boost::asio::socket_base::message_peek, ec);
    if (blocking) socket.non_blocking(false, ignored);
    return ec == boost::asio::error::would_block;
}

}  // namespace sentrel
