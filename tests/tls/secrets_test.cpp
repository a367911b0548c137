// After a connection ends, no heap block it freed still holds a secret: a
// complete TLS 1.3 handshake and exchange against the scripted server-side
// Ssl3, and TLS 1.2 key blocks with records both ways, with the test
// allocator (tests/common/freed_blocks.h) keeping every freed block until
// both objects are destroyed. The secrets searched for are the ones the test
// can know: traffic secrets, the keys and IVs derived from them, the master
// secret and the TLS 1.2 key block.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/freed_blocks.h"
#include "digest/sha256.h"
#include "peer.h"
#include "tests/tls/handshake_server.h"
#include "tls/ssl3.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const mstl::vector<unsigned char>& v) { return Bytes(v.begin(), v.end()); }

const hs::Credential& ecCred() {
    static hs::Credential c("ec");
    return c;
}

// RFC 8446 section 7.3: key and IV of a traffic secret (SHA-256 suites).
Bytes trafficKey(const Bytes& secret, unsigned len, const char* label) {
    SHA256 md;
    Bytes out(len);
    md.expandLabel(out.data(), len, secret.data(), int(secret.size()), label, int(strlen(label)), nullptr, 0);
    return out;
}

struct Secret {
    std::string name;
    Bytes value;
};

void expectNoneKept(const std::vector<Secret>& secrets) {
    ASSERT_GT(freedBlocks::keptBytes(), 0u);
    for (const Secret& s : secrets) {
        ASSERT_FALSE(s.value.empty()) << s.name;
        EXPECT_FALSE(freedBlocks::contains(s.value.data(), s.value.size())) << s.name << " left in a freed block";
    }
}

class Tls13Secrets : public ::testing::TestWithParam<const unsigned char*> {};

TEST_P(Tls13Secrets, NoneLeftAfterTheConnection) {
    if (!freedBlocks::available()) GTEST_SKIP() << "the test allocator is off under AddressSanitizer";
    ASSERT_TRUE(ecCred().ok);
    const unsigned char* suite = GetParam();
    unsigned keyLen = suite[2];
    std::vector<Secret> secrets;
    secrets.reserve(16);
    Bytes cHs, sHs, cAp, sAp;  // the test's own copies live on past the search
    freedBlocks::start();
    {
        hs::ScriptedServer s(suite);
        s.start(false);
        Bytes ch = s.readClientHello();
        ASSERT_TRUE(s.hello13(ch));
        cHs = bytesOf(s.server->clientHandshakeSecret);
        sHs = bytesOf(s.server->serverHandshakeSecret);
        secrets.push_back({"client handshake traffic secret", cHs});
        secrets.push_back({"server handshake traffic secret", sHs});
        secrets.push_back({"client handshake key", trafficKey(cHs, keyLen, "tls13 key")});
        secrets.push_back({"server handshake key", trafficKey(sHs, keyLen, "tls13 key")});
        secrets.push_back({"client handshake iv", trafficKey(cHs, 12, "tls13 iv")});
        secrets.push_back({"server handshake iv", trafficKey(sHs, 12, "tls13 iv")});
        s.ccs13();
        s.encryptedExtensions();
        s.sendHandshake(hs::certificate13({ecCred().der}));
        s.certificateVerify(ecCred());
        s.finished13();
        ASSERT_TRUE(s.serveClientFinished());
        cAp = bytesOf(s.server->clientHandshakeSecret);
        sAp = bytesOf(s.server->serverHandshakeSecret);
        secrets.push_back({"client application traffic secret", cAp});
        secrets.push_back({"server application traffic secret", sAp});
        secrets.push_back({"client application key", trafficKey(cAp, keyLen, "tls13 key")});
        secrets.push_back({"server application key", trafficKey(sAp, keyLen, "tls13 key")});
        secrets.push_back({"client application iv", trafficKey(cAp, 12, "tls13 iv")});
        secrets.push_back({"server application iv", trafficKey(sAp, 12, "tls13 iv")});
        s.serverSocket->disconnect();
        EXPECT_EQ(s.finish(), 0);
        EXPECT_EQ(s.clientReceived, "pong");
        // secrets whose use has ended are gone while the connection still runs
        EXPECT_EQ(s.client->sharedSecret.size, 0u) << "X25519 or master secret kept";
        EXPECT_EQ(s.client->handshakeSecret.size, 0u);
        EXPECT_EQ(s.client->preMasterSecret.size, 0u);
        // kept for a KeyUpdate (compared in place: a copy freed now would be found)
        EXPECT_TRUE(s.client->clientHandshakeSecret.size == cAp.size() &&
                    std::memcmp(s.client->clientHandshakeSecret.data, cAp.data(), cAp.size()) == 0);
    }
    freedBlocks::stop();
    expectNoneKept(secrets);
    unsigned char zero[32] = {};
    EXPECT_EQ(memcmp(Ssl3::eekPriv, zero, 32), 0) << "the key-share private key outlived the last connection";
}

