// TCP sockets over IPv6 and IPv4: a base holding the descriptor, address and
// timeout, a connecting client socket with its two stream objects, and a
// listening server socket. A client socket made from a host name tries the
// addresses the name resolves to in the order getaddrinfo returns them.
//
// Invariants: `descriptor` is -1 when there is none. A descriptor is shut
// down and closed at most once (`released` records it), whether that happens
// through a stream's close(), disconnect() or the destructor; the descriptor
// value itself is kept so that later calls fail instead of touching a reused
// number. Failures are results only (-1, 0 from initSockAddr, null from
// accept, with the reason kept in lastError or resolveFailed); nothing here prints.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include "stream/io.h"

namespace net {

class Socket;

class SocketInputStream : public io::InputStream {
public:
    explicit SocketInputStream(Socket* s) : socket(s) {}
    ~SocketInputStream() override {}
    int available() override;
    int read() override;
    int read(void* buf, int n) override;
    int close() override;

private:
    Socket* socket;
};

class SocketOutputStream : public io::OutputStream {
public:
    explicit SocketOutputStream(Socket* s) : socket(s) {}
    ~SocketOutputStream() override {}
    int write(int byte) override;
    int write(const void* buf, int n) override;
    int close() override;

private:
    Socket* socket;
};

class SocketBase {
public:
    int descriptor = -1;
    sockaddr_storage address;       // an IPv4 or IPv6 address, addressLength bytes of it
    socklen_t addressLength = 0;
    int lastError = 0;              // errno of the last failed call (ETIMEDOUT for a connect that timed out)
    int timeoutSeconds = 134217727;
    int timeoutMicros = 0;

    SocketBase();
    virtual ~SocketBase();
    SocketBase(const SocketBase&) = delete;
    SocketBase& operator=(const SocketBase&) = delete;

    // Fills the first address of host (null: the IPv4 wildcard address) and
    // port; 1 on success, 0 when the lookup fails.
    static int initSockAddr(sockaddr_storage& addr, socklen_t& length, unsigned short port, const char* host);
    int setTcpNoDelay(int on);
    int setKeepAlive(int on);
    // Stores the timeout and bounds every later send and receive by it
    // (SO_SNDTIMEO/SO_RCVTIMEO); 0 seconds and 0 microseconds wait forever.
    int setTimeout(int seconds, int micros);
    // Shuts down and closes the descriptor; 0, or -1 when there was none or a call failed.
    int disconnect();
    // The local port the descriptor is bound to, 0 when unknown.
    unsigned short localPort() const;
    // The last failure was a send, receive or connect that ran out of time.
    bool timedOut() const;

protected:
    bool released = false;
    int openDescriptor(int family);
    void applyTimeout();
};

class Socket : public SocketBase {
public:
    // Looks the host up and connects to its addresses in turn until one
    // answers; a failure leaves a socket whose reads and writes fail. Each
    // connect waits at most connectTimeout seconds (0: no bound).
    Socket(const char* host, unsigned short port, int connectTimeout = 0);
    explicit Socket(int fd);
    Socket(int fd, const sockaddr_storage& peer, socklen_t length);
    ~Socket() override;

    // Creates the descriptor, binds it to any local address and connects it to
    // `address`; 0 on success, -1 on failure (a descriptor made is kept).
    int connect(int connectTimeout = 0);
    io::InputStream* getInputStream();
    io::OutputStream* getOutputStream();
    int send(const void* buf, unsigned n);
    int receive(void* buf, unsigned n);
    // 1 when a read would not block right now.
    int canRead();
    // True when the descriptor is connected to a peer.
    bool isConnected() const;
    bool resolveFailed = false;  // the host name did not resolve
    int resolveCode = 0;         // getaddrinfo's result then
    const char* resolveError() const;

private:
    bool connectFailed = false;  // reads and writes of a socket that never connected fail
    SocketInputStream* in = nullptr;
    SocketOutputStream* out = nullptr;
    friend class SocketInputStream;
    friend class SocketOutputStream;
};

class ServerSocket : public SocketBase {
public:
    int backlog;
    // Binds to host (null: any local address) and port, then listens.
    ServerSocket(unsigned short port, const char* host, int backlog);
    ~ServerSocket() override;
    int listen();
    // The next connection, owned by the caller, with the server's timeout; null on failure.
    Socket* accept();
};

}  // namespace net
