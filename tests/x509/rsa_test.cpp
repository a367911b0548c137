// The RSA operation and the PKCS #1 v1.5 blocks (RFC 8017).
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "common/paths.h"
#include "digest/sha1.h"
#include "x509/pkcs6.h"

namespace {

mstl::__ptr_size view(const std::vector<unsigned char>& v) { return mstl::__ptr_size(v.data(), unsigned(v.size())); }
std::string hexOf(const mstl::bytes& b) { return toHex(b.data, b.size); }

TEST(Rsa, SmallExponentiation) {
    // 4^13 mod 497 = 445 = 0x01BD
    std::vector<unsigned char> m = fromHex("04"), n = fromHex("01F1"), e = fromHex("0D");
    EXPECT_EQ(hexOf(Pkcs6::doRSA(view(m), view(n), view(e))), "01bd");
    // The same modulus with a sign octet: the result keeps the modulus's length less one.
    std::vector<unsigned char> n0 = fromHex("0001F1");
    EXPECT_EQ(hexOf(Pkcs6::doRSA(view(m), view(n0), view(e))), "01bd");
    // A message above the modulus is reduced: 501 = 4 mod 497.
    std::vector<unsigned char> big = fromHex("01F5");
    EXPECT_EQ(hexOf(Pkcs6::doRSA(view(big), view(n), view(e))), "01bd");
}

TEST(Rsa, UnusableModulus) {
    std::vector<unsigned char> m = fromHex("04"), e = fromHex("03");
    for (const char* n : {"", "00", "0000", "01F0"}) {
        std::vector<unsigned char> mod = fromHex(n);
        EXPECT_EQ(Pkcs6::doRSA(view(m), view(mod), view(e)).size, 0u) << n;
    }
}

TEST(Rsa, ModulusWithSignOctet) {
    // A 2048-bit modulus as 257 bytes (DER sign octet) and as 256 bytes.
    std::vector<unsigned char> cert = readFileBytes(testData("certs/rsa2048-sha256-leaf.der"));
    mstl::bytes mod = Pkcs6::getX509Modulo(view(cert));
    ASSERT_EQ(mod.size, 257u);
    std::vector<unsigned char> msg = fromHex("0123456789ABCDEF"), e = fromHex("010001");
    mstl::bytes a = Pkcs6::doRSA(view(msg), mod, view(e));
    mstl::bytes b = Pkcs6::doRSA(view(msg), mstl::__ptr_size(mod.data + 1, 256), view(e));
    ASSERT_EQ(a.size, 256u);
    EXPECT_EQ(hexOf(a), hexOf(b));
}

TEST(Rsa, PadSignedContent) {
    std::vector<unsigned char> c = fromHex("AABBCC");
    EXPECT_EQ(hexOf(Pkcs6::padSignedContent(view(c), 8, 1)), "0001ffff00aabbcc");
    EXPECT_EQ(hexOf(Pkcs6::padSignedContent(view(c), 6, 2)), "000200aabbcc");
    EXPECT_EQ(Pkcs6::padSignedContent(view(c), 5, 1).size, 0u);
}

TEST(Rsa, PrepareSignedContent) {
    std::vector<unsigned char> data = fromHex("616263");  // "abc"
    // FIPS 180-2 appendix B.1 and A.1 digests of "abc".
    const std::string sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const std::string sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
    mstl::bytes b = Pkcs6::prepareSignedContent(view(data), "SHA256", 64);
    ASSERT_EQ(b.size, 64u);
    EXPECT_EQ(hexOf(b).substr(26), "3031300d060960864801650304020105000420" + sha256);
    EXPECT_EQ(hexOf(b).substr(0, 26), "0001ffffffffffffffffffff00");
    for (const char* name : {"SHA", "SHA384", "sha256"}) {
        mstl::bytes s = Pkcs6::prepareSignedContent(view(data), name, 64);
        EXPECT_EQ(hexOf(s).substr(128 - 70), "3021300906052b0e03021a05000414" + sha1) << name;
    }
}

}  // namespace
