// FastMath32 against Python's integers (tests/bignum/gen_fastmath_cases.py,
// stored in tests/data/bignum/fastmath_cases.txt) and BoringSSL's bn vectors
// (crypto/fipsmodule/bn/test/*.txt), plus the documented edge cases.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <fstream>
#include <vector>

#include "bignum/fast_math32.h"
#include "blocks.h"
#include "common/paths.h"

namespace {

using Limbs = std::vector<unsigned int>;

// Runs FastMath32 on numbers held as 32-bit limbs, least significant first, and compares the
// results as hex without leading zeros. Test files pass through readBlocks, and each test picks
// the blocks that have its key, since reading an absent key throws; parseNum then makes the limbs,
// and norm puts the expected text in the same form as hexOf. remainder and modPow wrap the calls
// that several tests share. Many functions take one limb count for several arrays, so operands are
// brought to equal width first. Exponents are the exception to the limb form: they are big-endian
// bytes.
mstl::vector<unsigned int> toVec(const Limbs& l) {
    mstl::vector<unsigned int> v;
    v.assign(l.data(), unsigned(l.size()));
    return v;
}

// An odd digit count gets a zero in front so that digits pair up into bytes: 10001 becomes 010001.
std::vector<unsigned char> bytesOf(const std::string& hex) {
    std::string h = hex.size() % 2 ? "0" + hex : hex;
    return fromHex(h);
}

// Covers every limb, so a stray nonzero high limb shows up, while zero limbs on top make no
// difference.
std::string hexOf(const Limbs& l) { return limbHex(l); }
// Going through parseNum drops the sign as well as leading zeros and upper case: -0A gives a.
// Callers thus compare magnitudes.
std::string norm(const std::string& hex) { return limbHex(parseNum(hex).limbs); }

// |x| mod m with xmod, x and m limbs; result trimmed hex.
Limbs remainder(Limbs x, const Limbs& m) {
    // x is a private copy, so the caller's number is kept. The zero limb on top leaves the value
    // alone but makes the result one limb longer than the input, which is why callers resize it to
    // the width of m.
    x.push_back(0);
    FastMath32::xmod(x.data(), m.data(), int(x.size()), int(m.size()));
    return x;
}

Limbs modPow(const Limbs& a, const std::string& eHex, const Limbs& m) {
    // The exponent is split into bytes, not limbs; its leading zero digits stay as zero bytes.
    std::vector<unsigned char> e = bytesOf(eHex);
    mstl::vector<unsigned int> r = FastMath32::oddModPow(toVec(a), mstl::__ptr_size(e.data(), unsigned(e.size())), toVec(m));
    return Limbs(r.begin(), r.end());
}

// Needs at least one limb, which parseNum provides even for empty text.
bool isOdd(const Limbs& m) { return m[0] & 1; }

const std::vector<Block>& cases() {
    // The file is read once, on the first call, and shared by the tests that loop over cases().
    static std::vector<Block> b = readBlocks(testData("bignum/fastmath_cases.txt"));
    return b;
}

TEST(FastMath32Cases, Xmod) {
    // Counts the blocks used, so that a file without matching blocks cannot pass unnoticed.
    int n = 0;
    for (const Block& b : cases()) {
        if (!b.has("Remainder")) continue;
        Limbs x = parseNum(b["A"]).limbs, m = parseNum(b["M"]).limbs;
        // xmod writes the remainder over x, and the comparison takes in all of x, so the limbs
        // above the remainder must end up zero.
        FastMath32::xmod(x.data(), m.data(), int(x.size()), int(m.size()));
        EXPECT_EQ(hexOf(x), norm(b["Remainder"])) << "line " << b.line;
        ++n;
    }
    EXPECT_GT(n, 0);
}

TEST(FastMath32Cases, OddModPow) {
    for (const Block& b : cases()) {
        if (!b.has("ModExp")) continue;
        Num m = parseNum(b["M"]);
        Limbs r = modPow(parseNum(b["A"]).limbs, b["E"], m.limbs);
        EXPECT_EQ(hexOf(r), norm(b["ModExp"])) << "line " << b.line;
        // With a nonzero exponent the result has as many limbs as M, leading zeros included. A
        // zero exponent is left out here because the result may then be a single limb.
        if (b["E"].find_first_not_of('0') != std::string::npos) {
            EXPECT_EQ(r.size(), m.limbs.size()) << "line " << b.line;
        }
    }
}

TEST(FastMath32Cases, ModInverse) {
    for (const Block& b : cases()) {
        if (!b.has("ModInv")) continue;
        // One limb count serves a, m and out, so the block must write A as wide as M; parseNum
        // keeps leading zero digits as limbs.
        Limbs a = parseNum(b["A"]).limbs, m = parseNum(b["M"]).limbs, out(m.size());
        FastMath32::modInverse(out.data(), a.data(), m.data(), int(m.size()));
        EXPECT_EQ(hexOf(out), norm(b["ModInv"])) << "line " << b.line;
    }
}

TEST(FastMath32Cases, AddSub) {
    for (const Block& b : cases()) {
        if (!b.has("Sum")) continue;
        Limbs a = parseNum(b["A"]).limbs, bb = parseNum(b["B"]).limbs;
        size_t n = std::max(a.size(), bb.size());
        Limbs s(n), d(n), x(n);
        // The sum fills the width of the longer operand and the carry comes back separately:
        // ffffffff + 1 in one limb gives 0 and carry 1.
        EXPECT_EQ(FastMath32::add(s.data(), a.data(), int(a.size()), bb.data(), int(bb.size())), std::stoul(b["Carry"]));
        EXPECT_EQ(hexOf(s), norm(b["Sum"])) << "line " << b.line;
        // If A is smaller than B the limbs wrap and the borrow is 1: 0 - 1 in one limb gives
        // ffffffff.
        EXPECT_EQ(FastMath32::sub(d.data(), a.data(), int(a.size()), bb.data(), int(bb.size())), std::stoul(b["Borrow"]));
        EXPECT_EQ(hexOf(d), norm(b["Diff"])) << "line " << b.line;
        // xsub must agree with sub in both limbs and borrow; its last count is a short.
        EXPECT_EQ(xsub(x.data(), a.data(), int(a.size()), bb.data(), short(bb.size())), std::stoul(b["Borrow"]));
        EXPECT_EQ(x, d);
        // in place, as the curve code uses it
        Limbs ip = a;
        // The destination is also the first operand, so it is widened with zero limbs to hold the
        // full sum.
        ip.resize(n);
        FastMath32::add(ip.data(), ip.data(), int(n), bb.data(), int(bb.size()));
        EXPECT_EQ(ip, s);
    }
}

TEST(FastMath32Cases, MulSquare) {
    for (const Block& b : cases()) {
        if (!b.has("Product")) continue;
        // A product of two n-limb numbers needs 2 n limbs. Only the size of A is passed to mul, so
        // both factors must have the same width in the file.
        Limbs a = parseNum(b["A"]).limbs, bb = parseNum(b["B"]).limbs, p(2 * a.size()), q(2 * a.size());
        FastMath32::mul(p.data(), a.data(), bb.data(), int(a.size()));
        EXPECT_EQ(hexOf(p), norm(b["Product"])) << "line " << b.line;
        FastMath32::square(q.data(), a.data(), short(a.size()));
        EXPECT_EQ(hexOf(q), norm(b["Square"])) << "line " << b.line;
    }
}

// BoringSSL crypto/fipsmodule/bn/test/mod_exp_tests.txt (odd moduli only).
TEST(FastMath32Boring, ModExp) {
    int n = 0;
    for (const Block& b : readBlocks(testData("bignum/mod_exp_tests.txt"))) {
        if (!b.has("ModExp")) continue;
        Num a = parseNum(b["A"]), m = parseNum(b["M"]);
        // oddModPow is meant for odd moduli, and its exponent bytes carry no sign, so other blocks
        // are skipped.
        if (!isOdd(m.limbs) || parseNum(b["E"]).negative) continue;
        Limbs base = remainder(a.limbs, m.limbs);
        // For A = -3 and m = 7 the base is 7 - 3 = 4. A remainder of 0 stays as it is, because m -
        // 0 = m would not be reduced.
        if (a.negative && hexOf(base) != "0") {  // -|a| = m - (|a| mod m)
            Limbs t(m.limbs.size());
            FastMath32::sub(t.data(), m.limbs.data(), int(m.limbs.size()), base.data(), int(m.limbs.size()));
            base = t;
        }
        // The remainder is below m, so limbs beyond the width of m are zero and can be cut.
        base.resize(m.limbs.size());
        Limbs r = modPow(base, b["E"], m.limbs);
        std::string want = norm(b["ModExp"]);
        // an all-zero exponent gives 1 even for m = 1
        if (hexOf(m.limbs) == "1") want = parseNum(b["E"]).limbs == Limbs(parseNum(b["E"]).limbs.size(), 0) ? "1" : "0";
        EXPECT_EQ(hexOf(r), want) << "line " << b.line;
        ++n;
    }
    // Guards against the filters above skipping nearly the whole file.
    EXPECT_GT(n, 100);
}

// BoringSSL mod_inv_tests.txt: odd moduli above 1 and invertible non-zero A.
TEST(FastMath32Boring, ModInv) {
    for (const Block& b : readBlocks(testData("bignum/mod_inv_tests.txt"))) {
        if (!b.has("ModInv")) continue;
        Limbs m = parseNum(b["M"]).limbs;
        if (!isOdd(m) || hexOf(m) == "1") continue;
        // A may be wider or larger than M, so it is reduced first; the resize below then gives it
        // the width that modInverse expects.
        Limbs a = remainder(parseNum(b["A"]).limbs, m);
        if (hexOf(a) == "0") continue;
        a.resize(m.size());
        Limbs out(m.size());
        FastMath32::modInverse(out.data(), a.data(), m.data(), int(m.size()));
        EXPECT_EQ(hexOf(out), norm(b["ModInv"])) << "line " << b.line;
    }
}

// BoringSSL product_tests.txt: magnitudes of Product = A * B and Square = A^2.
TEST(FastMath32Boring, ProductAndSquare) {
    for (const Block& b : readBlocks(testData("bignum/product_tests.txt"))) {
        Limbs a = parseNum(b["A"]).limbs;
        if (b.has("Product")) {
            Limbs bb = parseNum(b["B"]).limbs;
            // mul takes a single count, so the shorter factor is padded with zero limbs to the
            // width of the longer one.
            size_t n = std::max(a.size(), bb.size());
            a.resize(n);
            bb.resize(n);
            Limbs p(2 * n);
            FastMath32::mul(p.data(), a.data(), bb.data(), int(n));
            EXPECT_EQ(hexOf(p), norm(parseNum(b["Product"]).negative ? b["Product"].substr(1) : b["Product"]))
                << "line " << b.line;
        } else if (b.has("Square")) {
            Limbs q(2 * a.size());
            FastMath32::square(q.data(), a.data(), short(a.size()));
            EXPECT_EQ(hexOf(q), norm(b["Square"])) << "line " << b.line;
        }
    }
}

// BoringSSL quotient_tests.txt: |Remainder| = |A| mod |B|.
TEST(FastMath32Boring, Remainder) {
    for (const Block& b : readBlocks(testData("bignum/quotient_tests.txt"))) {
        if (!b.has("Remainder")) continue;
        Limbs m = parseNum(b["B"]).limbs;
        // No filter for odd moduli here, unlike the ModExp and ModInv tests.
        Limbs r = remainder(parseNum(b["A"]).limbs, m);
        std::string want = b["Remainder"];
        // Division that rounds toward zero gives a remainder with the sign of A but the magnitude
        // |A| mod |B|: -7 by 3 leaves -1, and 7 mod 3 is 1.
        if (want[0] == '-') want = want.substr(1);
        EXPECT_EQ(hexOf(r), norm(want)) << "line " << b.line;
    }
}

// Wycheproof rsa_pkcs1_2048_test.json (first key): full-size private
// exponents. ct^d mod n is the block 00 02 PS 00 msg for the valid cases, and
// the public operation maps every decrypted block back to a ct below n.
TEST(FastMath32Wycheproof, RsaPrivateAndPublicExponents) {
    std::ifstream in(testData("bignum/rsa_pkcs1_2048_test.json"));
    nlohmann::json f = nlohmann::json::parse(in);
    const auto& g = f["testGroups"][0];
    std::vector<unsigned char> n = bytesOf(g["privateKey"]["modulus"]), d = bytesOf(g["privateKey"]["privateExponent"]),
                               e = bytesOf(g["privateKey"]["publicExponent"]);
    while (!n.empty() && n[0] == 0) n.erase(n.begin());
    // Leading zero bytes of n are removed first: 257 bytes would make 65 limbs instead of 64, and
    // n.size() is also the block length below.
    mstl::vector<unsigned int> m = FastMath32::byte2Int(mstl::__ptr_size(n.data(), unsigned(n.size())), 0);
    int valid = 0;
    for (const auto& t : g["tests"]) {
        std::vector<unsigned char> ct = bytesOf(t["ct"]), msg = bytesOf(t["msg"]);
        // Equal byte lengths give c and m the same limb count, which isLessThan relies on.
        if (ct.size() != n.size()) continue;
        mstl::vector<unsigned int> c = FastMath32::byte2Int(mstl::__ptr_size(ct.data(), unsigned(ct.size())), 0);
        mstl::vector<unsigned int> p = FastMath32::oddModPow(c, mstl::__ptr_size(d.data(), unsigned(d.size())), m);
        // Asking for n.size() bytes keeps the leading 00 of the block, so the fixed positions
        // checked below hold.
        mstl::vector<unsigned char> em = FastMath32::int2Byte(p.get(), int(p.size), int(n.size()));
        mstl::vector<unsigned int> back = FastMath32::oddModPow(p, mstl::__ptr_size(e.data(), unsigned(e.size())), m);
        // isLessThan is also true for equal values, so its negation means c is strictly below m. A
        // larger ct would come back reduced and not match.
        if (!FastMath32::isLessThan(m.get(), c.get(), int(m.size))) {  // ct below n
            EXPECT_EQ(hexOf(Limbs(back.begin(), back.end())), hexOf(Limbs(c.begin(), c.end()))) << "tcId " << t["tcId"];
        }
        // Cases not marked valid have still gone through the round trip above; only the block
        // layout is skipped for them.
        if (t["result"] != "valid") continue;
        // 11 is 00 02, at least 8 bytes of PS and the 00 before the message. ASSERT also keeps the
        // index em.size - msg.size() - 1 from wrapping.
        ASSERT_GE(em.size, msg.size() + 11);
        EXPECT_EQ(em[0], 0);
        EXPECT_EQ(em[1], 2);
        EXPECT_EQ(em[em.size - msg.size() - 1], 0) << "tcId " << t["tcId"];
        EXPECT_EQ(toHex(em.get() + em.size - msg.size(), msg.size()), toHex(msg.data(), msg.size())) << "tcId " << t["tcId"];
        ++valid;
    }
    EXPECT_GE(valid, 10);
}

TEST(FastMath32, Byte2IntAndInt2Byte) {
    const unsigned char five[5] = {0x01, 0x02, 0x03, 0x04, 0x05};
    // The last four bytes form limb 0 and the remaining 01 forms limb 1. A second argument of 0
    // gives just the limbs needed.
    mstl::vector<unsigned int> v = FastMath32::byte2Int(mstl::__ptr_size(five, 5), 0);
    ASSERT_EQ(v.size, 2u);
    EXPECT_EQ(v[0], 0x02030405u);
    EXPECT_EQ(v[1], 0x01u);
    // The second argument pads the result: two limbs would do, but four are returned.
    EXPECT_EQ(FastMath32::byte2Int(mstl::__ptr_size(five, 5), 4).size, 4u);
    EXPECT_EQ(FastMath32::byte2Int(mstl::__ptr_size(five, 0), 0).size, 0u);

    mstl::vector<unsigned char> narrow = FastMath32::int2Byte(v.get(), 2, 3);  // keeps the low bytes
    EXPECT_EQ(toHex(narrow.get(), narrow.size), "030405");
    mstl::vector<unsigned char> wide = FastMath32::int2Byte(v.get(), 2, 8);    // zero-padded in front
    EXPECT_EQ(toHex(wide.get(), wide.size), "0000000102030405");
}

TEST(FastMath32, SmallHelpers) {
    unsigned int a[3] = {5, 0, 7}, b[3] = {5, 0, 7}, z[2] = {0, 0};
    // In spite of its name the function means less than or equal, and the RSA test above depends
    // on that.
    EXPECT_TRUE(FastMath32::isLessThan(a, b, 3));  // equal values
    b[2] = 6;
    EXPECT_FALSE(FastMath32::isLessThan(a, b, 3));
    // Limb 2 holds 7, which has 3 bits, above two full limbs: 2 * 32 + 3 = 67.
    EXPECT_EQ(FastMath32::bitLength(a, 3), 67);
    EXPECT_EQ(FastMath32::bitLength(z, 2), 0);
    unsigned int n[2] = {1, 0};
    // Two's complement over both limbs: 1 becomes 2^64 - 1.
    FastMath32::neg(n, 2);
    EXPECT_EQ(n[0], 0xffffffffu);
    EXPECT_EQ(n[1], 0xffffffffu);

    unsigned int s[3] = {0x80000001u, 0xffffffffu, 0}, out[4] = {9, 9, 9, 9};
    // 33 bits are one whole limb plus one bit, so two input limbs fill out[1] to out[3]. The bit
    // pushed out of the top is stored in out[3] and also returned.
    EXPECT_EQ(FastMath32::shiftLeft(out, s, 2, 33), 1u);   // from limb 1 upward
    EXPECT_EQ(out[0], 9u);                                  // limbs below bits/32 untouched
    EXPECT_EQ(out[1], 0x00000002u);
    EXPECT_EQ(out[2], 0xffffffffu);
    EXPECT_EQ(out[3], 1u);
    unsigned int r[2] = {0, 0};
    FastMath32::shiftRight(r, s, 2, 4);
    // The low four bits of limb 1 move into the top of limb 0: 08000000 or f0000000 gives
    // f8000000. The bits shifted out at the bottom are lost.
    EXPECT_EQ(r[0], 0xf8000000u);
    EXPECT_EQ(r[1], 0x0fffffffu);
}

TEST(FastMath32, ModPowEdges) {
    Limbs m = {0xfffffff1u, 0x7u};
    // empty exponent: [1]
    mstl::vector<unsigned int> r = FastMath32::oddModPow(toVec({5}), mstl::__ptr_size(), toVec(m));
    // The modulus has two limbs but the result only one, so callers cannot count on the width of m
    // here.
    ASSERT_EQ(r.size, 1u);
    EXPECT_EQ(r[0], 1u);
    // exponent 1 reduces a base above the modulus
    EXPECT_EQ(hexOf(modPow({0xffffffffu, 0xffffffffu, 1u}, "01", m)), hexOf(remainder({0xffffffffu, 0xffffffffu, 1u}, m)));
    // an even or zero modulus (excluded by the callers) yields zeros and ends
    EXPECT_EQ(hexOf(modPow({3}, "ff", {4})), "0");
    EXPECT_EQ(hexOf(modPow({3}, "ff", {0, 0})), "0");
}

TEST(FastMath32, MontgomeryReduce) {
    // t = a * R mod m with R = 2^64 reduces back to a
    Limbs m = {0x89abcdefu, 0x81234567u}, a = {0x12345678u, 0x0badcafeu};
    // Two zero limbs below a multiply it by 2^64, which is R for a two-limb modulus.
    Limbs t = remainder({0, 0, a[0], a[1]}, m);
    t.resize(5, 0);
    FastMath32::montgomeryReduce(t.data(), m.data(), 2, FastMath32::montgomeryInverse(m[0]));
    // The result lies in the low two limbs. It equals a itself because a is below m: the top limbs
    // are 0badcafe and 81234567.
    EXPECT_EQ(Limbs(t.begin(), t.begin() + 2), a);
    EXPECT_EQ(FastMath32::montgomeryInverse(m[0]) * m[0], 0xffffffffu);  // -1 mod 2^32
}

TEST(FastMath32, ModInverseWithoutInverseEnds) {
    // no caller passes these; the function must still end (zeros out)
    unsigned int a[2] = {0, 0}, m[2] = {15, 0}, out[2] = {7, 7};
    FastMath32::modInverse(out, a, m, 2);
    // The OR is 0 only if both limbs are; out started as 7s, so the zeros must have been written.
    EXPECT_EQ(out[0] | out[1], 0u);
    unsigned int six[2] = {6, 0};
    FastMath32::modInverse(out, six, m, 2);  // gcd 3
    EXPECT_EQ(out[0] | out[1], 0u);
    unsigned int one[1] = {1}, p[1] = {0xfffffffbu}, o1[1];
    FastMath32::modInverse(o1, one, p, 1);
    EXPECT_EQ(o1[0], 1u);
}

}  // namespace
