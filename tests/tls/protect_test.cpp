// Record protection: round trips between a client and a server-side Ssl3 for
// every cipher kind and version, tampering, short fragments, CBC details,
// AEAD nonces, TLS 1.3 padding, and BoringSSL's TLS CBC record vectors.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cipher/aes.h"
#include "digest/md5.h"
#include "digest/sha1.h"
#include "common/paths.h"
#include "peer.h"
#include "tls/codes.h"
#include "tls/mac_record.h"
#include "tls/ssl3.h"

using namespace tls;

namespace {

using Bytes = std::vector<unsigned char>;

// Sends records between the two ends of a TlsPair and checks what arrives, what goes over the wire
// and what is refused. A test usually builds a new pair, keys it through setUp, writes with write
// or rawwrite on one side and reads with readAll or readahead on the other, sometimes changing or
// forging wire bytes in between. Record counters and CBC chaining values live in the two Ssl3
// objects, so records must be read in the order they were written. The vector tests at the end
// call openMacRecord and sealMacRecord directly.
struct Case {
    const char* name;
    const unsigned char* suite;
    int version;  // 4: TLS 1.3
};

// A row added here is run by the round trip, flipped bit and long or truncated fragment tests. The
// suite must fit the version: the AEAD suites need TLS 1.2 and the TLS 1.3 suites need version 4,
// or no cipher is installed.
const Case kCases[] = {
    {"RC4 SSL3.0", Ssl3::TLS_RSA_WITH_RC4_128_SHA, 0},
    {"RC4 TLS1.0", Ssl3::TLS_RSA_WITH_RC4_128_SHA, 1},
    {"RC4 TLS1.1", Ssl3::TLS_RSA_WITH_RC4_128_SHA, 2},
    {"RC4 TLS1.2", Ssl3::TLS_RSA_WITH_RC4_128_SHA, 3},
    {"AES128-CBC SSL3.0", Ssl3::TLS_RSA_WITH_AES_128_CBC_SHA, 0},
    {"AES128-CBC TLS1.0", Ssl3::TLS_RSA_WITH_AES_128_CBC_SHA, 1},
    {"AES128-CBC TLS1.1", Ssl3::TLS_RSA_WITH_AES_128_CBC_SHA, 2},
    {"AES128-CBC TLS1.2", Ssl3::TLS_RSA_WITH_AES_128_CBC_SHA, 3},
    {"AES256-CBC-SHA256 TLS1.2", Ssl3::TLS_DHE_RSA_WITH_AES_256_CBC_SHA256, 3},
    {"3DES SSL3.0", Ssl3::TLS_RSA_WITH_3DES_EDE_CBC_SHA, 0},
    {"3DES TLS1.0", Ssl3::TLS_RSA_WITH_3DES_EDE_CBC_SHA, 1},
    {"3DES TLS1.1", Ssl3::TLS_RSA_WITH_3DES_EDE_CBC_SHA, 2},
    {"3DES TLS1.2", Ssl3::TLS_RSA_WITH_3DES_EDE_CBC_SHA, 3},
    {"DES SSL3.0", Ssl3::TLS_RSA_WITH_DES_CBC_SHA, 0},
    {"DES TLS1.0", Ssl3::TLS_RSA_WITH_DES_CBC_SHA, 1},
    {"DES TLS1.1", Ssl3::TLS_RSA_WITH_DES_CBC_SHA, 2},
    {"DES TLS1.2", Ssl3::TLS_RSA_WITH_DES_CBC_SHA, 3},
    {"AES128-GCM TLS1.2", Ssl3::TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, 3},
    {"AES256-GCM TLS1.2", Ssl3::TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384, 3},
    {"ChaCha20-Poly1305 TLS1.2", Ssl3::TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256, 3},
    {"AES256-CBC-SHA384 TLS1.2", Ssl3::TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384, 3},
    {"AES128-GCM TLS1.3", Ssl3::TLS_AES_128_GCM_SHA256, 4},
    {"AES256-GCM TLS1.3", Ssl3::TLS_AES_256_GCM_SHA384, 4},
    {"ChaCha20-Poly1305 TLS1.3", Ssl3::TLS_CHACHA20_POLY1305_SHA256, 4},
};

void setUp(TlsPair& p, int version) {
    // For TLS 1.3 this goes on to the application keys, so the tests run under those and not under
    // the handshake keys.
    if (version == 4)
        p.keys13(true);
    else
        p.keys12(version);
}

Bytes pattern(size_t n, unsigned seed) {
    Bytes b(n);
    // Values step by 31 modulo 256 (seed 3 gives 3, 34, 65), so they repeat only after 256 bytes
    // and swapped or shifted blocks show up.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(seed + i * 31);
    return b;
}

// Reads exactly n bytes of application data.
Bytes readAll(Ssl3& s, size_t n) {
    Bytes got(n);
    size_t have = 0;
    while (have < n) {
        // One read may give less than was asked for, for example at the end of a record, so the
        // loop goes on from where the last one stopped.
        int k = s.read(mstl::__ptr_size(got.data() + have, unsigned(n - have)));
        if (k <= 0) break;
        have += size_t(k);
    }
    // After an end or an error the result is shorter than n, which the callers see when they
    // compare.
    got.resize(have);
    return got;
}

TEST(Protection, RoundTripEveryKindAndVersion) {
    for (const Case& c : kCases) {
        TlsPair p(c.suite);
        setUp(p, c.version);
        // The sizes lie around the 16-byte block and go up to 16384, the most plaintext one TLS
        // record may carry; the way back adds 3 bytes and so goes past that. The same pair serves
        // all sizes, so counters and chaining values carry on from one to the next.
        for (size_t n : {size_t(1), size_t(15), size_t(16), size_t(100), size_t(16384)}) {
            Bytes up = pattern(n, unsigned(n)), down = pattern(n + 3, 7);
            // write returns the number of plaintext bytes taken, unlike rawwrite, whose result
            // includes the record overhead.
            ASSERT_EQ(p.client.write(mstl::__ptr_size(up.data(), unsigned(n))), int(n)) << c.name;
            EXPECT_EQ(readAll(p.server, n), up) << c.name << " " << n;
            ASSERT_EQ(p.server.write(mstl::__ptr_size(down.data(), unsigned(n + 3))), int(n + 3)) << c.name;
            EXPECT_EQ(readAll(p.client, n + 3), down) << c.name << " " << n;
        }
    }
}

TEST(Protection, FlippedBitIsRejected) {
    for (const Case& c : kCases) {
        for (int where : {0, 1, 2}) {
            TlsPair p(c.suite);
            setUp(p, c.version);
            Bytes data = pattern(50, 1);
            ASSERT_GT(p.client.rawwrite(data.data(), 50, 23), 0);
            // A reference into the server's input, so the flip below changes the record after it
            // was sent and before it is read.
            Bytes& wire = p.link.bIn.data;
            // The first byte after the 5-byte header, one in the middle, or the last. The header
            // stays intact, so the record is still read at its full length and it is the
            // protection that has to fail.
            size_t at = where == 0 ? 5 : where == 1 ? wire.size() / 2 : wire.size() - 1;
            wire[at] ^= 0x10;
            int r = p.server.readahead();
            EXPECT_LT(r, 0) << c.name << " at " << at;
            // An AEAD has a single way to fail here, the tag. For the other ciphers just a
            // negative result is required.
            if (p.server.readCipher->isAAD()) EXPECT_EQ(r, kBadTag) << c.name;
            // No plaintext of a rejected record may be left for a later read.
            EXPECT_EQ(p.server.readPos, p.server.readEnd) << c.name;
        }
    }
}

// A protected fragment too short for its protection, or a CBC fragment of
// partial blocks, is a bad record.
TEST(Protection, ShortFragmentsAreBadRecords) {
    struct Row { const unsigned char* suite; int version; std::vector<unsigned> lengths; };
    // The longest length of a row lies just below the minimum or breaks the block size. RC4 needs
    // 20 bytes of MAC; AES-CBC under TLS 1.0 needs 20 + 1 rounded up to 32, and under TLS 1.1 a
    // further 16 for the explicit IV, so 32 whole bytes still fail there. DES needs 24. GCM under
    // TLS 1.2 needs 8 nonce and 16 tag bytes, the other AEAD rows 16.
    const Row rows[] = {
        {Ssl3::TLS_RSA_WITH_RC4_128_SHA, 1, {1, 19}},
        {Ssl3::TLS_RSA_WITH_AES_128_CBC_SHA, 1, {1, 15, 16, 17, 31, 33}},
        {Ssl3::TLS_RSA_WITH_AES_128_CBC_SHA, 2, {16, 32, 33, 47}},
        {Ssl3::TLS_RSA_WITH_DES_CBC_SHA, 0, {7, 8, 9, 16}},
        {Ssl3::TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, 3, {1, 8, 23}},
        {Ssl3::TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256, 3, {1, 15}},
        {Ssl3::TLS_AES_128_GCM_SHA256, 4, {1, 15}},
    };
    for (const Row& r : rows) {
        for (unsigned len : r.lengths) {
            TlsPair p(r.suite);
            setUp(p, r.version);
            Bytes rec = {23, 3, 3, static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len)};
            rec.resize(5 + len, 0xA5);
            p.link.aIn.feed(rec);
            // kBadRecord, not kBadTag: the length has to be refused before any tag is computed.
            EXPECT_EQ(p.client.readahead(), kBadRecord) << r.version << " len " << len;
            EXPECT_EQ(p.client.readPos, p.client.readEnd);
        }
    }
}

