// Every cipher wipes its key material when it is destroyed and when it is
// keyed again: the blocks freed by `delete` (kept by the test allocator of
// tests/common/freed_blocks.h) hold no key, round key, H, keystream or
// one-time key; a second setKey leaves nothing of the first key behind.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cipher/aes.h"
#include "cipher/chacha20_poly1305.h"
#include "cipher/des.h"
#include "cipher/gcm.h"
#include "cipher/rc4.h"
#include "common/freed_blocks.h"
#include "platform/cpu_features.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes pattern(size_t n, unsigned char seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = (unsigned char)(seed + 37 * i + (i >> 3));
    return b;
}

// Round keys and tables must not be found in any 8-byte piece.
bool anyPieceKept(const unsigned char* p, size_t n) {
    for (size_t i = 0; i + 8 <= n; i += 8)
        if (freedBlocks::contains(p + i, 8)) return true;
    return false;
}

struct PeekDes : DES {
    const uint32_t* roundKeys() const { return subkeys; }
};

class CipherWipe : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!freedBlocks::available()) GTEST_SKIP() << "the test allocator is off under AddressSanitizer";
        cpu::allowExtensions(GetParam());
    }
    void TearDown() override { cpu::allowExtensions(true); }
};

TEST_P(CipherWipe, AesEveryKeyLength) {
    for (unsigned len : {16u, 24u, 32u}) {
        Bytes key = pattern(len, 1);
        AES* a = new AES;
        ASSERT_TRUE(a->setKey(key.data(), len));
        freedBlocks::start();
        delete a;
        freedBlocks::stop();
        EXPECT_GT(freedBlocks::keptBytes(), 0u);
        EXPECT_FALSE(freedBlocks::contains(key.data(), len)) << len;  // the first round keys are the key
    }
}

TEST_P(CipherWipe, AesRekeyLeavesNothingOfTheOldKey) {
    Bytes key = pattern(32, 2), other = pattern(16, 3);
    alignas(AES) unsigned char room[sizeof(AES)];
    AES* a = new (room) AES;
    ASSERT_TRUE(a->setKey(key.data(), 32));
    ASSERT_TRUE(a->setKey(other.data(), 16));  // a shorter schedule
    EXPECT_EQ(memmem(room, sizeof room, key.data() + 16, 16), nullptr);
    a->~AES();
    EXPECT_EQ(memmem(room, sizeof room, other.data(), 16), nullptr);
}

TEST_P(CipherWipe, GcmHAndItsPowers) {
    Bytes key = pattern(16, 4), nonce = pattern(12, 5), data = pattern(100, 6);
    unsigned char h[16] = {}, tag[16];
    AES ref;
    ref.setKey(key.data(), 16);
    ref.encrypt(h, h);
    GCM* g = new GCM(new AES);
    ASSERT_TRUE(g->setKey(key.data(), 16));
    g->init(nonce.data(), 12);
    g->encrypt(data.data(), data.data(), 100);
    g->calcHash(tag);
    freedBlocks::start();
    delete g;
    freedBlocks::stop();
    EXPECT_FALSE(freedBlocks::contains(key.data(), 16));
    EXPECT_FALSE(freedBlocks::contains(h, 16));
}

TEST_P(CipherWipe, DesAndTripleDes) {
    Bytes key = pattern(24, 7);
    PeekDes* d = new PeekDes;
    ASSERT_TRUE(d->setKey(key.data(), 8));
    uint32_t rk[32];
    memcpy(rk, d->roundKeys(), sizeof rk);
    freedBlocks::start();
    delete d;
    freedBlocks::stop();
    EXPECT_FALSE(anyPieceKept(reinterpret_cast<unsigned char*>(rk), sizeof rk));

    DES3* t = new DES3;
    ASSERT_TRUE(t->setKey(key.data(), 24));
    PeekDes k1, k3;
    k1.setKey(key.data(), 8);
    k3.setKey(key.data() + 16, 8);
    freedBlocks::start();
    delete t;
    freedBlocks::stop();
    EXPECT_FALSE(anyPieceKept(reinterpret_cast<const unsigned char*>(k1.roundKeys()), 128));
    EXPECT_FALSE(anyPieceKept(reinterpret_cast<const unsigned char*>(k3.roundKeys()), 128));
}

TEST_P(CipherWipe, Rc4State) {
    Bytes key = pattern(16, 8);
    RC4* r = new RC4;
    ASSERT_TRUE(r->setKey(key.data(), 16));
    unsigned char state[sizeof(RC4)];
    memcpy(state, static_cast<void*>(r), sizeof state);  // the permutation follows the vtable pointer
    freedBlocks::start();
    delete r;
    freedBlocks::stop();
    EXPECT_FALSE(freedBlocks::contains(state + sizeof(void*), 64));
}

