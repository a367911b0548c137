// A raw-socket HTTP peer for tests: listens on 127.0.0.1 (a free port), and for
// each accepted connection reads the request up to its empty line, then plays
// a script: exact byte chunks, pauses between them (so that the client sees
// them in separate reads), an orderly close, a reset, or a stall that keeps
// the connection open and silent until the client gives up.
//
// Connection k plays script k; the last script repeats for later connections.
// The text "{PORT}" in sent bytes is replaced by the server's port, so a
// script can redirect to the same server.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ScriptStep {
    enum Kind { SEND, PAUSE, CLOSE, RESET, STALL, NO_REQUEST, CALL } kind;
    std::string bytes;
    int ms = 0;
    std::function<void()> action;
};

class Script {
public:
    Script& send(const std::string& bytes) { return add({ScriptStep::SEND, bytes, 0}); }
    // Sends the bytes one at a time with a pause after each.
    Script& trickle(const std::string& bytes, int ms = 5);
    Script& pause(int ms) { return add({ScriptStep::PAUSE, "", ms}); }
    Script& close() { return add({ScriptStep::CLOSE, "", 0}); }
    Script& reset() { return add({ScriptStep::RESET, "", 0}); }
    Script& stall() { return add({ScriptStep::STALL, "", 0}); }
    // Runs a function of the test at this point (to signal the client, say).
    Script& call(std::function<void()> f) { return add({ScriptStep::CALL, "", 0, std::move(f)}); }
    // Plays the steps without waiting for the request first.
    Script& noRequest() { return add({ScriptStep::NO_REQUEST, "", 0}); }
    std::vector<ScriptStep> steps;

private:
    Script& add(ScriptStep s) {
        steps.push_back(std::move(s));
        return *this;
    }
};

class ScriptedServer {
public:
    // Listens on the loopback address given: "127.0.0.1" or "::1".
    explicit ScriptedServer(std::vector<Script> scripts, const std::string& address = "127.0.0.1");
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    unsigned short port() const { return listenPort; }
    // "http://127.0.0.1:PORT" (or "http://[::1]:PORT") followed by path.
    std::string url(const std::string& path = "/") const;
    // The request bytes each connection sent, in order of connection.
    std::vector<std::string> requests() const;
    int connections() const { return accepted.load(); }

private:
    void serve();
    void play(int fd, const Script& script);
    std::vector<Script> scripts;
    int listenFd = -1;
    int stopPipe[2] = {-1, -1};
    unsigned short listenPort = 0;
    bool ipv6 = false;
    std::thread worker;
    std::atomic<int> accepted{0};
    mutable std::mutex lock;
    std::vector<std::string> received;
};
