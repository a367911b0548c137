// BigInteger: the block pool, signed arithmetic and the NIST reductions
// (modSecP cases generated from Python's integers in fastmath_cases.txt).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "bignum/big_integer.h"
#include "bignum/secp_r1.h"
#include "blocks.h"
#include "common/paths.h"

namespace {

BigInteger fromNum(const std::string& hex) {
    Num n = parseNum(hex);
    mstl::vector<unsigned int> v;
    v.assign(n.limbs.data(), unsigned(n.limbs.size()));
    return BigInteger(short(n.negative ? -1 : 1), v);
}

std::string hexOf(const BigInteger& b) { return limbHex(b.limbs, size_t(b.length)); }

TEST(BigIntegerPool, SlabsOf16Blocks) {
    // empty the free list first, so that the counts below start from nothing
    std::vector<std::unique_ptr<BigInteger>> drain;
    while (BigInteger::freeBlocks() > 0) drain.push_back(std::make_unique<BigInteger>(0u));
    unsigned slabs = BigInteger::slabsObtained();
    {
        std::vector<std::unique_ptr<BigInteger>> v;
        for (int i = 0; i < 17; ++i) v.push_back(std::make_unique<BigInteger>(unsigned(i)));
        EXPECT_EQ(BigInteger::slabsObtained(), slabs + 2);
    }
    EXPECT_EQ(BigInteger::freeBlocks(), 32u);
    {
        std::vector<std::unique_ptr<BigInteger>> v;
        for (int i = 0; i < 17; ++i) v.push_back(std::make_unique<BigInteger>(unsigned(i)));
        EXPECT_EQ(BigInteger::slabsObtained(), slabs + 2);
    }
}

TEST(BigIntegerPool, MovedFromGivesNothingBack) {
    BigInteger keep(1u);  // makes sure a block is around
    unsigned before;
    {
        BigInteger a(7u);
        before = BigInteger::freeBlocks();
        BigInteger b(std::move(a));
        EXPECT_EQ(BigInteger::freeBlocks(), before);
        EXPECT_EQ(b.limbs[0], 7u);
    }
    EXPECT_EQ(BigInteger::freeBlocks(), before + 1);  // only b's block came back
    BigInteger c(3u), d(4u);
    unsigned f = BigInteger::freeBlocks();
    c = std::move(d);  // c's old block goes back at once, d's at c's end
    EXPECT_EQ(BigInteger::freeBlocks(), f + 1);
    EXPECT_EQ(c.limbs[0], 4u);
}

TEST(BigInteger, SignedAddSubtract) {
    BigInteger five(5u), seven(7u);
    BigInteger d = five.subtract(seven);
    EXPECT_EQ(d.length, 1);
    EXPECT_EQ(d.sign, -1);
    EXPECT_EQ(d.limbs[0], 2u);
    BigInteger s = d.add(seven);
    EXPECT_EQ(s.sign, 1);
    EXPECT_EQ(s.limbs[0], 5u);
    BigInteger t = five.add(seven, -1);
    EXPECT_EQ(t.sign, -1);
    EXPECT_EQ(t.limbs[0], 2u);
    // a carry makes a new top limb; a borrow across limbs is trimmed
    BigInteger big = fromNum("ffffffffffffffff");
    EXPECT_EQ(hexOf(big.add(BigInteger::ONE)), "10000000000000000");
    EXPECT_EQ(big.add(BigInteger::ONE).subtract(BigInteger::ONE).length, 2);
    BigInteger neg = BigInteger::ONE.subtract(fromNum("10000000000000000"));
    EXPECT_EQ(neg.sign, -1);
    EXPECT_EQ(hexOf(neg), "ffffffffffffffff");
}

TEST(BigInteger, MultiplySquareShift) {
    BigInteger m = BigInteger(3u).subtract(BigInteger(10u)).multiply(BigInteger(6u));
    EXPECT_EQ(m.sign, -1);
    EXPECT_EQ(m.limbs[0], 42u);
    BigInteger sq = BigInteger(3u).subtract(BigInteger(10u)).square();
    EXPECT_EQ(sq.sign, 1);
    EXPECT_EQ(sq.limbs[0], 49u);
    BigInteger x = fromNum("123456789abcdef0fedcba98");
    EXPECT_EQ(hexOf(x.multiply(BigInteger::THREE)), "369d0369d0369cd2fc962fc8");
    EXPECT_EQ(hexOf(x.shiftLeft(3)), "91a2b3c4d5e6f787f6e5d4c0");
    EXPECT_EQ(hexOf(x.shiftRight(4)), "123456789abcdef0fedcba9");
    EXPECT_EQ(hexOf(x.shiftLeft(-4)), "123456789abcdef0fedcba9");
    EXPECT_TRUE(x.shiftLeft(0).equals(x));
}

TEST(BigInteger, ModAndInverse) {
    BigInteger m(97u);
    EXPECT_TRUE(BigInteger(0u).subtract(BigInteger(97u * 5)).mod(m).equals(BigInteger::ZERO));
    EXPECT_EQ(BigInteger(0u).subtract(BigInteger::ONE).mod(m).limbs[0], 96u);
    BigInteger inv = BigInteger(5u).modInverse(m);
    EXPECT_EQ(inv.multiply(BigInteger(5u)).mod(m).limbs[0], 1u);
    // a value longer than the modulus is reduced first
    const Curve& c = SecpR1::SECP256R1;
    BigInteger a = c.n.multiply(c.n).add(BigInteger(2u));
    EXPECT_TRUE(a.modInverse(c.n).multiply(BigInteger(2u)).mod(c.n).equals(BigInteger::ONE));
}

TEST(BigInteger, EqualsBytesString) {
    BigInteger negZero = BigInteger(0u).subtract(BigInteger(0u), 1);
    negZero.sign = -1;
    EXPECT_TRUE(negZero.equals(BigInteger::ZERO));
    mstl::vector<unsigned char> b = BigInteger(0x1234u).toByteArray();
    EXPECT_EQ(toHex(b.get(), b.size), "00001234");
    std::vector<unsigned char> v33(33, 0xab);
    v33[0] = 0;
    EXPECT_TRUE(BigInteger(1, v33.data(), 33).equals(BigInteger(1, v33.data() + 1, 32)));
    char* s = fromNum("0abcdef012").toString();
    EXPECT_STREQ(s, "ABCDEF012");
    free(s);
    s = BigInteger::ZERO.toString();
    EXPECT_STREQ(s, "0");
    free(s);
}

TEST(BigInteger, NeverWritesPastItsBlock) {
    // 200 bytes keep their last 152; products of 30 limbs keep their low 38
    std::vector<unsigned char> wide(200, 0xff);
    BigInteger w(1, wide.data(), int(wide.size()));
    EXPECT_EQ(w.length, BigInteger::BLOCK_LIMBS);
    BigInteger p = w.multiply(w);
    EXPECT_LE(p.length, BigInteger::BLOCK_LIMBS);
    BigInteger q = w.square().add(w).shiftLeft(31);
    EXPECT_LE(q.length, BigInteger::BLOCK_LIMBS);
    EXPECT_LE(w.modSecP(SecpR1::SECP384R1.p).length, 12);
}

// modSecP equals the plain remainder for every operand shape the curve code makes.
TEST(BigInteger, ModSecPCases) {
    int n = 0;
    for (const Block& b : readBlocks(testData("bignum/fastmath_cases.txt"))) {
        if (!b.has("Residue")) continue;
        BigInteger x = fromNum(b["A"]), p = fromNum(b["P"]);
        EXPECT_EQ(hexOf(x.modSecP(p)), limbHex(parseNum(b["Residue"]).limbs)) << "line " << b.line;
        EXPECT_EQ(hexOf(x.mod(p)), limbHex(parseNum(b["Residue"]).limbs)) << "line " << b.line;
        ++n;
    }
    EXPECT_GT(n, 20);
}

}  // namespace