TEST_P(CipherWipe, ChaCha20Poly1305KeyAndOneTimeKey) {
    Bytes key = pattern(32, 9), nonce = pattern(12, 10), data = pattern(80, 11);
    ChaCha20 ref;
    ref.setKey(key.data(), 32);
    ref.setNonce(nonce.data(), 12);
    ref.setCounter(0xFFFFFFFF);
    ref.nextBlock();
    Bytes oneTime(ref.block(), ref.block() + 64);  // r || s, then the rest of block 0
    unsigned char tag[16];
    ChaCha20Poly1305* c = new ChaCha20Poly1305;
    ASSERT_TRUE(c->setKey(key.data(), 32));
    c->init(nonce.data(), 12);
    c->updateHash(nonce.data(), 12);
    c->encrypt(data.data(), data.data(), 77);
    c->calcHash(tag);
    freedBlocks::start();
    delete c;
    freedBlocks::stop();
    EXPECT_FALSE(freedBlocks::contains(key.data(), 32));
    EXPECT_FALSE(freedBlocks::contains(oneTime.data() + 16, 16));  // s
    EXPECT_FALSE(freedBlocks::contains(oneTime.data() + 32, 16));  // keystream of block 0 beyond the key
}

#if defined(__GNUC__) && defined(__x86_64__)
// zmm16-31 as they are now: vzeroall leaves them alone, and only code built
// for AVX-512 writes them.
__attribute__((target("avx512f"), noinline)) void upperVectors(unsigned char* out) {
    asm volatile(
        "vmovdqu64 %%zmm16, 0(%0)\n\tvmovdqu64 %%zmm17, 64(%0)\n\tvmovdqu64 %%zmm18, 128(%0)\n\t"
        "vmovdqu64 %%zmm19, 192(%0)\n\tvmovdqu64 %%zmm20, 256(%0)\n\tvmovdqu64 %%zmm21, 320(%0)\n\t"
        "vmovdqu64 %%zmm22, 384(%0)\n\tvmovdqu64 %%zmm23, 448(%0)\n\tvmovdqu64 %%zmm24, 512(%0)\n\t"
        "vmovdqu64 %%zmm25, 576(%0)\n\tvmovdqu64 %%zmm26, 640(%0)\n\tvmovdqu64 %%zmm27, 704(%0)\n\t"
        "vmovdqu64 %%zmm28, 768(%0)\n\tvmovdqu64 %%zmm29, 832(%0)\n\tvmovdqu64 %%zmm30, 896(%0)\n\t"
        "vmovdqu64 %%zmm31, 960(%0)" ::"r"(out)
        : "memory");
}

bool upperVectorsClear() {
    unsigned char regs[1024];
    upperVectors(regs);
    for (unsigned char b : regs)
        if (b) return false;
    return true;
}

// The AVX-512 paths of ChaCha20 and Poly1305 (with IFMA and without, apart
// and in one pass) clear all 32 vector registers, not only those vzeroall
// reaches: nothing of the keystream or of the powers of r stays there.
TEST(VectorWipe, Avx512PathsClearTheUpperRegisters) {
    if (!cpu::has(cpu::kAvx512)) GTEST_SKIP() << "no AVX-512 here";
    Bytes key = pattern(32, 12), nonce = pattern(12, 13), data = pattern(3072, 14);
    ChaCha20 c;
    c.setKey(key.data(), 32);
    c.setNonce(nonce.data(), 12);
    c.chacha(data.data(), data.data(), 3072);  // thirty-two blocks, then sixteen
    EXPECT_TRUE(upperVectorsClear()) << "ChaCha20";
    for (bool ifma : {false, true}) {
        cpu::allowFeature(cpu::kIfma, ifma);
        Poly1305 p;
        p.setKey(key.data(), 32);
        p.update(data.data(), 2048);
        EXPECT_TRUE(upperVectorsClear()) << "Poly1305, IFMA " << ifma;
    }
    ChaCha20Poly1305 aead;
    aead.setKey(key.data(), 32);
    aead.init(nonce.data(), 12);
    aead.encrypt(data.data(), data.data(), 3072);
    EXPECT_TRUE(upperVectorsClear()) << "ChaCha20-Poly1305";
}
#endif

INSTANTIATE_TEST_SUITE_P(Paths, CipherWipe, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Native" : "Portable"; });

}  // namespace
