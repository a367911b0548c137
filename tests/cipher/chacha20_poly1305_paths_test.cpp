// The ChaCha20-Poly1305 fast paths (the one-pass loop over 1024-byte chunks
// on AVX-512 with IFMA, the separate vector passes on AVX-512 and AVX2,
// 64-bit limbs) and the ChaCha20 vector paths against the portable code, at
// the lengths around the chunk and block boundaries, with AAD of every
// alignment, in place and not. On a CPU without the extensions every level
// takes the portable code and the tests still hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <vector>

#include "cipher/chacha20_poly1305.h"
#include "cpu_levels.h"
#include "platform/cpu_features.h"

namespace {

typedef std::vector<unsigned char> Bytes;

const size_t kLengths[] = {0, 1, 15, 16, 63, 64, 65, 255, 256, 1023, 1024, 1025, 1040, 2047, 2048, 2049,
                           3072 + 500, 16383, 16384, 16385, 16401};

// One message: sealed into ct and tag, opened again (the tag must repeat).
// offset shifts every buffer off its allocation's alignment.
void sealOpen(const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& msg, bool inPlace, size_t offset,
              Bytes& ct, Bytes& tag) {
    size_t len = msg.size();
    ChaCha20Poly1305 aead;
    EXPECT_TRUE(aead.setKey(key.data(), 32));
    Bytes buf(len + offset), src(msg.size() + offset);
    std::copy(msg.begin(), msg.end(), src.begin() + long(offset));
    aead.init(nonce.data(), 12);
    aead.updateHash(aad.data(), int(aad.size()));
    if (inPlace) {
        std::copy(msg.begin(), msg.end(), buf.begin() + long(offset));
        aead.encrypt(buf.data() + offset, buf.data() + offset, int(len));
    } else {
        aead.encrypt(buf.data() + offset, src.data() + offset, int(len));
    }
    tag.assign(16, 0);
    aead.calcHash(tag.data());
    ct.assign(buf.begin() + long(offset), buf.end());

    Bytes back(len + offset), tag2(16);
    aead.init(nonce.data(), 12);
    aead.updateHash(aad.data(), int(aad.size()));
    if (inPlace) {
        std::copy(ct.begin(), ct.end(), back.begin() + long(offset));
        aead.decrypt(back.data() + offset, back.data() + offset, int(len));
    } else {
        std::copy(ct.begin(), ct.end(), src.begin() + long(offset));
        aead.decrypt(back.data() + offset, src.data() + offset, int(len));
    }
    aead.calcHash(tag2.data());
    EXPECT_EQ(Bytes(back.begin() + long(offset), back.end()), msg) << "length " << len;
    EXPECT_EQ(tag2, tag) << "length " << len;
}

// Everything one configuration produces: for each length, ciphertext and tag
// under random keys, nonces and AAD of 0 to 40 bytes; some keys with every
// bit of r that the clamp leaves, some messages all ones (the largest limbs).
Bytes aeadOutputs(unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out;
    int round = 0;
    for (size_t len : kLengths) {
        for (size_t aadLen : {size_t(0), size_t(13), size_t(rng() % 41)}) {
            Bytes key = randomBytes(rng, 32), nonce = randomBytes(rng, 12), aad = randomBytes(rng, aadLen);
            Bytes msg = randomBytes(rng, len), ct, tag;
            if (round % 4 == 0) std::fill(key.begin(), key.begin() + 16, 0xff);
            if (round % 3 == 0) std::fill(msg.begin(), msg.end(), 0xff);
            sealOpen(key, nonce, aad, msg, round % 2 == 0, size_t(round % 5), ct, tag);
            out.insert(out.end(), ct.begin(), ct.end());
            out.insert(out.end(), tag.begin(), tag.end());
            ++round;
        }
    }
    return out;
}

// All extensions, then without IFMA (two passes, AVX-512 lanes for both),
// AVX-512, AVX2 and mulx one after the other, each against the portable
// code.
TEST(ChaCha20Poly1305Paths, EveryLevelGivesThePortableBytes) {
    eachLevel(aeadOutputs, 2, {cpu::kIfma, cpu::kAvx512, cpu::kAvx2, cpu::kBmi2});
}

// ChaCha20 alone (sixteen and thirty-two blocks per step on AVX-512) against
// the block function, on every level: streams around 1 and 2 KiB cut in two
// calls anywhere near a step, the counter also wrapping inside a step.
TEST(ChaCha20Paths, LongStreamsMatchTheBlockFunction) {
    std::mt19937 rng(5);
    Bytes key = randomBytes(rng, 32), nonce = randomBytes(rng, 12), pt = randomBytes(rng, 5000);
    const std::initializer_list<cpu::Feature> drop = {cpu::kAvx512, cpu::kAvx2};
    for (uint32_t start : {0u, 0xFFFFFFF0u}) {
        Bytes want = chachaByBlocks(key.data(), nonce.data(), start, pt);
        for (size_t level = 0; level <= drop.size(); ++level) {
            if (level) cpu::allowFeature(drop.begin()[level - 1], false);
            for (size_t len : {size_t(1023), size_t(1024), size_t(2047), size_t(2048), size_t(3073), size_t(5000)})
                for (size_t split : {size_t(0), size_t(1), size_t(64), size_t(1024), size_t(1025), size_t(2048)}) {
                    if (split > len) continue;
                    ChaCha20 c;
                    c.setKey(key.data(), 32);
                    c.setNonce(nonce.data(), 12);
                    c.setCounter(start);
                    Bytes got(pt.begin(), pt.begin() + long(len));
                    c.chacha(got.data(), got.data(), int(split));
                    c.chacha(got.data() + split, got.data() + split, int(len - split));
                    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()))
                        << "start " << start << ", level " << level << ", length " << len << ", split " << split;
                }
        }
        for (cpu::Feature f : drop) cpu::allowFeature(f, true);
    }
}