// The longest fragment the length field allows, and one that ends early.
TEST(Protection, LongestAndTruncatedFragments) {
    for (const Case& c : kCases) {
        TlsPair p(c.suite);
        setUp(p, c.version);
        // 0xFFFF is 65535, far more than TLS allows in a protected record. The error depends on
        // the cipher, so just its sign is checked.
        Bytes rec = {23, 3, 3, 0xFF, 0xFF};
        rec.resize(5 + 65535, 0x3C);
        p.link.aIn.feed(rec);
        EXPECT_LT(p.client.readahead(), 0) << c.name;
        EXPECT_EQ(p.client.readPos, p.client.readEnd);
        // The header promises 100 bytes but 50 follow. It is read by the connection that has just
        // refused a record, so the first failure must not leave bytes behind that would be taken
        // for this header.
        Bytes cut = {23, 3, 3, 0, 100};
        cut.resize(5 + 50, 0x3C);
        p.link.aIn.feed(cut);
        EXPECT_EQ(p.client.readahead(), kBadRecord) << c.name;
    }
    Ssl3 plain(Ssl3::CIPHERSUITES);  // unprotected: a full-size record is read whole
    MemoryInputStream in;
    plain.transportIn = &in;
    Bytes rec = {22, 3, 3, 0xFF, 0xFF};
    rec.resize(5 + 65535, 0);
    in.feed(rec);
    EXPECT_EQ(plain.readahead(), 65535);
}

