// X25519 on 64-bit limbs against the sixteen-limb ladder: random scalars and
// u-coordinates, non-canonical ones (at or above p, bit 255 set) and the
// edges 0, 1, p - 1 give the same bytes. Without mulx both runs take the
// portable code.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bignum/x25519.h"
#include "platform/cpu_features.h"

namespace {

std::vector<unsigned char> ladderOutputs(unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> out;
    for (int round = 0; round < 40; ++round) {
        unsigned char k[32], u[32], r[32];
        for (auto& b : k) b = (unsigned char)rng();
        for (auto& b : u) b = (unsigned char)rng();
        switch (round % 8) {
        case 0:  // p - 1 + 2^255 .. : all ones but the low byte
            std::fill(u, u + 32, 0xff);
            u[0] = (unsigned char)(0xec + round / 8);
            break;
        case 1:
            std::fill(u, u + 32, 0);
            u[0] = (unsigned char)(round / 8 % 2);  // 0 and 1
            break;
        case 2:
            std::fill(k, k + 32, 0xff);
            break;
        default:
            break;
        }
        fe_scalarmult_x25519(r, k, u);
        out.insert(out.end(), r, r + 32);
    }
    return out;
}

TEST(X25519Paths, SixtyFourBitLimbsGiveThePortableBytes) {
    for (unsigned seed = 1; seed <= 2; ++seed) {
        cpu::allowExtensions(false);
        std::vector<unsigned char> portable = ladderOutputs(seed);
        cpu::allowExtensions(true);
        EXPECT_EQ(ladderOutputs(seed), portable) << "seed " << seed;
    }
}

}  // namespace
