// Helpers of the tests that hold the CPU-specific paths to the portable
// code: random bytes, the ChaCha20 stream block by block, and the run of
// one configuration's outputs on every level of CPU features.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "cipher/chacha20_poly1305.h"
#include "platform/cpu_features.h"

inline std::vector<unsigned char> randomBytes(std::mt19937& rng, size_t n) {
    std::vector<unsigned char> b(n);
    for (auto& x : b) x = (unsigned char)rng();
    return b;
}

// pt XORed with the ChaCha20 stream of key and nonce from counter start, one
// nextBlock at a time: what every longer step must give.
inline std::vector<unsigned char> chachaByBlocks(const unsigned char* key, const unsigned char* nonce, uint32_t start,
                                                 const std::vector<unsigned char>& pt) {
    ChaCha20 ref;
    ref.setKey(key, 32);
    ref.setNonce(nonce, 12);
    ref.setCounter(start);
    std::vector<unsigned char> out(pt.size());
    for (size_t k = 0; k < pt.size(); ++k) {
        if (k % 64 == 0) ref.nextBlock();
        out[k] = pt[k] ^ ref.block()[k % 64];
    }
    return out;
}

// Every level of the fast paths against the portable code: all extensions,
// then without the features of `drop`, one more each time (on a CPU that
// lacks some, several levels take the same path).
template <class Outputs>
void eachLevel(Outputs outputs, unsigned seeds, std::initializer_list<cpu::Feature> drop) {
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        cpu::allowExtensions(false);
        std::vector<unsigned char> portable = outputs(seed);
        cpu::allowExtensions(true);
        size_t level = 0;
        for (;;) {
            ASSERT_EQ(portable, outputs(seed)) << "seed " << seed << ", features dropped " << level;
            if (level == drop.size()) break;
            cpu::allowFeature(drop.begin()[level++], false);
        }
        for (cpu::Feature f : drop) cpu::allowFeature(f, true);
    }
}
