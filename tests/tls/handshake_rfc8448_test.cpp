// The client's view of the RFC 8448 section 3 trace (simple 1-RTT handshake,
// TLS_AES_128_GCM_SHA256, X25519, a 1024-bit RSA leaf): the ServerHello gives
// the trace's shared secret, the Certificate message its one certificate, the
// CertificateVerify (rsa_pss_rsae_sha256) verifies against that leaf, and the
// server Finished matches.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "common/paths.h"
#include "digest/sha256.h"
#include "tls/codes.h"
#include "tls/ssl3_client.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// The bytes after the first line that starts with `label (N octets):`,
// skipping page headers and footers.
Bytes traceValue(const std::string& text, const std::string& label) {
    // The trailing " (" keeps "Certificate" from matching "CertificateVerify"; the first match in
    // the text wins.
    size_t at = text.find("      " + label + " (");
    if (at == std::string::npos) return {};
    size_t colon = text.find("octets):", at);
    // stoul stops at the space, so "(32 octets):" gives 32.
    size_t n = std::stoul(text.substr(text.find('(', at) + 1));
    std::istringstream in(text.substr(colon + 8));
    Bytes out;
    std::string tok;
    while (out.size() < n && in >> tok) {
        // Page furniture drops out because only two-digit hex tokens count: "2019" is too long and
        // "7]" has a non-hex character.
        if (tok.size() == 2 && isxdigit((unsigned char)tok[0]) && isxdigit((unsigned char)tok[1]))
            out.push_back((unsigned char)std::stoul(tok, nullptr, 16));
    }
    return out;
}

class Rfc8448 : public ::testing::Test {
protected:
    void SetUp() override {
        std::ifstream f(testData("tls/rfc8448-simple-1rtt.txt"));
        std::stringstream s;
        s << f.rdbuf();
        text = s.str();
        for (const char* m : {"ClientHello", "ServerHello", "EncryptedExtensions", "Certificate",
                              "CertificateVerify", "Finished"})
            msgs.push_back(traceValue(text, m));
        // A label not found gives an empty vector, which stops the test here, before body() could
        // subtract 4 from a smaller size.
        for (const Bytes& m : msgs) ASSERT_GT(m.size(), 4u);
    }
    static mstl::vector<unsigned char> body(const Bytes& m) {
        mstl::vector<unsigned char> v;
        // Drops the handshake header, one type byte and a 24-bit length.
        v.assign(m.data() + 4, unsigned(m.size() - 4));
        return v;
    }
    std::string text;
    std::vector<Bytes> msgs;  // CH, SH, EE, Certificate, CertificateVerify, Finished
};

TEST_F(Rfc8448, ServerFlightVerifies) {
    Ssl3Client c(Ssl3::CIPHERSUITES);
    c.minVersion = 3;
    c.maxVersion = 4;
    c.hasEekPriv = 1;
    Bytes priv = traceValue(text, "private key");  // the client's, listed first
    ASSERT_EQ(priv.size(), 32u);
    memcpy(Ssl3::eekPriv, priv.data(), 32);
    c.handshakeBody = body(msgs[1]);
    int index = c.parseServerHello3();
    // The key is static, so it is cleared before the next assertion can end the test and leave it
    // set for others.
    memset(Ssl3::eekPriv, 0, 32);
    ASSERT_EQ(index, 1);  // TLS_AES_128_GCM_SHA256
    EXPECT_EQ(c.version, 4);
    EXPECT_EQ(toHex(c.sharedSecret.get(), c.sharedSecret.size),
              "8bd4054fb55b9d63fdfbacf9f04b9f0d35e6d63f537563efd46272900f89492d");

    c.cipherIndex = index;
    // Both hellos go in whole, headers included, because the TLS 1.3 transcript hash depends on
    // the chosen suite and the handshake secrets cover ClientHello through ServerHello.
    c.pendingHandshake.assign(msgs[0].data(), unsigned(msgs[0].size()));
    c.pendingHandshake.append(msgs[1].data(), unsigned(msgs[1].size()));
    c.startHandshakeHashes(index);
    c.createTls13EarlyKeys(0);
    // CertificateVerify stays out for now, since its signature covers the transcript only up to
    // Certificate.
    for (int i = 2; i <= 3; ++i) c.updateHandshakeHashes(msgs[i].data(), unsigned(msgs[i].size()));

    c.certificates = c.parseCertificate3(body(msgs[3]), 1);
    ASSERT_EQ(c.certificates.size, 1u);
    EXPECT_EQ(c.certificates[0].size, 0x1b0u);

    mstl::vector<unsigned char> cv = body(msgs[4]);
    // Each check gets its own clone, so the running transcript can still take later messages.
    std::unique_ptr<MessageDigest> snap(c.transcript->clone());
    EXPECT_EQ(c.verifySignature(cv, 0, snap.get()), 0);
    // The signature starts at byte 4, after scheme and length, so this flips a bit in its byte 16
    // and leaves the framing intact.
    cv[20] ^= 1;
    snap.reset(c.transcript->clone());
    EXPECT_EQ(c.verifySignature(cv, 0, snap.get()), tls::kPssMismatch);

    // msgs[4] is still the original message, as the flip touched only the copy from body().
    c.updateHandshakeHashes(msgs[4].data(), unsigned(msgs[4].size()));
    snap.reset(c.transcript->clone());
    mstl::vector<unsigned char> fin = c.createTls13HandshakeFinished(snap.get(), c.serverHandshakeSecret);
    EXPECT_EQ(toHex(fin.get(), fin.size), toHex(msgs[5].data() + 4, msgs[5].size() - 4));
}

TEST_F(Rfc8448, SignatureDataLayout) {
    Ssl3Client c(Ssl3::CIPHERSUITES);
    SHA256 empty;
    mstl::vector<unsigned char> d = c.makeSignatureData13(&empty);
    // 64 spaces, 33 characters of context with a zero byte, and a 32-byte hash: 130 in all.
    ASSERT_EQ(d.size, 64u + 34u + 32u);
    EXPECT_EQ(d[0], 0x20);
    EXPECT_EQ(d[63], 0x20);
    // The string ends at the first zero byte, so equality also proves the separator at offset 97.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d.get()) + 64), "TLS 1.3, server CertificateVerify");
    EXPECT_EQ(toHex(d.get() + 98, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
