// A man in the middle for TLS tests: listens on 127.0.0.1, forwards one
// client connection to a real server, and cuts the server's byte stream into
// records (5-byte header + fragment) so that one chosen record can be cut,
// replaced, patched, or followed by a reset or a stall. What the client sends
// passes unchanged.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace hostile {

// Which server record to act on: the nth (from 0) whose content type is
// `type` and, when hsType >= 0, whose fragment begins with that byte.
struct Target {
    int type;
    int hsType = -1;
    int nth = 0;
};

struct Tamper {
    enum Act { NONE, CUT, RESET, STALL, PATCH, FLIP, REPLACE } act = NONE;
    Target at{0};
    // CUT: record bytes (header included) sent before the close.
    // PATCH: bytes written at this record offset; FLIP: the byte XORed with a mask.
    // A negative offset counts from the end of the record.
    int offset = 0;
    std::string find;           // when set, offsets count from where these bytes first occur
    std::string bytes;          // PATCH and REPLACE; FLIP: the XOR mask (default 0x01)
    bool closeAfter = false;    // close (orderly) once the tampered record is out
};

inline std::string hexBytes(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// A listening socket on 127.0.0.1 at a port the kernel picks; port 0 on failure.
inline int listenLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 4) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    return fd;
}

class Proxy {
public:
    Proxy(int upstreamPort, Tamper t) : upstream(upstreamPort), tamper(std::move(t)) {
        listenFd = listenLoopback(listenPort);
        if (pipe(stopPipe) != 0) stopPipe[0] = stopPipe[1] = -1;
        worker = std::thread([this] { run(); });
    }
    ~Proxy() {
        if (stopPipe[1] >= 0 && write(stopPipe[1], "x", 1) < 0) {
        }
        worker.join();
        ::close(listenFd);
        ::close(stopPipe[0]);
        ::close(stopPipe[1]);
    }
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    int port() const { return listenPort; }
    bool acted() const { return done.load(); }
    // "type/first-byte/length" of every server record seen, for diagnostics.
    std::string trace() const { return seen; }

private:
    bool waitReadable(int fd) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        return poll(p, 2, 30000) > 0 && !(p[1].revents & POLLIN) && (p[0].revents & (POLLIN | POLLHUP | POLLERR));
    }

    static bool sendAll(int fd, const std::string& s) {
        for (size_t at = 0; at < s.size();) {
            ssize_t n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += size_t(n);
        }
        return true;
    }

    int connectUpstream() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(upstream));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    void run() {
        if (!waitReadable(listenFd)) return;
        int client = accept(listenFd, nullptr, nullptr);
        if (client < 0) return;
        int server = connectUpstream();
        if (server >= 0) relay(client, server);
        if (server >= 0) ::close(server);
        ::close(client);
    }

    // Returns what to send for one whole record; sets `end` when the relay stops after it.
    std::string onRecord(std::string rec, int& end) {
        unsigned char type = rec[0];
        int first = rec.size() > 5 ? (unsigned char)rec[5] : -1;
        seen += std::to_string(type) + "/" + std::to_string(first) + "/" + std::to_string(rec.size() - 5) + " ";
        if (done || tamper.act == Tamper::NONE) return rec;
        if (type != tamper.at.type || (tamper.at.hsType >= 0 && first != tamper.at.hsType)) return rec;
        if (count++ != tamper.at.nth) return rec;
        done = true;
        size_t at = tamper.offset < 0 ? rec.size() - size_t(-tamper.offset) : size_t(tamper.offset);
        if (!tamper.find.empty()) at = rec.find(tamper.find) + size_t(tamper.offset);
        if (at > rec.size()) at = rec.size();
        switch (tamper.act) {
        case Tamper::CUT: end = CLOSE; return rec.substr(0, at);
        case Tamper::RESET: end = RESET_NOW; return "";
        case Tamper::STALL: end = STALL_NOW; return "";
        case Tamper::PATCH: rec.replace(at, tamper.bytes.size(), tamper.bytes); break;  // may grow at the end
        case Tamper::FLIP: rec[at] ^= tamper.bytes.empty() ? 1 : tamper.bytes[0]; break;
        case Tamper::REPLACE: rec = tamper.bytes; break;
        case Tamper::NONE: break;
        }
        if (tamper.closeAfter) end = CLOSE;
        return rec;
    }

    enum { GO_ON, CLOSE, RESET_NOW, STALL_NOW };

    // Waits until the peer has acknowledged every byte sent, then a moment
    // longer for it to read them (at most about two seconds in all).
    static void drained(int fd) {
        for (int i = 0; i < 200; ++i) {
            int unacked = 0;
            if (ioctl(fd, SIOCOUTQ, &unacked) != 0 || unacked == 0) break;
            usleep(10000);
        }
        usleep(100000);
    }

    void relay(int client, int server) {
        std::string pending;
        char buf[16384];
        int end = GO_ON;
        bool serverOpen = true;
        while (end == GO_ON) {
            pollfd p[3] = {{client, POLLIN, 0}, {serverOpen ? server : -1, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
            if (poll(p, 3, 30000) <= 0 || (p[2].revents & POLLIN)) return;
            if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0) return;  // the client gave up
                if (serverOpen) sendAll(server, std::string(buf, size_t(n)));
            }
            if (serverOpen && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t n = ::recv(server, buf, sizeof buf, 0);
                if (n <= 0) {
                    sendAll(client, pending);  // a partial record as it came
                    ::shutdown(client, SHUT_WR);
                    serverOpen = false;
                    continue;
                }
                pending.append(buf, size_t(n));
                while (end == GO_ON && pending.size() >= 5) {
                    size_t len = size_t((unsigned char)pending[3]) << 8 | (unsigned char)pending[4];
                    if (pending.size() < 5 + len) break;
                    std::string out = onRecord(pending.substr(0, 5 + len), end);
                    pending.erase(0, 5 + len);
                    sendAll(client, out);
                }
            }
        }
        if (end == RESET_NOW) {
            // A reset throws away what the client has received but not read,
            // so let it take up everything sent before the damaged record.
            drained(client);
            linger l{1, 0};
            setsockopt(client, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        } else if (end == STALL_NOW) {
            // silent, until the client gives up
            while (waitReadable(client) && ::recv(client, buf, sizeof buf, 0) > 0) {
            }
        } else {
            ::shutdown(client, SHUT_WR);
            while (waitReadable(client) && ::recv(client, buf, sizeof buf, 0) > 0) {
            }
        }
    }

    int upstream;
    Tamper tamper;
    int listenFd = -1;
    int stopPipe[2] = {-1, -1};
    int listenPort = 0;
    int count = 0;
    std::atomic<bool> done{false};
    std::string seen;
    std::thread worker;
};

}  // namespace hostile
