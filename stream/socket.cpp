#include "stream/socket.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {

// ---- SocketBase ----

SocketBase::SocketBase() { std::memset(&address, 0, sizeof address); }

SocketBase::~SocketBase() { disconnect(); }

int SocketBase::initSockAddr(sockaddr_in& addr, unsigned short port, const char* host) {
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (!host) {
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        return 1;
    }
    struct addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return 0;
    addr.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return 1;
}

int SocketBase::setTcpNoDelay(int on) {
    return setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int SocketBase::setKeepAlive(int on) { return setsockopt(descriptor, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on); }

int SocketBase::setTimeout(int seconds, int micros) {
    timeoutSeconds = seconds;
    timeoutMicros = micros;
    if (descriptor < 0 || released) return -1;
    applyTimeout();
    return 0;
}

void SocketBase::applyTimeout() {
    struct timeval tv = {timeoutSeconds, timeoutMicros};
    if (timeoutSeconds < 0 || timeoutMicros < 0) tv = {0, 0};  // out of range: no bound
    setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

int SocketBase::disconnect() {
    if (descriptor < 0 || released) return -1;
    released = true;
    // A descriptor that was never connected fails the shutdown; it is closed all
    // the same, so that no descriptor leaks.
    int r = ::shutdown(descriptor, SHUT_RDWR);
    int c = ::close(descriptor);
    return r == 0 && c == 0 ? 0 : -1;
}

unsigned short SocketBase::localPort() const {
    sockaddr_in a;
    socklen_t len = sizeof a;
    if (descriptor < 0 || released || getsockname(descriptor, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

int SocketBase::openDescriptor() {
    descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    released = false;
    return descriptor;
}

// ---- Socket ----

Socket::Socket(const char* host, unsigned short port, int connectTimeout) {
    if (!initSockAddr(address, port, host)) return;
    connect(connectTimeout);
    setTcpNoDelay(1);
}

Socket::Socket(int fd) { descriptor = fd; }

Socket::Socket(int fd, const sockaddr_in& peer) {
    descriptor = fd;
    address = peer;
    setTcpNoDelay(1);
}

Socket::~Socket() {
    delete in;
    delete out;
    in = nullptr;
    out = nullptr;
    disconnect();
}

// Waits for a non-blocking connect to finish within the bound; 0 when connected.
static int awaitConnect(int fd, int seconds) {
    long long ms = (long long)seconds * 1000;
    struct pollfd p = {fd, POLLOUT, 0};
    int r = poll(&p, 1, ms > INT_MAX ? INT_MAX : int(ms));
    if (r <= 0) return -1;  // timed out, or interrupted by Ctrl-C
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return -1;
    return 0;
}

int Socket::connect(int connectTimeout) {
    connectFailed = true;
    if (openDescriptor() < 0) return -1;
    sockaddr_in local;
    initSockAddr(local, 0, nullptr);
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return -1;
    if (connectTimeout <= 0) {
        if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
        connectFailed = false;
        return 0;
    }
    int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
    int r = ::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (r != 0) r = errno == EINPROGRESS ? awaitConnect(descriptor, connectTimeout) : -1;
    if (fcntl(descriptor, F_SETFL, flags) != 0) r = -1;
    connectFailed = r != 0;
    return r == 0 ? 0 : -1;
}

io::InputStream* Socket::getInputStream() {
    if (!in) in = new SocketInputStream(this);
    return in;
}

io::OutputStream* Socket::getOutputStream() {
    if (!out) out = new SocketOutputStream(this);
    return out;
}

int Socket::send(const void* buf, unsigned n) {
    if (descriptor < 0 || released || connectFailed) return -1;
    // The stream contract is "all n bytes or -1": a short send (a signal or the
    // send timeout) is continued, never reported as complete.
    const char* p = static_cast<const char*>(buf);
    unsigned done = 0;
    while (done < n) {
        ssize_t r = ::send(descriptor, p + done, n - done, MSG_NOSIGNAL);
        if (r <= 0) return -1;
        done += unsigned(r);
    }
    return int(n);
}

int Socket::receive(void* buf, unsigned n) {
    if (descriptor < 0 || released || connectFailed) return -1;
    return int(::recv(descriptor, buf, n, 0));
}

int Socket::canRead() {
    if (descriptor < 0 || released) return 0;
    struct pollfd p = {descriptor, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP)) ? 1 : 0;
}

bool Socket::isConnected() const {
    if (connectFailed) return false;
    sockaddr_in peer;
    socklen_t len = sizeof peer;
    return descriptor >= 0 && !released && getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

// ---- streams ----

int SocketInputStream::available() { return socket->canRead(); }

int SocketInputStream::read() {
    unsigned char b;
    return socket->receive(&b, 1) == 1 ? b : -1;
}

int SocketInputStream::read(void* buf, int n) { return socket->receive(buf, n < 0 ? 0 : unsigned(n)); }

int SocketInputStream::close() { return socket->disconnect(); }

int SocketOutputStream::write(int byte) {
    unsigned char b = static_cast<unsigned char>(byte);
    return socket->send(&b, 1) == 1 ? 1 : -1;
}

int SocketOutputStream::write(const void* buf, int n) {
    if (n < 0) return -1;
    return socket->send(buf, unsigned(n));
}

int SocketOutputStream::close() { return socket->disconnect(); }

// ---- ServerSocket ----

ServerSocket::ServerSocket(unsigned short port, const char* host, int backlog_) : backlog(backlog_) {
    if (!initSockAddr(address, port, host)) return;
    listen();
}

ServerSocket::~ServerSocket() {}

int ServerSocket::listen() {
    if (openDescriptor() < 0) return -1;
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        disconnect();
        return -1;
    }
    return ::listen(descriptor, backlog);
}

Socket* ServerSocket::accept() {
    if (descriptor < 0 || released) return nullptr;
    sockaddr_in peer;
    socklen_t len = sizeof peer;
    int fd = ::accept4(descriptor, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) return nullptr;
    Socket* s = new Socket(fd, peer);
    s->setTimeout(timeoutSeconds, timeoutMicros);
    return s;
}

}  // namespace net
