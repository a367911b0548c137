// TCP sockets on 127.0.0.1 and ::1: lookup and connection failures with
// their reasons, orderly close, readFully, stream identity, the server
// socket, and the receive bound.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "stream/socket.h"

namespace {

// Runs client and server sockets against each other over real loopback connections. connectedPair
// builds both ends, and tests then write, close or stay silent at one end and check what the other
// reports. Failures show up in return values and in the fields of the socket, so a socket that
// never connected can still be asked for its streams. The pair owns its three sockets, which close
// when it goes out of scope.
struct Pair {
    std::unique_ptr<net::ServerSocket> server;
    std::unique_ptr<net::Socket> client;
    std::unique_ptr<net::Socket> peer;
};

Pair connectedPair() {
    Pair p;
    // Port 0 lets the system pick a free port, which localPort then reports, so tests do not
    // collide over a fixed number.
    p.server = std::make_unique<net::ServerSocket>(0, "127.0.0.1", 4);
    unsigned short port = p.server->localPort();
    EXPECT_NE(port, 0);
    // Connecting before accept works in one thread because the system completes the connection in
    // the server's backlog.
    p.client = std::make_unique<net::Socket>("127.0.0.1", port);
    p.peer.reset(p.server->accept());
    EXPECT_NE(p.peer, nullptr);
    return p;
}

TEST(Socket, UnresolvableHost) {
    // The top-level name "invalid" is reserved and never resolves. With no address there is no
    // descriptor either, and every later call has to fail cleanly.
    net::Socket s("nonexistent.invalid", 80);
    EXPECT_EQ(s.descriptor, -1);
    char b[4];
    EXPECT_LT(s.getInputStream()->read(b, 4), 0);
    EXPECT_EQ(s.getOutputStream()->write(b, 4), -1);
    EXPECT_EQ(s.getInputStream()->read(), -1);
    EXPECT_EQ(s.disconnect(), -1);
}

TEST(Socket, RefusedConnection) {
    // Taken from a server that is closed again at once, so nothing listens on this port any more.
    unsigned short port;
    { net::ServerSocket gone(0, "127.0.0.1", 1); port = gone.localPort(); }
    // Covers connecting both without and with a time limit, which must fail alike.
    for (int timeout : {0, 5}) {
        net::Socket s("127.0.0.1", port, timeout);
        // Unlike after a failed lookup, a descriptor exists here. Only isConnected tells that the
        // connection was refused.
        EXPECT_GE(s.descriptor, 0);
        EXPECT_FALSE(s.isConnected());
        char b[4] = {};
        EXPECT_LT(s.getInputStream()->read(b, 4), 0);
        EXPECT_EQ(s.getOutputStream()->write(b, 4), -1);
    }
}

// The reasons stay readable: the resolver's code, the connect's errno.
TEST(Socket, FailuresKeepTheirReason) {
    net::Socket unknown("nonexistent.invalid", 80);
    EXPECT_TRUE(unknown.resolveFailed);
    EXPECT_STRNE(unknown.resolveError(), "");
    unsigned short port;
    { net::ServerSocket gone(0, "127.0.0.1", 1); port = gone.localPort(); }
    for (int timeout : {0, 5}) {
        net::Socket s("127.0.0.1", port, timeout);
        EXPECT_FALSE(s.resolveFailed);
        EXPECT_EQ(s.lastError, ECONNREFUSED) << timeout;
        // A refusal arrives at once and must not be mistaken for a time limit that ran out, even
        // with the five-second limit.
        EXPECT_FALSE(s.timedOut());
    }
}

// IPv6: a server on ::1 and a client that resolves the literal.
TEST(Socket, Ipv6Loopback) {
    net::ServerSocket server(0, "::1", 2);
    unsigned short port = server.localPort();
    ASSERT_NE(port, 0);
    // The family follows from the address text, so no separate option selects IPv6.
    EXPECT_EQ(server.address.ss_family, AF_INET6);
    net::Socket client("::1", port, 5);
    std::unique_ptr<net::Socket> peer(server.accept());
    ASSERT_NE(peer, nullptr);
    EXPECT_TRUE(client.isConnected());
    EXPECT_EQ(client.address.ss_family, AF_INET6);
    EXPECT_EQ(client.getOutputStream()->write("v6", 2), 2);
    char b[2];
    EXPECT_EQ(peer->getInputStream()->readFully(b, 2), 2);
    EXPECT_EQ(std::string(b, 2), "v6");
}

// A receive that runs out of time says so.
TEST(Socket, TimeoutIsKnown) {
    Pair p = connectedPair();
    // No seconds and 50000 microseconds, so the read gives up after 50 ms.
    p.client->setTimeout(0, 50000);
    char b;
    EXPECT_EQ(p.client->getInputStream()->read(&b, 1), -1);
    EXPECT_TRUE(p.client->timedOut());
}

// Repeated calls return the same stream object, so a caller need not keep the pointer.
TEST(Socket, StreamsAreMadeOnce) {
    Pair p = connectedPair();
    EXPECT_EQ(p.client->getInputStream(), p.client->getInputStream());
    EXPECT_EQ(p.client->getOutputStream(), p.client->getOutputStream());
    EXPECT_TRUE(p.client->isConnected());
}

TEST(Socket, BytesBothWaysAndOrderlyClose) {
    Pair p = connectedPair();
    ASSERT_EQ(p.client->getOutputStream()->write("ping", 4), 4);
    ASSERT_EQ(p.client->getOutputStream()->write('!'), 1);
    char b[8] = {};
    // readFully is needed because TCP keeps no message borders: the four bytes and the single one
    // may arrive separately.
    ASSERT_EQ(p.peer->getInputStream()->readFully(b, 5), 5);
    EXPECT_EQ(std::string(b, 5), "ping!");
    ASSERT_EQ(p.peer->getOutputStream()->write("\xff", 1), 1);
    EXPECT_EQ(p.client->getInputStream()->read(), 0xFF);  // bytes above 127 are not negative
    EXPECT_EQ(p.peer->disconnect(), 0);
    // After an orderly close the buffer read returns 0, while the single-byte read returns -1,
    // since 0 would be a valid byte value there.
    EXPECT_EQ(p.client->getInputStream()->read(b, 8), 0);
    EXPECT_EQ(p.client->getInputStream()->read(), -1);
}

// A close part-way gives the count received so far, 4 of 10. Only a close before the first byte
// gives -1.
TEST(Socket, ReadFullyShortAndEmpty) {
    {
        Pair p = connectedPair();
        ASSERT_EQ(p.peer->getOutputStream()->write("abcd", 4), 4);
        p.peer->disconnect();
        char b[10];
        EXPECT_EQ(p.client->getInputStream()->readFully(b, 10), 4);
    }
    {
        Pair p = connectedPair();
        p.peer->disconnect();
        char b[10];
        EXPECT_EQ(p.client->getInputStream()->readFully(b, 10), -1);
    }
}

TEST(Socket, CanReadPollsWithoutWaiting) {
    Pair p = connectedPair();
    EXPECT_EQ(p.client->getInputStream()->available(), 0);
    ASSERT_EQ(p.peer->getOutputStream()->write("x", 1), 1);
    char b;
    // This read waits for the byte to arrive, so the test does not depend on how fast loopback
    // delivers.
    ASSERT_EQ(p.client->getInputStream()->read(&b, 1), 1);
    p.peer->disconnect();
    // an orderly close makes the next read return at once
    while (!p.client->canRead()) std::this_thread::yield();
    EXPECT_EQ(p.client->getInputStream()->read(&b, 1), 0);
}

// Closing either stream closes the whole socket. A second close through the other stream or
// through disconnect returns -1, and the descriptor field keeps its old number, so it does not
// show whether the socket is open.
TEST(Socket, StreamCloseReleasesOnce) {
    Pair p = connectedPair();
    int fd = p.client->descriptor;
    EXPECT_EQ(p.client->getInputStream()->close(), 0);
    EXPECT_EQ(p.client->descriptor, fd);  // the value is kept
    EXPECT_EQ(p.client->getOutputStream()->close(), -1);
    EXPECT_EQ(p.client->disconnect(), -1);
    char b;
    EXPECT_LT(p.client->getInputStream()->read(&b, 1), 0);
}

TEST(Socket, AcceptedSocketTakesTheServerTimeout) {
    net::ServerSocket server(0, "127.0.0.1", 2);
    // Set before accept, which hands both values on to the socket it returns.
    server.timeoutSeconds = 3;
    server.timeoutMicros = 250;
    net::Socket client("127.0.0.1", server.localPort());
    std::unique_ptr<net::Socket> peer(server.accept());
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->timeoutSeconds, 3);
    EXPECT_EQ(peer->timeoutMicros, 250);
    EXPECT_EQ(peer->address.ss_family, AF_INET);
}

TEST(Socket, DefaultsAndBindFailure) {
    // Wraps a descriptor that is not open, just to read the default time limit: 2^27 - 1 seconds,
    // more than four years.
    net::Socket unused(-1);
    EXPECT_EQ(unused.timeoutSeconds, 134217727);
    EXPECT_EQ(unused.timeoutMicros, 0);
    net::ServerSocket first(0, "127.0.0.1", 1);
    // The port is still held by first. The constructor does not report the failed bind. It shows
    // when listen returns -1 and accept returns null.
    net::ServerSocket second(first.localPort(), "127.0.0.1", 1);
    EXPECT_EQ(second.listen(), -1);
    EXPECT_EQ(second.accept(), nullptr);
}

// A silent peer: the receive gives up after the bound instead of hanging.
TEST(Socket, ReceiveIsBoundedByTheTimeout) {
    // The peer stays open and sends nothing, so only the time limit of 100 ms can end the read.
    Pair p = connectedPair();
    p.client->setTimeout(0, 100000);
    char b;
    EXPECT_EQ(p.client->getInputStream()->read(&b, 1), -1);
}

}  // namespace
