// The public-exponent power on the mulx/adx words against the portable
// words: random odd moduli of 512 to 4096 bits (every word-count remainder),
// bases at and above the modulus, 0, 1 and n - 1, exponents 3, 65537 and
// random ones give the same limbs. Without BMI2 and ADX both runs take the
// portable code.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bignum/fast_math32.h"
#include "platform/cpu_features.h"

namespace {

using Bytes = std::vector<unsigned char>;

mstl::vector<unsigned int> limbs(const Bytes& b, int minLimbs) {
    return FastMath32::byte2Int(mstl::__ptr_size(b.data(), unsigned(b.size())), minLimbs);
}

std::vector<unsigned int> power(const Bytes& base, const Bytes& e, const Bytes& n) {
    int count = int(n.size() / 4) + 1;
    mstl::vector<unsigned int> m = limbs(n, count), x = limbs(base, count);
    mstl::vector<unsigned int> r = FastMath32::oddModPow(x, mstl::__ptr_size(e.data(), unsigned(e.size())), m);
    return std::vector<unsigned int>(r.get(), r.get() + r.size);
}

// Bases for one modulus: random below it, random of twice its length, 0, 1,
// n - 1, n itself and n + 1.
std::vector<Bytes> basesFor(const Bytes& n, std::mt19937& rng) {
    std::vector<Bytes> out;
    Bytes below(n.size());
    for (auto& b : below) b = (unsigned char)rng();
    below[0] = (unsigned char)(below[0] % (n[0] ? n[0] : 1));
    out.push_back(below);
    Bytes longer(2 * n.size() + 3);
    for (auto& b : longer) b = (unsigned char)rng();
    out.push_back(longer);
    out.push_back(Bytes{0});
    out.push_back(Bytes{1});
    Bytes nm1 = n, np1 = n;
    nm1.back() = (unsigned char)(nm1.back() - 1);  // n is odd: no borrow
    out.push_back(nm1);
    out.push_back(n);
    np1.back() = (unsigned char)(np1.back() + 1);  // n + 1, even low byte: no carry
    out.push_back(np1);
    return out;
}

TEST(Mont64, PowersGiveThePortableLimbs) {
    std::mt19937 rng(19);
    const std::vector<Bytes> fixedExponents = {{3}, {1, 0, 1}};
    for (int round = 0; round < 24; ++round) {
        int bits = 512 + int(rng() % (4096 - 512 + 1));
        if (round < 4) bits = (round % 2 ? 4096 : 2048) - (round / 2) * 32;  // exact and one word short
        Bytes n(size_t((bits + 7) / 8));
        for (auto& b : n) b = (unsigned char)rng();
        n[0] |= (unsigned char)(0x80 >> ((8 - bits % 8) % 8));
        n[0] &= (unsigned char)(0xff >> ((8 - bits % 8) % 8));
        n.back() |= 1;
        std::vector<Bytes> exponents = fixedExponents;
        Bytes randomE(1 + rng() % 8);
        for (auto& b : randomE) b = (unsigned char)rng();
        exponents.push_back(randomE);
        if (round % 6 == 0) {
            Bytes longE(n.size());  // a private-sized exponent
            for (auto& b : longE) b = (unsigned char)rng();
            exponents.push_back(longE);
        }
        for (const Bytes& base : basesFor(n, rng))
            for (const Bytes& e : exponents) {
                cpu::allowExtensions(false);
                std::vector<unsigned int> portable = power(base, e, n);
                cpu::allowExtensions(true);
                EXPECT_EQ(power(base, e, n), portable) << bits << " bits, base of " << base.size() << " bytes, exponent of "
                                                       << e.size() << " bytes";
            }
    }
}

}  // namespace