// A suite without a key block (a TLS 1.3 suite under TLS 1.2, or a
// descriptor hidden by --nochpo) installs no ciphers: records fail, nothing crashes.
TEST(Protection, SuitesThatCannotBeKeyed) {
    static unsigned char hidden[6] = {0xFF, 0xFF, 0xFF, 0xFF, 4, 7};
    struct Row { const unsigned char* suite; int version; };
    static unsigned char hiddenTls12[6] = {0xFF, 0xFF, 0xFF, 0xFF, 4, 8};
    const Row rows[] = {{Ssl3::TLS_CHACHA20_POLY1305_SHA256, 3}, {Ssl3::TLS_AES_128_GCM_SHA256, 3},
                        {hidden, 3}, {hidden, 4}, {hiddenTls12, 3}};
    for (const Row& r : rows) {
        TlsPair p(r.suite);
        setUp(p, r.version);
        // setUp must get through without a key block and leave the cipher unset.
        EXPECT_EQ(p.client.readCipher, nullptr);
        unsigned char b[4] = {1, 2, 3, 4};
        // Writing must report an error here too, and not succeed without protection.
        EXPECT_EQ(p.client.rawwrite(b, 4, 23), kBadRecord);
        p.link.aIn.feed(Bytes{23, 3, 3, 0, 40});
        p.link.aIn.feed(Bytes(40, 0));
        EXPECT_EQ(p.client.readahead(), kBadRecord);
    }
}

