// Which server key may make which handshake signature: TLS 1.0 to 1.2
// handshakes with ECDHE-ECDSA, ECDHE-RSA and RSA suites against the scripted
// server-side Ssl3 (leaf and signature of every fitting and unfitting kind),
// and TLS 1.3 CertificateVerify with ECDSA curves and RSASSA-PSS keys.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "digest/sha256.h"
#include "tests/tls/handshake_server.h"
#include "tls/codes.h"

namespace {

using hs::Bytes;

// Makes each kind of key and certificate once and shares it between the tests of this file. The
// map owns the objects through pointers, so a returned reference stays valid when more kinds are
// added. A credential that could not be made is kept as well, so callers check ok before using it.
const hs::Credential& cred(const std::string& kind) {
    static std::map<std::string, std::unique_ptr<hs::Credential>> made;
    std::unique_ptr<hs::Credential>& c = made[kind];
    if (!c) c.reset(new hs::Credential(kind));
    return *c;
}

// One handshake and the client result it must give, where 0 is success. Leaf and signer are
// separate so that a row can present one certificate and sign with another key. Rows before TLS
// 1.2 leave the scheme empty, since it is not sent there.
struct Flight {
    const char* name;
    const unsigned char* suite;
    int version;             // 1 TLS 1.0, 2 TLS 1.1, 3 TLS 1.2
    const char* leaf;        // the certificate sent
    const char* signer;      // the key that signs the ServerKeyExchange
    unsigned char scheme[2]; // TLS 1.2 SignatureScheme written before the signature
    const char* digest;      // openssl dgst name
    int expect;
    // Passed to the client's start. The rows show its limit: a corrupted signature is let through,
    // but an RSA leaf under an ECDSA suite is still refused.
    bool sloppy = false;
    bool flip = false;       // corrupt one signature byte
};

// Schemes with first byte 8 are signed here with PSS padding and a salt as long as the digest.
// Other rows, with an empty scheme among them, add no options and get the key's default signature.
std::string pssOpts(const Flight& f) {
    return f.scheme[0] == 8 ? " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest" : "";
}

// One TLS 1.0 to 1.2 handshake with an X25519 ServerKeyExchange (none for RSA
// key transport); the client's result.
int run(const Flight& f) {
    hs::ScriptedServer s(f.suite, f.version);
    s.start(f.sloppy);
    Bytes ch = s.readClientHello();
    // Guards the fixed offsets used next. The value 1 is not success, so a row that expects 0
    // fails here and does not read past the end.
    if (ch.size() < 67) return 1;
    // The hello body begins with two version bytes, so the 32 bytes of client random are at
    // offsets 2 to 33.
    Bytes cr(ch.begin() + 2, ch.begin() + 34), sr(32, 0x77);
    unsigned char v = (unsigned char)f.version;
    Bytes sh{3, v};
    hs::add(sh, sr);
    // After the random come an empty session id, the two suite bytes and null compression, which
    // makes a body of 2 + 32 + 1 + 2 + 1 = 38 bytes with no extensions.
    sh.insert(sh.end(), {0, f.suite[0], f.suite[1], 0});
    s.sendPlainHandshake(hs::message(2, sh), v);
    Ssl3& srv = *s.server;
    // The script plays the server's negotiation itself, so version and suite index are set by
    // hand, before the hashes are started for that suite.
    srv.version = (unsigned short)f.version;
    srv.cipherIndex = 0;
    srv.startHandshakeHashes(0);
    const Bytes& der = cred(f.leaf).der;
    Bytes certs;
    // Two nested 24-bit lengths: first the whole list, then this certificate. The list is 3 bytes
    // longer because it includes the inner length; a 500-byte certificate gives 503, then 500.
    hs::put24(certs, der.size() + 3);
    hs::put24(certs, der.size());
    hs::add(certs, der);
    s.sendPlainHandshake(hs::message(11, certs), v);

    unsigned char spub[32], spriv[32];
    fe_new_key_pair(spub, spriv);
    bool rsaTransport = f.suite[5] == 4;
    if (!rsaTransport) {
        Bytes params(spub, spub + 32);
        // Put in front of the public key: named curve, group 29 for X25519 and the key length. The
        // parameters come to 36 bytes.
        params.insert(params.begin(), {3, 0, 29, 32});
        // The signature covers both randoms and the parameters, 32 + 32 + 36 = 100 bytes. The
        // randoms tie it to this handshake, so one from another connection would not verify.
        Bytes data = cr;
        hs::add(data, sr);
        hs::add(data, params);
        // (empty when the key refuses the hash: the client must refuse before verifying)
        Bytes sig = cred(f.signer).signWith(data, f.digest, pssOpts(f));
        // Changes one bit and leaves the length alone, so the message still parses and the failure
        // comes from the signature check.
        if (f.flip) sig[sig.size() / 2] ^= 1;
        Bytes ske = params;
        // Before TLS 1.2 the message has no scheme field and the protocol fixes the hash: SHA-1
        // for ECDSA, MD5 with SHA-1 for RSA. The row's digest has to follow that, or the client
        // refuses the signature.
        if (f.version >= 3) ske.insert(ske.end(), f.scheme, f.scheme + 2);
        hs::put16(ske, sig.size());
        hs::add(ske, sig);
        s.sendPlainHandshake(hs::message(12, ske), v);
    }
    s.sendPlainHandshake(hs::message(14, {}), v);

    unsigned char hdr[4], cke[33];
    // A client that refused the flight sends no ClientKeyExchange, type 16, so a read fails or
    // shows something else and the script goes straight to the client's result. RSA key transport
    // rows leave here without reading: each of them expects the certificate to be refused.
    if (rsaTransport || srv.rawread(hdr, 4, 22) != 4 || hdr[0] != 16 || srv.rawread(cke, 33, 22) != 33)
        return s.finish();
    unsigned char pms[32];
    // The first byte of the message body is the length of the client's point, so the key starts at
    // offset 1.
    fe_scalarmult_x25519(pms, spriv, cke + 1);
    s.finish12(cr, sr, pms, 32);
    return s.finish();
}

TEST(ServerSignature, Tls12LeafAndSignatureKinds) {
    using S = Ssl3;
    // Neither the hash of the suite nor the size of the curve fixes the signature hash under TLS
    // 1.2: RsaCbcSha384 is signed with SHA-256, and P384Sha256 with a P-384 key. In the two key
    // transport rows nothing is signed, so their signer and digest have no effect.
    const Flight rows[] = {
        // ECDSA suites: either curve, any offered hash (TLS 1.2 does not tie the hash to the curve).
        {"P256Sha256", S::TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256, 3, "ec", "ec", {4, 3}, "sha256", 0},
        {"P384Sha384", S::TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384, 3, "p384", "p384", {5, 3}, "sha384", 0},
        {"P384Sha256", S::TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256, 3, "p384", "p384", {4, 3}, "sha256", 0},
        {"P256Sha512", S::TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384, 3, "ec", "ec", {6, 3}, "sha512", 0},
        {"P256ChaCha", S::TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256, 3, "ec", "ec", {4, 3}, "sha256", 0},
        {"Tls11P384Sha1", S::TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA, 2, "p384", "p384", {}, "sha1", 0},
        {"Tls10P256Sha1", S::TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA, 1, "ec", "ec", {}, "sha1", 0},
        {"Tls10Sha256Refused", S::TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA, 1, "ec", "ec", {}, "sha256",
         tls::kSignatureMismatch},
        {"FlippedSignature", S::TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256, 3, "ec", "ec", {4, 3}, "sha256",
         tls::kSignatureMismatch, false, true},
        {"FlippedSignatureSloppy", S::TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256, 3, "ec", "ec", {4, 3}, "sha256", 0,
         true, true},
        // The signature of another key: a P-384 signature under a P-256 leaf, and the reverse.
        {"SignedOnOtherCurve", S::TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256, 3, "ec", "p384", {5, 3}, "sha384",
         tls::kSignatureMismatch},
        {"SignedOnOtherCurve384", S::TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384, 3, "p384", "ec", {4, 3}, "sha256",
         tls::kSignatureMismatch},
        // A scheme of the other kind, or one not offered.
        {"RsaSchemeOnEcdsaSuite", S::TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256, 3, "ec", "ec", {4, 1}, "sha256",
         tls::kUnsupportedParams},
        {"EcdsaSchemeOnRsaSuite", S::TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, 3, "rsa", "rsa", {4, 3}, "sha256",
         tls::kUnsupportedParams},
        {"EcdsaSha1NotOffered", S::TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256, 3, "ec", "ec", {2, 3}, "sha1",
         tls::kUnsupportedParams},
        // Suites whose signature or key transport the leaf's key cannot serve.
        {"EcdsaSuiteRsaLeaf", S::TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256, 3, "rsa", "rsa", {4, 1}, "sha256",
         tls::kSignatureMismatch},
        {"EcdsaSuiteRsaLeafSloppy", S::TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256, 3, "rsa", "rsa", {4, 1}, "sha256",
         tls::kSignatureMismatch, true},
        {"RsaSuiteEcLeaf", S::TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, 3, "ec", "ec", {4, 3}, "sha256", tls::kNoRsaKey},
        {"RsaTransportEcLeaf", S::TLS_RSA_WITH_AES_128_GCM_SHA256, 3, "ec", "ec", {}, "sha256", tls::kNoRsaKey},
        {"RsaTransportPssLeaf", S::TLS_RSA_WITH_AES_256_GCM_SHA384, 3, "rsa-pss", "rsa-pss", {}, "sha256",
         tls::kNoRsaKey},
        // RSA suites with the new descriptors, and RSASSA-PSS keys under TLS 1.2.
        {"RsaChaCha", S::TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256, 3, "rsa", "rsa", {4, 1}, "sha256", 0},
        {"RsaCbcSha384", S::TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384, 3, "rsa", "rsa", {8, 4}, "sha256", 0},
        {"Tls10RsaAes256", S::TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA, 1, "rsa", "rsa", {}, "md5-sha1", 0},
        {"PssKeyPssScheme", S::TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, 3, "rsa-pss", "rsa-pss", {8, 9}, "sha256", 0},
        {"PssKeySha512", S::TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384, 3, "rsa-pss", "rsa-pss", {8, 11}, "sha512", 0},
        {"PssKeyRsaeScheme", S::TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, 3, "rsa-pss", "rsa-pss", {8, 4}, "sha256",
         tls::kNoRsaKey},
        {"RsaKeyPssScheme", S::TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, 3, "rsa", "rsa", {8, 9}, "sha256",
         tls::kNoRsaKey},
        {"PssKeyPkcs1Scheme", S::TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, 3, "rsa-pss", "rsa", {4, 1}, "sha256",
         tls::kSignatureMismatch},
        {"RestrictedPssKeyItsHash", S::TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384, 3, "rsa-pss-sha384", "rsa-pss-sha384",
         {8, 10}, "sha384", 0},
        {"RestrictedPssKeyOtherHash", S::TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, 3, "rsa-pss-sha384", "rsa-pss-sha384",
         {8, 9}, "sha256", tls::kPssMismatch},
    };
    for (const Flight& f : rows) {
        // A missing credential stops the whole test, since the results after it would mean
        // nothing. A wrong result only marks its own row, and the rest still run.
        ASSERT_TRUE(cred(f.leaf).ok && cred(f.signer).ok) << f.name;
        EXPECT_EQ(run(f), f.expect) << f.name;
    }
}

// ---- TLS 1.3 CertificateVerify against the leaf's key ----

// A client at TLS 1.3 with the leaf, and the CertificateVerify body over a
// fixed transcript signed by `signer` under the scheme.
struct Verify13 {
    Ssl3Client c{Ssl3::CIPHERSUITES};
    SHA256 transcript;
    Bytes body;

