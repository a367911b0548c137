// The SSL 3.0 to TLS 1.2 client pieces: ServerKeyExchange parsing and its
// signature checks, the client's key-exchange records, and a full TLS 1.2
// ECDHE handshake against a scripted server.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "digest/md5.h"
#include "digest/sha1.h"
#include "digest/sha256.h"
#include "tests/tls/handshake_server.h"
#include "tls/codes.h"

namespace {

using hs::Bytes;

// The key and certificate are made on the first call and shared by later ones, since a
// function-local static is built once. Most tests that sign with it assert rsa().ok first, so a
// failed setup shows as itself and not as a wrong return code. The 256-byte lengths below hold for
// a 2048-bit key only.
const hs::Credential& rsa() {
    static hs::Credential c("rsa");
    return c;
}

// n is cut down to v.size, so a record shorter than expected gives a shorter string and a failed
// comparison, not a read past the buffer.
std::string hexOf(const mstl::__ptr_size& v, unsigned n) { return toHex(v.data, n < v.size ? n : v.size); }

mstl::vector<unsigned char> vec(const Bytes& b) {
    mstl::vector<unsigned char> v;
    v.assign(b.data(), unsigned(b.size()));
    return v;
}

// A client as after a ServerHello for `suite` at `version`, with the RSA leaf.
std::unique_ptr<Ssl3Client> clientAt(int version, bool sloppy = false) {
    std::unique_ptr<Ssl3Client> c(new Ssl3Client(Ssl3::CIPHERSUITES));
    // Versions are the minor byte of the wire version: 3 is TLS 1.2, 2 is TLS 1.1, 0 is SSL 3.0,
    // and the maxVersion of 4 is TLS 1.3.
    c->version = (unsigned short)version;
    c->maxVersion = 4;
    c->sloppy = sloppy;
    // These fills must stay equal to the ones in signed12 and in the tests that build the signed
    // data by hand, because the signature covers both randoms followed by the parameters.
    Bytes cr(32, 0xC1), sr(32, 0x5E);
    c->clientRandom.assign(cr.data(), 32);
    c->serverRandom.assign(sr.data(), 32);
    c->certificates.push_back(vec(rsa().der));
    return c;
}

// Each number goes out behind its two-byte length, in the order p, g, Ys. The 64-byte kOddP, a
// one-byte g and a 64-byte Ys make 66 + 3 + 66 = 135 bytes; an empty p still writes its length 00
// 00.
Bytes dheParams(const Bytes& p, const Bytes& g, const Bytes& ys) {
    Bytes b;
    hs::put16(b, p.size());
    hs::add(b, p);
    hs::put16(b, g.size());
    hs::add(b, g);
    hs::put16(b, ys.size());
    hs::add(b, ys);
    return b;
}

// The signature part for TLS 1.2 (scheme, length, signature) over cr || sr || params.
Bytes signed12(const Bytes& params, const char* digest, unsigned char hashByte) {
    Bytes data(32, 0xC1);
    data.insert(data.end(), 32, 0x5E);
    hs::add(data, params);
    Bytes sig = rsa().signWith(data, digest, "");
    Bytes out = params;
    // hashByte is written as given and not derived from digest, so a caller can announce one hash
    // and sign with another. The 1 after it names RSA: hash byte 4 gives the scheme 04 01.
    out.push_back(hashByte);
    out.push_back(1);
    hs::put16(out, sig.size());
    hs::add(out, sig);
    return out;
}

// RFC 3526 is overkill here: any odd "prime" exercises the parser; the
// exponentiation only needs an odd modulus.
const Bytes kOddP(64, 0xFB);

TEST(ServerKeyExchange, DheModulusMustBeOddAndNonZero) {
    ASSERT_TRUE(rsa().ok);
    struct Row {
        const char* name;
        Bytes p;
        int expect;
    } rows[] = {
        {"odd", kOddP, 0},
        {"even", Bytes(64, 0xFA), tls::kBadKeyExchange},
        {"zero", Bytes(64, 0x00), tls::kBadKeyExchange},
        {"empty", Bytes(), tls::kBadKeyExchange},
    };
    // The signature is made over the parameters of the row itself, so it is right even for a
    // refused modulus and the modulus decides the result.
    for (const Row& row : rows) {
        auto c = clientAt(3);
        Bytes body = signed12(dheParams(row.p, {2}, Bytes(64, 0x33)), "sha256", 4);
        EXPECT_EQ(c->readDheServerKey(vec(body), nullptr), row.expect) << row.name;
    }
}

TEST(ServerKeyExchange, DheTruncatedParameters) {
    auto c = clientAt(3, true);
    Bytes full = dheParams(kOddP, {2}, Bytes(64, 0x33));
    // Every cut, from 0 to 134 of the 135 bytes, must be refused although the client is sloppy:
    // leniency about signatures does not extend to lengths that reach past the message.
    for (size_t n = 0; n < full.size(); ++n) {
        Bytes cut(full.begin(), full.begin() + long(n));
        EXPECT_EQ(c->readDheServerKey(vec(cut), nullptr), tls::kBadKeyExchange) << n;
    }
}

TEST(ServerKeyExchange, SignatureSchemes) {
    ASSERT_TRUE(rsa().ok);
    Bytes params = dheParams(kOddP, {2}, Bytes(64, 0x33));
    // In a body, the byte at params.size() names the hash and the next one the signature
    // algorithm, so writing 3 there announces ECDSA for an RSA leaf. The sloppy rows mark the
    // limit of that mode: a signature that does not verify is let through, a scheme that does not
    // fit the leaf is not. Dropping the last byte leaves a signature length one larger than what
    // follows it.
    struct Row {
        const char* name;
        int version;
        Bytes body;
        bool sloppy;
        int expect;
    } rows[] = {
        {"Sha256", 3, signed12(params, "sha256", 4), false, 0},
        {"Sha1", 3, signed12(params, "sha1", 2), false, 0},
        {"Sha384", 3, signed12(params, "sha384", 5), false, 0},
        {"Sha512", 3, signed12(params, "sha512", 6), false, 0},
        {"Sha512UnderTheSha384Scheme", 3, signed12(params, "sha512", 5), false, tls::kSignatureMismatch},
        {"Sha224NotOffered", 3, signed12(params, "sha224", 3), false, tls::kUnsupportedParams},
        {"EcdsaSchemeRefused", 3, [&] { Bytes b = signed12(params, "sha256", 4); b[params.size() + 1] = 3; return b; }(),
         false, tls::kUnsupportedParams},
        {"EcdsaSchemeRefusedSloppy", 3,
         [&] { Bytes b = signed12(params, "sha256", 4); b[params.size() + 1] = 3; return b; }(), true,
         tls::kUnsupportedParams},
        {"WrongHashByte", 3, [&] { Bytes b = signed12(params, "sha1", 4); return b; }(), false,
         tls::kSignatureMismatch},
        {"FlippedSignature", 3, [&] { Bytes b = signed12(params, "sha256", 4); b.back() ^= 1; return b; }(), false,
         tls::kSignatureMismatch},
        {"FlippedSignatureSloppy", 3, [&] { Bytes b = signed12(params, "sha256", 4); b.back() ^= 1; return b; }(),
         true, 0},
        {"SignatureLengthPastEnd", 3, [&] { Bytes b = signed12(params, "sha256", 4); b.pop_back(); return b; }(), false,
         tls::kBadKeyExchange},
    };
    for (const Row& row : rows) {
        auto c = clientAt(row.version, row.sloppy);
        EXPECT_EQ(c->readDheServerKey(vec(row.body), nullptr), row.expect) << row.name;
    }
}

// RFC 8017 section 8.2.2: the block type is compared as every other byte of
// the encoding; a type 2 block around the right DigestInfo is no signature.
TEST(ServerKeyExchange, BlockTypeIsCompared) {
    ASSERT_TRUE(rsa().ok);
    Bytes params = dheParams(kOddP, {2}, Bytes(64, 0x33));
    Bytes data(32, 0xC1);
    data.insert(data.end(), 32, 0x5E);
    hs::add(data, params);
    SHA256 h;
    h.update(data.data(), unsigned(data.size()));
    Bytes info{0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    info.resize(info.size() + 32);
    // The digest goes right behind the 19 header bytes, which makes info 19 + 32 = 51 bytes long.
    h.digest(info.data() + 19);
    for (unsigned char type : {1, 2}) {
        // The block is as long as the modulus: 00, the type, FF padding, a 00 separator, then
        // info. With 51 bytes of info the separator sits at 256 - 51 - 1 = 204 and the padding
        // fills 2 to 203. Type 2 keeps the FF padding too, so the two blocks differ in byte 1
        // alone.
        Bytes block(256, 0xFF);
        block[0] = 0;
        block[1] = type;
        block[256 - info.size() - 1] = 0;
        std::copy(info.begin(), info.end(), block.end() - long(info.size()));
        // The block is already padded, so it must be signed as it stands; a second padding would
        // not leave room for it.
        Bytes sig = rsa().signNoPadding(block);
        ASSERT_EQ(sig.size(), 256u);
        Bytes body = params;
        body.insert(body.end(), {4, 1});
        hs::put16(body, sig.size());
        hs::add(body, sig);
        auto c = clientAt(3);
        EXPECT_EQ(c->readDheServerKey(vec(body), nullptr), type == 1 ? 0 : tls::kSignatureMismatch) << int(type);
    }
}

// TLS 1.0 and 1.1: MD5 || SHA-1 of the signed data in a PKCS #1 type 1 block.
TEST(ServerKeyExchange, Tls11Md5Sha1Signature) {
    ASSERT_TRUE(rsa().ok);
    Bytes params = dheParams(kOddP, {2}, Bytes(64, 0x33));
    Bytes data(32, 0xC1);
    data.insert(data.end(), 32, 0x5E);
    hs::add(data, params);
    // MD5 takes bytes 0 to 15 and SHA-1 bytes 16 to 35; the client must hash in the same order.
    unsigned char both[36];
    MD5 md5;
    md5.update(data.data(), unsigned(data.size()));
    md5.digest(both);
    SHA sha;
    sha.update(data.data(), unsigned(data.size()));
    sha.digest(both + 16);
    Bytes sig = rsa().signRaw(Bytes(both, both + 36));
    Bytes body = params;
    // Before TLS 1.2 there are no scheme bytes: the signature length follows the parameters
    // directly.
    hs::put16(body, sig.size());
    hs::add(body, sig);
    auto c = clientAt(2);
    EXPECT_EQ(c->readDheServerKey(vec(body), nullptr), 0);
    // The same client reads the altered message, so the success before it must leave nothing
    // behind that lets a wrong signature pass.
    body.back() ^= 0x80;
    EXPECT_EQ(c->readDheServerKey(vec(body), nullptr), tls::kSignatureMismatch);
}

TEST(ServerKeyExchange, EcdheParameters) {
    // curve type, group, length, key (then the signature part, skipped with sloppy).
    Bytes p256(65, 0x04);
    struct Row {
        const char* name;
        Bytes body;
        // On success the return value is the group number, such as 29 for X25519 or 23 for P-256,
        // and not 0 as with readDheServerKey.
        int expect;
    } rows[] = {
        {"X25519", [] { Bytes b{3, 0, 29, 32}; b.insert(b.end(), 32, 9); return b; }(), 29},
        {"X25519ShortKey", [] { Bytes b{3, 0, 29, 31}; b.insert(b.end(), 31, 9); return b; }(),
         tls::kUnsupportedParams},
        {"X448", [] { Bytes b{3, 0, 30, 56}; b.insert(b.end(), 56, 9); return b; }(), 30},
        {"P256", [&] { Bytes b{3, 0, 23, 65}; hs::add(b, p256); return b; }(), 23},
        {"P256Compressed", [] { Bytes b{3, 0, 23, 33, 2}; b.insert(b.end(), 32, 9); return b; }(),
         tls::kUnsupportedParams},
        {"P256PastEnd", [] { Bytes b{3, 0, 23, 65, 4}; b.insert(b.end(), 40, 9); return b; }(), tls::kBadKeyExchange},
        {"ExplicitCurve", [] { Bytes b{1, 0, 23, 65, 4}; return b; }(), tls::kBadKeyExchange},
        {"UnknownGroup", [] { Bytes b{3, 1, 0, 32}; b.insert(b.end(), 32, 9); return b; }(), tls::kUnsupportedParams},
        {"Empty", Bytes(), tls::kBadKeyExchange},
    };
    for (const Row& row : rows) {
        auto c = clientAt(3, true);
        Bytes body = row.body;
        // Every row gets a scheme and a signature length of zero, so a good key is not refused for
        // a missing signature part. The row Empty therefore reaches the parser as 04 01 00 00,
        // whose first byte is not the named-curve type 3, and P256PastEnd still has far fewer than
        // the 65 key bytes it claims.
        body.insert(body.end(), {4, 1, 0, 0});
        mstl::vector<unsigned char> v = vec(body);
        EXPECT_EQ(c->readDhECServerKey(v, nullptr), row.expect) << row.name;
    }
}

// RFC 7748 section 7: a low-order server key gives an all-zero X25519 secret.
TEST(ClientKeyExchange, X25519LowOrderServerKeyIsRefused) {
    for (unsigned char first : {0, 1}) {
        auto c = clientAt(3);
        Bytes key(32, 0);
        // X25519 keys are little-endian, so byte 0 alone makes the coordinate 0 or 1, both of low
        // order.
        key[0] = first;
        c->serverKeyX.assign(key.data(), 32);
        EXPECT_EQ(c->newClientKeyExchange3DHeC(29), tls::kUnsupportedParams) << int(first);
    }
}

TEST(ClientKeyExchange, X25519Record) {
    auto c = clientAt(3);
    Bytes bob = fromHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    c->serverKeyX.assign(bob.data(), 32);
    // 5 bytes of record header, 4 of handshake header, 1 length byte and the 32-byte key make 42.
    // The client's private value is new each time, so only the first 10 bytes can be compared.
    ASSERT_EQ(c->newClientKeyExchange3DHeC(29), 42);
    EXPECT_EQ(hexOf(c->outBuffer, 10), "16030300251000002120");
    EXPECT_EQ(c->preMasterSecret.size, 32u);
}

TEST(ClientKeyExchange, NistPointOffTheCurveIsRefused) {
    auto c = clientAt(3);
    Bytes x(32, 1), y(32, 2);
    c->serverKeyX.assign(x.data(), 32);
    c->serverKeyY.assign(y.data(), 32);
    EXPECT_EQ(c->newClientKeyExchange3DHeC(23), tls::kUnsupportedParams);
    // Group 25 is P-521 with 66-byte coordinates and group 30 is X448 with 56-byte keys, so the 32
    // bytes set above do not fit either one.
    EXPECT_EQ(c->newClientKeyExchange3DHeC(25), tls::kUnsupportedParams);
    EXPECT_EQ(c->newClientKeyExchange3DHeC(30), tls::kUnsupportedParams);
}

TEST(ClientKeyExchange, P256GeneratorGivesARecord) {
    auto c = clientAt(3);
    // The server key is the curve's base point, which is certain to lie on the curve.
    Bytes gx = fromHex("6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296");
    Bytes gy = fromHex("4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
    c->serverKeyX.assign(gx.data(), 32);
    c->serverKeyY.assign(gy.data(), 32);
    // 9 header bytes, the length byte, the 04 of an uncompressed point, then X and Y. In the bytes
    // below, 0x41 = 65 is the point, 0x42 = 66 adds its length byte and 0x46 = 70 adds the
    // handshake header.
    ASSERT_EQ(c->newClientKeyExchange3DHeC(23), 9 + 2 + 64);
    EXPECT_EQ(hexOf(c->outBuffer, 11), "1603030046100000424104");
    // The secret is the X coordinate of the shared point alone, hence 32 bytes and not 64.
    EXPECT_EQ(c->preMasterSecret.size, 32u);
}

TEST(ClientKeyExchange, EmptyClientCertificate) {
    auto c = clientAt(3);
    ASSERT_EQ(c->newEmptyClientCerts(), 12);
    EXPECT_EQ(hexOf(c->outBuffer, 12), "16030300070b000003000000");
}

// The pre-master secret carries the version offered (RFC 5246 section 7.4.7.1).
TEST(ClientKeyExchange, RsaRecordsAndOfferedVersion) {
    ASSERT_TRUE(rsa().ok);
    struct Row {
        int version, maxVersion;
        // SSL 3.0 sends the ciphertext without a two-byte length in front: its handshake body is
        // 0x100 = 256 bytes and its head 9 bytes. The TLS rows have a body of 0x102 = 258 and a
        // head of 11 bytes.
        const char* head;
        // An offer of TLS 1.3 still counts as 0303 here, because that is the highest version the
        // ClientHello's own version field carries.
        const char* pmsVersion;
    } rows[] = {
        {3, 4, "1603030106100001020100", "0303"},
        {1, 4, "1603010106100001020100", "0303"},
        {2, 2, "1603020106100001020100", "0302"},
        {0, 0, "160300010410000100", "0300"},
    };
    for (const Row& row : rows) {
        auto c = clientAt(row.version);
        c->maxVersion = (unsigned short)row.maxVersion;
        int n = c->newClientKeyExchange3RSA(c->certificates);
        std::string head = row.head;
        ASSERT_EQ(n, int(head.size() / 2 + 256)) << row.version;
        EXPECT_EQ(hexOf(c->outBuffer, unsigned(head.size() / 2)), head);
        EXPECT_EQ(hexOf(c->preMasterSecret, 2), row.pmsVersion);
    }
}

TEST(ClientKeyExchange, RsaLeafWithEvenModulusIsRefused) {
    ASSERT_TRUE(rsa().ok);
    auto c = clientAt(3);
    // Make the modulus even: its last byte sits just before the exponent 02 03 01 00 01.
    Bytes der = rsa().der;
    const unsigned char e[] = {0x02, 0x03, 0x01, 0x00, 0x01};
    auto at = std::search(der.begin(), der.end(), e, e + 5);
    ASSERT_NE(at, der.end());
    *(at - 1) &= 0xFE;
    // clientAt has already stored the unchanged leaf, so the list is emptied before the altered
    // one goes in as the first entry.
    c->certificates = mstl::vector<mstl::vector<unsigned char>>();
    c->certificates.push_back(vec(der));
    EXPECT_EQ(c->newClientKeyExchange3RSA(c->certificates), tls::kBadKeyExchange);
    EXPECT_EQ(c->newClientKeyExchange3RSA(mstl::vector<mstl::vector<unsigned char>>()), tls::kBadKeyExchange);
}

TEST(ClientKeyExchange, DheRecord) {
    auto c = clientAt(3);
    Bytes p{23}, g{5}, ys{8};
    // On entry dhPrime holds p, serverKeyX holds g and preMasterSecret holds the server's Ys;
    // after the call preMasterSecret is read as the shared secret.
    c->dhPrime.assign(p.data(), 1);
    c->serverKeyX.assign(g.data(), 1);
    c->preMasterSecret.assign(ys.data(), 1);
    ASSERT_EQ(c->newClientKeyExchange3DhE(), 12);
    EXPECT_EQ(hexOf(c->outBuffer, 11), "1603030007100000030001");
    // The public value is a power of 5 modulo 23, so it fits one byte and lies below 23 whatever
    // the private value.
    EXPECT_LT(c->outBuffer[11], 23);
    EXPECT_EQ(c->preMasterSecret.size, 1u);
}

// TLS 1.2 and earlier strip the leading zero bytes of Z before deriving the master secret. A
// client that kept them would compute other keys than its peer, but only in the rare handshakes
// where Z is short.
TEST(ClientKeyExchange, DheSecretLosesItsLeadingZeros) {
    // Ys = 1 makes Z = 1 for every private value: 00 00 01 as modulus-length bytes.
    auto c = clientAt(3);
    Bytes p{0x01, 0x00, 0x01}, g{2}, ys{1};
    c->dhPrime.assign(p.data(), 3);
    c->serverKeyX.assign(g.data(), 1);
    c->preMasterSecret.assign(ys.data(), 1);
    ASSERT_GT(c->newClientKeyExchange3DhE(), 0);
    ASSERT_EQ(c->preMasterSecret.size, 1u);
    EXPECT_EQ(c->preMasterSecret[0], 1);
}

// ---- a whole TLS 1.2 ECDHE-RSA handshake against the scripted server ----

struct Flight12 {
    bool signBad = false;
    bool skipKeyExchange = false;
    bool certRequest = false;
    bool badFinished = false;
    // These two bytes go into the ServerHello as they are, so a case can choose a suite that does
    // not fit TLS 1.2.
    const unsigned char* suite = Ssl3::TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256;
};

// Plays the server's side message by message and returns the client's result, or 1 when no full
// ClientHello came. If the client stops early, the function goes straight to finish, so the caller
// sees the client's own code. clientFirst receives the client's Certificate message if one comes,
// received the data the client read.
int run12(const Flight12& f, Bytes* clientFirst = nullptr, std::string* received = nullptr) {
    hs::ScriptedServer s(f.suite, 3);
    s.client->minVersion = 3;
    s.start(false);
    Bytes ch = s.readClientHello();
    // 67 bytes cover the version (2), the random (32), the session id length (1) and a 32-byte
    // session id; the random copied next is bytes 2 to 33.
    if (ch.size() < 67) return 1;
    Bytes cr(ch.begin() + 2, ch.begin() + 34);
    Bytes sh{3, 3};
    Bytes sr(32, 0x77);
    hs::add(sh, sr);
    sh.push_back(0);
    sh.push_back(f.suite[0]);
    sh.push_back(f.suite[1]);
    sh.push_back(0);
    s.sendPlainHandshake(hs::message(2, sh));
    Ssl3& srv = *s.server;
    // The ServerHello was written by hand, so the server's own record layer has to be told the
    // version and suite before its handshake hashes start and the next messages go out.
    srv.version = 3;
    srv.cipherIndex = 0;
    srv.startHandshakeHashes(0);
    Bytes certs;
    hs::put24(certs, rsa().der.size() + 3);
    hs::put24(certs, rsa().der.size());
    hs::add(certs, rsa().der);
    s.sendPlainHandshake(hs::message(11, certs));

    unsigned char spub[32], spriv[32];
    // The public half goes into the signed parameters; the private half is kept until the client's
    // key arrives.
    fe_new_key_pair(spub, spriv);
    Bytes params{3, 0, 29, 32};
    params.insert(params.end(), spub, spub + 32);
    Bytes data = cr;
    hs::add(data, sr);
    hs::add(data, params);
    Bytes sig = rsa().signWith(data, "sha256", "");
    // One flipped bit inside the signature leaves all lengths right, so the message still parses
    // and only the check of the signature can fail.
    if (f.signBad) sig[10] ^= 1;
    Bytes ske = params;
    ske.insert(ske.end(), {4, 1});
    hs::put16(ske, sig.size());
    hs::add(ske, sig);
    if (!f.skipKeyExchange) s.sendPlainHandshake(hs::message(12, ske));
    if (f.certRequest) s.sendPlainHandshake(hs::message(13, {1, 1, 0, 4, 4, 1, 2, 1, 0, 0}));
    s.sendPlainHandshake(hs::message(14, {}));

    // Client: [Certificate], ClientKeyExchange, CCS, Finished.
    unsigned char hdr[4];
    if (srv.rawread(hdr, 4, 22) != 4) return s.finish();
    if (hdr[0] == 11) {
        if (clientFirst) clientFirst->assign(hdr, hdr + 4);
        // An empty certificate list is just its three-byte length, so 4 + 3 bytes take in the
        // whole message and the next header read is that of the ClientKeyExchange.
        unsigned char body[3];
        srv.rawread(body, 3, 22);
        if (clientFirst) clientFirst->insert(clientFirst->end(), body, body + 3);
        if (srv.rawread(hdr, 4, 22) != 4) return s.finish();
    }
    unsigned char cke[33];
    // The ClientKeyExchange body must be the length byte 32 and the key, 33 bytes together.
    if (hdr[0] != 16 || srv.rawread(cke, 33, 22) != 33 || cke[0] != 32) return s.finish();
    unsigned char pms[32];
    fe_scalarmult_x25519(pms, spriv, cke + 1);
    s.finish12(cr, sr, pms, 32, f.badFinished);
    int r = s.finish();
    // key block and both Finished values made: the master secret is gone
    if (r == 0) EXPECT_EQ(s.client->sharedSecret.size, 0u) << "the master secret outlived the handshake";
    if (received) *received = s.clientReceived;
    return r;
}

TEST(Handshake12, EcdheRsaX25519FullHandshake) {
    ASSERT_TRUE(rsa().ok);
    std::string got;
    EXPECT_EQ(run12({}, nullptr, &got), 0);
    EXPECT_EQ(got, "pong");
}

TEST(Handshake12, CertificateRequestGetsEmptyList) {
    ASSERT_TRUE(rsa().ok);
    Flight12 f;
    f.certRequest = true;
    Bytes first;
    EXPECT_EQ(run12(f, &first), 0);
    EXPECT_EQ(toHex(first), "0b000003000000");
}

TEST(Handshake12, Failures) {
    ASSERT_TRUE(rsa().ok);
    Flight12 bad;
    bad.signBad = true;
    EXPECT_EQ(run12(bad), tls::kSignatureMismatch);
    Flight12 noKx;
    noKx.skipKeyExchange = true;
    EXPECT_EQ(run12(noKx), tls::kUnsupportedParams);
    Flight12 badFin;
    badFin.badFinished = true;
    // In TLS 1.2 a wrong server Finished is reported as kBadKeyExchange; the TLS 1.3 flow has
    // kFinishedMismatch for it.
    EXPECT_EQ(run12(badFin), tls::kBadKeyExchange);
    // A TLS 1.3 suite in a TLS 1.2 ServerHello does not fit the version.
    Flight12 chacha;
    chacha.suite = Ssl3::TLS_CHACHA20_POLY1305_SHA256;
    EXPECT_EQ(run12(chacha), tls::kNoMatchingSuite);
}

}  // namespace