TEST(Protection, Tls13EmptyAndZeroPlaintextIsBad) {
    TlsPair p(Ssl3::TLS_AES_128_GCM_SHA256);
    p.keys13(true);
    unsigned char zeros[3] = {0, 0, 0};
    // Type 0 is appended as the inner content type, so the receiver sees four zeros. Searching
    // back from the end for a nonzero type byte finds none.
    p.server.rawwrite(zeros, 3, 0);  // inner plaintext all zeros: no content type
    EXPECT_EQ(p.client.readahead(), kBadRecord);
}

// RFC 8446 section 5.4: zeros after the content type are padding.
TEST(Protection, Tls13PaddedRecord) {
    TlsPair p(Ssl3::TLS_AES_256_GCM_SHA384);
    p.keys13(true);
    // The 23 inside the data plays the content type. rawwrite adds a further 0 behind it, so the
    // receiver strips six zeros, takes 23 as the type and keeps the two bytes "hi".
    Bytes padded = {'h', 'i', 23, 0, 0, 0, 0, 0};
    p.server.rawwrite(padded.data(), unsigned(padded.size()), 0);
    EXPECT_EQ(p.client.readahead(), 2);
    EXPECT_EQ(p.client.recordHeader[0], 23);
    EXPECT_EQ(p.client.recordBuffer[unsigned(p.client.readPos)], 'h');
}

TEST(Protection, CbcPaddingLengthZero) {
    // TLS 1.0 AES with SHA-1: 11 + 20 + 1 = 32, a whole number of blocks
    TlsPair p(Ssl3::TLS_RSA_WITH_AES_128_CBC_SHA);
    p.keys12(1);
    Bytes data = pattern(11, 3);
    // rawwrite returns the size on the wire, header included.
    EXPECT_EQ(p.client.rawwrite(data.data(), 11, 23), 5 + 32);
    EXPECT_EQ(p.server.readahead(), 11);
    // Decryption is in place and TLS 1.0 has no explicit IV, so byte 31 of the buffer is the last
    // of the fragment: the padding length.
    EXPECT_EQ(p.server.recordBuffer[31], 0);
}

TEST(Protection, Tls10ChainsAcrossRecords) {
    TlsPair p(Ssl3::TLS_RSA_WITH_AES_128_CBC_SHA);
    p.keys12(1);
    Bytes firstIv(p.client.writeIv.begin(), p.client.writeIv.end());
    EXPECT_EQ(firstIv, Bytes(p.server.readIv.begin(), p.server.readIv.end()));
    Bytes data = pattern(40, 9);
    p.client.rawwrite(data.data(), 40, 23);
    const Bytes& w = p.link.aOut.bytes;
    // Under TLS 1.0 the last ciphertext block of a record is the IV of the next. This must be
    // checked before the second write, since w refers to the growing output.
    EXPECT_EQ(Bytes(p.client.writeIv.begin(), p.client.writeIv.end()), Bytes(w.end() - 16, w.end()));
    p.client.rawwrite(data.data(), 40, 23);
    // The second record decrypts only if the server has kept the same chaining value.
    EXPECT_EQ(readAll(p.server, 80).size(), 80u);
}

TEST(Protection, Tls12CbcExplicitIv) {
    TlsPair p(Ssl3::TLS_RSA_WITH_AES_128_CBC_SHA);
    p.keys12(3);
    Bytes data = pattern(40, 9);
    p.client.rawwrite(data.data(), 40, 23);
    p.client.rawwrite(data.data(), 40, 23);
    auto recs = p.link.aOut.records();
    ASSERT_EQ(recs.size(), 2u);
    // The same plaintext was sent twice, so a fresh IV must make all blocks differ. 40 + 20 + 1
    // bytes pad to 64, and with the 16-byte IV in front five blocks are compared, starting after
    // the header.
    for (size_t i = 5; i < recs[0].size(); i += 16)
        EXPECT_NE(Bytes(recs[0].begin() + long(i), recs[0].begin() + long(i + 16)),
                  Bytes(recs[1].begin() + long(i), recs[1].begin() + long(i + 16)));
    // the receiver's chaining value does not matter
    std::memset(p.server.readIv.data, 0xEE, 16);
    EXPECT_EQ(readAll(p.server, 40), data);
    std::memset(p.server.readIv.data, 0x11, 16);
    EXPECT_EQ(readAll(p.server, 40), data);
}

