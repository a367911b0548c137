// Downloads over the ECDHE-ECDSA suites, the RSA suites behind the first
// twenty and RSASSA-PSS keys and chains: each case starts one real server on
// 127.0.0.1 limited to what it tests, runs pallorin with the test root in a
// private store, and compares the file's SHA-256 and the "using" line.
#include <gtest/gtest.h>

#include <fstream>

#include "interop/peer.h"

using namespace interop;

namespace {

// The PSS certificates beside the common test PKI, made once per build tree.
bool pssPki() {
    static bool ok = !pkiDir().empty() && std::system((peersDir() + "/make_pss_certs.sh " + pkiDir()).c_str()) == 0;
    return ok;
}

// Lighttpd's serverArgs: the TLS module (mbedtls, wolfssl, nss), then any
// further configuration lines.
enum class Server { OpenSsl, GnuTls, Go, Lighttpd };

struct Case {
    const char* name;
    Server server;
    std::vector<std::string> serverArgs;
    std::vector<std::string> clientArgs;
    const char* leaf;       // leaf-<leaf>.pem/.key; the chain file is chain-<leaf>.pem
    const char* usingLine;  // expected "using %s %s" text; null: the handshake fails
    const char* expect = nullptr;  // for a failing handshake, the text on stdout
    bool prefix = false;           // usingLine is only the start of the line (the server picks)
};

std::string intermediateFor(const std::string& leaf) { return leaf == "psssigned" ? "subpss.pem" : "sub.pem"; }

// A lighttpd configuration in dir serving the PKI directory with the leaf.
std::string lighttpdConfig(const Case& c, int port, const TempDir& dir) {
    std::string leaf = c.leaf, path = dir.file("lighttpd.conf");
    std::ofstream f(path);
    f << "server.document-root = \"" << pkiDir() << "\"\nserver.port = " << port
      << "\nserver.bind = \"127.0.0.1\"\nserver.modules += (\"mod_" << c.serverArgs.at(0)
      << "\")\nssl.engine = \"enable\"\nssl.pemfile = \"" << pki("chain-" + leaf + ".pem") << "\"\nssl.privkey = \""
      << pki("leaf-" + leaf + ".key") << "\"\n";
    for (size_t i = 1; i < c.serverArgs.size(); ++i) f << c.serverArgs[i] << "\n";
    return path;
}

std::vector<std::string> serverArgv(const Case& c, int port, const TempDir& dir) {
    std::string leaf = c.leaf;
    std::vector<std::string> a;
    if (c.server == Server::Lighttpd) return {"/usr/sbin/lighttpd", "-D", "-f", lighttpdConfig(c, port, dir)};
    if (c.server == Server::Go)
        a = {goServer(), std::to_string(port), pki("chain-" + leaf + ".pem"), pki("leaf-" + leaf + ".key"), pkiDir()};
    else if (c.server == Server::OpenSsl)
        a = {"openssl", "s_server", "-accept", std::to_string(port), "-cert", pki("leaf-" + leaf + ".pem"),
             "-key", pki("leaf-" + leaf + ".key"), "-cert_chain", pki(intermediateFor(leaf)), "-WWW", "-quiet",
             "-naccept", "1"};
    else
        a = {"gnutls-serv", "-p", std::to_string(port), "--http", "--httpdata=" + pki("payload.bin"),
             "--x509certfile=" + pki("chain-" + leaf + ".pem"), "--x509keyfile=" + pki("leaf-" + leaf + ".key"),
             "--disable-client-cert"};
    a.insert(a.end(), c.serverArgs.begin(), c.serverArgs.end());
    return a;
}

class HttpsSuites : public ::testing::TestWithParam<Case> {};

TEST_P(HttpsSuites, Download) {
    const Case& c = GetParam();
    ASSERT_TRUE(pssPki()) << "test PKI could not be made";
    if (c.server == Server::Go) ASSERT_FALSE(goServer().empty()) << "the Go server could not be built";
    int port = freePort();
    TempDir conf;
    Peer peer(serverArgv(c, port, conf), port);
    ASSERT_TRUE(peer.ready()) << peer.log();
    Home home;
    std::vector<std::string> args{"-q", "-v", "4", "-O", "-o", home.file("got.bin")};
    args.insert(args.end(), c.clientArgs.begin(), c.clientArgs.end());
    args.push_back("https://localhost:" + std::to_string(port) + "/payload.bin");
    interop::Run r = runPallorin(args, home);
    if (!c.usingLine) {
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out << r.err;
        EXPECT_EQ(readText(home.file("got.bin")), "");
        return;
    }
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string("using ") + c.usingLine + (c.prefix ? "" : "\n")), std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(sha256File(home.file("got.bin")), sha256File(pki("payload.bin"))) << r.out << r.err << peer.log();
}

