// Interop fixture: a test PKI made with the openssl CLI, real TLS servers on
// 127.0.0.1 (started as child processes, killed by PID), and pallorin run as a
// subprocess with a private PALLORIN_HOME whose store holds the test root.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/paths.h"

namespace interop {

inline std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::string peersDir() { return std::string(PALLORIN_SOURCE_DIR) + "/tests/interop/peers"; }

// The PKI is made once per build tree (the script locks and skips when done):
// root "PallorinTestRoot" -> intermediate "PallorinTestSub" -> leaves for
// "localhost" (rsa2048, rsa4096, p256, p384), and payload.bin to download.
inline const std::string& pkiDir() {
    static std::string dir = [] {
        std::string d = std::string(PALLORIN_BUILD_DIR) + "/interop-pki";
        std::string cmd = peersDir() + "/make_certs.sh " + d;
        if (std::system(cmd.c_str()) != 0) return std::string();
        return d;
    }();
    return dir;
}

inline std::string pki(const std::string& name) { return pkiDir() + "/" + name; }

// Go's file server (peers/go_server.go), built once per build tree by the
// peer script; empty when it could not be built.
inline const std::string& goServer() {
    static std::string path = [] {
        std::string dir = std::string(PALLORIN_BUILD_DIR) + "/interop-go";
        std::string cmd = peersDir() + "/build_go_server.sh " + dir;
        if (std::system(cmd.c_str()) != 0) return std::string();
        return dir + "/go_server";
    }();
    return path;
}

// A port for a server process (see freeServerPort).
inline int freePort() { return freeServerPort(); }

// True when some socket listens on the port (read from /proc/net/tcp and tcp6).
inline bool listening(int port) {
    char want[8];
    std::snprintf(want, sizeof want, ":%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream f(table);
        std::string line;
        while (std::getline(f, line)) {
            std::istringstream s(line);
            std::string sl, local, remote, st;
            s >> sl >> local >> remote >> st;
            if (st == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, want) == 0) return true;
        }
    }
    return false;
}

inline pid_t spawn(const std::vector<std::string>& argv, const std::string& cwd, const std::string& stdinPath,
                   const std::string& outPath, const std::string& errPath,
                   const std::vector<std::string>& env = {}) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    int in = open(stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const auto& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// A server process; its output goes to a log in its own temp dir.
class Peer {
public:
    Peer(const std::vector<std::string>& argv, int port) : port(port) {
        pid = spawn(argv, pkiDir(), "", tmp.file("out.log"), tmp.file("err.log"));
    }
    ~Peer() { stop(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Waits until the server listens (at most 20 s) and is still alive.
    bool ready() {
        for (int i = 0; i < 400; ++i) {
            if (listening(port)) return alive();
            if (!alive()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool alive() { return pid > 0 && waitpid(pid, &status, WNOHANG) == 0; }
    void stop() {
        if (pid <= 0) return;
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGTERM);
            waitpid(pid, &status, 0);
        }
        pid = -1;
    }
    std::string log() const { return readText(tmp.file("out.log")) + readText(tmp.file("err.log")); }

    int port;

private:
    TempDir tmp;
    pid_t pid = -1;
    int status = 0;
};

struct Run {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out, err;
};

// A private configuration directory with the test root in its store, under
// the file name the store uses for an owner text of "PallorinTestRoot".
class Home {
public:
    explicit Home(bool withRoot = true) {
        mkdir(tmp.file("certs").c_str(), 0700);
        if (withRoot) install(pki("ca.der"), "PallorinTestRoot.cer");
    }
    void install(const std::string& der, const std::string& name) {
        std::ofstream(tmp.file("certs/" + name), std::ios::binary) << readText(der);
    }
    const std::string& path() const { return tmp.path(); }
    std::string file(const std::string& n) const { return tmp.file(n); }

private:
    TempDir tmp;
};

// Runs build/pallorin with the arguments, PALLORIN_HOME and scripted stdin.
inline Run runPallorin(const std::vector<std::string>& args, const Home& home, const std::string& input = "") {
    std::string inPath = home.file("stdin.txt");
    std::ofstream(inPath, std::ios::binary) << input;
    std::vector<std::string> argv{PALLORIN_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = spawn(argv, home.path(), inPath, home.file("stdout.txt"), home.file("stderr.txt"),
                      {"PALLORIN_HOME=" + home.path()});
    int st = 0;
    waitpid(pid, &st, 0);
    Run r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = readText(home.file("stdout.txt"));
    r.err = readText(home.file("stderr.txt"));
    return r;
}

// SHA-256 of a file as hex, by the system's sha256sum (independent of our code).
inline std::string sha256File(const std::string& path) {
    std::string cmd = "sha256sum '" + path + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    char buf[65] = {};
    size_t n = fread(buf, 1, 64, p);
    pclose(p);
    return std::string(buf, n);
}

}  // namespace interop
