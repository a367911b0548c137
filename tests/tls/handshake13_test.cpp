// The TLS 1.3 client flow against a scripted server: the full handshake with
// ECDSA and RSA-PSS leaves, the client Certificate after a CertificateRequest,
// the Certificate-before-CertificateVerify rule, and every failure code.
#include <gtest/gtest.h>

#include "tests/tls/handshake_server.h"
#include "tls/codes.h"

namespace {

using hs::Bytes;

const hs::Credential& ecCred() {
    static hs::Credential c("ec");
    return c;
}
const hs::Credential& ecCred2() {
    static hs::Credential c("ec");
    return c;
}
const hs::Credential& rsaCred() {
    static hs::Credential c("rsa");
    return c;
}

// Runs the client against the flight `play` sends after ServerHello + CCS.
struct Outcome {
    int result;
    bool serverSawFinished;
    std::string received;
    Bytes clientCert;
    std::string version;
};

template <class F>
Outcome run13(bool sloppy, F play, const unsigned char* suite = Ssl3::TLS_AES_128_GCM_SHA256, bool ccs = true) {
    hs::ScriptedServer s(suite);
    s.start(sloppy);
    Bytes ch = s.readClientHello();
    Outcome o{};
    if (!s.hello13(ch)) {
        o.result = 1;
        return o;
    }
    if (ccs) s.ccs13();
    s.encryptedExtensions();
    play(s);
    o.serverSawFinished = s.serveClientFinished(&o.clientCert);
    s.serverSocket->disconnect();
    o.result = s.finish();
    o.received = s.clientReceived;
    o.version = s.client->getProtocolVersion();
    return o;
}

void chainAndProof(hs::ScriptedServer& s, const hs::Credential& c, bool pss = false) {
    s.sendHandshake(hs::certificate13({c.der}));
    s.certificateVerify(c, pss);
}

TEST(Handshake13, EcdsaLeafFullHandshake) {
    ASSERT_TRUE(ecCred().ok);
    Outcome o = run13(false, [](hs::ScriptedServer& s) {
        chainAndProof(s, ecCred());
        s.finished13();
    });
    EXPECT_EQ(o.result, 0);
    EXPECT_TRUE(o.serverSawFinished);
    EXPECT_EQ(o.received, "pong");
    EXPECT_EQ(o.version, "TSL1.3");
    EXPECT_TRUE(o.clientCert.empty());
}

TEST(Handshake13, RsaPssLeafEachSuite) {
    ASSERT_TRUE(rsaCred().ok);
    for (const unsigned char* suite :
         {Ssl3::TLS_AES_128_GCM_SHA256, Ssl3::TLS_AES_256_GCM_SHA384, Ssl3::TLS_CHACHA20_POLY1305_SHA256}) {
        Outcome o = run13(
            false,
            [](hs::ScriptedServer& s) {
                chainAndProof(s, rsaCred(), true);
                s.finished13();
            },
            suite);
        EXPECT_EQ(o.result, 0) << int(suite[1]);
        EXPECT_EQ(o.received, "pong");
    }
}

// RFC 8446 section 4.4.2: after a CertificateRequest the client sends an
// empty Certificate echoing the request context, before its Finished.
TEST(Handshake13, CertificateRequestGetsEmptyCertificate) {
    ASSERT_TRUE(ecCred().ok);
    Outcome o = run13(false, [](hs::ScriptedServer& s) {
        Bytes req{0x02, 0xAB, 0xCD, 0x00, 0x08, 0x00, 0x0D, 0x00, 0x04, 0x00, 0x02, 0x04, 0x03};
        s.sendHandshake(hs::message(13, req));
        chainAndProof(s, ecCred());
        s.finished13();
    });
    EXPECT_EQ(o.result, 0);
    EXPECT_TRUE(o.serverSawFinished);
    EXPECT_EQ(toHex(o.clientCert), "02abcd000000");
    EXPECT_EQ(o.received, "pong");
}

TEST(Handshake13, TicketsAndUnknownMessagesBeforeFinishedAreSkipped) {
    ASSERT_TRUE(ecCred().ok);
    Outcome o = run13(false, [](hs::ScriptedServer& s) {
        s.sendHandshake(hs::message(4, {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 1, 0x55, 0, 0}));
        chainAndProof(s, ecCred());
        s.sendHandshake(hs::message(99, {1, 2, 3}));
        s.finished13();
    });
    EXPECT_EQ(o.result, 0);
}

// A chain presented after the proof is not the chain the proof covered.
TEST(Handshake13, CertificateAfterCertificateVerifyIsRefused) {
    ASSERT_TRUE(ecCred().ok && ecCred2().ok);
    Outcome o = run13(false, [](hs::ScriptedServer& s) {
        chainAndProof(s, ecCred());
        s.sendHandshake(hs::certificate13({ecCred2().der}));
        s.finished13();
    });
    EXPECT_EQ(o.result, tls::kNotVerified);
    EXPECT_FALSE(o.serverSawFinished);
}

TEST(Handshake13, SecondCertificateIsRefused) {
    ASSERT_TRUE(ecCred().ok && ecCred2().ok);
    Outcome o = run13(false, [](hs::ScriptedServer& s) {
        s.sendHandshake(hs::certificate13({ecCred2().der}));
        chainAndProof(s, ecCred());
        s.finished13();
    });
    EXPECT_EQ(o.result, tls::kNotVerified);
}

TEST(Handshake13, SloppyStillRefusesAReplacedChain) {
    Outcome o = run13(true, [](hs::ScriptedServer& s) {
        s.sendHandshake(hs::certificate13({ecCred().der}));
        s.sendHandshake(hs::message(15, {0x04, 0x03, 0x00, 0x02, 0x30, 0x00}));
        s.sendHandshake(hs::certificate13({ecCred2().der}));
        s.finished13();
    });
    EXPECT_EQ(o.result, tls::kNotVerified);
}

TEST(Handshake13, MissingChangeCipherSpec) {
    Outcome o = run13(
        false, [](hs::ScriptedServer&) {}, Ssl3::TLS_AES_128_GCM_SHA256, false);
    EXPECT_EQ(o.result, tls::kNoChangeCipherSpec);
    EXPECT_EQ(o.version, "");
}

TEST(Handshake13, FinishedWithoutCertificateVerify) {
    for (bool sloppy : {false, true}) {
        Outcome o = run13(sloppy, [](hs::ScriptedServer& s) {
            s.sendHandshake(hs::certificate13({ecCred().der}));
            s.finished13();
        });
        EXPECT_EQ(o.result, tls::kNotVerified) << sloppy;
    }
}

TEST(Handshake13, WrongServerFinished) {
    Outcome o = run13(false, [](hs::ScriptedServer& s) {
        chainAndProof(s, ecCred());
        s.finished13(true);
    });
    EXPECT_EQ(o.result, tls::kFinishedMismatch);
}

TEST(Handshake13, SloppyAcceptsWrongFinishedAndSignature) {
    Outcome o = run13(true, [](hs::ScriptedServer& s) {
        s.sendHandshake(hs::certificate13({ecCred().der}));
        s.sendHandshake(hs::message(15, {0x04, 0x03, 0x00, 0x02, 0x30, 0x00}));
        s.finished13(true);
    });
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.received, "pong");
}