TEST(Protection, Tls12AeadNonceAndCounter) {
    TlsPair p(Ssl3::TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256);
    p.keys12(3);
    // The additional data begins with the 8-byte record counter, which starts at zero with new
    // keys.
    EXPECT_EQ(Bytes(p.client.writeAad, p.client.writeAad + 8), Bytes(8, 0));
    // The first four nonce bytes come from the key block and are not sent, so both sides must have
    // derived the same ones.
    EXPECT_EQ(Bytes(p.client.writeNonce, p.client.writeNonce + 4),
              Bytes(p.server.readNonce, p.server.readNonce + 4));
    Bytes data = pattern(10, 0);
    for (int i = 0; i < 3; ++i) p.client.rawwrite(data.data(), 10, 23);
    auto recs = p.link.aOut.records();
    for (int i = 1; i < 3; ++i) {
        unsigned long long a = 0, b = 0;
        // Reads the 8 explicit nonce bytes behind the header as a big-endian number. It must go up
        // by one per record, since a nonce used twice under one key breaks GCM; the starting value
        // is left open.
        for (int k = 0; k < 8; ++k) a = a << 8 | recs[size_t(i - 1)][5 + size_t(k)], b = b << 8 | recs[size_t(i)][5 + size_t(k)];
        EXPECT_EQ(b, a + 1);
    }
    EXPECT_EQ(p.client.writeAad[7], 3);
    EXPECT_EQ(readAll(p.server, 30).size(), 30u);
}

TEST(Protection, Tls13NonceOfRecords1_2_257) {
    TlsPair p(Ssl3::TLS_CHACHA20_POLY1305_SHA256);
    p.keys13(true);
    Bytes iv(p.client.writeIv.begin(), p.client.writeIv.end());
    unsigned char b = 'x';
    // Reads writeIv anew on each call. After a write it holds the nonce just used, the original IV
    // XORed with the record counter.
    auto now = [&] { return Bytes(p.client.writeIv.begin(), p.client.writeIv.end()); };
    p.client.rawwrite(&b, 1, 23);
    // The first record has counter 0, so its nonce is the IV itself.
    EXPECT_EQ(now(), iv);
    p.client.rawwrite(&b, 1, 23);
    Bytes second = iv;
    second[11] ^= 1;
    EXPECT_EQ(now(), second);
    // Brings the total to 257 records, so the last has counter 256, or 0x0100. Byte 10 is then
    // flipped and byte 11 is back at its original value, which fails if the counter is XORed onto
    // the previous nonce without undoing it.
    for (int i = 2; i < 257; ++i) p.client.rawwrite(&b, 1, 23);
    Bytes last = iv;
    last[10] ^= 1;
    EXPECT_EQ(now(), last);
    EXPECT_EQ(readAll(p.server, 257).size(), 257u);
}

TEST(Protection, Tls13RecordHeader) {
    TlsPair p(Ssl3::TLS_AES_128_GCM_SHA256);
    p.keys13(true);
    Bytes data = pattern(20, 2);
    // The overhead of 22 is 5 header, 1 inner content type and 16 tag bytes; the length field
    // leaves out the header, so 20 + 1 + 16 = 37.
    EXPECT_EQ(p.client.rawwrite(data.data(), 20, 22), 20 + 22);
    const Bytes& w = p.link.aOut.bytes;
    // The outer type is 23 although a handshake record was sent; the real type travels encrypted.
    EXPECT_EQ(Bytes(w.begin(), w.begin() + 5), (Bytes{23, 3, 3, 0, 37}));
    EXPECT_EQ(p.server.readahead(), 20);
    // After decryption the receiver puts the inner type in the header, so later code can go by
    // recordHeader[0] as in older versions.
    EXPECT_EQ(p.server.recordHeader[0], 22);
}

