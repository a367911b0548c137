// Downloads from servers that answer the way real deployments do: a
// HelloRetryRequest for P-256 or P-384 (OpenSSL, GnuTLS, Go's crypto/tls
// without X25519), no compatibility ChangeCipherSpec, TLS 1.0 and 1.1 servers
// reached through the supported_versions window, a ServerKeyExchange signed
// with rsa_pkcs1_sha384/512, KeyUpdate during the response, nginx with
// ssl_ecdh_curve secp384r1, and a server that ends the handshake with an alert. The chain is verified against the test root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "interop/peer.h"

using namespace interop;

namespace {

enum class Kind { OpenSsl, GnuTls, Go };


struct PeerCase {
    const char* name;
    Kind kind;
    std::vector<std::string> serverArgs;  // OpenSSL/GnuTLS options; for Go: MIN MAX CURVES
    std::vector<std::string> clientArgs;
    const char* usingLine;  // the start of the "using %s %s" line
    const char* logLine;  // a line the client logs at level 5, or ""
};

std::vector<std::string> argvOf(const PeerCase& c, int port) {
    std::vector<std::string> a;
    switch (c.kind) {
    case Kind::OpenSsl:
        a = {"openssl", "s_server", "-accept", std::to_string(port), "-cert", pki("leaf-rsa2048.pem"),
             "-key", pki("leaf-rsa2048.key"), "-cert_chain", pki("sub.pem"), "-WWW", "-quiet", "-naccept", "1"};
        break;
    case Kind::GnuTls:
        a = {"gnutls-serv", "-p", std::to_string(port), "--http", "--httpdata=" + pki("payload.bin"),
             "--x509certfile=" + pki("chain-rsa2048.pem"), "--x509keyfile=" + pki("leaf-rsa2048.key"),
             "--disable-client-cert"};
        break;
    case Kind::Go:
        a = {goServer(), std::to_string(port), pki("chain-rsa2048.pem"), pki("leaf-rsa2048.key"), pkiDir()};
        break;
    }
    a.insert(a.end(), c.serverArgs.begin(), c.serverArgs.end());
    return a;
}

class HttpsPeers : public ::testing::TestWithParam<PeerCase> {};

TEST_P(HttpsPeers, DownloadMatches) {
    const PeerCase& c = GetParam();
    ASSERT_FALSE(pkiDir().empty()) << "test PKI could not be made";
    if (c.kind == Kind::Go) ASSERT_FALSE(goServer().empty()) << "the Go server could not be built";
    int port = freePort();
    Peer peer(argvOf(c, port), port);
    ASSERT_TRUE(peer.ready()) << peer.log();
    Home home;
    std::vector<std::string> args{"-v", "5", "-O", "-o", home.file("got.bin")};
    args.insert(args.end(), c.clientArgs.begin(), c.clientArgs.end());
    args.push_back("https://localhost:" + std::to_string(port) + "/payload.bin");
    interop::Run r = runPallorin(args, home);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("using ") + c.usingLine), std::string::npos) << r.out;
    if (*c.logLine) EXPECT_NE(r.err.find(c.logLine), std::string::npos) << r.err;
    EXPECT_EQ(sha256File(home.file("got.bin")), sha256File(pki("payload.bin"))) << r.err << peer.log();
}

const std::vector<std::string> kMin1 = {"--min", "1"};
const char* kRetryP256 = "received HELLO_RETRY_REQUEST for group 23";
const char* kRetryP384 = "received HELLO_RETRY_REQUEST for group 24";

