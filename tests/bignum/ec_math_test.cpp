// ECDHE on secp256r1 (group 23) and secp384r1 (group 24): known multiples of
// G, published ECDH exchanges, point validation and the empty groups.
#include "bignum/ec_math.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/paths.h"

namespace {

// Checks ECMath against hex tables: unhex turns a row's strings into bytes, range hands them over
// as pointer and length, and hexOf turns results back into text for comparison. Each private key
// goes through pub, which yields k G, and through multX, which yields the x-coordinate of k times
// the peer's point. A result of size 0 means refusal, and the tests on bad points, bad scalars and
// other groups look for just that. Several tests pick table rows by index, so row order matters.
// Vectors from unhex are temporaries that live to the end of the full expression, so range over
// them belongs inside the call.
mstl::__ptr_size range(const std::vector<unsigned char>& v) { return mstl::__ptr_size(v.data(), unsigned(v.size())); }

// Results are compared as text, so they must have full width and lower-case digits: y of 2 G
// starts with 07, and a dropped zero would fail the row.
std::string hexOf(const mstl::bytes& b) { return toHex(b.data, b.size); }

// The digit count sets the byte length that ECMath sees: 01 is a one-byte scalar, 64 digits are 32
// bytes.
std::vector<unsigned char> unhex(const std::string& s) { return fromHex(s); }

// k * G. 1G is the base point of SEC 2; 2G, 3G and k = 112233445566778899
// (0x018ebbb95eed0e13) are from the widely published NIST-curve point
// multiplication test vectors (k = 1..20, 112233445566778899, ...); (n - 1) G
// is the negated base point (x of G, p - y of G).
struct MultipleRow { int group; const char* k; const char* x; const char* y; };
// Rows 0 and 5 must stay the k = 1 rows of groups 23 and 24, since the test below takes G from
// them. The scalars are one byte, eight bytes and full width, so short keys are covered too.
const MultipleRow MULTIPLES[] = {
    {23, "01", "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296",
     "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5"},
    {23, "02", "7cf27b188d034f7e8a52380304b51ac3c08969e277f21b35a60b48fc47669978",
     "07775510db8ed040293d9ac69f7430dbba7dade63ce982299e04b79d227873d1"},
    {23, "03", "5ecbe4d1a6330a44c8f7ef951d4bf165e6c6b721efada985fb41661bc6e7fd6c",
     "8734640c4998ff7e374b06ce1a64a2ecd82ab036384fb83d9a79b127a27d5032"},
    {23, "018ebbb95eed0e13", "339150844ec15234807fe862a86be77977dbfb3ae3d96f4c22795513aeaab82f",
     "b1c14ddfdc8ec1b2583f51e85a5eb3a155840f2034730e9b5ada38b674336a21"},
    {23, "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550",
     "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296",
     "b01cbd1c01e58065711814b583f061e9d431cca994cea1313449bf97c840ae0a"},
    {24, "01",
     "aa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e3872760ab7",
     "3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b5f0b8c00a60b1ce1d7e819d7a431d7c90ea0e5f"},
    {24, "02",
     "08d999057ba3d2d969260045c55b97f089025959a6f434d651d207d19fb96e9e4fe0e86ebe0e64f85b96a9c75295df61",
     "8e80f1fa5b1b3cedb7bfe8dffd6dba74b275d875bc6cc43e904e505f256ab4255ffd43e94d39e22d61501e700a940e80"},
    {24, "03",
     "077a41d4606ffa1464793c7e5fdc7d98cb9d3910202dcd06bea4f240d3566da6b408bbae5026580d02d7e5c70500c831",
     "c995f7ca0b0c42837d0bbe9602a9fc998520b41c85115aa5f7684c0edc111eacc24abd6be4b5d298b65f28600a2f1df1"},
    {24, "ffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196accc52972",
     "aa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e3872760ab7",
     "c9e821b569d9d390a26167406d6d23d6070be242d765eb831625ceec4a0f473ef59f4e30e2817e6285bce2846f15f1a0"},
};

// Both multiplications: the fixed-base one of pub and the variable-base one
// of multX (with G as the peer's point).
TEST(ECMath, MultiplesOfG) {
    for (const auto& r : MULTIPLES) {
        mstl::bytes x, y;
        // Only pub returns a y. For k = n - 1 the x equals that of G, so y alone tells this row
        // from k = 1.
        ECMath::pub(x, y, r.group, range(unhex(r.k)));
        EXPECT_EQ(hexOf(x), r.x) << r.group << " k=" << r.k;
        EXPECT_EQ(hexOf(y), r.y) << r.group << " k=" << r.k;
        // Index 0 or 5 is the 1 G row of the same group, used as a peer point whose multiples are
        // known.
        const MultipleRow& g = MULTIPLES[r.group == 23 ? 0 : 5];
        mstl::bytes s = ECMath::multX(r.group, range(unhex(g.x)), range(unhex(g.y)), range(unhex(r.k)));
        EXPECT_EQ(hexOf(s), r.x) << r.group << " k=" << r.k;
    }
}

// Key pairs and shared secrets. RFC 5903 sections 8.1 and 8.2 (i, g^i, r,
// g^r, g^ir), and the NIST CAVP ECC CDH primitive test vectors
// (KAS_ECC_CDH_PrimitiveTest.txt of ecccdhtestvectors.zip, [P-256] and
// [P-384] COUNT = 0: dIUT, QIUT, QCAVS, ZIUT).
struct ExchangeRow {
    // Shown in failure messages to tell the rows apart.
    const char* name;
    int group;
    // Our side's scalar, used both for pub and for multX.
    const char* priv;
    // Expected x of priv * G; an output to compare, not passed to multX in the exchange test.
    const char* pubX;
    const char* pubY;
    // The other side's public point, which multX takes as input.
    const char* peerX;
    const char* peerY;
    // Expected x-coordinate of priv times the peer's point, at the full width of the group: 64 or
    // 96 digits.
    const char* shared;
};
// Rows 0 and 2 also serve the later tests as the valid P-256 and P-384 examples, so new rows go at
// the end. The RFC rows come in mirrored pairs: the public point of one is the peer of the other,
// and both have the same shared value.
const ExchangeRow EXCHANGES[] = {
    {"RFC 5903 8.1 initiator", 23, "c88f01f510d9ac3f70a292daa2316de544e9aab8afe84049c62a9c57862d1433",
     "dad0b65394221cf9b051e1feca5787d098dfe637fc90b9ef945d0c3772581180",
     "5271a0461cdb8252d61f1c456fa3e59ab1f45b33accf5f58389e0577b8990bb3",
     "d12dfb5289c8d4f81208b70270398c342296970a0bccb74c736fc7554494bf63",
     "56fbf3ca366cc23e8157854c13c58d6aac23f046ada30f8353e74f33039872ab",
     "d6840f6b42f6edafd13116e0e12565202fef8e9ece7dce03812464d04b9442de"},
    {"RFC 5903 8.1 responder", 23, "c6ef9c5d78ae012a011164acb397ce2088685d8f06bf9be0b283ab46476bee53",
     "d12dfb5289c8d4f81208b70270398c342296970a0bccb74c736fc7554494bf63",
     "56fbf3ca366cc23e8157854c13c58d6aac23f046ada30f8353e74f33039872ab",
     "dad0b65394221cf9b051e1feca5787d098dfe637fc90b9ef945d0c3772581180",
     "5271a0461cdb8252d61f1c456fa3e59ab1f45b33accf5f58389e0577b8990bb3",
     "d6840f6b42f6edafd13116e0e12565202fef8e9ece7dce03812464d04b9442de"},
    {"RFC 5903 8.2 initiator", 24,
     "099f3c7034d4a2c699884d73a375a67f7624ef7c6b3c0f160647b67414dce655e35b538041e649ee3faef896783ab194",
     "667842d7d180ac2cde6f74f37551f55755c7645c20ef73e31634fe72b4c55ee6de3ac808acb4bdb4c88732aee95f41aa",
     "9482ed1fc0eeb9cafc4984625ccfc23f65032149e0e144ada024181535a0f38eeb9fcff3c2c947dae69b4c634573a81c",
     "e558dbef53eecde3d3fccfc1aea08a89a987475d12fd950d83cfa41732bc509d0d1ac43a0336def96fda41d0774a3571",
     "dcfbec7aacf3196472169e838430367f66eebe3c6e70c416dd5f0c68759dd1fff83fa40142209dff5eaad96db9e6386c",
     "11187331c279962d93d604243fd592cb9d0a926f422e47187521287e7156c5c4d603135569b9e9d09cf5d4a270f59746"},
    {"RFC 5903 8.2 responder", 24,
     "41cb0779b4bdb85d47846725fbec3c9430fab46cc8dc5060855cc9bda0aa2942e0308312916b8ed2960e4bd55a7448fc",
     "e558dbef53eecde3d3fccfc1aea08a89a987475d12fd950d83cfa41732bc509d0d1ac43a0336def96fda41d0774a3571",
     "dcfbec7aacf3196472169e838430367f66eebe3c6e70c416dd5f0c68759dd1fff83fa40142209dff5eaad96db9e6386c",
     "667842d7d180ac2cde6f74f37551f55755c7645c20ef73e31634fe72b4c55ee6de3ac808acb4bdb4c88732aee95f41aa",
     "9482ed1fc0eeb9cafc4984625ccfc23f65032149e0e144ada024181535a0f38eeb9fcff3c2c947dae69b4c634573a81c",
     "11187331c279962d93d604243fd592cb9d0a926f422e47187521287e7156c5c4d603135569b9e9d09cf5d4a270f59746"},
    {"CAVS P-256 COUNT 0", 23, "7d7dc5f71eb29ddaf80d6214632eeae03d9058af1fb6d22ed80badb62bc1a534",
     "ead218590119e8876b29146ff89ca61770c4edbbf97d38ce385ed281d8a6b230",
     "28af61281fd35e2fa7002523acc85a429cb06ee6648325389f59edfce1405141",
     "700c48f77f56584c5cc632ca65640db91b6bacce3a4df6b42ce7cc838833d287",
     "db71e509e3fd9b060ddb20ba5c51dcc5948d46fbf640dfe0441782cab85fa4ac",
     "46fc62106420ff012e54a434fbdd2d25ccc5852060561e68040dd7778997bd7b"},
    {"CAVS P-384 COUNT 0", 24,
     "3cc3122a68f0d95027ad38c067916ba0eb8c38894d22e1b15618b6818a661774ad463b205da88cf699ab4d43c9cf98a1",
     "9803807f2f6d2fd966cdd0290bd410c0190352fbec7ff6247de1302df86f25d34fe4a97bef60cff548355c015dbb3e5f",
     "ba26ca69ec2f5b5d9dad20cc9da711383a9dbe34ea3fa5a2af75b46502629ad54dd8b7d73a8abb06a3a3be47d650cc99",
     "a7c76b970c3b5fe8b05d2838ae04ab47697b9eaf52e764592efda27fe7513272734466b400091adbf2d68c58e0c50066",
     "ac68f19f2e1cb879aed43a9969b91a0839c4c38a49749b661efedf243451915ed0905a32b060992b468c64766fc8437a",
     "5f9d29dc5e31a163060356213669c8ce132e22f57c9a04f40ba7fcead493b457e5621e766c40a2e3d4d6a04b25e533f1"},
};

TEST(ECMath, PublishedExchanges) {
    for (const auto& r : EXCHANGES) {
        mstl::bytes x, y;
        // The row's own public point is derived from priv first, which ties the private key to the
        // published pair before it is used on the peer's point.
        ECMath::pub(x, y, r.group, range(unhex(r.priv)));
        EXPECT_EQ(hexOf(x), r.pubX) << r.name;
        EXPECT_EQ(hexOf(y), r.pubY) << r.name;
        mstl::bytes s = ECMath::multX(r.group, range(unhex(r.peerX)), range(unhex(r.peerY)), range(unhex(r.priv)));
        EXPECT_EQ(hexOf(s), r.shared) << r.name;
    }
}

// Puts 0 in place of the last hex digit, or 1 if it was 0, so the result always differs from the
// input, sometimes by more than one bit: a y ending in ab becomes a0. The string must not be
// empty.
std::string flipLastBit(std::string h) {
    h.back() = h.back() == '0' ? '1' : '0';
    return h;
}

// The peer's point is checked before use; every one of these is refused.
TEST(ECMath, InvalidPeerPointsAreRejected) {
    // Rows 0 and 2 supply points and keys that work, so each refusal below comes from the
    // coordinates and not from the private key.
    const ExchangeRow& ok256 = EXCHANGES[0];
    const ExchangeRow& ok384 = EXCHANGES[2];
    // The field primes themselves. A coordinate must lie below p, so p is the smallest value that
    // is too large, although it has the right length.
    const std::string p256 = "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff";
    const std::string p384 =
        "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000ffffffff";
    // The coordinates are std::string because some are built here. The row y + p puts the byte 01
    // before the valid y, which makes 33 bytes with the value 2^256 + y; short x drops the first
    // byte and leaves 31.
    struct { const char* name; int group; std::string x, y; const char* priv; } rows[] = {
        {"off curve", 23, ok256.peerX, flipLastBit(ok256.peerY), ok256.priv},
        {"off curve 384", 24, ok384.peerX, flipLastBit(ok384.peerY), ok384.priv},
        {"zero point", 23, std::string(64, '0'), std::string(64, '0'), ok256.priv},
        {"x = p", 23, p256, ok256.peerY, ok256.priv},
        {"y = p", 24, ok384.peerX, p384, ok384.priv},
        {"y + p", 23, ok256.peerX, "01" + std::string(ok256.peerY), ok256.priv},
        {"short x", 23, std::string(ok256.peerX).substr(2), ok256.peerY, ok256.priv},
        {"384 point on 256", 23, ok384.peerX, ok384.peerY, ok256.priv},
        {"256 point on 384", 24, ok256.peerX, ok256.peerY, ok384.priv},
        {"empty", 23, "", "", ok256.priv},
    };
    for (auto& r : rows) {
        mstl::bytes s = ECMath::multX(r.group, range(unhex(r.x)), range(unhex(r.y)), range(unhex(r.priv)));
        // An empty result is the only sign of refusal.
        EXPECT_EQ(s.size, 0u) << r.name;
    }
}

// -Q has the same x, so k(-Q) shares the x-coordinate of kQ.
TEST(ECMath, NegatedPeerPointGivesTheSameX) {
    const ExchangeRow& r = EXCHANGES[0];
    // The y below is p minus the row's peerY: the last byte is ff - ab = 54, and the top word is
    // ffffffff - 56fbf3ca less a borrow, a9040c34. The point is thus on the curve and must be
    // accepted.
    mstl::bytes s = ECMath::multX(23, range(unhex(r.peerX)),
                                  range(unhex("a9040c34c9933dc27ea87ab3ec3a729553dc0fba525cf07cac18b0ccfc678d54")),
                                  range(unhex(r.priv)));
    EXPECT_EQ(hexOf(s), r.shared);
}

// Random coordinates of every nearby length are refused (they are off the
// curve), random private keys give either nothing or a full-length secret.
TEST(ECMath, RandomInputsNeitherCrashNorHang) {
    // State of a 32-bit xorshift generator. The fixed start makes every run use the same bytes; it
    // must not be 0, because shifts and xors would keep it at 0.
    unsigned state = 2463534242u;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<unsigned char>(state);
    };
    // Draws n bytes from the shared state, so adding or removing a call changes all later inputs.
    // For n = 0 the vector is empty.
    auto random = [&](unsigned n) {
        std::vector<unsigned char> v(n);
        for (auto& b : v) b = next();
        return v;
    };
    // Contains the exact widths 32 and 48 and their neighbours one byte off, besides empty, tiny
    // and much longer inputs.
    const unsigned lengths[] = {0, 1, 31, 32, 33, 47, 48, 49, 64, 97};
    for (int g : {23, 24}) {
        const ExchangeRow& valid = EXCHANGES[g == 23 ? 0 : 2];
        for (unsigned lx : lengths)
            for (unsigned lk : lengths) {
                // x and y share the length lx while k varies on its own, which gives 100
                // combinations for each group.
                auto x = random(lx), y = random(lx), k = random(lk);
                // At the right width a random pair could in theory lie on the curve, but the
                // chance is about one in 2^256 or less.
                EXPECT_EQ(ECMath::multX(g, range(x), range(y), range(k)).size, 0u);
                // With a valid peer point the scalar alone decides. Both outcomes are allowed,
                // since k may have an unusable length or value; a secret of some other length is
                // not.
                mstl::bytes s = ECMath::multX(g, range(unhex(valid.peerX)), range(unhex(valid.peerY)), range(k));
                EXPECT_TRUE(s.size == 0 || s.size == unsigned(ECMath::byteLength(g)));
            }
    }
}

