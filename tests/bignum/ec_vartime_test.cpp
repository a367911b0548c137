// The variable-time ECDSA equation (ECMath::ecdsaCheck, ec_vartime.h)
// against the constant-time comb of ECMath::pub: u1 G + u2 Q with Q = d G
// must be (u1 + u2 d) G. Rows force the exceptional additions (equal and
// opposite points) and zero scalars; the NAF digits are checked on their own.
#include "bignum/ec_vartime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "bignum/big_integer.h"
#include "bignum/ec_math.h"

namespace {

const unsigned char N256[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                                0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};
const unsigned char N384[48] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xC7, 0x63, 0x4D, 0x81, 0xF4, 0x37, 0x2D, 0xDF, 0x58, 0x1A, 0x0D, 0xB2,
                                0x48, 0xB0, 0xA7, 0x7A, 0xEC, 0xEC, 0x19, 0x6A, 0xCC, 0xC5, 0x29, 0x73};

std::vector<unsigned char> fixed(const BigInteger& v, int size) {
    mstl::vector<unsigned char> b = v.toByteArray();
    std::vector<unsigned char> out(static_cast<size_t>(size), 0);
    for (int i = 0; i < int(b.size) && i < size; ++i) out[size_t(size - 1 - i)] = b[b.size - 1 - unsigned(i)];
    return out;
}

struct Group {
    int id;
    int bytes;
    BigInteger n;
};

Group group(int id) {
    return id == 23 ? Group{23, 32, BigInteger(1, N256, 32)} : Group{24, 48, BigInteger(1, N384, 48)};
}

// ecdsaCheck(u1, u2, d G, r) is 1 for r = x((u1 + u2 d) G) mod n and 0 for
// r + 1; 0 for every r when the sum is infinity.
void expectSum(const Group& g, const BigInteger& d, const BigInteger& u1, const BigInteger& u2) {
    std::vector<unsigned char> db = fixed(d, g.bytes);
    mstl::bytes qx, qy, x, y;
    ECMath::pub(qx, qy, g.id, mstl::__ptr_size(db.data(), unsigned(db.size())));
    ASSERT_EQ(int(qx.size), g.bytes);
    BigInteger k = u1.add(u2.multiply(d)).mod(g.n);
    std::vector<unsigned char> b1 = fixed(u1, g.bytes), b2 = fixed(u2, g.bytes), r, r1;
    char* t1 = u1.toString();
    char* t2 = u2.toString();
    char* td = d.toString();
    SCOPED_TRACE(std::string("group ") + std::to_string(g.id) + " d=" + td + " u1=" + t1 + " u2=" + t2);
    free(t1);
    free(t2);
    free(td);
    if (k.isZero()) {
        r = fixed(BigInteger(1u), g.bytes);
        EXPECT_EQ(ECMath::ecdsaCheck(g.id, b1.data(), b2.data(), qx.data, qy.data, r.data()), 0);
        return;
    }
    std::vector<unsigned char> kb = fixed(k, g.bytes);
    ECMath::pub(x, y, g.id, mstl::__ptr_size(kb.data(), unsigned(kb.size())));
    BigInteger rv = BigInteger(1, x.data, int(x.size)).mod(g.n);
    r = fixed(rv, g.bytes);
    r1 = fixed(rv.add(BigInteger(1u)).mod(g.n), g.bytes);
    EXPECT_EQ(ECMath::ecdsaCheck(g.id, b1.data(), b2.data(), qx.data, qy.data, r.data()), 1);
    EXPECT_EQ(ECMath::ecdsaCheck(g.id, b1.data(), b2.data(), qx.data, qy.data, r1.data()), 0);
}

BigInteger randomBelow(const BigInteger& n, int bytes) {
    std::vector<unsigned char> b(static_cast<size_t>(bytes));
    for (auto& c : b) c = static_cast<unsigned char>(std::rand());
    return BigInteger(1, b.data(), bytes).mod(n);
}

TEST(EcVarTime, MatchesTheComb) {
    std::srand(19);
    for (int id : {23, 24}) {
        Group g = group(id);
        BigInteger one(1u), nm1 = g.n.subtract(one);
        for (int i = 0; i < 12; ++i)
            expectSum(g, randomBelow(g.n, g.bytes), randomBelow(g.n, g.bytes), randomBelow(g.n, g.bytes));
        BigInteger u = randomBelow(g.n, g.bytes);
        expectSum(g, randomBelow(g.n, g.bytes), BigInteger(0u), u);   // u2 Q alone
        expectSum(g, randomBelow(g.n, g.bytes), u, BigInteger(0u));   // u1 G alone
        expectSum(g, one, u, g.n.subtract(u));                        // infinity
        expectSum(g, nm1, u, u);                                      // infinity through Q = -G
        expectSum(g, one, u, u);                                      // 2 u G
        expectSum(g, nm1, nm1, nm1);
        // small equal scalars meet equal and opposite partial sums
        for (unsigned s = 1; s < 70; ++s) {
            expectSum(g, one, BigInteger(s), BigInteger(s));
            expectSum(g, nm1, BigInteger(s), BigInteger(s));
            expectSum(g, nm1, BigInteger(2 * s), BigInteger(s));
            expectSum(g, BigInteger(2u), BigInteger(s), BigInteger(s));
        }
    }
}

// Digits are odd and below 2^(w-1) in size, nonzero ones at least w apart,
// and they sum back to the scalar.
TEST(EcVarTime, NafDigits) {
    std::srand(7);
    BigInteger n(1, N256, 32);
    std::vector<BigInteger> scalars = {BigInteger(0u), BigInteger(1u), BigInteger(127u), n.subtract(BigInteger(1u))};
    std::vector<unsigned char> ff(32, 0xFF);
    scalars.push_back(BigInteger(1, ff.data(), 32));
    for (int i = 0; i < 20; ++i) scalars.push_back(randomBelow(n, 32));
    for (int w : {5, 7}) {
        for (const BigInteger& k : scalars) {
            std::vector<unsigned char> kb = fixed(k, 32);
            int8_t d[257];
            int len = ct::wnaf<4>(d, kb.data(), w);
            BigInteger pos(0u), neg(0u);
            int last = -1000;
            for (int i = 0; i < len; ++i) {
                if (!d[i]) continue;
                EXPECT_EQ(d[i] & 1, 1);
                EXPECT_LT(std::abs(d[i]), 1 << (w - 1));
                EXPECT_GE(i - last, w);
                last = i;
                BigInteger term = BigInteger(unsigned(std::abs(d[i]))).shiftLeft(i);
                if (d[i] > 0) pos = pos.add(term);
                else neg = neg.add(term);
            }
            EXPECT_TRUE(pos.subtract(neg).equals(k));
            if (len) EXPECT_NE(d[len - 1], 0);
        }
    }
}

}  // namespace