const PeerCase kPeers[] = {
    // RFC 8446 section 4.1.4: the server wants a share of a NIST group.
    {"OpenSslP256Retry", Kind::OpenSsl, {"-tls1_3", "-groups", "P-256"}, {}, "TSL1.3 TLS_CHACHA20_POLY1305_SHA256",
     kRetryP256},
    {"OpenSslP384Retry", Kind::OpenSsl, {"-tls1_3", "-groups", "P-384"}, {}, "TSL1.3 TLS_CHACHA20_POLY1305_SHA256",
     kRetryP384},
    {"OpenSslRetryWithoutCompatibilityRecord", Kind::OpenSsl, {"-tls1_3", "-groups", "P-256", "-no_middlebox"}, {},
     "TSL1.3 TLS_CHACHA20_POLY1305_SHA256", kRetryP256},
    {"GnuTlsP256Retry", Kind::GnuTls, {"--priority=NORMAL:-GROUP-ALL:+GROUP-SECP256R1:-VERS-ALL:+VERS-TLS1.3"}, {},
     "TSL1.3 TLS_CHACHA20_POLY1305_SHA256", kRetryP256},
    {"GnuTlsP384Retry", Kind::GnuTls, {"--priority=NORMAL:-GROUP-ALL:+GROUP-SECP384R1:-VERS-ALL:+VERS-TLS1.3"}, {},
     "TSL1.3 TLS_CHACHA20_POLY1305_SHA256", kRetryP384},
    {"GoP256Retry", Kind::Go, {"13", "13", "P256"}, {}, "TSL1.3 TLS_CHACHA20_POLY1305_SHA256", kRetryP256},
    {"GoP384Retry", Kind::Go, {"13", "13", "P384,P256"}, {}, "TSL1.3 TLS_CHACHA20_POLY1305_SHA256", kRetryP384},
    {"GoTls12P256", Kind::Go, {"12", "12", "P256"}, {}, "TSL1.2 TLS_ECDHE_RSA_WITH_", ""},
    // RFC 8446 section 5: no compatibility ChangeCipherSpec at all.
    {"OpenSslNoCompatibilityRecord", Kind::OpenSsl, {"-tls1_3", "-no_middlebox"}, {},
     "TSL1.3 TLS_CHACHA20_POLY1305_SHA256", ""},
    // RFC 8446 section 4.2.1: the window --max 4 down to --min 1 reaches servers that negotiate from the list.
    {"OpenSslTls10InTheWindow", Kind::OpenSsl, {"-tls1", "-cipher", "AES128-SHA:@SECLEVEL=0"}, kMin1,
     "TSL1.0 TLS_RSA_WITH_AES_128_CBC_SHA", ""},
    {"OpenSslTls11InTheWindow", Kind::OpenSsl, {"-tls1_1", "-cipher", "ECDHE-RSA-AES128-SHA:@SECLEVEL=0"}, kMin1,
     "TSL1.1 TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", ""},
    {"GoTls10InTheWindow", Kind::Go, {"10", "10", "P256"}, kMin1, "TSL1.0 TLS_ECDHE_RSA_WITH_", ""},
    // The ServerKeyExchange signed with rsa_pkcs1_sha384 and rsa_pkcs1_sha512.
    {"OpenSslKeyExchangeSha384", Kind::OpenSsl,
     {"-tls1_2", "-sigalgs", "RSA+SHA384", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}, {},
     "TSL1.2 TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", ""},
    {"OpenSslKeyExchangeSha512", Kind::OpenSsl,
     {"-tls1_2", "-sigalgs", "RSA+SHA512", "-cipher", "DHE-RSA-AES128-GCM-SHA256"}, {},
     "TSL1.2 TLS_DHE_RSA_WITH_AES_128_GCM_SHA256", ""},
};

INSTANTIATE_TEST_SUITE_P(Peers, HttpsPeers, ::testing::ValuesIn(kPeers),
                         [](const ::testing::TestParamInfo<PeerCase>& i) { return std::string(i.param.name); });

// nginx with ssl_ecdh_curve secp384r1: a HelloRetryRequest under TLS 1.3, a
// P-384 exchange under TLS 1.2. Private prefix and configuration, no daemon.
TEST(HttpsPeersNginx, EcdhCurveSecp384r1) {
    const struct {
        const char* protocols;
        const char* usingLine;
        const char* logLine;
    } rows[] = {{"TLSv1.3", "TSL1.3 ", kRetryP384}, {"TLSv1.2", "TSL1.2 TLS_ECDHE_RSA_WITH_", ""}};
    for (auto row : rows) {
        TempDir dir;
        std::string p = dir.path();
        mkdir((p + "/logs").c_str(), 0755);
        chmod(p.c_str(), 0755);
        int port = freePort();
        std::ofstream(p + "/nginx.conf")
            << "daemon off;\nmaster_process off;\nuser root;\npid " << p << "/nginx.pid;\nerror_log " << p
            << "/logs/error.log;\nevents { worker_connections 16; }\nhttp {\n  access_log off;\n"
            << "  client_body_temp_path " << p << "/body;\n  proxy_temp_path " << p << "/proxy;\n"
            << "  fastcgi_temp_path " << p << "/fastcgi;\n  uwsgi_temp_path " << p << "/uwsgi;\n"
            << "  scgi_temp_path " << p << "/scgi;\n"
            << "  server {\n    listen 127.0.0.1:" << port << " ssl;\n    root " << pkiDir() << ";\n"
            << "    ssl_certificate " << pki("chain-rsa2048.pem") << ";\n    ssl_certificate_key "
            << pki("leaf-rsa2048.key") << ";\n    ssl_protocols " << row.protocols << ";\n"
            << "    ssl_ecdh_curve secp384r1;\n  }\n}\n";
        Peer peer({"nginx", "-p", p, "-c", p + "/nginx.conf", "-e", p + "/logs/error.log"}, port);
        ASSERT_TRUE(peer.ready()) << peer.log() << readText(p + "/logs/error.log");
        Home home;
        interop::Run r = runPallorin({"-v", "5", "-O", "-o", home.file("got.bin"),
                                      "https://localhost:" + std::to_string(port) + "/payload.bin"},
                                     home);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("using ") + row.usingLine), std::string::npos) << r.out;
        if (*row.logLine) EXPECT_NE(r.err.find(row.logLine), std::string::npos) << r.err;
        EXPECT_EQ(sha256File(home.file("got.bin")), sha256File(pki("payload.bin"))) << row.protocols;
    }
}