TEST(ECMath, PrivateKeyOutOfRangeIsRefused) {
    const ExchangeRow& r = EXCHANGES[0];
    // The accepted range is 1 to n - 1; n - 1 itself passes in the multiples table, so n marks the
    // exact upper edge. The last entry is 01 followed by n - 1: its low 32 bytes alone would be a
    // valid key, so cutting off the top byte would wrongly accept it.
    const std::string bad[] = {"", "00", std::string(64, '0'),
                         "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551",   // n
                         "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632552",   // n + 1
                         "01ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550"};  // 33 bytes
    for (const std::string& ks : bad) {
        EXPECT_EQ(ECMath::multX(23, range(unhex(r.peerX)), range(unhex(r.peerY)), range(unhex(ks))).size, 0u) << ks;
        mstl::bytes x, y;
        // x and y are new for each key, so a size of 0 shows that pub produced neither coordinate.
        ECMath::pub(x, y, 23, range(unhex(ks)));
        EXPECT_EQ(x.size + y.size, 0u) << ks;
    }
}

TEST(ECMath, GroupsWithoutArithmeticAreEmpty) {
    EXPECT_EQ(ECMath::byteLength(23), 32);
    EXPECT_EQ(ECMath::byteLength(24), 48);
    // 1 is a valid scalar for groups 23 and 24, so the empty results below are due to the group
    // number.
    const std::vector<unsigned char> k = unhex("01");
    for (int g : {0, 25, 29, 30, 22, 256}) {
        EXPECT_EQ(ECMath::byteLength(g), 0) << g;
        EXPECT_EQ(ECMath::genPrivateKey(g).size, 0u) << g;
        mstl::bytes x, y;
        ECMath::pub(x, y, g, range(k));
        EXPECT_EQ(x.size + y.size, 0u) << g;
        EXPECT_EQ(ECMath::multX(g, range(k), range(k), range(k)).size, 0u) << g;
    }
    // The first byte of out is a marker: the two Pub calls return nothing to check, so the test
    // looks at whether they left 0x55 in place.
    unsigned char a[56] = {1}, b[56] = {9}, out[56] = {0x55};
    EXPECT_EQ(ECMath::x448(a, b).size, 0u);
    EXPECT_EQ(ECMath::x25519(a, b).size, 0u);
    ECMath::x448Pub(out, a);
    ECMath::x25519Pub(out, a);
    EXPECT_EQ(out[0], 0x55);
}

