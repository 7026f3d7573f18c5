// The liveness look before an idle origin connection is reused, on real loopback sockets.
#include <chrono>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "proxy/streams.h"

namespace sentrel {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

struct Pair {
    asio::io_context ioc;
    tcp::socket origin{ioc};
    TimedSocket proxy{tcp::socket{ioc}};
    Pair() {
        tcp::acceptor acceptor(ioc, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        proxy.socket().connect(acceptor.local_endpoint());
        acceptor.accept(origin);
    }
};

// The origin's bytes or its close take a moment to arrive on the other end.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

TEST(StillOpen, OnlyAQuietOpenConnectionIsReusable) {
    {
        Pair quiet;
        EXPECT_TRUE(StillOpen(quiet.proxy)) << "an idle connection is reusable";
        EXPECT_TRUE(StillOpen(quiet.proxy)) << "the look itself reads nothing away";
        EXPECT_FALSE(quiet.proxy.socket().non_blocking()) << "the socket's mode is left as it was";
    }
    {
        Pair chatty;
        asio::write(chatty.origin, asio::buffer("X", 1));
        settle();
        EXPECT_FALSE(StillOpen(chatty.proxy)) << "bytes nobody asked for";
        EXPECT_EQ(chatty.proxy.socket().available(), 1u) << "the unasked byte is still there to read";
    }
    {
        Pair closed;
        closed.origin.close();
        settle();
        EXPECT_FALSE(StillOpen(closed.proxy)) << "closed by the origin";
    }
    {
        Pair local;
        CloseStream(local.proxy);
        EXPECT_FALSE(StillOpen(local.proxy)) << "closed here";
    }
}

}  // namespace
}  // namespace sentrel
