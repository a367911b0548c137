// Real servers from Debian on 127.0.0.1 for the end-to-end tests: nginx
// (plain and TLS, a private prefix and configuration), tinyproxy, and
// Python's http.server. Each runs in the foreground as a child process of
// the test, on a free port, and is stopped by its process id.
#pragma once

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/paths.h"
#include "interop/peer.h"

namespace local {

inline bool accepting(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, (sockaddr*)&a, sizeof a) == 0;
    close(fd);
    return ok;
}

inline std::string slurp(const std::string& p) { return interop::readText(p); }

// The certificates of make_store_pki.sh, made once per test binary.
inline const std::string& testPki() {
    static TempDir dir;
    static bool made = [] {
        std::string cmd = "sh '" PALLORIN_SOURCE_DIR "/tests/e2e/make_store_pki.sh' '" + dir.path() + "'";
        return system(cmd.c_str()) == 0;
    }();
    if (!made) ADD_FAILURE() << "the test certificates could not be made";
    return dir.path();
}

// A child process in the foreground (its output in log and log + ".err"),
// stopped with SIGTERM when the object goes.
class Child {
public:
    Child(const std::vector<std::string>& argv, int port, const std::string& log) : port(port) {
        pid = interop::spawn(argv, "", "", log, log + ".err");
        // a start-up guard, not a timing check
        for (int i = 0; i < 400 && !accepting(port) && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(25000);
    }
    ~Child() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool ready() const { return accepting(port); }
    int port;

private:
    pid_t pid;
};

// nginx (no master, no daemon) serving dir/www; with TLS when cert and key are given.
class Nginx {
public:
    Nginx(const TempDir& dir, const std::string& cert = "", const std::string& key = "")
        : port(freeServerPort()), root(dir.path() + "/www") {
        std::string p = dir.path();
        mkdir(root.c_str(), 0755);
        mkdir((p + "/logs").c_str(), 0755);
        chmod(p.c_str(), 0755);
        std::string tls = cert.empty() ? "" : " ssl;\n    ssl_certificate " + cert + ";\n    ssl_certificate_key " + key;
        std::ofstream(p + "/nginx.conf")
            << "daemon off;\nmaster_process off;\nuser root;\npid " << p << "/nginx.pid;\nerror_log " << p
            << "/logs/error.log;\nevents { worker_connections 16; }\nhttp {\n  access_log off;\n"
            << "  client_body_temp_path " << p << "/body;\n  proxy_temp_path " << p << "/proxy;\n"
            << "  fastcgi_temp_path " << p << "/fastcgi;\n  uwsgi_temp_path " << p << "/uwsgi;\n"
            << "  scgi_temp_path " << p << "/scgi;\n  types { application/octet-stream bin; }\n"
            << "  server {\n    listen 127.0.0.1:" << port << tls << ";\n    root " << root << ";\n  }\n}\n";
        child = std::make_unique<Child>(std::vector<std::string>{"nginx", "-p", p, "-c", p + "/nginx.conf", "-e",
                                                                 p + "/logs/error.log"},
                                        port, p + "/logs/stdout.log");
    }
    // Puts a file under the document root.
    void serve(const std::string& name, const std::string& content) const {
        std::ofstream(root + "/" + name, std::ios::binary) << content;
        chmod((root + "/" + name).c_str(), 0644);
    }
    std::string url(const std::string& host, const std::string& path, bool https = false) const {
        return (https ? "https://" : "http://") + host + ":" + std::to_string(port) + path;
    }
    bool ready() const { return child->ready(); }
    int port;

private:
    std::string root;
    std::unique_ptr<Child> child;
};

// tinyproxy on 127.0.0.1 with its log in dir; `extra` holds further
// configuration lines (BasicAuth, ConnectPort, ...).
class Tinyproxy {
public:
    Tinyproxy(const TempDir& dir, const std::string& extra = "") : port(freeServerPort()), log(dir.file("tinyproxy.log")) {
        std::ofstream(dir.file("tinyproxy.conf"))
            << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\nLogFile \"" << log
            << "\"\nPidFile \"" << dir.file("tinyproxy.pid") << "\"\nMaxClients 8\nAllow 127.0.0.1\n"
            << "DisableViaHeader Yes\n" << extra;
        child = std::make_unique<Child>(
            std::vector<std::string>{"tinyproxy", "-d", "-c", dir.file("tinyproxy.conf")}, port,
            dir.file("tinyproxy.out"));
    }
    std::string url(const std::string& userinfo = "") const {
        return "http://" + (userinfo.empty() ? "" : userinfo + "@") + "127.0.0.1:" + std::to_string(port);
    }
    std::string logText() const { return slurp(log); }
    bool ready() const { return child->ready(); }
    int port;

private:
    std::string log;
    std::unique_ptr<Child> child;
};

// python3 -m http.server: plain HTTP/1.0 file serving that ignores Range.
class PythonHttp {
public:
    explicit PythonHttp(const TempDir& dir) : port(freeServerPort()), root(dir.path()) {
        child = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/python3", "-m", "http.server", "--bind",
                                                                 "127.0.0.1", "--directory", root,
                                                                 std::to_string(port)},
                                        port, dir.file(".server.log"));
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    bool ready() const { return child->ready(); }
    int port;

private:
    std::string root;
    std::unique_ptr<Child> child;
};

}  // namespace local