// RFC 6101 section 5.2.3.1 written out with our hashes.
Bytes ssl3Mac(MessageDigest& md, const Bytes& key, unsigned long long seq, int type, const Bytes& data) {
    // 48 pad bytes go with MD5 and 40 with SHA-1, told apart by the digest length.
    int p = md.len() == 16 ? 48 : 40;
    unsigned char s[8];
    for (int i = 0; i < 8; ++i) s[i] = static_cast<unsigned char>(seq >> (56 - 8 * i));
    unsigned char t = static_cast<unsigned char>(type), l[2] = {static_cast<unsigned char>(data.size() >> 8),
                                                                  static_cast<unsigned char>(data.size())};
    Bytes pad1(size_t(p), 0x36), pad2(size_t(p), 0x5C), inner(size_t(md.len())), out(size_t(md.len()));
    md.update(key.data(), unsigned(key.size()));
    md.update(pad1.data(), unsigned(p));
    md.update(s, 8);
    md.update(&t, 1);
    md.update(l, 2);
    md.update(data.data(), unsigned(data.size()));
    // The same object computes the outer hash next, so digest() must leave it ready for a new
    // message.
    md.digest(inner.data());
    md.update(key.data(), unsigned(key.size()));
    md.update(pad2.data(), unsigned(p));
    md.update(inner.data(), unsigned(inner.size()));
    md.digest(out.data());
    return out;
}

TEST(Protection, Ssl3MacPads48And40) {
    Ssl3 s(Ssl3::CIPHERSUITES);
    s.version = 0;
    Bytes data = pattern(33, 5);
    // The reference digests are separate objects, so state left in one by calcMessageHash cannot
    // affect the expected value.
    MD5 md5, ref5;
    SHA sha, ref1;
    for (MessageDigest* md : {static_cast<MessageDigest*>(&md5), static_cast<MessageDigest*>(&sha)}) {
        MessageDigest& ref = md == &md5 ? static_cast<MessageDigest&>(ref5) : static_cast<MessageDigest&>(ref1);
        mstl::vector<unsigned char> key;
        Bytes k = pattern(size_t(md->len()), 77);
        key.assign(k.data(), unsigned(k.size()));
        Bytes out(size_t(md->len()));
        // All eight bytes of the sequence number differ, so a wrong byte order would show.
        s.calcMessageHash(out.data(), md, key, 0x0102030405060708ull, 23, data.data(), data.size());
        EXPECT_EQ(out, ssl3Mac(ref, k, 0x0102030405060708ull, 23, data)) << md->len();
    }
}

// BoringSSL's legacy AEAD vectors: HMAC-SHA1 then AES-128-CBC, with the
// 11-byte pseudo-header seq || type || version given as AD.
struct TlsCbcVector {
    Bytes key, nonce, in, ad, ct, tag;
    bool noSeal = false, fails = false;
};

std::vector<TlsCbcVector> loadCbcVectors(const std::string& file) {
    std::ifstream f(testData(file));
    std::vector<TlsCbcVector> out;
    TlsCbcVector cur;
    bool any = false;
    std::string line;
    // Stores the record read so far and starts an empty one. The flag any keeps several blank
    // lines in a row, or blank lines after comments, from storing empty records.
    auto flush = [&] {
        if (any) out.push_back(cur);
        cur = TlsCbcVector();
        any = false;
    };
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') {
            // A blank line ends a record, while a comment line may stand inside one.
            if (line.empty()) flush();
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string k = line.substr(0, colon), v = line.substr(colon + 1);
        while (!v.empty() && v[0] == ' ') v.erase(0, 1);
        any = true;
        if (k == "KEY") cur.key = fromHex(v);
        else if (k == "NONCE") cur.nonce = fromHex(v);
        else if (k == "IN") cur.in = fromHex(v);
        else if (k == "AD") cur.ad = fromHex(v);
        else if (k == "CT") cur.ct = fromHex(v);
        else if (k == "TAG") cur.tag = fromHex(v);
        else if (k == "NO_SEAL") cur.noSeal = true;
        else if (k == "FAILS") cur.fails = true;
    }
    // The last record may end with the file, without a blank line.
    flush();
    return out;
}

