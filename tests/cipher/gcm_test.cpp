// GCM contract properties the record layer relies on (the published
// answers are in cipher_kat_test.cpp and the Wycheproof files).
#include <gtest/gtest.h>

#include <cstring>

#include "cipher/aes.h"
#include "cipher/gcm.h"
#include "common/paths.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// the key and 96-bit IV of test cases 3 and 4 of McGrew and Viega's GCM paper
const char* kKey = "feffe9928665731c6d6a8f9467308308";
const char* kIv = "cafebabefacedbaddecaf888";

struct Sealed {
    Bytes ct, tag;
};

Sealed seal(GCM& g, const Bytes& iv, const Bytes& aad, const Bytes& pt) {
    Sealed s{Bytes(pt.size()), Bytes(16)};
    g.init(iv.data(), int(iv.size()));
    g.updateHash(aad.data(), int(aad.size()));
    g.encrypt(s.ct.data(), pt.data(), int(pt.size()));
    g.calcHash(s.tag.data());
    return s;
}

Bytes pattern(size_t n, unsigned seed) {
    Bytes b(n);
    for (size_t k = 0; k < n; ++k) b[k] = (unsigned char)(k * 31 + seed);
    return b;
}

TEST(GCM, Answers) {
    GCM g(new AES(16));
    EXPECT_TRUE(g.isAAD());
    EXPECT_EQ(g.blockSize(), 4);
    Bytes shortKey(20, 1);
    EXPECT_FALSE(g.setKey(shortKey.data(), 20));
}

TEST(GCM, EveryAadByteIsAuthenticated) {
    GCM g(new AES(16));
    Bytes key = fromHex(kKey), iv = fromHex(kIv), pt = pattern(40, 3);
    ASSERT_TRUE(g.setKey(key.data(), 16));
    for (size_t n : {0, 13, 16, 20, 64}) {
        Bytes aad = pattern(n, 7);
        Sealed base = seal(g, iv, aad, pt);
        for (size_t k = 0; k < n; ++k) {
            Bytes other = aad;
            other[k] ^= 0x01;
            EXPECT_NE(seal(g, iv, other, pt).tag, base.tag) << n << " byte " << k;
        }
    }
}

TEST(GCM, ShortLastBlockRoundTripsInAndOutOfPlace) {
    GCM g(new AES(16));
    Bytes key = fromHex(kKey), iv = fromHex(kIv), aad = pattern(13, 1);
    ASSERT_TRUE(g.setKey(key.data(), 16));
    for (size_t n : {1, 15, 16, 17, 31, 32, 33}) {
        Bytes pt = pattern(n, 5);
        Sealed s = seal(g, iv, aad, pt);
        Bytes out(n), tag(16);
        g.init(iv.data(), 12);
        g.updateHash(aad.data(), 13);
        g.decrypt(out.data(), s.ct.data(), int(n));
        g.calcHash(tag.data());
        EXPECT_EQ(out, pt) << n;
        EXPECT_EQ(tag, s.tag) << n;
        Bytes buf = s.ct;
        g.init(iv.data(), 12);
        g.updateHash(aad.data(), 13);
        g.decrypt(buf.data(), buf.data(), int(n));
        g.calcHash(tag.data());
        EXPECT_EQ(buf, pt) << n;
        EXPECT_EQ(tag, s.tag) << n;
        // a truncated ciphertext is a different (shorter) message
        if (n > 1) EXPECT_NE(seal(g, iv, aad, Bytes(pt.begin(), pt.end() - 1)).tag, s.tag) << n;
    }
}

TEST(GCM, ZeroLengthIsTheEmptyMessage) {
    GCM g(new AES(16));
    Bytes key = fromHex(kKey), iv = fromHex(kIv), aad = pattern(5, 1), tag(16);
    ASSERT_TRUE(g.setKey(key.data(), 16));
    unsigned char guard = 0xA5;
    g.init(iv.data(), 12);
    g.updateHash(aad.data(), 5);
    g.encrypt(&guard, &guard, 0);
    g.calcHash(tag.data());
    EXPECT_EQ(guard, 0xA5);
    EXPECT_EQ(tag, seal(g, iv, aad, Bytes()).tag);
}

TEST(GCM, SecondKeyGivesTheNewKeysResults) {
    GCM reused(new AES(16)), fresh(new AES(16));
    Bytes key1 = fromHex(kKey), key2 = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    Bytes iv = fromHex(kIv), aad = pattern(13, 2), pt = pattern(50, 9);
    ASSERT_TRUE(reused.setKey(key1.data(), 16));
    Sealed first = seal(reused, iv, aad, pt);
    ASSERT_TRUE(reused.setKey(key2.data(), 32));
    ASSERT_TRUE(fresh.setKey(key2.data(), 32));
    Sealed a = seal(reused, iv, aad, pt), b = seal(fresh, iv, aad, pt);
    EXPECT_EQ(a.ct, b.ct);
    EXPECT_EQ(a.tag, b.tag);
    EXPECT_NE(a.tag, first.tag);
}

// A stand-in block cipher that records its inputs and returns them XOR 0x80
// in byte 0, so that H = E(0) is the field's 1 and GHASH is a plain XOR.
class Recorder : public BlockCipher {
public:
    std::vector<Bytes>* seen;
    explicit Recorder(std::vector<Bytes>* s) : seen(s) {}
    void decrypt(void*, const void*) override {}
    void encrypt(void* out, const void* in) override {
        const unsigned char* p = static_cast<const unsigned char*>(in);
        seen->push_back(Bytes(p, p + 16));
        std::memmove(out, in, 16);
        static_cast<unsigned char*>(out)[0] ^= 0x80;
    }
    bool setKey(const void*, unsigned) override { return true; }
    int blockSize() const override { return 16; }
};

TEST(GCM, CounterWrapsWithinItsLastFourBytes) {
    std::vector<Bytes> seen;
    GCM g(new Recorder(&seen));
    ASSERT_TRUE(g.setKey("", 0));
    // With H = 1, J0 of a 16-byte IV is the IV XOR the length block
    // (bit length 128 = 0x80 in byte 15): ...ff ff ff 7f gives ...ff ff ff ff.
    Bytes iv(12, 0xAB);
    for (unsigned char b : {0xFF, 0xFF, 0xFF, 0x7F}) iv.push_back(b);
    g.init(iv.data(), 16);
    Bytes pt(48), ct(48);
    g.encrypt(ct.data(), pt.data(), 48);
    ASSERT_EQ(seen.size(), 5u);  // H, the tag mask E(J0), three counter blocks
    Bytes j0(12, 0xAB);
    for (int k = 0; k < 4; ++k) j0.push_back(0xFF);
    EXPECT_EQ(seen[1], j0);
    for (unsigned n = 0; n < 3; ++n) {
        Bytes want(12, 0xAB);
        for (int k = 0; k < 3; ++k) want.push_back(0);
        want.push_back((unsigned char)n);
        EXPECT_EQ(seen[2 + n], want) << n;
    }
    // a 96-bit nonce counts from 2 and carries from byte 15 into byte 14
    seen.clear();
    Bytes nonce(12, 0x11), big(16 * 256), out(big.size());
    g.init(nonce.data(), 12);
    g.encrypt(out.data(), big.data(), int(big.size()));
    ASSERT_EQ(seen.size(), 257u);
    EXPECT_EQ(toHex(seen.back()), "11111111111111111111111100000101");
}

}  // namespace
