// DER path reading and element writing, with the worked examples of the
// interface and a real certificate.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "common/paths.h"
#include "x509/asn1.h"

namespace {

// Checks the Asn1 reader and writer against small hand-built elements, then runs the reader over
// real certificates. A path is a zero-terminated list of tag steps: a step with 0x80 added enters
// the matching element, a plain step passes over it, and a plain last step returns it with its
// header. Results are mostly compared as upper-case hex through the helpers here, with an empty
// result standing for nothing found.
mstl::__ptr_size view(const std::vector<unsigned char>& v) { return mstl::__ptr_size(v.data(), unsigned(v.size())); }
std::string upper(std::string s) {
    for (char& c : s) c = char(toupper((unsigned char)c));
    return s;
}
std::string hexOf(const mstl::bytes& b) { return upper(toHex(b.data, b.size)); }

// Twelve bytes: a SEQUENCE holding the INTEGERs 010001 and 0100FF, five bytes each with their
// headers. Start 10 in the cases below therefore leaves two bytes.
const std::vector<unsigned char> RSA_KEY = fromHex("300A020301000102030100FF");

struct PathCase {
    const char* name;
    std::vector<unsigned char> path;
    int start;
    const char* expected;
};

TEST(Asn1, GetSeqPaths) {
    // Steps compare the low five bits of a tag, so 0x90 enters the SEQUENCE 0x30. In 90 02 82 the
    // 02 passes over the first INTEGER and 82 enters the second, while 90 02 alone returns the
    // first one whole.
    const PathCase cases[] = {
        {"first integer content", {0x90, 0x82, 0x00}, 0, "010001"},
        {"second integer content", {0x90, 0x02, 0x82, 0x00}, 0, "0100FF"},
        {"whole element", {0x90, 0x02, 0x00}, 0, "0203010001"},
        {"named modulus path", {Asn1::MODULO_PATH, Asn1::MODULO_PATH + 3}, 0, "010001"},
        {"named exponent path", {Asn1::EXPONENT_PATH, Asn1::EXPONENT_PATH + 4}, 0, "0100FF"},
        {"start with two bytes left", {0x90, 0x82, 0x00}, 10, ""},
        {"start past the end", {0x90, 0x82, 0x00}, 40, ""},
        {"negative start", {0x90, 0x82, 0x00}, -1, ""},
        {"empty path", {0x00}, 0, ""},
        {"no such tag", {0x90, 0x84, 0x00}, 0, ""},
    };
    for (const PathCase& c : cases) {
        mstl::bytes r = Asn1::getSeq(view(RSA_KEY), c.path.data(), c.start);
        EXPECT_EQ(hexOf(r), c.expected) << c.name;
    }
    EXPECT_EQ(Asn1::getSeq(view(RSA_KEY), nullptr, 0).size, 0u);
}

TEST(Asn1, LongFormLength) {
    // 0x82 announces two length octets, and 01 2C is 300. The INTEGER added after the content
    // shows that a path can step past a long-form element.
    std::vector<unsigned char> in = {0x04, 0x82, 0x01, 0x2C};
    for (int i = 0; i < 300; ++i) in.push_back((unsigned char)i);
    for (unsigned char b : {0x02, 0x01, 0x07}) in.push_back(b);
    const unsigned char enter[] = {0x84, 0};
    mstl::bytes r = Asn1::getSeq(view(in), enter, 0);
    ASSERT_EQ(r.size, 300u);
    EXPECT_EQ(r[0], 0);
    // The fill wraps at 256, so the last byte is 299 - 256 = 43. It proves that the content ends
    // at the right place.
    EXPECT_EQ(r[299], (unsigned char)299);
    const unsigned char after[] = {0x04, 0x02, 0};
    EXPECT_EQ(hexOf(Asn1::getSeq(view(in), after, 0)), "020107");
    EXPECT_EQ(Asn1::getData(view(in), 0).size, 300u);
}

TEST(Asn1, LengthsPastTheInputAreCut) {
    const unsigned char enter[] = {0x84, 0};
    // Claims 0x7F bytes, has 3: the copy stops at the end of the input.
    std::vector<unsigned char> shortForm = fromHex("047F010203");
    EXPECT_EQ(hexOf(Asn1::getSeq(view(shortForm), enter, 0)), "010203");
    EXPECT_EQ(hexOf(Asn1::getData(view(shortForm), 0)), "010203");
    // Long-form length octets that run past the input.
    std::vector<unsigned char> cut = fromHex("0484FFFF");
    EXPECT_EQ(Asn1::getSeq(view(cut), enter, 0).size, 0u);
    EXPECT_EQ(Asn1::getData(view(cut), 0).size, 0u);
    // A huge long-form length saturates instead of wrapping.
    std::vector<unsigned char> huge = fromHex("0488FFFFFFFFFFFFFFFF0102");
    EXPECT_EQ(hexOf(Asn1::getSeq(view(huge), enter, 0)), "0102");
    EXPECT_EQ(Asn1::getData(view(huge), 40).size, 0u);
}

TEST(Asn1, IndefiniteLengthRunsToTheLimit) {
    // 0x80 as length means indefinite. No end marker follows here, so the content is all six
    // remaining bytes.
    std::vector<unsigned char> in = fromHex("3080020101020102");
    const unsigned char enter[] = {0x90, 0};
    EXPECT_EQ(hexOf(Asn1::getSeq(view(in), enter, 0)), "020101020102");
    EXPECT_EQ(hexOf(Asn1::getData(view(in), 0)), "020101020102");
}

TEST(Asn1, ExtensionsWrapperMatchesTagThree) {
    std::vector<unsigned char> cert = readFileBytes(testData("certs/names-leaf.der"));
    // After entering the certificate and tbsCertificate, the five 0x10 steps pass the signature
    // algorithm, issuer, validity, subject and key. Version and serial number need no step,
    // because elements with another tag are passed over. 0x83 then enters [3], whose tag byte 0xA3
    // has 3 in its low bits.
    const unsigned char path[] = {0x90, 0x90, 0x10, 0x10, 0x10, 0x10, 0x10, 0x83, 0};
    mstl::bytes ext = Asn1::getSeq(view(cert), path, 0);
    ASSERT_GT(ext.size, 2u);
    EXPECT_EQ(ext[0], 0x30);  // SEQUENCE OF Extension inside [3]
    mstl::bytes pk = Asn1::getSeq(view(cert), Asn1::PK_PATH, 0);
    ASSERT_GT(pk.size, 260u);
    EXPECT_EQ(pk[0], 0);  // unused bits
    EXPECT_EQ(pk[1], 0x30);
}

TEST(Asn1, MakeAsn1) {
    std::vector<unsigned char> c200(200, 0xAB), c300(300, 0xCD);
    mstl::bytes a = Asn1::makeASN1(view(c200), 4);
    // 200 needs the form 81 C8, a three-byte header; 300 needs 82 01 2C, a four-byte one.
    ASSERT_EQ(a.size, 203u);
    EXPECT_EQ(upper(toHex(a.data, 4)), "0481C8AB");
    mstl::bytes b = Asn1::makeASN1(view(c300), 0x30);
    ASSERT_EQ(b.size, 304u);
    EXPECT_EQ(upper(toHex(b.data, 5)), "3082012CCD");
    EXPECT_EQ(hexOf(Asn1::makeASN1(mstl::__ptr_size(), 5)), "0500");
    std::vector<unsigned char> two = {0x11, 0x22};
    // For tag 3, a BIT STRING, a zero octet of unused bits goes before the content, so two bytes
    // get length 3.
    EXPECT_EQ(hexOf(Asn1::makeASN1(view(two), 3)), "0303001122");
}

TEST(Asn1, AddTo) {
    std::vector<unsigned char> seq = fromHex("3000"), oid = fromHex("06032B0E03");
    EXPECT_EQ(hexOf(Asn1::addTo(view(seq), view(oid))), "300506032B0E03");
    std::vector<unsigned char> filled = fromHex("3003020101");
    // The outer length must grow with the appended element: 3 + 5 = 8.
    EXPECT_EQ(hexOf(Asn1::addTo(view(filled), view(oid))), "3008020101" "06032B0E03");
    EXPECT_EQ(Asn1::addTo(mstl::__ptr_size(), view(oid)).size, 0u);
}

TEST(Asn1, ObjectIdentifiers) {
    // Arcs are written in base 128 with the top bit set on all but the last byte: 840 = 6 * 128 +
    // 72 gives 86 48. The largest 32-bit value needs five bytes.
    const std::pair<unsigned, const char*> arcs[] = {{0, "00"}, {127, "7F"}, {128, "8100"}, {840, "8648"},
                                                     {113549, "86F70D"}, {0xFFFFFFFFu, "8FFFFFFF7F"}};
    for (const auto& a : arcs) EXPECT_EQ(hexOf(Asn1::encodeOIDInteger(a.first)), a.second) << a.first;
    // The first two arcs share one byte, 2 * 40 + 5 = 0x55.
    EXPECT_EQ(hexOf(Asn1::string2Oid("2.5.4.3")), "550403");
    EXPECT_EQ(hexOf(Asn1::string2Oid("1.2.840.113549.1.1.11")), "2A864886F70D01010B");
    EXPECT_EQ(Asn1::string2Oid("1.2").size, 0u);
    EXPECT_EQ(Asn1::string2Oid("").size, 0u);
}

// Every prefix and every single-byte change of a certificate: paths never
// read past the input (the sanitizer build checks) and always terminate.
TEST(Asn1, DamagedInputIsBounded) {
    std::vector<unsigned char> cert = readFileBytes(testData("certs/rsa2048-sha256-leaf.der"));
    const unsigned char* paths[] = {Asn1::PK_PATH, Asn1::MODULO_PATH, Asn1::EXPONENT_PATH};
    for (size_t n = 0; n < cert.size(); ++n) {
        std::vector<unsigned char> prefix(cert.begin(), cert.begin() + n);
        // Results are ignored on purpose, as a damaged input may still yield bytes; the test is
        // that each call returns.
        for (const unsigned char* p : paths) Asn1::getSeq(view(prefix), p, 0);
        Asn1::getData(view(prefix), 0);
    }
    for (size_t i = 0; i < cert.size(); ++i) {
        std::vector<unsigned char> bad = cert;
        // The top bit separates short from long lengths: 0x0A becomes 0x8A, which claims ten
        // length octets.
        bad[i] ^= 0x80;
        for (const unsigned char* p : paths) Asn1::getSeq(view(bad), p, 0);
    }
}

}  // namespace
