// ECDSA verification on P-256 and P-384 and the Jacobian point formulas.
// Known answers: RFC 6979 appendix A.2.5 (P-256) and A.2.6 (P-384), and
// signatures made by the OpenSSL command line
// (tests/bignum/gen_ecdsa_openssl.sh, stored in ecdsa_openssl.txt), covering
// SHA-384 hashes on P-256 (truncated) and SHA-256 hashes on P-384 (whole).
// Wycheproof's ECDSA files run through the Wycheproof runner.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bignum/secp_r1.h"
#include "blocks.h"
#include "digest/sha256.h"
#include "digest/sha512.h"
#include "common/paths.h"

namespace {

using Bytes = std::vector<unsigned char>;

mstl::__ptr_size ps(const Bytes& b) { return mstl::__ptr_size(b.data(), unsigned(b.size())); }

// One signature in two forms: der for verifyDer, r and s for verifyRaw. Neither form is rebuilt
// from the other, so a test that alters one has to call the matching verifier.
struct Sig {
    Bytes key, hash, der, r, s;
};

// r and s out of a DER SEQUENCE { INTEGER r, INTEGER s } with short lengths.
void splitDer(Sig& v) {
    // Byte 3 is the length of r, whose body starts at 4. The tag of s follows at 4 + rl, its
    // length at 5 + rl and its body at 6 + rl. For rl = 33 these are 37, 38 and 39. The offsets
    // are not checked, so the input has to be well-formed.
    size_t rl = v.der[3];
    // A DER integer with its top bit set carries a 0x00 sign byte, so r and s can be one byte
    // longer than the curve size. That byte is kept here.
    v.r.assign(v.der.begin() + 4, v.der.begin() + 4 + rl);
    size_t sl = v.der[5 + rl];
    v.s.assign(v.der.begin() + 6 + rl, v.der.begin() + 6 + rl + sl);
}

// Reads the file again on each call and keeps its order. Other tests take entry 0 as a P-256
// signature and entry 6 as a P-384 one, so reordering the data file would break them.
std::vector<Sig> knownSigs() {
    std::vector<Sig> out;
    for (const Block& b : readBlocks(testData("bignum/ecdsa_openssl.txt"))) {
        Sig v{fromHex(b["Key"]), fromHex(b["Hash"]), fromHex(b["Sig"]), {}, {}};
        splitDer(v);
        out.push_back(v);
    }
    return out;
}

int verifyDer(const Sig& v) { return SecpR1::verify(ps(v.hash), v.der.data(), int(v.der.size()), ps(v.key)); }
int verifyRaw(const Sig& v) { return SecpR1::verify(ps(v.hash), ps(v.r), ps(v.s), ps(v.key)); }

// RFC 6979 appendix A.2.5 and A.2.6: the public keys U and the signatures of
// "sample" and "test" with SHA-256 on P-256 and SHA-384 on P-384.
TEST(Ecdsa, Rfc6979Signatures) {
    const char* p256 =
        "0460FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"
        "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299";
    const char* p384 =
        "04EC3A4E415B4E19A4568618029F427FA5DA9A8BC4AE92E02E06AAE5286B300C64DEF8F0EA9055866064A254515480BC13"
        "8015D9B72D7D57244EA8EF9AC0C621896708A59367F9DFB9F54CA84B3F1C9DB1288B231C3AE0D4FE7344FD2533264720";
    struct Row { const char* key; const char* msg; const char* r; const char* s; } rows[] = {
        {p256, "sample", "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716",
         "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8"},
        {p256, "test", "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367",
         "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083"},
        {p384, "sample",
         "94EDBB92A5ECB8AAD4736E56C691916B3F88140666CE9FA73D64C4EA95AD133C81A648152E44ACF96E36DD1E80FABE46",
         "99EF4AEB15F178CEA1FE40DB2603138F130E740A19624526203B6351D0A3A94FA329C145786E679E7B82C71A38628AC8"},
        {p384, "test",
         "8203B63D3C853E8D77227FB377BCF7B7B772E97892A80F36AB775D509D7A5FEB0542A7F0812998DA8F1DD3CA3CF023DB",
         "DDD0760448D42D8A43AF45AF836FCE4DE8BE06B485E9B61B827C2F13173923E06A739F040649A667BF3B828246BAA5A5"},
    };
    for (const Row& row : rows) {
        Sig v{fromHex(row.key), Bytes(), Bytes(), fromHex(row.r), fromHex(row.s)};
        std::string msg = row.msg;
        // Compares addresses, not text. This works because the rows hold the very pointers p256
        // and p384.
        if (row.key == p256) {
            SHA256 md;
            v.hash.resize(32);
            md.update(msg.data(), unsigned(msg.size()));
            md.digest(v.hash.data());
        } else {
            SHA384 md;
            v.hash.resize(48);
            md.update(msg.data(), unsigned(msg.size()));
            md.digest(v.hash.data());
        }
        EXPECT_EQ(verifyRaw(v), 1) << row.msg;
        Sig bad = v;
        // Changes s by one, which keeps it within its width and range, so the refusal has to come
        // from the signature equation.
        bad.s.back() ^= 1;
        EXPECT_EQ(verifyRaw(bad), 0) << row.msg;
    }
}

TEST(Ecdsa, KnownSignaturesVerifyInBothForms) {
    std::vector<Sig> sigs = knownSigs();
    // Pins the number of stored signatures. The other tests loop over the same list and would pass
    // on an empty one.
    ASSERT_EQ(sigs.size(), 12u);
    for (const Sig& v : sigs) {
        EXPECT_EQ(verifyDer(v), 1) << toHex(v.der.data(), v.der.size());
        EXPECT_EQ(verifyRaw(v), 1);
        Sig z = v;  // a leading 0x00 (BIT STRING unused-bits octet) on the key
        z.key.insert(z.key.begin(), 0x00);
        EXPECT_EQ(verifyDer(z), 1);
        EXPECT_EQ(verifyRaw(z), 1);
    }
}

TEST(Ecdsa, OneFlippedBitFails) {
    for (const Sig& v : knownSigs()) {
        Sig a = v, b = v, c = v, d = v;
        a.r.back() ^= 1;
        b.s[b.s.size() / 2] ^= 0x10;
        // The top bit of the leftmost hash byte counts on both curves. A bit at the end of a
        // 48-byte hash would be cut off on P-256 and change nothing.
        c.hash[0] ^= 0x80;
        // The last key byte is the low end of y. For a given x only y and p - y lie on the curve.
        d.key[d.key.size() - 1] ^= 1;
        EXPECT_EQ(verifyRaw(a), 0);
        EXPECT_EQ(verifyRaw(b), 0);
        EXPECT_EQ(verifyRaw(c), 0);
        EXPECT_EQ(verifyRaw(d), 0);
    }
}

TEST(Ecdsa, HashTruncation) {
    for (const Sig& v : knownSigs()) {
        // An uncompressed key is the prefix and two coordinates: 1 + 2 * 32 = 65 bytes on P-256,
        // 97 on P-384.
        bool p256 = v.key.size() == 65;
        if (p256 && v.hash.size() == 48) {
            // only the leftmost 32 bytes count on P-256
            Sig t = v;
            t.hash.back() ^= 0xff;
            EXPECT_EQ(verifyRaw(t), 1);
            t.hash.resize(32);
            EXPECT_EQ(verifyRaw(t), 1);
        }
        if (!p256 && v.hash.size() == 32) {
            // a SHA-256 hash on P-384 is used whole, not padded on the right
            Sig t = v;
            // The hash is read as a big-endian number. At 33 bytes it is still shorter than the 48
            // of P-384, so nothing is cut off and the extra zero multiplies the value by 256.
            t.hash.push_back(0);
            EXPECT_EQ(verifyRaw(t), 0);
        }
    }
}

TEST(Ecdsa, MalformedKeys) {
    const Sig v = knownSigs()[0];  // P-256
    struct Case { const char* name; Bytes key; } cases[] = {
        {"64 bytes without prefix", Bytes(v.key.begin() + 1, v.key.end())},
        {"0x02 prefix", v.key},
        {"0x03 prefix", v.key},
        {"one byte short", Bytes(v.key.begin(), v.key.end() - 1)},
        {"empty", Bytes()},
        {"a lone zero", Bytes(1, 0)},
        {"x not on the curve", v.key},
    };
    // These three cases start as copies of the good key and are altered here. The first two put a
    // compressed-point prefix on a key of full 65-byte length.
    cases[1].key[0] = 0x02;
    cases[2].key[0] = 0x03;
    // Byte 5 lies in x, which takes bytes 1 to 32, while y stays as it was.
    cases[6].key[5] ^= 1;
    for (const Case& c : cases) {
        Sig t = v;
        t.key = c.key;
        EXPECT_EQ(verifyRaw(t), 0) << c.name;
        EXPECT_EQ(verifyDer(t), 0) << c.name;
    }
}

TEST(Ecdsa, ROrSOutOfRange) {
    const Sig v = knownSigs()[0];
    mstl::vector<unsigned char> n = SecpR1::SECP256R1.n.toByteArray();
    // Valid values run from 1 to n - 1. Zero and n are the nearest ones outside, and over is 33
    // bytes of 0x01, which is more than 2^256 and so more than n.
    Bytes nb(n.begin(), n.end()), zero(1, 0), empty, over(33, 0x01);
    // The bad value goes into r alone and then s alone, so the check of one cannot hide a missing
    // check of the other.
    for (const Bytes* bad : {&zero, &nb, &empty, &over}) {
        Sig a = v, b = v;
        a.r = *bad;
        b.s = *bad;
        EXPECT_EQ(verifyRaw(a), 0);
        EXPECT_EQ(verifyRaw(b), 0);
    }
    // leading zero bytes on r and s are harmless
    Sig z = v;
    z.r.insert(z.r.begin(), 3, 0);
    // Length alone must not decide: over is refused at 33 bytes for its value, while s with 20
    // extra zero bytes still counts.
    z.s.insert(z.s.begin(), 20, 0);
    EXPECT_EQ(verifyRaw(z), 1);
}

TEST(Ecdsa, MalformedDer) {
    const Sig v = knownSigs()[0];
    auto withDer = [&](Bytes der) {
        Sig t = v;
        t.der = der;
        return verifyDer(t);
    };
    Bytes d = v.der;
    Bytes rPastEnd = d;
    // Claims 127 bytes for r, more than the whole P-256 signature holds.
    rPastEnd[3] = 0x7f;
    EXPECT_EQ(withDer(rPastEnd), 0);
    Bytes sPastEnd = d;
    // The length byte of s sits at 5 + the length of r. One more than the true value runs past the
    // end by a single byte.
    sPastEnd[5 + d[3]] = uint8_t(sPastEnd[5 + d[3]] + 1);
    EXPECT_EQ(withDer(sPastEnd), 0);
    Bytes badLen = d;
    // Makes the outer length one too large or one too small, depending on its lowest bit.
    badLen[1] ^= 1;
    EXPECT_EQ(withDer(badLen), 0);
    Bytes noInt = d;
    noInt[2] = 0x03;
    EXPECT_EQ(withDer(noInt), 0);
    Bytes trailing = d;
    trailing.push_back(0);
    // The outer length is raised to fit, so the sequence itself is consistent and only the unused
    // byte after s is left to object to.
    trailing[1] = uint8_t(trailing[1] + 1);
    EXPECT_EQ(withDer(trailing), 0);
    // Tries each proper prefix from the empty one upwards. The full length is left out because it
    // verifies.
    for (size_t n = 0; n < d.size(); ++n) EXPECT_EQ(withDer(Bytes(d.begin(), d.begin() + n)), 0) << n;
    // a 255-byte integer never reaches a number
    Bytes huge = {0x30, 0x00, 0x02, 0x7f};
    huge.insert(huge.end(), 0x7f, 0x11);
    huge.insert(huge.end(), {0x02, 0x01, 0x01});
    huge[1] = uint8_t(huge.size() - 2);
    EXPECT_EQ(withDer(huge), 0);
}

TEST(Ecdsa, RandomBytesNeitherCrashNorHang) {
    std::mt19937 rng(7);
    const Sig v = knownSigs()[6];  // P-384
    for (int i = 0; i < 300; ++i) {
        Bytes junk(rng() % 120);
        for (auto& c : junk) c = uint8_t(rng());
        // Odd rounds get a header that fits the length, so parsing gets past the first bytes and
        // meets a random length for r at junk[3]. At most 119 bytes are made, so the outer length
        // fits one byte.
        if (i % 2 && junk.size() > 4) {
            junk[0] = 0x30;
            junk[1] = uint8_t(junk.size() - 2);
            junk[2] = 0x02;
        }
        Sig t = v;
        t.der = junk;
        EXPECT_EQ(verifyDer(t), 0);
        Bytes key(rng() % 100);
        for (auto& c : key) c = uint8_t(rng());
        // With the right prefix, a random key that happens to be 97 bytes long gets as far as its
        // coordinates.
        if (!key.empty()) key[0] = 0x04;
        t = v;
        t.key = key;
        EXPECT_EQ(verifyRaw(t), 0);
    }
}

TEST(JacobianPoints, AddAndDouble) {
    for (const Curve* c : {&SecpR1::SECP256R1, &SecpR1::SECP384R1}) {
        const JPoint& g = c->g;
        // The negative of a point has the same x and p - y. With z = 1 the Jacobian coordinates
        // are the affine ones.
        JPoint minusG(g.x, c->p.subtract(g.y), BigInteger(1u));
        EXPECT_TRUE(c->jacobianAdd(g, minusG).isInfinity());
        // For equal points the general addition formula has only zero differences to work with, so
        // the sum has to come from doubling. Both results are normalized because one point has
        // many Jacobian triples, with x = X / Z^2 and y = Y / Z^3.
        JPoint twice = c->jacobianAdd(g, g).normalize(c->p);
        JPoint doubled = c->jacobianDouble(g).normalize(c->p);
        EXPECT_TRUE(twice.x.equals(doubled.x));
        EXPECT_TRUE(twice.y.equals(doubled.y));
        // 3G two ways: 2G + G, and 1*G + 1*(2G) by the simultaneous method
        JPoint three = c->jacobianAdd(c->jacobianDouble(g), g).normalize(c->p);
        JPoint viaMulAdd = c->jacobianMulAdd(g, BigInteger(1u), twice, BigInteger(1u)).normalize(c->p);
        EXPECT_TRUE(three.x.equals(viaMulAdd.x));
        EXPECT_TRUE(three.y.equals(viaMulAdd.y));
        // n * G is the point at infinity
        EXPECT_TRUE(c->jacobianMulAdd(g, c->n, g, BigInteger(0u)).isInfinity());
        // (n - 1) * G = -G
        JPoint m1 = c->jacobianMulAdd(g, c->n.subtract(BigInteger::ONE), g, BigInteger(0u)).normalize(c->p);
        EXPECT_TRUE(m1.x.equals(g.x));
        // G and -G share their x, so only this check tells n - 1 from 1 as the scalar.
        EXPECT_TRUE(m1.y.equals(minusG.y));
        // the doubling of infinity stays infinity
        EXPECT_TRUE(c->jacobianDouble(JPoint(BigInteger(0u), BigInteger(0u), BigInteger(1u))).isInfinity());
    }
}

TEST(Curves, ConstantsHold) {
    for (const Curve* c : {&SecpR1::SECP256R1, &SecpR1::SECP384R1}) {
        // G on y^2 = x^3 - 3x + b, and a = p - 3
        BigInteger lhs = c->g.y.square().mod(c->p);
        // Adding a * x with a = p - 3 instead of subtracting 3x keeps the sum from going negative
        // before mod.
        BigInteger rhs = c->g.x.square().multiply(c->g.x).add(c->a.multiply(c->g.x)).add(c->b).mod(c->p);
        EXPECT_TRUE(lhs.equals(rhs));
        EXPECT_TRUE(c->a.add(BigInteger::THREE).equals(c->p));
        // The length counts 32-bit words: 8 words are 32 bytes on P-256, 12 are 48 on P-384.
        EXPECT_EQ(c->p.length * 4, c->size);
    }
}

}  // namespace
