/*
 * Wraps the POSIX socket calls in client and server objects whose failures come back as return
 * values, with the errno of many of them kept in lastError. A client resolves its host, tries one
 * address after another through connect(), and hands out two streams that forward to its send()
 * and receive(). Those streams share the socket's single descriptor, so closing either one ends
 * both directions. A server binds and listens in its constructor, after which accept() turns each
 * connection into a new client object carrying the server's timeout. Most calls test descriptor
 * and released first, because the number stays stored after the close and the system may reuse it.
 */
#include "stream/socket.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {

// The IPv6 and IPv4 stream addresses of host and port, in the resolver's
// order; getaddrinfo's result.
static int lookup(const char* host, unsigned short port, struct addrinfo** res) {
    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The service is given as digits, so this flag keeps the resolver from searching for a service
    // name. The longest port, 65535, takes five characters and a terminator, which fits the
    // eight-byte buffer.
    hints.ai_flags = AI_NUMERICSERV;
    char service[8];
    std::snprintf(service, sizeof service, "%u", unsigned(port));
    return getaddrinfo(host, service, &hints, res);
}

// ---- SocketBase ----

SocketBase::SocketBase() { std::memset(&address, 0, sizeof address); }

SocketBase::~SocketBase() { disconnect(); }

// Only the first resolved address is used here, unlike the client constructor, which walks the
// whole list. The storage is zeroed first, so a failed lookup leaves family 0 and length
// untouched.
int SocketBase::initSockAddr(sockaddr_storage& addr, socklen_t& length, unsigned short port, const char* host) {
    std::memset(&addr, 0, sizeof addr);
    if (!host) {
        sockaddr_in* v4 = reinterpret_cast<sockaddr_in*>(&addr);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        v4->sin_addr.s_addr = htonl(INADDR_ANY);
        length = sizeof *v4;
        return 1;
    }
    struct addrinfo* res = nullptr;
    if (lookup(host, port, &res) != 0 || !res) return 0;
    std::memcpy(&addr, res->ai_addr, res->ai_addrlen);
    length = res->ai_addrlen;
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
    // The values are stored even without an open descriptor, and -1 then says that they were not
    // applied to one.
    if (descriptor < 0 || released) return -1;
    applyTimeout();
    return 0;
}

void SocketBase::applyTimeout() {
    struct timeval tv = {timeoutSeconds, timeoutMicros};
    // Zero in both fields means no time limit to the kernel, so setTimeout(-1, 0) makes sends and
    // receives wait indefinitely.
    if (timeoutSeconds < 0 || timeoutMicros < 0) tv = {0, 0};  // out of range: no bound
    setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

int SocketBase::disconnect() {
    if (descriptor < 0 || released) return -1;
    // Set before the close, so that a second call, for example from the base destructor after
    // ~Socket, returns -1 instead of closing a number that may belong to another descriptor by
    // then.
    released = true;
    // A descriptor that was never connected fails the shutdown; it is closed all
    // the same, so that no descriptor leaks.
    int r = ::shutdown(descriptor, SHUT_RDWR);
    int c = ::close(descriptor);
    return r == 0 && c == 0 ? 0 : -1;
}

// Asks the kernel rather than reading address, so a socket bound to port 0 reports the port it was
// really given.
unsigned short SocketBase::localPort() const {
    sockaddr_storage a;
    socklen_t len = sizeof a;
    if (descriptor < 0 || released || getsockname(descriptor, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

// EAGAIN is what a blocking send or receive reports when its timeout expires, and ETIMEDOUT comes
// from awaitConnect. Successful calls don't clear lastError, so the answer is meaningful only
// right after a failure.
bool SocketBase::timedOut() const { return lastError == EAGAIN || lastError == EWOULDBLOCK || lastError == ETIMEDOUT; }

// Overwrites descriptor without closing an earlier one, so a caller must disconnect first.
// Clearing released makes an object usable again after disconnect().
int SocketBase::openDescriptor(int family) {
    descriptor = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    released = false;
    if (descriptor < 0) lastError = errno;
    return descriptor;
}

// ---- Socket ----

Socket::Socket(const char* host, unsigned short port, int connectTimeout) {
    if (!host) return;
    struct addrinfo* res = nullptr;
    resolveCode = lookup(host, port, &res);
    if (resolveCode != 0 || !res) {
        resolveFailed = true;
        return;
    }
    // RFC 6724 order as the resolver gives it; the next address after a refusal or a timeout
    for (struct addrinfo* a = res; a; a = a->ai_next) {
        if (a->ai_addrlen > sizeof address) continue;
        // The failed attempt's descriptor has to be closed here, because connect() is about to
        // store a new one over it.
        if (descriptor >= 0) disconnect();
        std::memset(&address, 0, sizeof address);
        std::memcpy(&address, a->ai_addr, a->ai_addrlen);
        addressLength = a->ai_addrlen;
        // Stopping here leaves address holding the peer that answered. If none does, it holds the
        // last one tried and connectFailed stays true.
        if (connect(connectTimeout) == 0) break;
    }
    freeaddrinfo(res);
    setTcpNoDelay(1);
}

const char* Socket::resolveError() const { return resolveFailed ? gai_strerror(resolveCode) : ""; }

Socket::Socket(int fd) { descriptor = fd; }

Socket::Socket(int fd, const sockaddr_storage& peer, socklen_t length) {
    descriptor = fd;
    address = peer;
    addressLength = length;
    setTcpNoDelay(1);
}

// The streams belong to the socket, so pointers obtained from getInputStream() and
// getOutputStream() end with it. Their destructors don't touch the socket, which is why they can
// go before the disconnect.
Socket::~Socket() {
    delete in;
    delete out;
    in = nullptr;
    out = nullptr;
    disconnect();
}

// Waits for a non-blocking connect to finish within the bound; 0 when
// connected, else the errno value that says why not.
static int awaitConnect(int fd, int seconds) {
    // Widened before multiplying, since 3,000,000 seconds is 3,000,000,000 ms and would overflow
    // an int. The poll argument is then capped at INT_MAX.
    long long ms = (long long)seconds * 1000;
    struct pollfd p = {fd, POLLOUT, 0};
    int r = poll(&p, 1, ms > INT_MAX ? INT_MAX : int(ms));
    if (r == 0) return ETIMEDOUT;
    if (r < 0) return errno;  // interrupted by Ctrl-C
    // A refused connection also makes the descriptor writable, so a positive poll result proves
    // nothing yet. SO_ERROR holds the outcome: 0 for connected, otherwise the errno value of the
    // failure.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
}

int Socket::connect(int connectTimeout) {
    // Assumed failed until proven otherwise, so that each early return leaves send() and receive()
    // refusing to work.
    connectFailed = true;
    int family = address.ss_family == AF_INET6 ? AF_INET6 : AF_INET;
    if (openDescriptor(family) < 0) return -1;
    sockaddr_storage local;
    std::memset(&local, 0, sizeof local);
    socklen_t localLength = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    local.ss_family = sa_family_t(family);  // the wildcard address, port 0
    if (family == AF_INET6) reinterpret_cast<sockaddr_in6*>(&local)->sin6_addr = in6addr_any;
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&local), localLength) != 0) {
        lastError = errno;
        return -1;
    }
    sockaddr* peer = reinterpret_cast<sockaddr*>(&address);
    socklen_t peerLength = addressLength ? addressLength : sizeof(sockaddr_in);
    if (connectTimeout <= 0) {
        if (::connect(descriptor, peer, peerLength) != 0) {
            lastError = errno;
            return -1;
        }
        connectFailed = false;
        return 0;
    }
    // A blocking connect can't be given a limit in seconds directly, so the descriptor is made
    // non-blocking for the connect alone and the original flags are put back afterwards.
    int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) {
        lastError = errno;
        return -1;
    }
    int err = ::connect(descriptor, peer, peerLength) == 0 ? 0 : errno;
    if (err == EINPROGRESS) err = awaitConnect(descriptor, connectTimeout);
    // Later reads and writes expect a blocking descriptor, so a failure to restore the flags fails
    // the whole call. An earlier connect error takes precedence.
    if (fcntl(descriptor, F_SETFL, flags) != 0 && !err) err = errno;
    if (err) lastError = err;
    connectFailed = err != 0;
    return err ? -1 : 0;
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
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that would end the process. If 1000 bytes are asked for and 600 are taken, the next
        // round sends 400 from offset 600.
        ssize_t r = ::send(descriptor, p + done, n - done, MSG_NOSIGNAL);
        if (r <= 0) {
            lastError = r < 0 ? errno : EPIPE;
            return -1;
        }
        done += unsigned(r);
    }
    return int(n);
}