// A changed byte anywhere (first chunk, a chunk boundary, the tail, the AAD)
// or a changed tag is refused on the fast path as on the portable one.
TEST(ChaCha20Poly1305Paths, TamperedRecordsAreRefused) {
    std::mt19937 rng(7);
    for (bool portable : {false, true}) {
        cpu::allowExtensions(!portable);
        for (size_t len : {size_t(1024), size_t(16384), size_t(16401)}) {
            Bytes key = randomBytes(rng, 32), nonce = randomBytes(rng, 12), aad = randomBytes(rng, 13);
            Bytes msg = randomBytes(rng, len), ct, tag;
            sealOpen(key, nonce, aad, msg, false, 0, ct, tag);
            auto opens = [&](const Bytes& a, const Bytes& c, const Bytes& t) {
                ChaCha20Poly1305 aead;
                aead.setKey(key.data(), 32);
                aead.init(nonce.data(), 12);
                aead.updateHash(a.data(), int(a.size()));
                Bytes buf = c, got(16);
                aead.decrypt(buf.data(), buf.data(), int(buf.size()));
                aead.calcHash(got.data());
                return got == t;
            };
            EXPECT_TRUE(opens(aad, ct, tag));
            for (size_t at : {size_t(0), size_t(1023), size_t(1024), len - 1}) {
                if (at >= len) continue;
                Bytes bad = ct;
                bad[at] ^= 0x01;
                EXPECT_FALSE(opens(aad, bad, tag)) << "length " << len << ", byte " << at;
            }
            Bytes badAad = aad, badTag = tag;
            badAad[12] ^= 0x80;
            badTag[15] ^= 0x01;
            EXPECT_FALSE(opens(badAad, ct, tag));
            EXPECT_FALSE(opens(aad, ct, badTag));
            Bytes shorter(ct.begin(), ct.end() - 1);
            EXPECT_FALSE(opens(aad, shorter, tag));
        }
    }
    cpu::allowExtensions(true);
}

// The powers of r kept for the vector paths belong to one key: a Poly1305
// keyed again gives the tag of a fresh one.
TEST(ChaCha20Poly1305Paths, NewKeyDropsThePowersOfTheOld) {
    std::mt19937 rng(11);
    Bytes k1 = randomBytes(rng, 32), k2 = randomBytes(rng, 32), msg = randomBytes(rng, 4096 + 16 * 9);
    Poly1305 reused, fresh;
    Bytes a(16), b(16);
    reused.setKey(k1.data(), 32);
    reused.update(msg.data(), int(msg.size()));
    reused.digest(a.data());
    reused.setKey(k2.data(), 32);
    reused.update(msg.data(), 2048);  // whole blocks, then the rest in a second call
    reused.update(msg.data() + 2048, int(msg.size()) - 2048);
    reused.digest(a.data());
    fresh.setKey(k2.data(), 32);
    fresh.update(msg.data(), int(msg.size()));
    fresh.digest(b.data());
    EXPECT_EQ(a, b);
}

}  // namespace