INSTANTIATE_TEST_SUITE_P(Suites, Tls13Secrets,
                         ::testing::Values(Ssl3::TLS_AES_128_GCM_SHA256, Ssl3::TLS_CHACHA20_POLY1305_SHA256),
                         [](const ::testing::TestParamInfo<const unsigned char*>& i) {
                             return i.param[3] == 5 ? std::string("ChaCha20Poly1305") : std::string("Aes128Gcm");
                         });

// The TLS 1.3 key-share pair is shared by the connections that offer TLS 1.3:
// clearing one leaves the others' key alone; the last one to let go wipes it.
TEST(KeySharePair, LivesUntilTheLastConnectionLetsGo) {
    std::memset(Ssl3::eekPriv, 0, 32);
    const unsigned char* suites[] = {Ssl3::TLS_AES_128_GCM_SHA256, nullptr};
    std::unique_ptr<Ssl3> a(new Ssl3(suites)), b(new Ssl3(suites)), c(new Ssl3(suites));
    a->prepareEEK();
    b->prepareEEK();
    c->maxVersion = 3;  // offers no TLS 1.3: holds no share
    c->prepareEEK();
    unsigned char pair[32], zero[32] = {};
    std::memcpy(pair, Ssl3::eekPriv, 32);
    ASSERT_NE(std::memcmp(pair, zero, 32), 0);
    a->clear();
    EXPECT_EQ(std::memcmp(Ssl3::eekPriv, pair, 32), 0) << "clear of one connection wiped another's key";
    a->clear();  // twice: still one hold given up
    c.reset();
    EXPECT_EQ(std::memcmp(Ssl3::eekPriv, pair, 32), 0);
    a.reset();
    EXPECT_EQ(std::memcmp(Ssl3::eekPriv, pair, 32), 0);
    b->releaseEEK();  // b used its key share
    EXPECT_EQ(std::memcmp(Ssl3::eekPriv, zero, 32), 0);
    b.reset();
    EXPECT_EQ(Ssl3::eekUsers, 0);
    // the next connection makes a fresh pair
    std::unique_ptr<Ssl3> d(new Ssl3(suites));
    d->prepareEEK();
    EXPECT_NE(std::memcmp(Ssl3::eekPriv, pair, 32), 0);
    d.reset();
    EXPECT_EQ(std::memcmp(Ssl3::eekPriv, zero, 32), 0);
}

class Tls12Secrets : public ::testing::TestWithParam<const unsigned char*> {};

TEST_P(Tls12Secrets, NoneLeftAfterTheConnection) {
    if (!freedBlocks::available()) GTEST_SKIP() << "the test allocator is off under AddressSanitizer";
    const unsigned char* suite = GetParam();
    std::vector<Secret> secrets;
    secrets.reserve(16);
    Bytes kb;  // the test's own copy lives on past the search
    freedBlocks::start();
    {
        TlsPair p(suite);
        p.keys12(3);
        secrets.push_back({"master secret", bytesOf(p.client.sharedSecret)});
        // the key block as the key schedule makes it, cut into its parts
        Ssl3 ref(p.list);
        ref.version = 3;
        ref.cipherIndex = 0;
        unsigned m = suite[3] == 4 ? 0 : (suite[4] == 4 ? 32 : 20), k = suite[2], v = suite[3] == 4 ? 4 : 16;
        mstl::vector<unsigned char> block =
            ref.PRF(int(2 * (m + k + v)), p.client.sharedSecret, "key expansion", 13, p.client.serverRandom,
                    p.client.clientRandom);
        kb = bytesOf(block);
        xero(block);
        const char* names[] = {"client MAC key", "server MAC key", "client write key", "server write key",
                               "client IV", "server IV"};
        unsigned sizes[] = {m, m, k, k, v, v};
        unsigned at = 0;
        for (int i = 0; i < 6; ++i) {
            if (sizes[i] >= 8) secrets.push_back({names[i], Bytes(kb.begin() + at, kb.begin() + at + sizes[i])});
            at += sizes[i];
        }
        unsigned char msg[300];
        for (unsigned i = 0; i < sizeof msg; ++i) msg[i] = (unsigned char)i;
        for (int round = 0; round < 3; ++round) {
            ASSERT_GT(p.client.write(mstl::__ptr_size(msg, sizeof msg)), 0);
            unsigned char got[300];
            ASSERT_EQ(p.server.rawread(got, int(sizeof got), 23), int(sizeof got));
            ASSERT_GT(p.server.write(mstl::__ptr_size(msg, 100)), 0);
            ASSERT_EQ(p.client.rawread(got, 100, 23), 100);
        }
    }
    freedBlocks::stop();
    expectNoneKept(secrets);
}

INSTANTIATE_TEST_SUITE_P(Suites, Tls12Secrets,
                         ::testing::Values(Ssl3::TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256,
                                           Ssl3::TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256,
                                           Ssl3::TLS_RSA_WITH_AES_256_CBC_SHA),
                         [](const ::testing::TestParamInfo<const unsigned char*>& i) {
                             return std::string(i.param[3] == 4 ? "Gcm" : "Cbc") + std::to_string(i.index);
                         });

}  // namespace
