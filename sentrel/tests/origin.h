#pragma once

// Origin servers on loopback for the proxy's tests and benchmark: an HTTP server whose paths
// choose the answer, and a plain TCP echo server for tunnels.
//
// HTTP paths:
//   /bytes/N      N body bytes with Content-Length (HEAD: the header only)
//   /chunked/N    N body bytes in chunks
//   /trailer/N    N body bytes in chunks, then the trailers "X-Trailer: yes" and "Keep-Alive: 5"
//   /close/N      N body bytes ended by closing the connection (no length, no chunks)
//   /status/C     status C; no body for 1xx/204/304, else a short one
//   /echo         the request as the origin saw it: request line, fields, body size and checksum
//   /conn         the serial number of the origin connection the request came on
//   /hang         reads the request, never answers
//   /reject       answers 417 at once, without reading the body, and closes
//   /held/N       2N body bytes with Content-Length: N at once, the other N once Release() is
//   called /drip/N/MS    N body bytes with Content-Length, one every MS milliseconds /extra "ok"
//   with Content-Length: 2, and right behind it in the same write a second,
//                 unasked answer "extra"
// A request with "Expect: 100-continue" gets "100 Continue" before its body is read.

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace sentrel::testing {

// FNV-1a, to compare bodies without holding them.
struct Checksum {
    std::uint64_t value = 1469598103934665603ull;
    void Add(std::string_view bytes) {
        for (unsigned char c : bytes) {
            value ^= c;
            value *= 1099511628211ull;
        }
    }
};

// The deterministic body the origin serves: byte i is 'a' + i % 26.
std::string Pattern(std::uint64_t offset, std::size_t n);

struct SeenRequest {
    std::string method;
    std::string target;
    unsigned version = 11;
    std::vector<std::pair<std::string, std::string>> fields;  // in order, names as spelt
    std::uint64_t bodyBytes = 0;
    std::uint64_t bodySum = 0;
    std::uint64_t connection = 0;
};

class HttpOrigin {
  public:
    // record: keep every request for Seen() (off for the benchmark, which sends millions).
    explicit HttpOrigin(unsigned threads = 1, bool record = true);
    ~HttpOrigin();
    HttpOrigin(const HttpOrigin&) = delete;
    HttpOrigin& operator=(const HttpOrigin&) = delete;

    // Listens on 127.0.0.1:port (0: a free one) and serves on threads of its own.
    void Start(unsigned short port = 0);
    unsigned short Port() const { return port_; }

    std::vector<SeenRequest> Seen() const;
    // Lets every /held answer, waiting or to come, send its second half.
    void Release() { released_ = true; }
    std::uint64_t Connections() const { return connections_.load(); }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    unsigned short port_ = 0;
    std::atomic<std::uint64_t> connections_{0};
    std::atomic<bool> released_{false};
};

class EchoServer {
  public:
    EchoServer();
    ~EchoServer();
    void Start();
    unsigned short Port() const { return port_; }
    // Bytes echoed so far, and how many connections saw their client's FIN.
    std::uint64_t Echoed() const { return echoed_.load(); }
    std::uint64_t FinsSeen() const { return fins_.load(); }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    unsigned short port_ = 0;
    std::atomic<std::uint64_t> echoed_{0};
    std::atomic<std::uint64_t> fins_{0};
};

}  // namespace sentrel::testing
