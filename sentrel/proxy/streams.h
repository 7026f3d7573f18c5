#pragma once

// What the relay needs of a stream beyond reading and writing: deadlines, half-close,
// close, and a liveness look before reuse. Overloads for TCP here; the in-memory test
// streams get theirs in the tests.

#include <sys/socket.h>

#include <chrono>

#include <boost/beast/core/tcp_stream.hpp>

namespace sentrel {

inline void SetDeadline(boost::beast::tcp_stream& s, std::chrono::milliseconds d) { s.expires_after(d); }
inline void ClearDeadline(boost::beast::tcp_stream& s) { s.expires_never(); }

inline void ShutdownSend(boost::beast::tcp_stream& s) {
    boost::system::error_code ec;
    s.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);
}

inline void CloseStream(boost::beast::tcp_stream& s) {
    boost::system::error_code ec;
    s.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    s.close();
}

// An idle keep-alive connection is reusable when the origin has neither closed it nor
// sent anything unasked.
inline bool StillOpen(boost::beast::tcp_stream& s) {
    if (!s.socket().is_open())
        return false;
    char c;
    ssize_t n = ::recv(s.socket().native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace sentrel
