// Downloads over HTTPS from real servers on 127.0.0.1: each case starts one
// server, runs pallorin against it with the test root in a private store (or
// with --sloppy and an empty store), and compares the file's SHA-256.
#include <gtest/gtest.h>

#include "interop/peer.h"

using namespace interop;

namespace {

enum class Server { OpenSsl, GnuTls, Scapy };

struct Case {
    const char* name;
    Server server;
    std::vector<std::string> serverArgs;  // OpenSSL/GnuTLS options; for scapy the suite name
    std::vector<std::string> clientArgs;
    const char* usingLine;                // expected "using %s %s" text
    const char* leaf = "rsa2048";
    bool sloppy = false;
};

std::vector<std::string> serverArgv(const Case& c, int port) {
    std::string leaf = c.leaf;
    std::vector<std::string> a;
    switch (c.server) {
    case Server::OpenSsl:
        a = {"openssl", "s_server", "-accept", std::to_string(port), "-cert", pki("leaf-" + leaf + ".pem"),
             "-key", pki("leaf-" + leaf + ".key"), "-cert_chain", pki("sub.pem"), "-WWW", "-quiet", "-naccept", "1"};
        break;
    case Server::GnuTls:
        a = {"gnutls-serv", "-p", std::to_string(port), "--http", "--httpdata=" + pki("payload.bin"),
             "--x509certfile=" + pki("chain-" + leaf + ".pem"), "--x509keyfile=" + pki("leaf-" + leaf + ".key"),
             "--disable-client-cert"};
        break;
    case Server::Scapy:
        return {"/usr/bin/python3", peersDir() + "/scapy_server.py", std::to_string(port), pki("leaf-rsa2048.pem"),
                pki("leaf-rsa2048.rsa.key"), c.serverArgs.at(0), pki("payload.bin"), pki("sub.pem")};
    }
    a.insert(a.end(), c.serverArgs.begin(), c.serverArgs.end());
    return a;
}

class Https : public ::testing::TestWithParam<Case> {};

TEST_P(Https, DownloadMatches) {
    const Case& c = GetParam();
    ASSERT_FALSE(pkiDir().empty()) << "test PKI could not be made";
    int port = freePort();
    Peer peer(serverArgv(c, port), port);
    ASSERT_TRUE(peer.ready()) << peer.log();

    Home home(!c.sloppy);
    std::vector<std::string> args{"-q", "-v", "4", "-O", "-o", home.file("got.bin")};
    if (c.sloppy) args.push_back("--sloppy");
    args.insert(args.end(), c.clientArgs.begin(), c.clientArgs.end());
    args.push_back("https://localhost:" + std::to_string(port) + "/payload.bin");
    interop::Run r = runPallorin(args, home);

    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string("using ") + c.usingLine + "\n"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(sha256File(home.file("got.bin")), sha256File(pki("payload.bin"))) << r.out << r.err << peer.log();
    peer.stop();
    EXPECT_EQ(peer.log().find("PEER-ERROR"), std::string::npos) << peer.log();
}

// The default --max with --min 1: supported_versions lists TLS 1.3 down to 1.0.
const std::vector<std::string> kOld = {"--min", "1"};
// --max below 3: no supported_versions at all, the legacy version field alone
// (https_peers_test.cpp reaches the same servers through the window).
const std::vector<std::string> kMax11 = {"--min", "1", "--max", "2"};
const std::vector<std::string> kMax10 = {"--min", "1", "--max", "1"};
std::vector<std::string> tls12(const char* suite) { return {"-tls1_2", "-cipher", suite}; }
std::vector<std::string> tls13(const char* suite) { return {"-tls1_3", "-ciphersuites", suite}; }
std::vector<std::string> gnutls(const char* prio) { return {std::string("--priority=") + prio}; }

const Case kCases[] = {
    // TLS 1.3, each suite, and the leaf key types.
    {"Tls13Aes128", Server::OpenSsl, tls13("TLS_AES_128_GCM_SHA256"), {}, "TSL1.3 TLS_AES_128_GCM_SHA256"},
    {"Tls13Aes256", Server::OpenSsl, tls13("TLS_AES_256_GCM_SHA384"), {}, "TSL1.3 TLS_AES_256_GCM_SHA384"},
    {"Tls13ChaCha", Server::OpenSsl, tls13("TLS_CHACHA20_POLY1305_SHA256"), {},
     "TSL1.3 TLS_CHACHA20_POLY1305_SHA256"},
    {"Tls13P256Leaf", Server::OpenSsl, {"-tls1_3"}, {}, "TSL1.3 TLS_CHACHA20_POLY1305_SHA256", "p256"},
    {"Tls13P384Leaf", Server::OpenSsl, {"-tls1_3"}, {}, "TSL1.3 TLS_CHACHA20_POLY1305_SHA256", "p384"},
    {"Tls13Rsa4096Leaf", Server::OpenSsl, {"-tls1_3"}, {}, "TSL1.3 TLS_CHACHA20_POLY1305_SHA256", "rsa4096"},
    {"Tls13NoChaChaOffered", Server::OpenSsl, {"-tls1_3"}, {"--nochpo"}, "TSL1.3 TLS_AES_128_GCM_SHA256"},
    // A server that asks for a client certificate (optional), sends tickets, pads records.
    {"Tls13CertificateRequest", Server::OpenSsl, {"-tls1_3", "-verify", "1"}, {},
     "TSL1.3 TLS_CHACHA20_POLY1305_SHA256"},
    {"Tls13Tickets", Server::OpenSsl, {"-tls1_3", "-num_tickets", "4"}, {}, "TSL1.3 TLS_CHACHA20_POLY1305_SHA256"},
    {"Tls13RecordPadding", Server::OpenSsl, {"-tls1_3", "-record_padding", "512"}, {},
     "TSL1.3 TLS_CHACHA20_POLY1305_SHA256"},
    // TLS 1.2: every suite of the table that OpenSSL offers.
    {"Tls12EcdheAes128Gcm", Server::OpenSsl, tls12("ECDHE-RSA-AES128-GCM-SHA256"), {},
     "TSL1.2 TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
    {"Tls12DheAes128Gcm", Server::OpenSsl, tls12("DHE-RSA-AES128-GCM-SHA256"), {},
     "TSL1.2 TLS_DHE_RSA_WITH_AES_128_GCM_SHA256"},
    {"Tls12EcdheAes256Gcm", Server::OpenSsl, tls12("ECDHE-RSA-AES256-GCM-SHA384"), {},
     "TSL1.2 TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"},
    {"Tls12DheAes256Gcm", Server::OpenSsl, tls12("DHE-RSA-AES256-GCM-SHA384"), {},
     "TSL1.2 TLS_DHE_RSA_WITH_AES_256_GCM_SHA384"},
    {"Tls12DheAes256Sha256", Server::OpenSsl, tls12("DHE-RSA-AES256-SHA256"), {},
     "TSL1.2 TLS_DHE_RSA_WITH_AES_256_CBC_SHA256"},
    {"Tls12DheAes256Sha", Server::OpenSsl, tls12("DHE-RSA-AES256-SHA"), {}, "TSL1.2 TLS_DHE_RSA_WITH_AES_256_CBC_SHA"},
    {"Tls12EcdheAes128Sha256", Server::OpenSsl, tls12("ECDHE-RSA-AES128-SHA256"), {},
     "TSL1.2 TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256"},
    {"Tls12DheAes128Sha256", Server::OpenSsl, tls12("DHE-RSA-AES128-SHA256"), {},
     "TSL1.2 TLS_DHE_RSA_WITH_AES_128_CBC_SHA256"},
    {"Tls12EcdheAes128Sha", Server::OpenSsl, tls12("ECDHE-RSA-AES128-SHA"), {},
     "TSL1.2 TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA"},
    {"Tls12DheAes128Sha", Server::OpenSsl, tls12("DHE-RSA-AES128-SHA"), {}, "TSL1.2 TLS_DHE_RSA_WITH_AES_128_CBC_SHA"},
    {"Tls12RsaAes128Sha256", Server::OpenSsl, tls12("AES128-SHA256"), {}, "TSL1.2 TLS_RSA_WITH_AES_128_CBC_SHA256"},
    {"Tls12RsaAes128Sha", Server::OpenSsl, tls12("AES128-SHA"), {}, "TSL1.2 TLS_RSA_WITH_AES_128_CBC_SHA"},
    {"Tls12RsaAes256Sha256", Server::OpenSsl, tls12("AES256-SHA256"), {}, "TSL1.2 TLS_RSA_WITH_AES_256_CBC_SHA256"},
    {"Tls12RsaAes256Sha", Server::OpenSsl, tls12("AES256-SHA"), {}, "TSL1.2 TLS_RSA_WITH_AES_256_CBC_SHA"},
    // ECDHE on the NIST groups (the server's choice of group).
    {"Tls12EcdheP256", Server::OpenSsl, {"-tls1_2", "-groups", "P-256"}, {},
     "TSL1.2 TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
    {"Tls12EcdheP384", Server::OpenSsl, {"-tls1_2", "-groups", "P-384"}, {},
     "TSL1.2 TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
    {"Tls12CertificateRequest", Server::OpenSsl, {"-tls1_2", "-verify", "1"}, {},
     "TSL1.2 TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
    // TLS 1.1 and 1.0 with CBC suites (the RSA cases need the offered version in the pre-master secret).
    {"Tls11RsaAes128", Server::OpenSsl, {"-tls1_1", "-cipher", "AES128-SHA:@SECLEVEL=0"}, kMax11,
     "TSL1.1 TLS_RSA_WITH_AES_128_CBC_SHA"},
    {"Tls11EcdheAes128", Server::OpenSsl, {"-tls1_1", "-cipher", "ECDHE-RSA-AES128-SHA:@SECLEVEL=0"}, kMax11,
     "TSL1.1 TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA"},
    {"Tls10RsaAes256", Server::OpenSsl, {"-tls1", "-cipher", "AES256-SHA:@SECLEVEL=0"}, kMax10,
     "TSL1.0 TLS_RSA_WITH_AES_256_CBC_SHA"},
    {"Tls10DheAes128", Server::OpenSsl, {"-tls1", "-cipher", "DHE-RSA-AES128-SHA:@SECLEVEL=0"}, kMax10,
     "TSL1.0 TLS_DHE_RSA_WITH_AES_128_CBC_SHA"},
    // GnuTLS: 3DES and RC4 under TLS 1.2 and 1.0, and TLS 1.3 once.
    {"GnuTls12Des3", Server::GnuTls, gnutls("NONE:+VERS-TLS1.2:+3DES-CBC:+SHA1:+RSA:+COMP-NULL:+SIGN-ALL:+GROUP-ALL"),
     {}, "TSL1.2 TLS_RSA_WITH_3DES_EDE_CBC_SHA"},
    {"GnuTls12Rc4", Server::GnuTls, gnutls("NONE:+VERS-TLS1.2:+ARCFOUR-128:+SHA1:+RSA:+COMP-NULL:+SIGN-ALL:+GROUP-ALL"),
     {}, "TSL1.2 TLS_RSA_WITH_RC4_128_SHA"},
    {"GnuTls10Des3", Server::GnuTls, gnutls("NONE:+VERS-TLS1.0:+3DES-CBC:+SHA1:+RSA:+COMP-NULL:+SIGN-ALL:+GROUP-ALL"),
     kOld, "TSL1.0 TLS_RSA_WITH_3DES_EDE_CBC_SHA"},
    {"GnuTls10Rc4", Server::GnuTls, gnutls("NONE:+VERS-TLS1.0:+ARCFOUR-128:+SHA1:+RSA:+COMP-NULL:+SIGN-ALL:+GROUP-ALL"),
     kOld, "TSL1.0 TLS_RSA_WITH_RC4_128_SHA"},
    {"GnuTls13", Server::GnuTls, gnutls("NORMAL:-VERS-ALL:+VERS-TLS1.3"), {}, "TSL1.3 TLS_CHACHA20_POLY1305_SHA256"},
    // scapy: SSL 3.0 with RC4, 3DES, DES, AES and DHE; TLS 1.0 with DES.
    {"ScapySsl3Rc4", Server::Scapy, {"TLS_RSA_WITH_RC4_128_SHA"}, {"--min", "0", "--max", "0"},
     "SSL3.0 TLS_RSA_WITH_RC4_128_SHA"},
    {"ScapySsl3Des3", Server::Scapy, {"TLS_RSA_WITH_3DES_EDE_CBC_SHA"}, {"--min", "0", "--max", "0"},
     "SSL3.0 TLS_RSA_WITH_3DES_EDE_CBC_SHA"},
    {"ScapySsl3Des", Server::Scapy, {"TLS_RSA_WITH_DES_CBC_SHA"}, {"--min", "0", "--max", "0"},
     "SSL3.0 TLS_RSA_WITH_DES_CBC_SHA"},
    {"ScapySsl3Aes", Server::Scapy, {"TLS_RSA_WITH_AES_256_CBC_SHA"}, {"--min", "0", "--max", "0"},
     "SSL3.0 TLS_RSA_WITH_AES_256_CBC_SHA"},
    {"ScapySsl3DheAes", Server::Scapy, {"TLS_DHE_RSA_WITH_AES_128_CBC_SHA"}, {"--min", "0", "--max", "0"},
     "SSL3.0 TLS_DHE_RSA_WITH_AES_128_CBC_SHA"},
    {"ScapyTls10Des", Server::Scapy, {"TLS_RSA_WITH_DES_CBC_SHA"}, {"--min", "1", "--max", "1"},
     "TSL1.0 TLS_RSA_WITH_DES_CBC_SHA"},
    // --sloppy with an empty store, once per peer and flow.
    {"SloppyTls13", Server::OpenSsl, {"-tls1_3"}, {}, "TSL1.3 TLS_CHACHA20_POLY1305_SHA256", "p256", true},
    {"SloppyTls12Dhe", Server::OpenSsl, tls12("DHE-RSA-AES128-GCM-SHA256"), {},
     "TSL1.2 TLS_DHE_RSA_WITH_AES_128_GCM_SHA256", "rsa2048", true},
    {"SloppyGnuTls12Rc4", Server::GnuTls,
     gnutls("NONE:+VERS-TLS1.2:+ARCFOUR-128:+SHA1:+RSA:+COMP-NULL:+SIGN-ALL:+GROUP-ALL"), {},
     "TSL1.2 TLS_RSA_WITH_RC4_128_SHA", "rsa2048", true},
    {"SloppyScapySsl3Des3", Server::Scapy, {"TLS_RSA_WITH_3DES_EDE_CBC_SHA"}, {"--min", "0", "--max", "0"},
     "SSL3.0 TLS_RSA_WITH_3DES_EDE_CBC_SHA", "rsa2048", true},
};

INSTANTIATE_TEST_SUITE_P(Peers, Https, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Handshakes and chains that must not lead to a download: the message the
// road prints, and no output file.
struct Refusal {
    const char* name;
    Server server;
    std::vector<std::string> serverArgs;
    std::vector<std::string> clientArgs;
    const char* leaf;
    bool storeRoot;
    const char* expect;  // text on stdout
};

class HttpsRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(HttpsRefused, NothingIsSaved) {
    const Refusal& c = GetParam();
    int port = freePort();
    Case asCase{c.name, c.server, c.serverArgs, {}, "", c.leaf};
    Peer peer(serverArgv(asCase, port), port);
    ASSERT_TRUE(peer.ready()) << peer.log();
    Home home(c.storeRoot);
    std::vector<std::string> args{"-q", "-O", "-o", home.file("got.bin")};
    args.insert(args.end(), c.clientArgs.begin(), c.clientArgs.end());
    args.push_back("https://localhost:" + std::to_string(port) + "/payload.bin");
    interop::Run r = runPallorin(args, home, "");
    EXPECT_EQ(r.status, 10) << r.out << r.err;  // a run that saves nothing fails
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out << r.err;
    EXPECT_EQ(readText(home.file("got.bin")), "");
}

const Refusal kRefusals[] = {
    // TLS 1.2 with an ECDSA leaf and only an RSA-signed suite offered: the server aborts.
    {"NoCommonSuite", Server::OpenSsl, {"-tls1_2"}, {"--cipher", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"}, "p256", true,
     "error -996\n"},
    // A TLS 1.0 server under the default --min 3: its ServerHello is out of range.
    {"BelowMinimumVersion", Server::GnuTls,
     gnutls("NONE:+VERS-TLS1.0:+AES-128-CBC:+SHA1:+RSA:+COMP-NULL:+SIGN-ALL:+GROUP-ALL"), {}, "rsa2048", true,
     "error -997\n"},
    // An empty store and no answer at the prompt.
    {"UntrustedChainNoAnswer", Server::OpenSsl, {"-tls1_3"}, {}, "rsa2048", false,
     "error: certificate not accepted\n"},
};

INSTANTIATE_TEST_SUITE_P(Peers, HttpsRefused, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

// A TLS 1.0-only server reached with the default --max (so the ClientHello
// offers TLS 1.2 as client_version): the RSA pre-master secret must carry
// that offered version, which the server checks (RFC 5246 section 7.4.7.1).
TEST(HttpsMend, Tls10OnlyServerRsaWithDefaultMax) {
    int port = freePort();
    Peer peer({"gnutls-serv", "-p", std::to_string(port), "--http", "--httpdata=" + pki("payload.bin"),
               "--x509certfile=" + pki("chain-rsa2048.pem"), "--x509keyfile=" + pki("leaf-rsa2048.key"),
               "--disable-client-cert",
               "--priority=NONE:+VERS-TLS1.0:+AES-128-CBC:+SHA1:+RSA:+COMP-NULL:+SIGN-ALL:+GROUP-ALL"},
              port);
    ASSERT_TRUE(peer.ready()) << peer.log();
    Home home;
    interop::Run r = runPallorin({"-q", "-v", "4", "-O", "-o", home.file("got.bin"), "--min", "1",
                                  "https://localhost:" + std::to_string(port) + "/payload.bin"},
                                 home);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("using TSL1.0 TLS_RSA_WITH_AES_128_CBC_SHA\n"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(sha256File(home.file("got.bin")), sha256File(pki("payload.bin")));
}

}  // namespace
