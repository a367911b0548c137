// The constant-time power with a secret exponent against BoringSSL's
// mod_exp vectors (crypto/fipsmodule/bn/test/mod_exp_tests.txt) and against
// the variable-time oddModPow, with exponents that start with zero bytes.
#include <gtest/gtest.h>

#include <vector>

#include "bignum/fast_math32.h"
#include "blocks.h"
#include "common/paths.h"

namespace {

using Limbs = std::vector<unsigned int>;
using Bytes = std::vector<unsigned char>;

Bytes bytesOfLimbs(const Limbs& l) {
    mstl::vector<unsigned char> v = FastMath32::int2Byte(l.data(), int(l.size()), int(4 * l.size()));
    return Bytes(v.begin(), v.end());
}

// Turns big-endian bytes into little-endian 32-bit limbs, so that both sides of a comparison are
// printed by limbHex. The bytes 01 02 03 04 05 give l[0] = 0x02030405 and l[1] = 1.
std::string hexOfBytes(const mstl::vector<unsigned char>& v) {
    // Rounded up to whole limbs plus one spare, so an empty result still hands limbHex one zero
    // limb.
    Limbs l((v.size + 3) / 4 + 1, 0);
    for (unsigned i = 0; i < v.size; ++i) {
        unsigned pos = v.size - 1 - i;
        l[pos / 4] |= unsigned(v[i]) << (8 * (pos % 4));
    }
    return limbHex(l);
}

mstl::vector<unsigned char> power(const Bytes& base, const Bytes& e, const Bytes& m) {
    return FastMath32::modPowSecretExponent(mstl::__ptr_size(base.data(), unsigned(base.size())),
                                            mstl::__ptr_size(e.data(), unsigned(e.size())),
                                            mstl::__ptr_size(m.data(), unsigned(m.size())));
}

TEST(ModPowSecretExponent, BoringVectors) {
    int n = 0;
    for (const Block& b : readBlocks(testData("bignum/mod_exp_tests.txt"))) {
        if (!b.has("ModExp")) continue;
        Num a = parseNum(b["A"]), e = parseNum(b["E"]), m = parseNum(b["M"]);
        // The lowest limb holds the parity. Vectors with an even modulus are left out because the
        // function answers those with an empty result.
        if (!(m.limbs[0] & 1) || e.negative || a.negative || limbHex(m.limbs) == "1") continue;
        mstl::vector<unsigned char> r = power(bytesOfLimbs(a.limbs), bytesOfLimbs(e.limbs), bytesOfLimbs(m.limbs));
        EXPECT_EQ(hexOfBytes(r), limbHex(parseNum(b["ModExp"]).limbs)) << "line " << b.line;
        ++n;
    }
    // Without this bound a vector file that yields no usable block would pass with nothing
    // compared.
    EXPECT_GT(n, 50);
}

TEST(ModPowSecretExponent, LeadingZeroBytesAndOddModPow) {
    // a 1024-bit odd modulus, bases and exponents from a fixed generator
    unsigned seed = 12345;
    // Unsigned arithmetic wraps modulo 2^32. Bits 16 to 23 are taken because the low bits of such
    // a generator repeat after short periods.
    auto next = [&] { return (unsigned char)((seed = seed * 1103515245u + 12345u) >> 16); };
    for (int round = 0; round < 6; ++round) {
        Bytes m(128), base(128), e(128);
        for (auto& c : m) c = next();
        // The set top bit makes the modulus a full 1024 bits long. It also keeps the base below
        // it, since base[0] is at most 0x7F.
        m[0] |= 0x80;
        m[127] |= 1;
        for (auto& c : base) c = next();
        base[0] &= 0x7F;
        for (auto& c : e) c = next();
        // Clears 0, 5, 10 and so on up to 25 bytes. The length stays 128, so in round 5 the
        // exponent is 25 zero bytes and 103 random ones.
        for (int z = 0; z < round * 5; ++z) e[unsigned(z)] = 0;  // leading zero bytes
        mstl::vector<unsigned int> ml = FastMath32::byte2Int(mstl::__ptr_size(m.data(), 128), 33);
        mstl::vector<unsigned int> bl = FastMath32::byte2Int(mstl::__ptr_size(base.data(), 128), 33);
        mstl::vector<unsigned int> want = FastMath32::oddModPow(bl, mstl::__ptr_size(e.data(), 128), ml);
        // Written at the full modulus width, because the secret-exponent result keeps its leading
        // zero bytes and the two are compared byte for byte.
        mstl::vector<unsigned char> wantBytes = FastMath32::int2Byte(want.get(), int(want.size), 128);
        mstl::vector<unsigned char> got = power(base, e, m);
        ASSERT_EQ(got.size, 128u);
        EXPECT_EQ(Bytes(got.begin(), got.end()), Bytes(wantBytes.begin(), wantBytes.end())) << "round " << round;
    }
}

TEST(ModPowSecretExponent, RefusesEvenOrZeroModulus) {
    Bytes base = {2}, e = {3};
    // Refusal is an empty vector, not a zero value. Zero, an even number (10) and an empty modulus
    // each have to give it.
    EXPECT_EQ(power(base, e, Bytes{0x00, 0x00}).size, 0u);
    EXPECT_EQ(power(base, e, Bytes{0x0A}).size, 0u);
    EXPECT_EQ(power(base, e, Bytes{}).size, 0u);
    // a leading 0x00 octet of the modulus is not part of the result
    mstl::vector<unsigned char> r = power(base, e, Bytes{0x00, 0x0B});
    // Stops the test before r[0] is read from an empty result. The value is 2^3 mod 11 = 8.
    ASSERT_EQ(r.size, 1u);
    EXPECT_EQ(r[0], 8);
}

}  // namespace