// Fresh key pairs on both sides agree; the peer's negated point gives the same x.
TEST(ECMath, GeneratedKeysAgree) {
    TempDir home;
    // Set before the first key is generated; the final 1 replaces a value already in the
    // environment. It is not reset, so later tests in the same process see it too.
    setenv("PALLORIN_HOME", home.path().c_str(), 1);
    for (int g : {23, 24}) {
        unsigned len = unsigned(ECMath::byteLength(g));
        mstl::bytes a = ECMath::genPrivateKey(g), b = ECMath::genPrivateKey(g);
        // ASSERT ends the test here, because the steps below need two usable keys.
        ASSERT_EQ(a.size, len);
        ASSERT_EQ(b.size, len);
        // Two calls in a row must differ, which a generator with constant output would fail.
        EXPECT_NE(hexOf(a), hexOf(b));
        mstl::bytes ax, ay, bx, by;
        ECMath::pub(ax, ay, g, a);
        ECMath::pub(bx, by, g, b);
        ASSERT_EQ(ax.size, len);
        ASSERT_EQ(by.size, len);
        // Both sides reach the same point, since a (b G) = b (a G).
        mstl::bytes s1 = ECMath::multX(g, bx, by, a), s2 = ECMath::multX(g, ax, ay, b);
        // The length is checked as well because two empty results would also compare equal.
        EXPECT_EQ(s1.size, len);
        EXPECT_EQ(hexOf(s1), hexOf(s2));
    }
}

}  // namespace