std::vector<std::string> tls12(const char* suite) { return {"-tls1_2", "-cipher", suite}; }
std::vector<std::string> tls10(const char* suite) { return {"-tls1", "-cipher", std::string(suite) + ":@SECLEVEL=0"}; }
std::vector<std::string> tls11(const char* suite) {
    return {"-tls1_1", "-cipher", std::string(suite) + ":@SECLEVEL=0"};
}
std::vector<std::string> gnutls(const char* prio) { return {std::string("--priority=") + prio}; }
// OpenSSL reads the version from supported_versions when it is there, so its
// TLS 1.0 and 1.1 servers are reached without it (--max below 3).
const std::vector<std::string> kMax10 = {"--min", "1", "--max", "1"};
const std::vector<std::string> kMax11 = {"--min", "1", "--max", "2"};

const Case kCases[] = {
    // ECDHE-ECDSA under TLS 1.2, each suite with a P-256 and a P-384 leaf.
    {"EcdsaAes128GcmP256", Server::OpenSsl, tls12("ECDHE-ECDSA-AES128-GCM-SHA256"), {}, "p256",
     "TSL1.2 TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"},
    {"EcdsaAes128GcmP384", Server::OpenSsl, tls12("ECDHE-ECDSA-AES128-GCM-SHA256"), {}, "p384",
     "TSL1.2 TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"},
    {"EcdsaAes256GcmP256", Server::OpenSsl, tls12("ECDHE-ECDSA-AES256-GCM-SHA384"), {}, "p256",
     "TSL1.2 TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384"},
    {"EcdsaAes256GcmP384", Server::OpenSsl, tls12("ECDHE-ECDSA-AES256-GCM-SHA384"), {}, "p384",
     "TSL1.2 TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384"},
    {"EcdsaChaChaP256", Server::OpenSsl, tls12("ECDHE-ECDSA-CHACHA20-POLY1305"), {}, "p256",
     "TSL1.2 TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256"},
    {"EcdsaChaChaP384", Server::OpenSsl, tls12("ECDHE-ECDSA-CHACHA20-POLY1305"), {}, "p384",
     "TSL1.2 TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256"},
    {"EcdsaAes128Sha256P256", Server::OpenSsl, tls12("ECDHE-ECDSA-AES128-SHA256"), {}, "p256",
     "TSL1.2 TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256"},
    {"EcdsaAes128Sha256P384", Server::OpenSsl, tls12("ECDHE-ECDSA-AES128-SHA256"), {}, "p384",
     "TSL1.2 TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256"},
    {"EcdsaAes256Sha384P256", Server::OpenSsl, tls12("ECDHE-ECDSA-AES256-SHA384"), {}, "p256",
     "TSL1.2 TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384"},
    {"EcdsaAes256Sha384P384", Server::OpenSsl, tls12("ECDHE-ECDSA-AES256-SHA384"), {}, "p384",
     "TSL1.2 TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384"},
    {"EcdsaAes128ShaP256", Server::OpenSsl, tls12("ECDHE-ECDSA-AES128-SHA"), {}, "p256",
     "TSL1.2 TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA"},
    {"EcdsaAes128ShaP384", Server::OpenSsl, tls12("ECDHE-ECDSA-AES128-SHA"), {}, "p384",
     "TSL1.2 TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA"},
    {"EcdsaAes256ShaP256", Server::OpenSsl, tls12("ECDHE-ECDSA-AES256-SHA"), {}, "p256",
     "TSL1.2 TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA"},
    {"EcdsaAes256ShaP384", Server::OpenSsl, tls12("ECDHE-ECDSA-AES256-SHA"), {}, "p384",
     "TSL1.2 TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA"},
    // --cipher with a new suite against a server that has them all.
    {"CipherOptionEcdsa", Server::OpenSsl, {"-tls1_2"}, {"--cipher", "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384"}, "p384",
     "TSL1.2 TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384"},
    {"CipherOptionRsaGcm", Server::OpenSsl, {"-tls1_2"}, {"--cipher", "TLS_RSA_WITH_AES_256_GCM_SHA384"}, "rsa2048",
     "TSL1.2 TLS_RSA_WITH_AES_256_GCM_SHA384"},
    // The key exchange on another curve than the leaf's key.
    {"EcdsaP256LeafP384Exchange", Server::OpenSsl, {"-tls1_2", "-groups", "P-384"}, {}, "p256",
     "TSL1.2 TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"},
    {"EcdsaP384LeafX25519Exchange", Server::OpenSsl, {"-tls1_2", "-groups", "X25519"}, {}, "p384",
     "TSL1.2 TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"},
    // TLS 1.0 and 1.1: ECDSA over SHA-1.
    {"Tls10EcdsaAes128P256", Server::OpenSsl, tls10("ECDHE-ECDSA-AES128-SHA"), kMax10, "p256",
     "TSL1.0 TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA"},
    {"Tls10EcdsaAes128P384", Server::OpenSsl, tls10("ECDHE-ECDSA-AES128-SHA"), kMax10, "p384",
     "TSL1.0 TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA"},
    {"Tls10EcdsaAes256P256", Server::OpenSsl, tls10("ECDHE-ECDSA-AES256-SHA"), kMax10, "p256",
     "TSL1.0 TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA"},
    {"Tls10EcdsaAes256P384", Server::OpenSsl, tls10("ECDHE-ECDSA-AES256-SHA"), kMax10, "p384",
     "TSL1.0 TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA"},
    {"Tls11EcdsaAes256P384", Server::OpenSsl, tls11("ECDHE-ECDSA-AES256-SHA"), kMax11, "p384",
     "TSL1.1 TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA"},
    // The RSA suites behind the first twenty, each against a server limited to it.
    {"RsaChaCha", Server::OpenSsl, tls12("ECDHE-RSA-CHACHA20-POLY1305"), {}, "rsa2048",
     "TSL1.2 TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"},
    {"RsaAes256Sha384", Server::OpenSsl, tls12("ECDHE-RSA-AES256-SHA384"), {}, "rsa2048",
     "TSL1.2 TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384"},
    {"RsaEcdheAes256Sha", Server::OpenSsl, tls12("ECDHE-RSA-AES256-SHA"), {}, "rsa2048",
     "TSL1.2 TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA"},
    {"RsaAes128Gcm", Server::OpenSsl, tls12("AES128-GCM-SHA256"), {}, "rsa2048", "TSL1.2 TLS_RSA_WITH_AES_128_GCM_SHA256"},
    {"RsaAes256Gcm", Server::OpenSsl, tls12("AES256-GCM-SHA384"), {}, "rsa4096", "TSL1.2 TLS_RSA_WITH_AES_256_GCM_SHA384"},
    {"Tls10RsaEcdheAes256Sha", Server::OpenSsl, tls10("ECDHE-RSA-AES256-SHA"), kMax10, "rsa2048",
     "TSL1.0 TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA"},
    // GnuTLS: an ECDSA leaf, and ChaCha20-Poly1305 under TLS 1.2 from a second stack.
    {"GnuTlsEcdsa", Server::GnuTls, gnutls("NORMAL:-VERS-ALL:+VERS-TLS1.2"), {}, "p256",
     "TSL1.2 TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"},
    {"GnuTlsEcdsaChaCha", Server::GnuTls, gnutls("NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+CHACHA20-POLY1305"), {},
     "p384", "TSL1.2 TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256"},
    {"GnuTlsRsaChaCha", Server::GnuTls, gnutls("NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+CHACHA20-POLY1305"), {},
     "rsa2048", "TSL1.2 TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"},
    {"GnuTlsRsaAes256Gcm", Server::GnuTls,
     gnutls("NONE:+VERS-TLS1.2:+AES-256-GCM:+AEAD:+RSA:+COMP-NULL:+SIGN-ALL:+GROUP-ALL"), {}, "rsa2048",
     "TSL1.2 TLS_RSA_WITH_AES_256_GCM_SHA384"},
    // Go's crypto/tls (its own suite order): ECDSA leaves under TLS 1.2 and 1.0, --nochpo.
    {"GoEcdsaP256", Server::Go, {"12", "12", "X25519"}, {}, "p256", "TSL1.2 TLS_ECDHE_ECDSA_WITH_", nullptr, true},
    {"GoEcdsaP384P256Exchange", Server::Go, {"12", "12", "P256"}, {}, "p384", "TSL1.2 TLS_ECDHE_ECDSA_WITH_", nullptr,
     true},
    {"GoTls10EcdsaP384", Server::Go, {"10", "10", "P384"}, kMax10, "p384", "TSL1.0 TLS_ECDHE_ECDSA_WITH_AES_", nullptr,
     true},
    {"GoNoChaChaEcdsa", Server::Go, {"12", "12", "X25519"}, {"--nochpo"}, "p256",
     "TSL1.2 TLS_ECDHE_ECDSA_WITH_AES_", nullptr, true},
    {"GoRsaChaChaOrGcm", Server::Go, {"12", "12", "X25519"}, {}, "rsa2048", "TSL1.2 TLS_ECDHE_RSA_WITH_", nullptr, true},
    // lighttpd on mbedTLS 2.28 (TLS 1.2 only), wolfSSL and NSS with ECDSA leaves.
    {"MbedTlsEcdsaP256", Server::Lighttpd, {"mbedtls"}, {}, "p256", "TSL1.2 TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384"},
    {"MbedTlsEcdsaP384ChaCha", Server::Lighttpd,
     {"mbedtls", "ssl.openssl.ssl-conf-cmd = (\"CipherString\" => \"TLS-ECDHE-ECDSA-WITH-CHACHA20-POLY1305-SHA256\")"},
     {}, "p384", "TSL1.2 TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256"},
    {"MbedTlsEcdsaCbcSha256", Server::Lighttpd,
     {"mbedtls", "ssl.openssl.ssl-conf-cmd = (\"CipherString\" => \"TLS-ECDHE-ECDSA-WITH-AES-128-CBC-SHA256\")"}, {},
     "p256", "TSL1.2 TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256"},
    {"MbedTlsRsaAes256Sha", Server::Lighttpd,
     {"mbedtls", "ssl.openssl.ssl-conf-cmd = (\"CipherString\" => \"TLS-ECDHE-RSA-WITH-AES-256-CBC-SHA\")"}, {},
     "rsa2048", "TSL1.2 TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA"},
    {"WolfSslEcdsaTls12", Server::Lighttpd, {"wolfssl"}, {"--max", "3"}, "p256", "TSL1.2 TLS_ECDHE_ECDSA_WITH_", nullptr,
     true},
    {"NssEcdsaTls12", Server::Lighttpd, {"nss"}, {"--max", "3"}, "p384", "TSL1.2 TLS_ECDHE_ECDSA_WITH_", nullptr, true},
    // --nochpo: a server that prefers ChaCha20-Poly1305 gets AES; one that has only it, no common suite.
    {"NoChaChaEcdsa", Server::OpenSsl,
     {"-tls1_2", "-serverpref", "-cipher", "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES256-GCM-SHA384"},
     {"--nochpo"}, "p256", "TSL1.2 TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384"},
    {"NoChaChaOnlyChaCha", Server::OpenSsl, tls12("ECDHE-RSA-CHACHA20-POLY1305"), {"--nochpo"}, "rsa2048", nullptr,
     "error -996\n"},
    // RSASSA-PSS: a leaf with an id-RSASSA-PSS key, and a chain signed with RSASSA-PSS.
    {"Tls13PssKey", Server::OpenSsl, {"-tls1_3"}, {}, "pss", "TSL1.3 TLS_CHACHA20_POLY1305_SHA256"},
    {"Tls12PssKey", Server::OpenSsl, {"-tls1_2"}, {}, "pss", "TSL1.2 TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
    {"Tls13PssSignedChain", Server::OpenSsl, {"-tls1_3"}, {}, "psssigned", "TSL1.3 TLS_CHACHA20_POLY1305_SHA256"},
    {"Tls12PssSignedChain", Server::OpenSsl, {"-tls1_2"}, {}, "psssigned",
     "TSL1.2 TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
    {"Tls12PssKeyPssSchemeOnly", Server::OpenSsl, {"-tls1_2", "-sigalgs", "rsa_pss_pss_sha384"}, {}, "pss",
     "TSL1.2 TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
    // A PSS key cannot take RSA key transport: the server finds no suite.
    {"PssKeyNoKeyTransport", Server::OpenSsl, tls12("AES128-GCM-SHA256"), {}, "pss", nullptr, "error -996\n"},
};

INSTANTIATE_TEST_SUITE_P(Peers, HttpsSuites, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
