// ChaCha20, Poly1305 and the AEAD against RFC 8439, plus the streaming and
// in-place properties the record layer relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "bignum/fast_math32.h"
#include "cipher/chacha20_poly1305.h"
#include "common/paths.h"
#include "cpu_levels.h"

namespace {

// Checks the stream cipher, the authenticator and their combination against published vectors,
// then against slower reference computations built from simpler calls. The cipher tests set key,
// nonce and counter and then compare keystream or output, including streams cut over several
// calls. The authenticator tests go down to the limb arithmetic, where results near the prime
// 2^130 - 5 are the delicate cases. The combined tests follow a fixed order per message: init,
// updateHash with the AAD, encrypt or decrypt, then calcHash. A key stays set across messages,
// while init starts each new one.
typedef std::vector<unsigned char> Bytes;

const std::string kSunscreen =
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would "
    "be it.";
const Bytes kKey0to31 = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// RFC 8439 section 2.3.2
TEST(ChaCha20, BlockFunction) {
    ChaCha20 c;
    ASSERT_TRUE(c.setKey(kKey0to31.data(), 32));
    Bytes nonce = fromHex("000000090000004a00000000");
    ASSERT_TRUE(c.setNonce(nonce.data(), 12));
    c.setCounter(0);
    // nextBlock advances the counter before it computes, so a counter set to 0 yields block 1.
    // Other tests here depend on the same convention.
    c.nextBlock();  // block counter 1
    EXPECT_EQ(toHex(c.block(), 64),
              "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
              "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e");
}

// RFC 8439 section 2.4.2, initial counter 1
TEST(ChaCha20, EncryptionExample) {
    ChaCha20 c;
    ASSERT_TRUE(c.setKey(kKey0to31.data(), 32));
    Bytes nonce = fromHex("000000000000004a00000000"), pt = bytesOf(kSunscreen), out(pt.size());
    ASSERT_TRUE(c.setNonce(nonce.data(), 12));
    // Setting 0 makes the first keystream block number 1, as the example requires. The 114 byte
    // text uses all of block 1 and 50 bytes of block 2.
    c.setCounter(0);
    c.chacha(out.data(), pt.data(), int(pt.size()));
    EXPECT_EQ(toHex(out),
              "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
              "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
              "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
              "5af90bbf74a35be6b40b8eedf2785e42874d");
}

TEST(ChaCha20, SplitCallsContinueTheStream) {
    Bytes nonce(12, 7), pt(100), one(100), three(100);
    for (size_t k = 0; k < pt.size(); ++k) pt[k] = (unsigned char)(k * 13 + 1);
    ChaCha20 a, b;
    a.setKey(kKey0to31.data(), 32);
    b.setKey(kKey0to31.data(), 32);
    a.setNonce(nonce.data(), 12);
    b.setNonce(nonce.data(), 12);
    a.chacha(one.data(), pt.data(), 100);
    // The first call leaves 63 keystream bytes of its block unused, the second consumes exactly
    // those, and the third has to start a new block. Dropping or repeating leftover bytes at
    // either cut would change the output.
    b.chacha(three.data(), pt.data(), 1);
    b.chacha(three.data() + 1, pt.data() + 1, 63);
    b.chacha(three.data() + 64, pt.data() + 64, 36);
    EXPECT_EQ(one, three);
    // in place gives the same
    ChaCha20 c;
    c.setKey(kKey0to31.data(), 32);
    c.setNonce(nonce.data(), 12);
    Bytes buf = pt;
    c.chacha(buf.data(), buf.data(), 100);
    EXPECT_EQ(buf, one);
}

// Long calls take several blocks at once; they must give the stream of
// nextBlock, block after block, from any start counter (the last one wraps
// within the batch) and for any split of the data.
TEST(ChaCha20, LongCallsMatchTheBlockFunction) {
    Bytes nonce = fromHex("000000090000004a00000000"), pt(1000);
    for (size_t k = 0; k < pt.size(); ++k) pt[k] = (unsigned char)(k * 7 + 3);
    // With start 0xFFFFFFFD the blocks are numbered 0xFFFFFFFE, 0xFFFFFFFF, 0, 1 and so on, so the
    // wrap falls after the second of the 16 blocks that 1000 bytes need.
    for (uint32_t start : {0u, 0xFFFFFFFDu}) {
        Bytes want = chachaByBlocks(kKey0to31.data(), nonce.data(), start, pt);
        for (size_t split : {0, 1, 63, 64, 255, 256, 257, 700}) {
            ChaCha20 c;
            c.setKey(kKey0to31.data(), 32);
            c.setNonce(nonce.data(), 12);
            c.setCounter(start);
            Bytes got = pt;
            // A split of 0 makes this an empty call, which must not use up keystream. A split of
            // 700 is ten blocks and 60 bytes, so the next call must first take the 4 bytes left
            // over.
            c.chacha(got.data(), got.data(), int(split));
            c.chacha(got.data() + split, got.data() + split, int(pt.size() - split));
            EXPECT_EQ(toHex(got), toHex(want)) << start << " " << split;
        }
        // 512 bytes end on a block boundary: the last block is the one buffered
        ChaCha20 c;
        c.setKey(kKey0to31.data(), 32);
        c.setNonce(nonce.data(), 12);
        c.setCounter(start);
        Bytes buf(512);
        c.chacha(buf.data(), buf.data(), 512);
        // XOR with 64 zero bytes returns the keystream itself. The 512 bytes above used eight
        // blocks, start + 1 to start + 8, and a counter of start + 7 produces the last of them.
        // The sum wraps as a 32-bit value: 0xFFFFFFFD + 7 is 4, giving block 5.
        Bytes block7 = chachaByBlocks(kKey0to31.data(), nonce.data(), start + 7, Bytes(64));
        EXPECT_EQ(toHex(c.block(), 64), toHex(block7)) << start;
    }
}

TEST(ChaCha20, RejectsWrongLengths) {
    ChaCha20 c;
    EXPECT_FALSE(c.setKey(kKey0to31.data(), 16));
    EXPECT_TRUE(c.setKey(kKey0to31.data(), 32));
    // The key bytes serve only as readable memory here; the refusal is for the length 8, where the
    // other tests pass 12.
    EXPECT_FALSE(c.setNonce(kKey0to31.data(), 8));
}

struct PolyCase {
    const char* name;
    const char* key;  // r || s
    const char* data;
    const char* tag;
};

// RFC 8439 section 2.5.2 and appendix A.3, test vectors 5 to 11 (the
// reduction edge cases).
const PolyCase kPolyCases[] = {
    {"2.5.2", "85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b",
     "43727970746f6772617068696320466f72756d2052657365617263682047726f7570", "a8061dc1305136c6c22b8baf0c0127a9"},
    {"A.3#5", "0200000000000000000000000000000000000000000000000000000000000000", "ffffffffffffffffffffffffffffffff",
     "03000000000000000000000000000000"},
    {"A.3#6", "02000000000000000000000000000000ffffffffffffffffffffffffffffffff", "02000000000000000000000000000000",
     "03000000000000000000000000000000"},
    {"A.3#7", "0100000000000000000000000000000000000000000000000000000000000000",
     "fffffffffffffffffffffffffffffffff0ffffffffffffffffffffffffffffff11000000000000000000000000000000",
     "05000000000000000000000000000000"},
    {"A.3#8", "0100000000000000000000000000000000000000000000000000000000000000",
     "fffffffffffffffffffffffffffffffffbfefefefefefefefefefefefefefefe01010101010101010101010101010101",
     "00000000000000000000000000000000"},
    {"A.3#9", "0200000000000000000000000000000000000000000000000000000000000000", "fdffffffffffffffffffffffffffffff",
     "faffffffffffffffffffffffffffffff"},
    {"A.3#10", "0100000000000000040000000000000000000000000000000000000000000000",
     "e33594d7505e43b900000000000000003394d7505e4379cd0100000000000000"
     "0000000000000000000000000000000001000000000000000000000000000000",
     "14000000000000005500000000000000"},
    {"A.3#11", "0100000000000000040000000000000000000000000000000000000000000000",
     "e33594d7505e43b900000000000000003394d7505e4379cd010000000000000000000000000000000000000000000000",
     "13000000000000000000000000000000"},
};

TEST(Poly1305, PublishedTags) {
    for (const auto& c : kPolyCases) {
        Bytes key = fromHex(c.key), data = fromHex(c.data), tag(16);
        Poly1305 p;
        ASSERT_TRUE(p.setKey(key.data(), 32)) << c.name;
        p.update(data.data(), int(data.size()));
        p.digest(tag.data());
        EXPECT_EQ(toHex(tag), c.tag) << c.name;
    }
}

TEST(Poly1305, SeventeenBytesAreABlockAndAFinalByte) {
    Bytes key = fromHex(kPolyCases[0].key), data = fromHex(kPolyCases[0].data), a(16), b(16);
    Poly1305 one, two;
    one.setKey(key.data(), 32);
    two.setKey(key.data(), 32);
    one.update(data.data(), 17);
    two.update(data.data(), 16);
    // The lone last byte is a short final block, which Poly1305 ends with an appended 1 byte
    // before zero filling. Both objects must treat it so, whether it arrives with the full block
    // or in its own call.
    two.update(data.data() + 16, 1);
    one.digest(a.data());
    two.digest(b.data());
    EXPECT_EQ(a, b);
    EXPECT_FALSE(one.setKey(key.data(), 31));
}

TEST(Poly1305, AccumulatorAtThePrimeReducesToZero) {
    // (0 + p) * 1 is exactly 2^130 - 5
    unsigned int h[10] = {};
    // Limbs are 32 bits wide, least significant first: the top limb 3 supplies bits 128 and 129,
    // and the low limb 0xFFFFFFFB is 2^32 - 5, which together make 2^130 - 5.
    const unsigned int p[5] = {0xFFFFFFFB, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 3};
    const unsigned int one[5] = {1, 0, 0, 0, 0};
    caddmodmul(h, p, one);
    // A reduction that subtracts the prime only when the value is greater than it, not when equal,
    // would leave p here instead of 0.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(h[k], 0u) << k;
    // p - 1 stays as it is
    const unsigned int pm1[5] = {0xFFFFFFFA, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 3};
    std::memset(h, 0, sizeof h);
    caddmodmul(h, pm1, one);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(h[k], pm1[k]) << k;
    // (p - 1) + 6 = p + 5 reduces to 5 after the multiplication by 1
    const unsigned int six[5] = {6, 0, 0, 0, 0};
    // h is deliberately not cleared: the p - 1 left by the previous call is the accumulator to
    // which 6 is added.
    caddmodmul(h, six, one);
    EXPECT_EQ(h[0], 5u);
    for (int k = 1; k < 5; ++k) EXPECT_EQ(h[k], 0u) << k;
}

// caddmodmul against the generic limb routines: (h + block) * r, then the
// remainder by 2^130 - 5, for random and extreme accumulators, blocks and
// clamped multipliers.
TEST(Poly1305, ProductMatchesGenericRemainder) {
    const unsigned int p[5] = {0xFFFFFFFB, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 3};
    std::mt19937 rng(1305);
    for (int n = 0; n < 3000; ++n) {
        unsigned int h[10] = {}, block[5], r[5];
        for (int k = 0; k < 5; ++k) h[k] = rng(), block[k] = rng(), r[k] = rng();
        int edge = n % 4;  // 1: largest values, 2: h = p - 1, 3: random r at its largest
        if (edge == 1) {
            for (int k = 0; k < 5; ++k) h[k] = p[k], block[k] = r[k] = 0xFFFFFFFF;
            h[0] -= 1;
        }
        if (edge == 2) std::memcpy(h, p, sizeof p), h[0] -= 1;
        // Only the two low limbs of r are raised to their largest clamped values; the upper two
        // stay random.
        if (edge == 3) r[0] |= 0x0FFFFFFF, r[1] |= 0x0FFFFFFC;
        // Two bits in the top limb keep h below 2^130. That still admits p to p + 4, which the
        // xmod below brings under p.
        h[4] &= 3;
        // The fifth limb of a block holds just the bit at 2^128, which is set for a full 16 byte
        // block and clear for a padded short one.
        block[4] &= 1;
        // This is the Poly1305 clamp: the top four bits of each of the four limbs and the low two
        // bits of limbs 1 to 3 are cleared, so r stays below 2^124.
        r[0] &= 0x0FFFFFFF, r[1] &= 0x0FFFFFFC, r[2] &= 0x0FFFFFFC, r[3] &= 0x0FFFFFFC, r[4] = 0;
        unsigned int hm[5], sum[5], prod[10];
        std::memcpy(hm, h, sizeof hm);
        FastMath32::xmod(hm, p, 5, 5);  // the accumulator is below p
        std::memcpy(h, hm, sizeof hm);
        // hm is below 2^130 and block below 2^129, so the sum fits easily in five limbs and no
        // carry is lost.
        FastMath32::add(sum, hm, 5, block, 5);
        FastMath32::mul(prod, sum, r, 5);
        // The product of two five limb numbers needs ten limbs; xmod leaves the remainder in the
        // low five, which are the ones compared.
        FastMath32::xmod(prod, p, 10, 5);
        caddmodmul(h, block, r);
        for (int k = 0; k < 5; ++k) ASSERT_EQ(h[k], prod[k]) << n << " limb " << k;
    }
}

// update over a whole message equals update block by block, for every length up to 300 and some long ones, with
// random keys and keys whose r has every bit the clamp allows.
TEST(Poly1305, WholeMessageEqualsBlockByBlock) {
    std::mt19937 rng(8439);
    Bytes msg(5000);
    for (auto& b : msg) b = (unsigned char)rng();
    for (int round = 0; round < 2; ++round) {
        Bytes key(32);
        for (auto& b : key) b = (unsigned char)rng();
        if (round == 1) std::fill(key.begin(), key.begin() + 16, 0xFF);
        // Lengths go up by one to 300 and then by 1171, giving 1471, 2642, 3813 and 4984. None of
        // these four is a multiple of 16, so the long messages also end in a short block.
        for (size_t len = 0; len <= msg.size(); len += len < 300 ? 1 : 1171) {
            Poly1305 whole, blocks;
            whole.setKey(key.data(), 32);
            blocks.setKey(key.data(), 32);
            whole.update(msg.data(), int(len));
            // Only the last piece may be shorter than 16 bytes, because a short piece earlier
            // would shift the block boundaries. For length 0 this loop makes no call while whole
            // gets one empty update, and the tags must still agree.
            for (size_t k = 0; k < len; k += 16) blocks.update(msg.data() + k, int(len - k < 16 ? len - k : 16));
            unsigned char a[16], b[16];
            whole.digest(a);
            blocks.digest(b);
            ASSERT_EQ(toHex(a, 16), toHex(b, 16)) << "length " << len << " round " << round;
        }
    }
}

// RFC 8439 section 2.8.2
const char* kAeadKey = "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f";
const char* kAeadNonce = "070000004041424344454647";
const char* kAeadAad = "50515253c0c1c2c3c4c5c6c7";
const char* kAeadCt =
    "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d6"
    "3dbea45e8ca9671282fafb69da92728b1a71de0a9e060b2905d6a5b67ecd3b36"
    "92ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
    "3ff4def08e4b7a9de576d26586cec64b6116";
const char* kAeadTag = "1ae10b594f09e26a7e902ecbd0600691";

TEST(ChaCha20Poly1305, SealAndOpenExample) {
    Bytes key = fromHex(kAeadKey), nonce = fromHex(kAeadNonce), aad = fromHex(kAeadAad);
    Bytes pt = bytesOf(kSunscreen), out(pt.size()), tag(16);
    ChaCha20Poly1305 c;
    EXPECT_TRUE(c.isAAD());
    EXPECT_EQ(c.blockSize(), 1);
    ASSERT_TRUE(c.setKey(key.data(), 32));
    c.init(nonce.data(), 12);
    c.updateHash(aad.data(), int(aad.size()));
    c.encrypt(out.data(), pt.data(), int(pt.size()));
    c.calcHash(tag.data());
    EXPECT_EQ(toHex(out), kAeadCt);
    EXPECT_EQ(toHex(tag), kAeadTag);

    // open in place
    c.init(nonce.data(), 12);
    // The key is not set again: init alone restarts the keystream and the hash for a new message,
    // and the AAD has to be hashed again before the ciphertext.
    c.updateHash(aad.data(), int(aad.size()));
    // The tag covers the ciphertext, so when opening in place the bytes must be hashed before the
    // plaintext replaces them.
    c.decrypt(out.data(), out.data(), int(out.size()));
    c.calcHash(tag.data());
    EXPECT_EQ(out, pt);
    EXPECT_EQ(toHex(tag), kAeadTag);
}

// RFC 8439 section 2.8 by hand: the one-time key from block 0, then
// pad16(AAD) || pad16(ciphertext) || le64(AAD length) || le64(length).
Bytes referenceTag(const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& ct) {
    ChaCha20 k;
    k.setKey(key.data(), 32);
    k.setNonce(nonce.data(), 12);
    // nextBlock increments first, so 0xFFFFFFFF wraps to 0 and produces block 0, the one reserved
    // for the one-time key.
    k.setCounter(0xFFFFFFFF);
    k.nextBlock();
    Bytes msg = aad;
    // Rounds the length up to a multiple of 16 with zero bytes: 5 becomes 16, 16 stays 16 and 17
    // becomes 32.
    msg.resize((msg.size() + 15) / 16 * 16);
    msg.insert(msg.end(), ct.begin(), ct.end());
    // The AAD part already ends on a multiple of 16, so rounding the total pads the ciphertext
    // alone. With 5 bytes of AAD and 1 of ciphertext, the length goes from 17 to 32.
    msg.resize((msg.size() + 15) / 16 * 16);
    // The lengths are the unpadded ones, widened to 64 bits so that the shifts up to 56 are valid.
    // An AAD of 300 bytes, 0x12C, is written as 2C 01 and six zero bytes.
    for (uint64_t v : {uint64_t(aad.size()), uint64_t(ct.size())})
        for (int b = 0; b < 8; ++b) msg.push_back((unsigned char)(v >> (8 * b)));
    Poly1305 p;
    // Only the first 32 bytes of the 64 byte block form the key, r and then s.
    p.setKey(k.block(), 32);
    p.update(msg.data(), int(msg.size()));
    Bytes tag(16);
    p.digest(tag.data());
    return tag;
}

TEST(ChaCha20Poly1305, AadAndCiphertextArePaddedSeparately) {
    Bytes key = fromHex(kAeadKey), nonce = fromHex(kAeadNonce);
    // the TLS 1.3 record header with an empty plaintext, then AAD longer
    // than one block (up to the 8-bit boundary and past it)
    for (size_t aadLen : {5, 16, 17, 255, 256, 300})
        for (size_t ptLen : {0, 1, 16, 65}) {
            Bytes aad(aadLen), pt(ptLen), ct(ptLen), tag(16);
            for (size_t k = 0; k < aadLen; ++k) aad[k] = (unsigned char)(k + 3);
            for (size_t k = 0; k < ptLen; ++k) pt[k] = (unsigned char)(k * 5);
            ChaCha20Poly1305 c;
            c.setKey(key.data(), 32);
            c.init(nonce.data(), 12);
            c.updateHash(aad.data(), int(aadLen));
            c.encrypt(ct.data(), pt.data(), int(ptLen));
            c.calcHash(tag.data());
            // The reference hashes the ciphertext just produced, so this checks padding and length
            // encoding, not the encryption itself.
            EXPECT_EQ(tag, referenceTag(key, nonce, aad, ct)) << aadLen << " " << ptLen;
        }
}

}  // namespace
