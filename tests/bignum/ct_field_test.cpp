// The P-256 field products (and sums and differences): the mulx/adx one (FieldP256Adx, where the CPU
// has BMI2 and ADX), the portable one with the prime's shape (FieldP256) and
// the generic Montgomery product (Field<4>) give the same numbers, on edge
// values (0, 1, p - 1, words of all ones) and on random ones; so do the
// inverses.
#include "bignum/ct_field.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/cpu_features.h"

namespace {

const unsigned char P256[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0,
                                0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF};

struct Words {
    uint64_t w[4];
};

std::vector<Words> inputs() {
    const uint64_t* p = ct::FieldP256::P;
    std::vector<Words> v = {
        {{0, 0, 0, 0}},
        {{1, 0, 0, 0}},
        {{p[0] - 1, p[1], p[2], p[3]}},  // p - 1
        {{p[0] - 2, p[1], p[2], p[3]}},
        {{~0ull, ~0ull, ~0ull, p[3] - 1}},
        {{0, 0, 0, 1ull << 63}},
        {{~0ull, 0, ~0ull, 0}},
        {{0, ~0ull, 0, p[3] - 1}},
    };
    std::mt19937_64 rng(256);
    for (int i = 0; i < 2000; ++i) {
        Words x;
        for (auto& w : x.w) w = rng();
        if (!ct::Field<4>::isLess(x.w, p)) x.w[3] >>= 1;
        v.push_back(x);
    }
    return v;
}

TEST(CtField, P256ProductsAgree) {
    ct::Field<4> generic;
    generic.init(P256);
    ct::FieldP256 portable;
    portable.init(P256);
    bool fast = ct::FieldP256Adx::kFast && cpu::has(cpu::kBmi2) && cpu::has(cpu::kAdx);
    std::vector<Words> v = inputs();
    for (size_t i = 0; i < v.size(); ++i) {
        const Words& a = v[i];
        const Words& b = v[(i * 7 + 3) % v.size()];
        uint64_t want[4], shaped[4], adx[4];
        generic.mul(want, a.w, b.w);
        ct::FieldP256::mul(shaped, a.w, b.w);
        for (int k = 0; k < 4; ++k) ASSERT_EQ(shaped[k], want[k]) << "row " << i << " word " << k;
        if (!fast) continue;
        ct::FieldP256Adx::mul(adx, a.w, b.w);
        for (int k = 0; k < 4; ++k) ASSERT_EQ(adx[k], want[k]) << "row " << i << " word " << k;
        portable.add(want, a.w, b.w);
        ct::FieldP256Adx::add(adx, a.w, b.w);
        for (int k = 0; k < 4; ++k) ASSERT_EQ(adx[k], want[k]) << "sum of row " << i << " word " << k;
        portable.sub(want, a.w, b.w);
        ct::FieldP256Adx::sub(adx, a.w, b.w);
        for (int k = 0; k < 4; ++k) ASSERT_EQ(adx[k], want[k]) << "difference of row " << i << " word " << k;
        ct::FieldP256Adx::sqr(adx, a.w);
        generic.mul(want, a.w, a.w);
        for (int k = 0; k < 4; ++k) ASSERT_EQ(adx[k], want[k]) << "square of row " << i << " word " << k;
    }
    if (!fast) GTEST_SKIP() << "no BMI2 and ADX: the portable product only";
}

// The addition chain of the P-256 inverse against the generic one (the
// power p - 2 bit by bit), on both products; the inverse of 0 is 0.
TEST(CtField, P256InverseAgrees) {
    ct::Field<4> generic;
    generic.init(P256);
    bool fast = ct::FieldP256Adx::kFast && cpu::has(cpu::kBmi2) && cpu::has(cpu::kAdx);
    std::vector<Words> v = inputs();
    v.resize(40);
    for (size_t i = 0; i < v.size(); ++i) {
        uint64_t want[4], got[4], back[4];
        generic.inv(want, v[i].w);
        ct::FieldP256::inv(got, v[i].w);
        for (int k = 0; k < 4; ++k) ASSERT_EQ(got[k], want[k]) << "row " << i << " word " << k;
        if (i > 0) {  // a a^-1 = 1 in Montgomery form
            generic.mul(back, got, v[i].w);
            for (int k = 0; k < 4; ++k) EXPECT_EQ(back[k], generic.one[k]) << "row " << i;
        }
        if (!fast) continue;
        ct::FieldP256Adx::inv(got, v[i].w);
        for (int k = 0; k < 4; ++k) ASSERT_EQ(got[k], want[k]) << "row " << i << " word " << k;
    }
}

}  // namespace