// A result of 0 is the peer's orderly end and leaves lastError alone. Fewer than n bytes is a
// normal result, so callers needing an exact count must loop, as readFully does.
int Socket::receive(void* buf, unsigned n) {
    if (descriptor < 0 || released || connectFailed) return -1;
    ssize_t r = ::recv(descriptor, buf, n, 0);
    if (r < 0) lastError = errno;
    return int(r);
}

int Socket::canRead() {
    if (descriptor < 0 || released) return 0;
    struct pollfd p = {descriptor, POLLIN, 0};
    // A hang-up counts as readable because a read then returns at once. The zero timeout makes
    // this a check without waiting.
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP)) ? 1 : 0;
}

bool Socket::isConnected() const {
    if (connectFailed) return false;
    sockaddr_storage peer;
    socklen_t len = sizeof peer;
    return descriptor >= 0 && !released && getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

// ---- streams ----

int SocketInputStream::available() { return socket->canRead(); }

// The unsigned byte keeps 0xFF as 255, distinct from -1, which stands for both the end of the
// stream and a failure.
int SocketInputStream::read() {
    unsigned char b;
    return socket->receive(&b, 1) == 1 ? b : -1;
}

// A negative count becomes 0, since converting it to unsigned would ask for a huge read past the
// buffer.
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
    // When the lookup fails no descriptor is opened, and accept() then returns null.
    if (!initSockAddr(address, addressLength, port, host)) return;
    listen();
}

ServerSocket::~ServerSocket() {}

int ServerSocket::listen() {
    if (openDescriptor(address.ss_family == AF_INET6 ? AF_INET6 : AF_INET) < 0) return -1;
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), addressLength) != 0) {
        // Saved before disconnect(), whose own system calls can overwrite errno.
        lastError = errno;
        disconnect();
        return -1;
    }
    return ::listen(descriptor, backlog);
}

Socket* ServerSocket::accept() {
    if (descriptor < 0 || released) return nullptr;
    sockaddr_storage peer;
    socklen_t len = sizeof peer;
    int fd = ::accept4(descriptor, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
        lastError = errno;
        return nullptr;
    }
    Socket* s = new Socket(fd, peer, len);
    s->setTimeout(timeoutSeconds, timeoutMicros);
    return s;
}

}  // namespace net
