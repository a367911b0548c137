// X25519 known answers (RFC 7748) and properties of the 16-limb field helpers.
#include "bignum/x25519.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/paths.h"

namespace {

// Both strings have to hold 64 hex digits, low byte first, because the function gets bare pointers
// and no lengths.
std::vector<unsigned char> x25519(const std::string& k, const std::string& u) {
    std::vector<unsigned char> out(32), kb = fromHex(k), ub = fromHex(u);
    fe_scalarmult_x25519(out.data(), kb.data(), ub.data());
    return out;
}

// The base point u = 9, low byte first. It has to stay above the RFC7748 table, which stores
// BASE.c_str(): objects in one source file are initialized in the order they are defined.
const std::string BASE = "0900000000000000000000000000000000000000000000000000000000000000";

// RFC 7748 section 5.2 (single application; the second u has bit 255 set)
// and section 6.1 (the Diffie-Hellman example).
struct Row { const char* name; const char* scalar; const char* u; const char* out; };
const Row RFC7748[] = {
    {"5.2 vector 1", "a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
     "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
     "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
    {"5.2 vector 2", "4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
     "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
     "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
    {"6.1 Alice public", "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a", BASE.c_str(),
     "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"},
    {"6.1 Bob public", "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb", BASE.c_str(),
     "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"},
    {"6.1 Alice shared", "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
     "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
     "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
    {"6.1 Bob shared", "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
     "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a",
     "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
};

TEST(X25519, Rfc7748KnownAnswers) {
    for (const Row& r : RFC7748) EXPECT_EQ(toHex(x25519(r.scalar, r.u)), r.out) << r.name;
}

// RFC 7748 section 5.2: k = u = 9, then k, u = X25519(k, u), k.
TEST(X25519, Rfc7748Iterated) {
    std::vector<unsigned char> k = fromHex(BASE), u = k, r(32);
    for (int i = 1; i <= 1000; ++i) {
        fe_scalarmult_x25519(r.data(), k.data(), u.data());
        // The old k has to move to u before k takes the result. The other way round both would
        // hold the new value.
        u = k;
        k = r;
        if (i == 1) {
            EXPECT_EQ(toHex(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
        }
    }
    EXPECT_EQ(toHex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

TEST(X25519, Bit255OfUIsIgnored) {
    const std::string k = RFC7748[0].scalar;
    std::vector<unsigned char> u = fromHex(RFC7748[0].u);
    std::vector<unsigned char> a(32), b(32);
    fe_scalarmult_x25519(a.data(), fromHex(k).data(), u.data());
    // The top bit of the last byte is bit 255. It is clear in this vector (0x4c), so the second
    // call runs with it set.
    u[31] ^= 0x80;
    fe_scalarmult_x25519(b.data(), fromHex(k).data(), u.data());
    EXPECT_EQ(a, b);
}

// u in [p, 2^255 - 1] stands for u - p.
TEST(X25519, NonCanonicalUIsItsResidue) {
    const std::string k = RFC7748[0].scalar;
    // Low byte first, p = 2^255 - 19 starts with 0xed. The first bytes give the residues: 0xf6 -
    // 0xed = 9 and 0xff - 0xed = 18, which is 0x12.
    struct { const char* u; const char* same; } rows[] = {
        {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",   // p
         "0000000000000000000000000000000000000000000000000000000000000000"},
        {"f6ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",   // p + 9
         BASE.c_str()},
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",   // 2^255 - 1
         "1200000000000000000000000000000000000000000000000000000000000000"},
    };
    for (auto& r : rows) EXPECT_EQ(x25519(k, r.u), x25519(k, r.same)) << r.u;
    // u = p acts as u = 0, and that gives zero for any clamped scalar.
    EXPECT_EQ(toHex(x25519(k, rows[0].u)), std::string(64, '0'));
}

// The clamped bits of the scalar do not matter.
TEST(X25519, ScalarIsClamped) {
    std::vector<unsigned char> k = fromHex(RFC7748[0].scalar), a(32), b(32);
    std::vector<unsigned char> u = fromHex(RFC7748[0].u);
    fe_scalarmult_x25519(a.data(), k.data(), u.data());
    // Flips the three low bits and the two top bits. The first byte goes from 0xa5 to 0xa2 and the
    // last from 0xc4 to 0x04, and clamping turns both pairs into 0xa0 and 0x44.
    k[0] ^= 7;
    k[31] ^= 0xC0;
    fe_scalarmult_x25519(b.data(), k.data(), u.data());
    EXPECT_EQ(a, b);
}

// --- field helpers ---

// The canonical residue of a value below 2^256 as 32 little-endian bytes.
std::vector<unsigned char> canon(const unsigned short* x) {
    // p with the lowest limb first, the order of the field elements.
    static const unsigned short P[16] = {0xFFED, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                         0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x7FFF};
    unsigned short t[16];
    std::memcpy(t, x, sizeof t);
    // Subtracts p until the value is below it. Since 2^256 = 2p + 38, two subtractions are enough:
    // 2^256 - 1 ends as 37.
    for (;;) {
        int i = 15;
        while (i >= 0 && t[i] == P[i]) --i;
        // The limbs are compared from the top down. If all are equal, i is -1 and p is subtracted
        // once more, so p itself becomes 0.
        if (i >= 0 && t[i] < P[i]) break;
        long borrow = 0;
        for (int j = 0; j < 16; ++j) {
            // A negative difference borrows from the next limb, and the cast adds 65536. For 2^255
            // the lowest limb is 0 - 0xFFED = -65517, stored as 19.
            long d = long(t[j]) - P[j] - borrow;
            borrow = d < 0;
            t[j] = static_cast<unsigned short>(d);
        }
    }
    std::vector<unsigned char> out(32);
    pack16(out.data(), t);
    return out;
}

// A weaker bound than canonical: the values from p to 2^255 - 1 pass too. The helpers may return
// those, which is why residues are compared through canon.
bool below2to255(const unsigned short* x) { return (x[15] & 0x8000) == 0; }

// Inputs for the field tests: 0, 2^256 - 1, p, p - 1, 1 and twenty pseudo-random values, 25 in
// all. Some are at or above p on purpose, since the helpers have to take unreduced input.
struct Elements {
    std::vector<std::vector<unsigned short>> v;
    Elements() {
        auto add = [&](std::vector<unsigned short> e) { v.push_back(e); };
        add(std::vector<unsigned short>(16, 0));
        add(std::vector<unsigned short>(16, 0xFFFF));  // 2^256 - 1
        std::vector<unsigned short> p(16, 0xFFFF);
        p[0] = 0xFFED;
        p[15] = 0x7FFF;
        add(p);                                        // p
        // The stored p is not touched, because add takes its argument by value.
        p[0] = 0xFFEC;
        add(p);                                        // p - 1
        std::vector<unsigned short> one(16, 0);
        one[0] = 1;
        add(one);
        unsigned seed = 12345;
        for (int i = 0; i < 20; ++i) {
            std::vector<unsigned short> r(16);
            for (auto& l : r) l = static_cast<unsigned short>((seed = seed * 1103515245u + 12345u) >> 16);
            // Odd rounds stay below 2^255. Even rounds leave bit 255 to the generator.
            if (i % 2) r[15] &= 0x7FFF;
            add(r);
        }
    }
};

TEST(X25519Field, AddSubMulAgreeModP) {
    Elements e;
    for (auto& a : e.v)
        for (auto& b : e.v) {
            fe16 s, d, back, m1, m2, sum2;
            edadd(s, a.data(), b.data());
            edsub(d, s, b.data());
            // The inputs can reach 2^256 - 1, but sums, differences and products have to come back
            // below 2^255.
            EXPECT_TRUE(below2to255(s));
            EXPECT_TRUE(below2to255(d));
            EXPECT_EQ(canon(d), canon(a.data()));               // (a + b) - b = a
            edsub(back, a.data(), b.data());
            edadd(back, back, b.data());                        // aliasing out and a
            EXPECT_EQ(canon(back), canon(a.data()));
            edmul(m1, a.data(), b.data());
            edmul(m2, b.data(), a.data());
            EXPECT_TRUE(below2to255(m1));
            EXPECT_EQ(canon(m1), canon(m2));
            // Ties multiplication to addition: s is already folded, so the product has to agree
            // with the one from the unfolded sum only modulo p.
            edmul(m2, s, a.data());                             // (a + b) a = a a + b a
            fe16 aa, ba;
            edsquare(aa, a.data());
            fe16 aa2;
            edmul(aa2, a.data(), a.data());
            // Stricter than equal residues: squaring has to pick the same representative as the
            // general product.
            EXPECT_EQ(std::memcmp(aa, aa2, sizeof aa), 0);          // the same limbs
            edmul(ba, b.data(), a.data());
            edadd(sum2, aa, ba);
            EXPECT_EQ(canon(m2), canon(sum2));
        }
}

// Exact limbs where the result is not reduced below p.
TEST(X25519Field, ExactRepresentatives) {
    fe16 p = {0xFFED, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
              0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x7FFF};
    // The limbs not listed are zero.
    fe16 pm1, top, one = {1}, zero = {0}, r;
    std::memcpy(pm1, p, sizeof p);
    pm1[0] = 0xFFEC;
    std::memcpy(top, p, sizeof p);
    top[0] = 0xFFFF;                                            // 2^255 - 1
    // The sum equals p, which is below 2^255, so it is not folded. Reduction starts at 2^255, not
    // at p.
    edadd(r, pm1, one);
    EXPECT_EQ(std::memcmp(r, p, sizeof r), 0);                  // p stays p
    edsub(r, zero, one);
    EXPECT_EQ(std::memcmp(r, pm1, sizeof r), 0);                // -1 becomes p - 1
    edadd(r, top, one);                                         // 2^255 folds to 19
    fe16 nineteen = {19};
    EXPECT_EQ(std::memcmp(r, nineteen, sizeof r), 0);
    Elements e;
    for (auto& a : e.v) {
        // Even for an input of 2^256 - 1 the difference has to be zero limbs, not p, which stands
        // for the same residue.
        edsub(r, a.data(), a.data());
        EXPECT_EQ(std::memcmp(r, zero, sizeof r), 0);
    }
}

TEST(X25519Field, Mul121665) {
    Elements e;
    // 0xDB41 + 1 * 65536 = 56129 + 65536 = 121665, so the general product checks the special one.
    fe16 a24 = {0xDB41, 1}, x, y;
    for (auto& a : e.v) {
        edmul121665(x, a.data());
        edmul(y, a.data(), a24);
        EXPECT_EQ(canon(x), canon(y));
    }
}

TEST(X25519Field, Recip16) {
    fe16 one = {1}, zero = {0}, r, prod;
    recip16(r, one);
    EXPECT_EQ(canon(r), canon(one));
    // Zero has no inverse. The result fixed here is zero.
    recip16(r, zero);
    EXPECT_EQ(canon(r), canon(zero));
    Elements e;
    for (auto& a : e.v) {
        // Skips p as well as 0, since both have residue zero and no product with them can be 1.
        if (canon(a.data()) == canon(zero)) continue;
        fe16 z;
        // A copy, because the call in place further down overwrites z. The product with z has to
        // be taken before that.
        std::memcpy(z, a.data(), sizeof z);
        recip16(r, z);
        edmul(prod, r, z);
        EXPECT_EQ(canon(prod), canon(one));
        recip16(z, z);                                          // out may be z
        EXPECT_EQ(canon(z), canon(r));
    }
}

TEST(X25519Field, PackUnpack) {
    std::vector<unsigned char> b(32);
    // The bytes run from 0xA0 to 0xBF, so a swapped or shifted byte shows. Limb 0 has 0xA0 as its
    // low half and 0xA1 as its high half.
    for (int i = 0; i < 32; ++i) b[i] = static_cast<unsigned char>(0xA0 + i);
    b[31] = 0xFF;
    fe16 x;
    unpack16(x, b.data());
    EXPECT_EQ(x[0], 0xA1A0);
    EXPECT_EQ(x[15], 0x7FBE);                                   // bit 255 cleared
    std::vector<unsigned char> back(32);
    pack16(back.data(), x);
    // Unpacking dropped bit 255 and packing cannot bring it back, so the expected last byte is
    // 0x7F.
    b[31] = 0x7F;
    EXPECT_EQ(back, b);
}

TEST(X25519, NewKeyPair) {
    TempDir home;
    // Set before the first key pair is made, so code that reads PALLORIN_HOME during generation
    // finds the temporary directory, which lives until the test ends.
    setenv("PALLORIN_HOME", home.path().c_str(), 1);
    unsigned char pubA[32], privA[32], pubB[32], privB[32];
    fe_new_key_pair(pubA, privA);
    fe_new_key_pair(pubB, privB);
    for (const unsigned char* priv : {privA, privB}) {
        // The private key is stored already clamped: the three low bits clear, bit 254 set and bit
        // 255 clear, which puts the last byte between 0x40 and 0x7F.
        EXPECT_EQ(priv[0] % 8, 0);
        EXPECT_GE(priv[31], 0x40);
        EXPECT_LE(priv[31], 0x7F);
    }
    EXPECT_NE(std::memcmp(privA, privB, 32), 0);
    unsigned char check[32], s1[32], s2[32];
    // The public key has to be the private scalar times the base point.
    fe_scalarmult_x25519(check, privA, fromHex(BASE).data());
    EXPECT_EQ(std::memcmp(check, pubA, 32), 0);
    // Each side combines its own private key with the other's public key, and both have to reach
    // the same secret.
    fe_scalarmult_x25519(s1, privA, pubB);
    fe_scalarmult_x25519(s2, privB, pubA);
    EXPECT_EQ(std::memcmp(s1, s2, 32), 0);
}

}  // namespace
