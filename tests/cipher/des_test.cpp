// DES and Triple-DES properties beyond the NIST known answers of
// cipher_kat_test.cpp.
#include <gtest/gtest.h>

#include "cipher/des.h"
#include "common/paths.h"

namespace {

// Checks single and triple DES through fixed answers and through relations between calls:
// decryption undoes encryption, in-place use gives the same bytes, and three equal keys reduce to
// single DES. Each test sets the key before it processes data.
typedef std::vector<unsigned char> Bytes;

// The classic FIPS 81 example: key 0123456789abcdef, "Now is t"
TEST(DES, KnownAnswerAndInverse) {
    DES d(8);
    EXPECT_EQ(d.blockSize(), 8);
    Bytes key = fromHex("0123456789abcdef"), pt = fromHex("4e6f772069732074"), out(8), back(8);
    ASSERT_TRUE(d.setKey(key.data(), 8));
    d.encrypt(out.data(), pt.data());
    EXPECT_EQ(toHex(out), "3fa40e8a984d4815");
    d.decrypt(back.data(), out.data());
    EXPECT_EQ(back, pt);
    Bytes buf = pt;
    d.encrypt(buf.data(), buf.data());
    EXPECT_EQ(buf, out);
    // buf holds the ciphertext here; the direct call with -2 turns it back into the plaintext in
    // place.
    d.des(buf.data(), buf.data(), -2);
    EXPECT_EQ(buf, pt);
}

TEST(DES, ParityBitsDoNotMatter) {
    Bytes key = fromHex("0123456789abcdef"), flipped = key, pt = fromHex("0011223344556677"), a(8), b(8);
    // The low bit of each key byte is parity and does not enter the key schedule: 0x01 becomes
    // 0x00, 0x23 becomes 0x22.
    for (auto& k : flipped) k ^= 1;
    DES d1(8), d2(8);
    d1.setKey(key.data(), 8);
    d2.setKey(flipped.data(), 8);
    d1.encrypt(a.data(), pt.data());
    d2.encrypt(b.data(), pt.data());
    EXPECT_EQ(a, b);
}

TEST(DES3, EqualKeysAreSingleDes) {
    Bytes key = fromHex("133457799bbcdff1"), key3, pt = fromHex("0123456789abcdef"), a(8), b(8);
    // With one key three times, encrypt-decrypt-encrypt cancels its first two steps and leaves one
    // encryption.
    for (int n = 0; n < 3; ++n) key3.insert(key3.end(), key.begin(), key.end());
    DES d(8);
    DES3 t(8);
    d.setKey(key.data(), 8);
    ASSERT_TRUE(t.setKey(key3.data(), 24));
    d.encrypt(a.data(), pt.data());
    t.encrypt(b.data(), pt.data());
    EXPECT_EQ(toHex(a), "85e813540f0ab405");  // the widely published worked DES example
    EXPECT_EQ(a, b);
    t.decrypt(b.data(), b.data());
    EXPECT_EQ(b, pt);
}

TEST(DES3, CbcRoundTripInPlace) {
    Bytes key = fromHex("0123456789abcdeff1e0d3c2b5a49786fedcba9876543210"), iv = fromHex("fedcba9876543210");
    Bytes buf(40);
    for (size_t k = 0; k < buf.size(); ++k) buf[k] = (unsigned char)k;
    Bytes pt = buf, ivE = iv, ivD = iv;
    DES3 t(8);
    ASSERT_TRUE(t.setKey(key.data(), 24));
    t.encryptCBC(ivE.data(), buf.data(), buf.data(), 40);
    // CBC leaves the last ciphertext block in the IV, so a following call can continue the chain.
    EXPECT_EQ(ivE, Bytes(buf.end() - 8, buf.end()));
    t.decryptCBC(ivD.data(), buf.data(), buf.data(), 40);
    EXPECT_EQ(buf, pt);
    // Decryption must leave that same block, although in place the plaintext has by now
    // overwritten it in buf.
    EXPECT_EQ(ivD, ivE);
}

TEST(DES, ShortKeysAreRejected) {
    Bytes key(23, 1);
    DES d(8);
    DES3 t(8);
    EXPECT_FALSE(d.setKey(key.data(), 7));
    EXPECT_FALSE(t.setKey(key.data(), 23));
}

}  // namespace