// A server with no group in common ends the handshake with an alert: it is
// logged by its name, and nothing is saved.
TEST(HttpsPeersRefused, FatalAlertIsLoggedByName) {
    int port = freePort();
    PeerCase c{"", Kind::OpenSsl, {"-tls1_3", "-groups", "P-521"}, {}, "", ""};
    Peer peer(argvOf(c, port), port);
    ASSERT_TRUE(peer.ready()) << peer.log();
    Home home;
    interop::Run r = runPallorin(
        {"-q", "-O", "-o", home.file("got.bin"), "https://localhost:" + std::to_string(port) + "/payload.bin"}, home);
    EXPECT_NE(r.status, -1);
    EXPECT_NE((r.out + r.err).find("-996"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find("server sent fatal alert 40 handshake_failure"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no server hello received"), std::string::npos) << r.err;
    EXPECT_EQ(readText(home.file("got.bin")), "");
}

// RFC 8446 section 4.6.3: openssl s_server's k and K commands send a
// KeyUpdate (K with update_requested) while the client waits for the
// response; the response that follows comes under the next keys.
TEST(HttpsPeersKeyUpdate, OpenSslCommands) {
    for (const char* command : {"k\n", "K\n"}) {
        TempDir dir;
        std::string fifo = dir.file("stdin");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        int port = freePort();
        // the server opens its stdin when it starts; the write end is opened right after
        pid_t pid = spawn({"openssl", "s_server", "-accept", std::to_string(port), "-cert", pki("leaf-rsa2048.pem"),
                           "-key", pki("leaf-rsa2048.key"), "-cert_chain", pki("sub.pem"), "-tls1_3", "-naccept",
                           "1"},
                          pkiDir(), fifo, dir.file("out.log"), dir.file("err.log"));
        int in = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(in, 0);
        for (int i = 0; i < 400 && !listening(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Home home;
        interop::Run r;
        std::thread client([&] {
            r = runPallorin({"-v", "5", "-O", "-o", home.file("got.bin"), "-T", "10",
                             "https://localhost:" + std::to_string(port) + "/x"},
                            home);
        });
        // once the request is in, the command alone (s_server takes a read that starts with it as the command)
        for (int i = 0; i < 400 && readText(dir.file("out.log")).find("GET /x") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ASSERT_EQ(write(in, command, 2), 2);
        // the response goes only once the client has logged the KeyUpdate
        for (int i = 0; i < 400 && readText(home.file("stderr.txt")).find("received KeyUpdate") == std::string::npos;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::string body(3000, 'x');
        std::string response = "HTTP/1.0 200 OK\r\nContent-Length: 3000\r\n\r\n" + body;
        ASSERT_EQ(write(in, response.data(), response.size()), ssize_t(response.size()));
        client.join();
        close(in);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::string serverLog = readText(dir.file("out.log")) + readText(dir.file("err.log"));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readText(home.file("got.bin")), body) << r.err << serverLog;
        bool requested = command[0] == 'K';
        EXPECT_NE(r.err.find(requested ? "received KeyUpdate, update_requested=1" : "received KeyUpdate, update_requested=0"),
                  std::string::npos)
            << r.err;
        // our own KeyUpdate, sent at once, opened under our old key
        EXPECT_EQ(serverLog.find("bad record mac"), std::string::npos) << serverLog;
    }
}

}  // namespace