    Verify13(const char* leaf, const char* signer, unsigned char h, unsigned char s, const char* digest) {
        c.version = 4;
        // There is no handshake here, so the leaf is put by hand at index 0, as the certificate
        // the signature is checked against.
        c.certificates.push_back(mstl::vector<unsigned char>());
        c.certificates[0].assign(cred(leaf).der.data(), unsigned(cred(leaf).der.size()));
        transcript.update("hello messages", 14);
        // Signing and checking each work on a clone, so the transcript itself stays unfinished and
        // every call to verify sees the same hash state.
        std::unique_ptr<MessageDigest> snap(transcript.clone());
        // The content to sign comes from the client's own routine, so the rows differ only in key,
        // scheme and hash.
        mstl::vector<unsigned char> d = c.makeSignatureData13(snap.get());
        std::string opts = h == 8 ? " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest" : "";
        Bytes sig = cred(signer).signWith(Bytes(d.get(), d.get() + d.size), digest, opts);
        // The body is the two scheme bytes, a 16-bit length and the signature, without a handshake
        // header; a 70-byte signature makes 74 bytes.
        body = {h, s};
        hs::put16(body, sig.size());
        hs::add(body, sig);
    }
    // Copies the body afresh on each call, so a change made to it between two calls is what the
    // second one checks. Returns the client's code, 0 when the signature is accepted.
    int verify() {
        std::unique_ptr<MessageDigest> snap(transcript.clone());
        mstl::vector<unsigned char> m;
        m.assign(body.data(), unsigned(body.size()));
        return c.verifySignature(m, 0, snap.get());
    }
};

TEST(ServerSignature, Tls13CertificateVerifyKinds) {
    // PssWrongHashSigned names SHA-256 in its scheme but is signed with SHA-384, so it parses and
    // fails only at the padding check. In the Ed25519 row the scheme is refused for want of a
    // digest, whatever the signature holds.
    struct Row {
        const char* name;
        const char* leaf;
        const char* signer;
        unsigned char h, s;
        const char* digest;
        int expect;
    } rows[] = {
        {"P256", "ec", "ec", 4, 3, "sha256", 0},
        {"P384", "p384", "p384", 5, 3, "sha384", 0},
        // RFC 8446 section 4.2.3: the scheme names the curve.
        {"P384SchemeOnP256Leaf", "ec", "ec", 5, 3, "sha384", tls::kSignatureMismatch},
        {"P256SchemeOnP384Leaf", "p384", "p384", 4, 3, "sha256", tls::kSignatureMismatch},
        {"P521Scheme", "ec", "ec", 6, 3, "sha512", tls::kSignatureMismatch},
        {"EcdsaSchemeRsaLeaf", "rsa", "ec", 4, 3, "sha256", tls::kSignatureMismatch},
        {"RsaeOnRsaLeaf", "rsa", "rsa", 8, 4, "sha256", 0},
        {"PssSha256OnPssLeaf", "rsa-pss", "rsa-pss", 8, 9, "sha256", 0},
        {"PssSha384OnPssLeaf", "rsa-pss", "rsa-pss", 8, 10, "sha384", 0},
        {"PssSha512OnPssLeaf", "rsa-pss", "rsa-pss", 8, 11, "sha512", 0},
        {"PssSchemeOnRsaLeaf", "rsa", "rsa", 8, 9, "sha256", tls::kNoRsaKey},
        {"RsaeSchemeOnPssLeaf", "rsa-pss", "rsa-pss", 8, 4, "sha256", tls::kNoRsaKey},
        {"PssSchemeOnEcLeaf", "ec", "rsa-pss", 8, 9, "sha256", tls::kNoRsaKey},
        {"RestrictedKeyItsHash", "rsa-pss-sha384", "rsa-pss-sha384", 8, 10, "sha384", 0},
        {"RestrictedKeyOtherHash", "rsa-pss-sha384", "rsa-pss-sha384", 8, 9, "sha256", tls::kPssMismatch},
        {"PssWrongHashSigned", "rsa-pss", "rsa-pss", 8, 9, "sha384", tls::kPssMismatch},
        {"Ed25519", "ec", "ec", 8, 7, "sha256", tls::kNoDigest},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(cred(r.leaf).ok && cred(r.signer).ok) << r.name;
        Verify13 v(r.leaf, r.signer, r.h, r.s, r.digest);
        EXPECT_EQ(v.verify(), r.expect) << r.name;
        if (r.expect == 0) {
            // The last byte of the body is the last byte of the signature. Only accepted rows are
            // changed, because a refused row would fail again and prove nothing. The kind of
            // failure differs with the key, so any nonzero result will do.
            v.body.back() ^= 1;
            EXPECT_NE(v.verify(), 0) << r.name << " flipped";
        }
    }
}

}  // namespace
