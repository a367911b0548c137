// build/pallorin against real servers on loopback for what the scripted
// server cannot show: 103 Early Hints from Node's http module, relative
// redirects and 304 from nginx with absolute_redirect off, and over TLS
// (Python's ssl module) the end of a body with and without close_notify, a
// redirect that leaves TLS, and an IPv6 literal.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "common/scripted_server.h"
#include "interop/peer.h"

namespace {

using interop::Home;
using interop::Peer;
using interop::pki;

std::string peer(const std::string& name) { return std::string(PALLORIN_SOURCE_DIR) + "/tests/e2e/peers/" + name; }

std::vector<std::string> tlsServer(int port, const std::vector<std::string>& more) {
    std::vector<std::string> argv{"python3", peer("tls_http_server.py"), "--port", std::to_string(port),
                                  "--cert", pki("chain-rsa2048.pem"), "--key", pki("leaf-rsa2048.key")};
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
}

const char* const kNotAuthenticated = "connection closed without close_notify: the end of '";

// A body that ends with the connection is known whole only by close_notify;
// without it the file is kept and the run succeeds, with a log line.
TEST(RealTls, EndWithoutCloseNotifyIsSaid) {
    ASSERT_FALSE(interop::pkiDir().empty());
    for (bool notify : {true, false}) {
        SCOPED_TRACE(notify ? "close_notify" : "plain close");
        int port = interop::freePort();
        Peer server(tlsServer(port, notify ? std::vector<std::string>{"--notify"} : std::vector<std::string>{}), port);
        ASSERT_TRUE(server.ready()) << server.log();
        Home home;
        interop::Run r = interop::runPallorin({"-q", "https://localhost:" + std::to_string(port) + "/t.txt"}, home);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(interop::readText(home.file("t.txt")), "hello over tls\n");
        size_t at = r.err.find(kNotAuthenticated);
        if (notify) {
            EXPECT_EQ(at, std::string::npos) << r.err;
        } else {
            EXPECT_NE(at, std::string::npos) << r.err;
            EXPECT_NE(r.err.find("] [ERROR] connection closed without close_notify: the end of 't.txt' is not authenticated"),
                      std::string::npos)
                << r.err;
        }
    }
}

// A redirect from https to http is followed, and said.
TEST(RealTls, RedirectLeavingTlsIsSaid) {
    ASSERT_FALSE(interop::pkiDir().empty());
    ScriptedServer plain({Script().send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nplain")});
    std::string target = plain.url("/down.txt");
    int port = interop::freePort();
    Peer server(tlsServer(port, {"--location", target}), port);
    ASSERT_TRUE(server.ready()) << server.log();
    Home home;
    interop::Run r = interop::runPallorin({"-q", "https://localhost:" + std::to_string(port) + "/up.txt"}, home);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("] [ERROR] redirect leaves TLS: " + target), std::string::npos) << r.err;
    EXPECT_EQ(interop::readText(home.file("up.txt")), "plain");
}

// https to a literal IPv6 address: brackets dropped for the connection.
TEST(RealTls, Ipv6Literal) {
    ASSERT_FALSE(interop::pkiDir().empty());
    int port = interop::freePort();
    Peer server(tlsServer(port, {"--bind", "::1", "--notify"}), port);
    ASSERT_TRUE(server.ready()) << server.log();
    Home home;
    // the test leaf names localhost, not ::1: its check is left out here
    interop::Run r =
        interop::runPallorin({"-q", "--sloppy", "https://[::1]:" + std::to_string(port) + "/six.txt"}, home);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(interop::readText(home.file("six.txt")), "hello over tls\n");
}

// Node sends 103 Early Hints before every response (and 100 Continue first
// when asked): the saved file is the final body alone.
TEST(RealHttp, EarlyHintsFromNode) {
    int port = interop::freePort();
    Peer server({"node", peer("early_hints_server.js"), std::to_string(port)}, port);
    ASSERT_TRUE(server.ready()) << server.log();
    for (bool expectContinue : {false, true}) {
        SCOPED_TRACE(expectContinue);
        Home home;
        std::vector<std::string> args{"-q", "-S"};
        if (expectContinue) args.insert(args.end(), {"-H", "Expect: 100-continue"});
        args.push_back("http://127.0.0.1:" + std::to_string(port) + "/hinted.txt");
        interop::Run r = interop::runPallorin(args, home);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("< HTTP/1.1 103 Early Hints\n"), std::string::npos) << r.out;
        if (expectContinue) EXPECT_NE(r.out.find("< HTTP/1.1 100 Continue\n"), std::string::npos) << r.out;
        EXPECT_EQ(interop::readText(home.file("hinted.txt")), "hinted body for /hinted.txt\n");
    }
}

// nginx with absolute_redirect off answers a directory without its slash
// and a rewritten path with relative Locations; If-Modified-Since gets a 304
// whose (absent) body makes an empty file.
TEST(RealHttp, NginxRelativeRedirectsAndNotModified) {
    TempDir dir;
    int port = interop::freePort();
    std::string p = dir.path();
    for (const char* d : {"/www", "/www/docs", "/logs"}) mkdir((p + d).c_str(), 0755);
    chmod(p.c_str(), 0755);
    std::ofstream(p + "/www/docs/index.html") << "the index\n";
    std::ofstream(p + "/www/file.txt") << "the file\n";
    std::ofstream(p + "/nginx.conf")
        << "daemon off;\nmaster_process off;\nuser root;\npid " << p << "/nginx.pid;\nerror_log " << p
        << "/logs/error.log;\nevents { worker_connections 16; }\nhttp {\n  access_log off;\n"
        << "  client_body_temp_path " << p << "/body;\n  proxy_temp_path " << p << "/proxy;\n"
        << "  fastcgi_temp_path " << p << "/fastcgi;\n  uwsgi_temp_path " << p << "/uwsgi;\n"
        << "  scgi_temp_path " << p << "/scgi;\n  absolute_redirect off;\n  if_modified_since before;\n"
        << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << p << "/www;\n"
        << "    location = /moved { return 301 ../file.txt; }\n  }\n}\n";
    Peer server({"nginx", "-p", p, "-c", p + "/nginx.conf", "-e", p + "/logs/error.log"}, port);
    ASSERT_TRUE(server.ready()) << server.log();
    std::string base = "http://127.0.0.1:" + std::to_string(port);
    Home home;
    interop::Run r = interop::runPallorin({"-q", "-v3", "-S", base + "/docs"}, home);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("< Location: /docs/\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("redirecting to: " + base + "/docs/\n"), std::string::npos) << r.out;
    EXPECT_EQ(interop::readText(home.file("docs")), "the index\n");

    r = interop::runPallorin({"-q", "-v3", base + "/moved"}, home);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "redirecting to: " + base + "/file.txt\n");
    EXPECT_EQ(interop::readText(home.file("moved")), "the file\n");

    r = interop::runPallorin({"-q", "-S", "-o", "cached", "-H", "If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT",
                              base + "/file.txt"},
                             home);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("< HTTP/1.1 304 Not Modified\n", 0), 0u) << r.out;
    struct stat st;
    ASSERT_EQ(stat(home.file("cached").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
}

}  // namespace
