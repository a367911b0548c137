// AES one-block known answers and the CBC contract of BlockCipher.
#include <gtest/gtest.h>

#include "cipher/aes.h"
#include "common/paths.h"

namespace {

// Checks AES against published vectors, first single blocks under all three key sizes and then CBC
// chaining over three blocks. Hex strings become byte vectors through fromHex, pass through a
// keyed AES object and return as text through toHex for comparison. The CBC calls update the
// caller's IV in place, so a test keeps a separate IV copy for each chain it compares. One test
// alters a static lookup table and puts it back, because the tables outlive a single AES object.
typedef std::vector<unsigned char> Bytes;

struct AesCase {
    const char* name;
    const char* key;
    const char* ct;
};

// FIPS 197 appendix C, plaintext 00112233445566778899aabbccddeeff
const AesCase kFips197[] = {
    {"C.1 AES-128", "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"C.2 AES-192", "000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"C.3 AES-256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "8ea2b7ca516745bfeafc49904b496089"},
};
const char* kFips197Pt = "00112233445566778899aabbccddeeff";

TEST(AES, Fips197AppendixC) {
    for (const auto& c : kFips197) {
        // The constructor argument stays 16 for the 24 and 32 byte keys too, so the length given
        // to setKey selects the key size.
        AES aes(16);
        Bytes key = fromHex(c.key), pt = fromHex(kFips197Pt), out(16), back(16);
        ASSERT_TRUE(aes.setKey(key.data(), unsigned(key.size()))) << c.name;
        EXPECT_EQ(aes.blockSize(), 16);
        EXPECT_FALSE(aes.isAAD());
        aes.encrypt(out.data(), pt.data());
        EXPECT_EQ(toHex(out), c.ct) << c.name;
        aes.decrypt(back.data(), out.data());
        EXPECT_EQ(back, pt) << c.name;
        // the same buffer for in and out
        Bytes buf = pt;
        aes.encrypt(buf.data(), buf.data());
        EXPECT_EQ(buf, out) << c.name;
        aes.decrypt(buf.data(), buf.data());
        EXPECT_EQ(buf, pt) << c.name;
    }
}

TEST(AES, RejectedKeyLengthKeepsThePreviousKey) {
    AES aes(16);
    Bytes key = fromHex(kFips197[0].key), pt = fromHex(kFips197Pt), out(16);
    ASSERT_TRUE(aes.setKey(key.data(), 16));
    Bytes longKey(32, 0x55);
    // The last length, 33, is one more than longKey holds, so setKey must refuse on the length
    // alone, before it reads key bytes.
    for (unsigned len : {0u, 20u, 15u, 33u}) EXPECT_FALSE(aes.setKey(longKey.data(), len)) << len;
    aes.encrypt(out.data(), pt.data());
    EXPECT_EQ(toHex(out), kFips197[0].ct);
    // a key set again replaces the previous one
    Bytes key256 = fromHex(kFips197[2].key);
    ASSERT_TRUE(aes.setKey(key256.data(), 32));
    aes.encrypt(out.data(), pt.data());
    EXPECT_EQ(toHex(out), kFips197[2].ct);
}

TEST(AES, TablesAreBuiltOnce) {
    AES first(16);
    unsigned char block[16] = {}, key[32] = {};
    ASSERT_TRUE(first.setKey(key, 16));
    first.encryptByTables(block, block);  // the first table round builds them
    EXPECT_EQ(AES::Tinv1[0], 0x50A7F451u);  // 14, 9, 13, 11 times Si[0] = 0x52, row 0 low
    uint32_t saved = AES::T1[7];
    AES::T1[7] ^= 1;  // a rebuild would repair this
    AES second(32);
    ASSERT_TRUE(second.setKey(key, 32));
    second.encryptByTables(block, block);
    EXPECT_EQ(AES::T1[7], saved ^ 1);
    // T1 is static and shared between AES objects, so the changed entry must go back or later
    // table encryptions would use it. The check above is an EXPECT, which lets this line run even
    // when it fails.
    AES::T1[7] = saved;
}

// NIST SP 800-38A F.2.1 CBC-AES128.Encrypt
const char* kCbcKey = "2b7e151628aed2a6abf7158809cf4f3c";
const char* kCbcIv = "000102030405060708090a0b0c0d0e0f";
const char* kCbcPt =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef";
const char* kCbcCt =
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e22229516";

TEST(CBC, OneCallEqualsOneCallPerBlock) {
    AES aes(16);
    Bytes key = fromHex(kCbcKey), pt = fromHex(kCbcPt), whole(48), parts(48);
    aes.setKey(key.data(), 16);
    Bytes iv1 = fromHex(kCbcIv), iv2 = iv1;
    aes.encryptCBC(iv1.data(), whole.data(), pt.data(), 48);
    // iv2 carries the chain from call to call: after b = 0 it holds ciphertext block 0, which is
    // XORed into plaintext block 1 at offset 16.
    for (int b = 0; b < 3; ++b) aes.encryptCBC(iv2.data(), parts.data() + 16 * b, pt.data() + 16 * b, 16);
    EXPECT_EQ(toHex(whole), kCbcCt);
    EXPECT_EQ(parts, whole);
    Bytes last(whole.begin() + 32, whole.end());
    EXPECT_EQ(iv1, last);
    EXPECT_EQ(iv2, last);
}

TEST(CBC, InPlaceDecryptionInvertsAndLeavesTheSameIv) {
    AES aes(16);
    Bytes key = fromHex(kCbcKey), buf = fromHex(kCbcPt);
    aes.setKey(key.data(), 16);
    Bytes ivEnc = fromHex(kCbcIv), ivDec = ivEnc;
    aes.encryptCBC(ivEnc.data(), buf.data(), buf.data(), 48);
    EXPECT_EQ(toHex(buf), kCbcCt);
    // In place, a ciphertext block is overwritten by its plaintext but is still needed for the
    // next block or the final IV, so decryption has to keep a copy before writing.
    aes.decryptCBC(ivDec.data(), buf.data(), buf.data(), 48);
    EXPECT_EQ(toHex(buf), kCbcPt);
    EXPECT_EQ(ivDec, ivEnc);
    // split decryption over calls continues the chain too
    Bytes ct = fromHex(kCbcCt), out(48), iv = fromHex(kCbcIv);
    aes.decryptCBC(iv.data(), out.data(), ct.data(), 16);
    aes.decryptCBC(iv.data(), out.data() + 16, ct.data() + 16, 32);
    EXPECT_EQ(toHex(out), kCbcPt);
    EXPECT_EQ(iv, ivEnc);
}

TEST(CBC, ZeroLengthChangesNothing) {
    AES aes(16);
    // out holds 9 and in holds 1, so a block written despite the zero length would show.
    Bytes key = fromHex(kCbcKey), in(16, 1), out(16, 9), iv = fromHex(kCbcIv);
    aes.setKey(key.data(), 16);
    aes.encryptCBC(iv.data(), out.data(), in.data(), 0);
    aes.decryptCBC(iv.data(), out.data(), in.data(), 0);
    EXPECT_EQ(out, Bytes(16, 9));
    EXPECT_EQ(toHex(iv), kCbcIv);
}

}  // namespace
