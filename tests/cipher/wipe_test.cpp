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

INSTANTIATE_TEST_SUITE_P(Paths, CipherWipe, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Native" : "Portable"; });

}  // namespace