TEST(Handshake13, BadSignature) {
    Outcome o = run13(false, [](hs::ScriptedServer& s) {
        s.sendHandshake(hs::certificate13({ecCred().der}));
        s.certificateVerify(ecCred2());  // signed by another key
        s.finished13();
    });
    EXPECT_EQ(o.result, tls::kSignatureMismatch);
}

TEST(Handshake13, UnknownSignatureHash) {
    Outcome o = run13(false, [](hs::ScriptedServer& s) {
        s.sendHandshake(hs::certificate13({ecCred().der}));
        s.sendHandshake(hs::message(15, {0x08, 0x07, 0x00, 0x02, 0x00, 0x00}));  // ed25519
        s.finished13();
    });
    EXPECT_EQ(o.result, tls::kNoDigest);
}

TEST(Handshake13, ServerHelloOnlyThenClose) {
    hs::ScriptedServer s(Ssl3::TLS_AES_128_GCM_SHA256);
    s.start(false);
    Bytes ch = s.readClientHello();
    ASSERT_TRUE(s.hello13(ch));
    s.ccs13();
    s.serverSocket->disconnect();
    EXPECT_EQ(s.finish(), tls::kReadFailure);
}

TEST(Handshake13, NoServerHello) {
    hs::ScriptedServer s(Ssl3::TLS_AES_128_GCM_SHA256);
    s.start(false);
    s.readClientHello();
    s.sendPlainHandshake(hs::message(11, {0, 0, 0}));
    EXPECT_EQ(s.finish(), tls::kNoServerHello);
}

// ---- parseCertificate3 ----

TEST(ParseCertificate, Tls13TwoCertificatesLeafFirst) {
    Bytes a(300, 0xA1), b(400, 0xB2);
    Bytes m = hs::certificate13({a, b});
    Ssl3Client c(Ssl3::CIPHERSUITES);
    mstl::vector<unsigned char> body;
    body.assign(m.data() + 4, unsigned(m.size() - 4));
    auto certs = c.parseCertificate3(body, 1);
    ASSERT_EQ(certs.size, 2u);
    EXPECT_EQ(certs[0].size, 300u);
    EXPECT_EQ(certs[0][0], 0xA1);
    EXPECT_EQ(certs[1].size, 400u);
}

TEST(ParseCertificate, Tls12ListRunningPastTheBodyKeepsWhatCame) {
    Bytes body;
    hs::put24(body, 3 + 300 + 3 + 400);
    hs::put24(body, 300);
    body.insert(body.end(), 300, 0x11);
    hs::put24(body, 400);
    body.insert(body.end(), 100, 0x22);  // the second certificate is cut short
    Ssl3Client c(Ssl3::CIPHERSUITES);
    mstl::vector<unsigned char> v;
    v.assign(body.data(), unsigned(body.size()));
    auto certs = c.parseCertificate3(v, 0);
    ASSERT_EQ(certs.size, 1u);
    EXPECT_EQ(certs[0].size, 300u);
}

TEST(ParseCertificate, EveryPrefixStaysInBounds) {
    Bytes m = hs::certificate13({Bytes(300, 1), Bytes(280, 2)});
    for (size_t n = 0; n < m.size() - 4; ++n) {
        Ssl3Client c(Ssl3::CIPHERSUITES);
        mstl::vector<unsigned char> v;
        v.assign(m.data() + 4, unsigned(n));
        auto certs = c.parseCertificate3(v, 1);
        EXPECT_LE(certs.size, 2u);
    }
}

}  // namespace
