/*
 * Runs a small TCP server on one worker thread. The constructor binds and listens before it starts
 * the thread, so a client may connect as soon as the object exists. serve() accepts one connection
 * at a time and play() carries its script to the end before the next is accepted; later clients
 * wait in the listen queue. The stop pipe ends the waits when the object is destroyed, and the
 * lock guards the received requests, which the test thread may read meanwhile.
 */
#include "common/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

Script& Script::trickle(const std::string& bytes, int ms) {
    for (char c : bytes) send(std::string(1, c)).pause(ms);
    return *this;
}

ScriptedServer::ScriptedServer(std::vector<Script> s, const std::string& address)
    : scripts(std::move(s)), ipv6(address.find(':') != std::string::npos) {
    // An empty script reads the request and closes without an answer; serve() needs at least one
    // script to index.
    if (scripts.empty()) scripts.push_back(Script());
    listenFd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage a = {};
    socklen_t len = ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (ipv6) {
        a.ss_family = AF_INET6;
        inet_pton(AF_INET6, address.c_str(), &((sockaddr_in6*)&a)->sin6_addr);
    } else {
        a.ss_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &((sockaddr_in*)&a)->sin_addr);
    }
    // The port in the address is still zero, so bind() picks a free one and getsockname() reads it
    // back.
    if (listenFd < 0 || bind(listenFd, (sockaddr*)&a, len) != 0 || listen(listenFd, 16) != 0 ||
        getsockname(listenFd, (sockaddr*)&a, &len) != 0 || pipe(stopPipe) != 0)
        throw std::runtime_error("scripted server: cannot listen");
    listenPort = ntohs(ipv6 ? ((sockaddr_in6*)&a)->sin6_port : ((sockaddr_in*)&a)->sin_port);
    // Must come last: serve() uses the port, the stop pipe and members declared after worker,
    // which are all ready by now.
    worker = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
    // Nobody reads this byte, so the pipe stays readable and each later waitReadable() fails too.
    // A script in progress still plays its remaining sends and pauses before join() returns.
    if (write(stopPipe[1], "x", 1) != 1) {}
    worker.join();
    ::close(listenFd);
    ::close(stopPipe[0]);
    ::close(stopPipe[1]);
}

std::string ScriptedServer::url(const std::string& path) const {
    return std::string(ipv6 ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(listenPort) + path;
}

std::vector<std::string> ScriptedServer::requests() const {
    std::lock_guard<std::mutex> g(lock);
    return received;
}

// Waits for fd to be readable; false when the server is being stopped.
static bool waitReadable(int fd, int stopFd, int ms) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int r = poll(p, 2, ms);
    // A timeout also gives false, and a stop request wins over data that is ready. Hang-up and
    // error count as readable, so that the following recv() reports them.
    return r > 0 && !(p[1].revents & POLLIN) && (p[0].revents & (POLLIN | POLLHUP | POLLERR));
}

void ScriptedServer::serve() {
    for (;;) {
        if (!waitReadable(listenFd, stopPipe[0], -1)) return;
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Counted before the request is read, so connections() can be ahead of requests().size().
        int k = accepted++;
        // With two scripts, connections 0, 1, 2 and 3 play scripts 0, 1, 1 and 1.
        play(fd, scripts[size_t(k) < scripts.size() ? size_t(k) : scripts.size() - 1]);
    }
}

static std::string withPort(const std::string& s, unsigned short port) {
    std::string out = s;
    for (size_t at; (at = out.find("{PORT}")) != std::string::npos;) out.replace(at, 6, std::to_string(port));
    return out;
}

void ScriptedServer::play(int fd, const Script& script) {
    // Only the first step is looked at, so noRequest() has to open the script to take effect.
    bool readRequest = script.steps.empty() || script.steps[0].kind != ScriptStep::NO_REQUEST;
    std::string req;
    char buf[4096];
    while (readRequest && req.find("\r\n\r\n") == std::string::npos && waitReadable(fd, stopPipe[0], 10000)) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, size_t(n));
    }
    {
        std::lock_guard<std::mutex> g(lock);
        // Stored even when empty or cut short, so that index k in requests() belongs to connection
        // k.
        received.push_back(req);
    }
    bool open = true;
    for (const ScriptStep& s : script.steps) {
        if (!open) break;
        switch (s.kind) {
        case ScriptStep::SEND: {
            std::string bytes = withPort(s.bytes, listenPort);
            size_t done = 0;
            while (done < bytes.size()) {
                // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE
                // that would end the test.
                ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (n <= 0) break;
                done += size_t(n);
            }
            break;
        }
        case ScriptStep::PAUSE: usleep(useconds_t(s.ms) * 1000); break;
        case ScriptStep::CLOSE: open = false; break;
        case ScriptStep::RESET: {
            // Lingering for zero seconds makes the close() below send a reset instead of an
            // orderly end.
            linger l = {1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            open = false;
            break;
        }
        case ScriptStep::STALL:
            // silent until the client closes or the server stops
            while (waitReadable(fd, stopPipe[0], -1) && recv(fd, buf, sizeof buf, 0) > 0) {}
            open = false;
            break;
        case ScriptStep::NO_REQUEST: break;
        case ScriptStep::CALL: s.action(); break;
        }
    }
    ::close(fd);
}