// Opens each vector and, where allowed, seals its plaintext again and compares. The key field
// holds 20 bytes of MAC key and 16 of AES key, followed with an implicit IV by 16 bytes of IV, 52
// in all; otherwise the IV is the nonce field.
void runCbcVectors(const std::string& file, bool implicitIv) {
    auto vectors = loadCbcVectors(file);
    ASSERT_GT(vectors.size(), 100u);
    int opened = 0, sealed = 0, refused = 0;
    for (const TlsCbcVector& v : vectors) {
        ASSERT_EQ(v.ad.size(), 11u);
        mstl::__ptr_size macKey(v.key.data(), 20);
        Bytes iv = implicitIv ? Bytes(v.key.begin() + 36, v.key.begin() + 52) : v.nonce;
        // With an explicit IV the nonce stands in front of the ciphertext, as on the wire, and
        // these 16 bytes are skipped once decrypted.
        unsigned skip = implicitIv ? 0 : 16;
        Bytes body = implicitIv ? Bytes() : v.nonce;
        body.insert(body.end(), v.ct.begin(), v.ct.end());
        body.insert(body.end(), v.tag.begin(), v.tag.end());
        {
            AES aes;
            SHA sha;
            ASSERT_TRUE(aes.setKey(v.key.data() + 20, 16));
            // Zeros do for an explicit IV, because the chaining value affects just the block that
            // is skipped.
            Bytes chain = implicitIv ? iv : Bytes(16, 0);
            int start = 0, end = 0;
            int r = tls::openMacRecord(&aes, chain.data(), &sha, macKey, v.ad.data(), 0, body.data(),
                                       unsigned(body.size()), skip, &start, &end);
            if (v.fails) {
                EXPECT_NE(r, 0);
                ++refused;
            } else {
                ASSERT_EQ(r, 0);
                // Opening works in place: start and end mark the plaintext within body.
                EXPECT_EQ(Bytes(body.begin() + start, body.begin() + end), v.in);
                ++opened;
            }
        }
        // Vectors marked NO_SEAL can be opened but are not expected to come out of sealing byte
        // for byte.
        if (v.fails || v.noSeal) continue;
        AES aes;
        SHA sha;
        ASSERT_TRUE(aes.setKey(v.key.data() + 20, 16));
        Bytes frag = v.in;
        // Room for the MAC and the longest padding: 12 bytes of data plus 20 of MAC fill two
        // blocks, so a whole block of 16 is added and the fragment grows to 48.
        frag.resize(v.in.size() + 20 + 16);
        // Sealing starts from the real IV in both modes, since its output, unlike body, does not
        // include the IV.
        Bytes chain = iv;
        unsigned len = tls::sealMacRecord(&aes, chain.data(), &sha, macKey, v.ad.data(), 0, frag.data(), 0,
                                          unsigned(v.in.size()));
        frag.resize(len);
        Bytes want = v.ct;
        // The vectors split the ciphertext into CT and TAG; for CBC the tag is just its tail, so
        // joined they form the sealed fragment.
        want.insert(want.end(), v.tag.begin(), v.tag.end());
        EXPECT_EQ(frag, want);
        ++sealed;
    }
    // Each kind of vector must have turned up, or a parsing mistake could leave one path untested.
    EXPECT_GT(opened, 0);
    EXPECT_GT(sealed, 0);
    EXPECT_GT(refused, 0);
}

TEST(Protection, BoringSslTlsCbcExplicitIv) {
    // The IV travels with the record, as in TLS 1.1 and 1.2.
    runCbcVectors("tls/aes_128_cbc_sha1_tls_tests.txt", false);
}

TEST(Protection, BoringSslTlsCbcImplicitIv) {
    // The IV comes from the key material, as in TLS 1.0.
    runCbcVectors("tls/aes_128_cbc_sha1_tls_implicit_iv_tests.txt", true);
}

}  // namespace
