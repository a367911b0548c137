// The instruction-set fast paths (AES-NI, PCLMULQDQ, AVX2) against their
// portable twins: the same keys and data through both must give the same
// bytes. On a machine without the extensions both runs take the portable
// code and the test still holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <vector>

#include "cipher/aes.h"
#include "cipher/chacha20_poly1305.h"
#include "platform/cpu_features.h"
#include "cipher/gcm.h"
#include "cpu_levels.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Everything one configuration produces for one key: AES blocks both ways,
// CBC both ways (also in place), GCM seals and opens of many lengths, a long ChaCha20 stream.
Bytes outputs(const Bytes& key, unsigned keyLen, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out;
    auto add = [&out](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
    AES aes;
    EXPECT_TRUE(aes.setKey(key.data(), keyLen));
    Bytes blocks = randomBytes(rng, 16 * 64), enc(blocks.size()), dec(blocks.size());
    for (size_t k = 0; k < blocks.size(); k += 16) {
        aes.encrypt(enc.data() + k, blocks.data() + k);
        aes.decrypt(dec.data() + k, blocks.data() + k);
    }
    add(enc);
    add(dec);
    Bytes iv = randomBytes(rng, 16), iv2 = iv;
    aes.encryptCBC(iv.data(), enc.data(), blocks.data(), blocks.size());
    aes.decryptCBC(iv2.data(), dec.data(), blocks.data(), blocks.size());
    add(enc), add(dec), add(iv), add(iv2);
    Bytes inPlace(blocks.begin(), blocks.begin() + 16 * 20), iv3 = randomBytes(rng, 16);  // 8 + 8 + 4 blocks
    aes.decryptCBC(iv3.data(), inPlace.data(), inPlace.data(), inPlace.size());
    add(inPlace), add(iv3);
    aes.encryptCBC(iv3.data(), inPlace.data(), inPlace.data(), inPlace.size() - 5);  // a partial block stays
    add(inPlace), add(iv3);
    GCM gcm(new AES);
    EXPECT_TRUE(gcm.setKey(key.data(), keyLen));
    for (int len : {0, 1, 15, 16, 17, 100, 1000, 16384}) {
        Bytes nonce = randomBytes(rng, len % 3 ? 12 : 8 + len % 50), aad = randomBytes(rng, size_t(len % 40));
        Bytes pt = randomBytes(rng, size_t(len)), ct(pt.size()), back(pt.size()), tag(16), tag2(16);
        gcm.init(nonce.data(), int(nonce.size()));
        gcm.updateHash(aad.data(), int(aad.size()));
        gcm.encrypt(ct.data(), pt.data(), len);
        gcm.calcHash(tag.data());
        gcm.init(nonce.data(), int(nonce.size()));
        gcm.updateHash(aad.data(), int(aad.size()));
        gcm.decrypt(back.data(), ct.data(), len);
        gcm.calcHash(tag2.data());
        EXPECT_EQ(back, pt);
        EXPECT_EQ(tag, tag2);
        add(ct), add(tag);
    }
    if (keyLen == 32) {
        ChaCha20 c;
        c.setKey(key.data(), 32);
        Bytes nonce = randomBytes(rng, 12), stream = randomBytes(rng, 5000);
        c.setNonce(nonce.data(), 12);
        c.setCounter(0xFFFFFFF0u);  // the counter wraps inside a batch
        c.chacha(stream.data(), stream.data(), 1000);
        c.chacha(stream.data() + 1000, stream.data() + 1000, 4000);
        add(stream);
    }
    return out;
}

TEST(CpuPaths, ExtensionsGiveThePortableBytes) {
    std::mt19937 rng(197);
    for (unsigned keyLen : {16u, 24u, 32u})
        for (unsigned seed = 1; seed <= 3; ++seed) {
            Bytes key = randomBytes(rng, keyLen);
            cpu::allowExtensions(false);
            EXPECT_FALSE(cpu::has(cpu::kAesNi) || cpu::has(cpu::kClmul) || cpu::has(cpu::kAvx2));
            Bytes portable = outputs(key, keyLen, seed);
            cpu::allowExtensions(true);
            Bytes fast = outputs(key, keyLen, seed);
            ASSERT_EQ(portable, fast) << "key length " << keyLen << " seed " << seed;
        }
}

// Poly1305 and the AEAD on the fast paths (64-bit limbs, four blocks per
// step) and the portable one: random keys, lengths and split points; keys
// with every clamped bit set and messages of all-ones blocks push the limbs
// to their bounds.
Bytes polyOutputs(unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out;
    for (int round = 0; round < 60; ++round) {
        Bytes key = randomBytes(rng, 32);
        if (round % 5 == 0) std::fill(key.begin(), key.begin() + 16, 0xff);
        if (round % 7 == 0) std::fill(key.begin() + 16, key.end(), 0xff);
        size_t len = round < 4 ? size_t(16 * (1 + round) * 17) : rng() % 5000;
        Bytes msg = randomBytes(rng, len);
        if (round % 3 == 0) std::fill(msg.begin(), msg.end(), 0xff);
        Poly1305 p;
        p.setKey(key.data(), 32);
        size_t at = 0;
        while (at < len) {  // whole blocks but for the last piece
            size_t piece = 16 * (rng() % 300);
            if (piece >= len - at || rng() % 4 == 0) piece = len - at;
            p.update(msg.data() + at, int(piece));
            at += piece;
        }
        Bytes tag(16);
        p.digest(tag.data());
        out.insert(out.end(), tag.begin(), tag.end());

        ChaCha20Poly1305 aead;
        aead.setKey(key.data(), 32);
        Bytes nonce = randomBytes(rng, 12), aad = randomBytes(rng, rng() % 40), ct(len), back(len), tag2(16);
        aead.init(nonce.data(), 12);
        aead.updateHash(aad.data(), int(aad.size()));
        aead.encrypt(ct.data(), msg.data(), int(len));
        aead.calcHash(tag.data());
        aead.init(nonce.data(), 12);
        aead.updateHash(aad.data(), int(aad.size()));
        aead.decrypt(back.data(), ct.data(), int(len));
        aead.calcHash(tag2.data());
        EXPECT_EQ(back, msg);
        EXPECT_EQ(tag, tag2);
        out.insert(out.end(), ct.begin(), ct.end());
        out.insert(out.end(), tag.begin(), tag.end());
    }
    return out;
}

// GCM through the one-pass path and the batched or portable ones: random
// keys, lengths and split points (whole blocks but for the last piece), in
// place and not, 12-byte nonces and hashed ones.
Bytes gcmOutputs(unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out;
    for (int round = 0; round < 40; ++round) {
        unsigned keyLen = 16 + 8 * (unsigned(round) % 3);
        Bytes key = randomBytes(rng, keyLen), nonce = randomBytes(rng, round % 4 ? 12 : 16 + size_t(round)),
              aad = randomBytes(rng, rng() % 30);
        size_t len = round < 3 ? size_t(16384 + round) : rng() % 6000;
        Bytes msg = randomBytes(rng, len), ct(len), tag(16), tag2(16);
        GCM gcm(new AES);
        EXPECT_TRUE(gcm.setKey(key.data(), keyLen));
        for (int pass = 0; pass < 2; ++pass) {
            bool open = pass == 1;
            Bytes buf = open ? ct : msg;
            gcm.init(nonce.data(), int(nonce.size()));
            gcm.updateHash(aad.data(), int(aad.size()));
            size_t at = 0;
            while (at < len) {
                size_t piece = 16 * (rng() % 100);
                if (piece >= len - at || rng() % 3 == 0) piece = len - at;
                Bytes src(buf.begin() + long(at), buf.begin() + long(at + piece));
                if (open) gcm.decrypt(buf.data() + at, round % 2 ? src.data() : buf.data() + at, int(piece));
                else gcm.encrypt(buf.data() + at, round % 2 ? src.data() : buf.data() + at, int(piece));
                at += piece;
            }
            gcm.calcHash(open ? tag2.data() : tag.data());
            if (open) EXPECT_EQ(buf, msg);
            else ct = buf;
        }
        EXPECT_EQ(tag, tag2);
        out.insert(out.end(), ct.begin(), ct.end());
        out.insert(out.end(), tag.begin(), tag.end());
    }
    return out;
}

TEST(CpuPaths, GcmGivesThePortableBytes) {
    // VAES stitched, AES-NI stitched, then batched AES-NI blocks and the
    // portable hash, then the portable cipher
    eachLevel(gcmOutputs, 2, {cpu::kVaes, cpu::kClmul, cpu::kAesNi});
}

TEST(CpuPaths, Poly1305GivesThePortableTags) {
    // sixteen blocks on AVX-512 (and ChaCha20's sixteen lanes), eight on AVX2,
    // 64-bit limbs with mulx
    eachLevel(polyOutputs, 3, {cpu::kAvx512, cpu::kAvx2, cpu::kBmi2});
}

}  // namespace
