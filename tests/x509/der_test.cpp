// The strict DER reader, and the certificate, host-name and name-constraint
// rules that sit on it, as tables of encodings and names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/paths.h"
#include "x509/der.h"
#include "x509/host_match.h"
#include "x509/name_compare.h"
#include "x509/name_constraints.h"
#include "x509/parsed_cert.h"

namespace {

// Tables of hex encodings, names and addresses are run through the DER reader and the rules built
// on it, each row pairing an input with the verdict it must get. The inputs are turned into
// pointer-and-length views by two small helpers, so the vector or literal behind a view has to
// outlive its use. Certificate tests read fixture files, while the name tests build their DER by
// hand with one-octet lengths. The constraint tests fill the certificate structure directly
// instead of parsing one, and pass a comparison budget that the checks draw down.
mstl::__ptr_size view(const std::vector<unsigned char>& v) { return mstl::__ptr_size(v.data(), unsigned(v.size())); }
// The length comes from strlen, so the terminating zero is not part of the view and an empty
// literal gives a view of size 0.
mstl::__ptr_size text(const char* s) { return mstl::__ptr_size(s, unsigned(strlen(s))); }

struct Encoding {
    const char* name;
    const char* hex;
    bool accepted;
};

// One element read with any(), then the view must be empty.
TEST(Der, ElementHeaders) {
    // Each rejected row breaks one rule. 81 03 uses the long form for a length below 128, 82 00 03
    // spends an octet on a zero, and 30 80 has no definite length. Tag 1f has its low five bits
    // all set, which announces a tag number in further octets. In the last row the element itself
    // is well formed and only the leftover 00 makes it fail.
    const Encoding cases[] = {
        {"short form", "0403aabbcc", true},
        {"empty content", "0400", true},
        {"long form for 128", "048180" "0000000000000000000000000000000000000000000000000000000000000000"
                              "0000000000000000000000000000000000000000000000000000000000000000"
                              "0000000000000000000000000000000000000000000000000000000000000000"
                              "0000000000000000000000000000000000000000000000000000000000000000", true},
        {"long form for a short length", "048103aabbcc", false},
        {"length with a leading zero octet", "04820003aabbcc", false},
        {"indefinite length", "3080040100" "0000", false},
        {"length past the input", "0405aabbcc", false},
        {"five length octets", "04850000000003aabbcc", false},
        {"high tag number", "1f2201aa", false},
        {"header only, cut", "04", false},
        {"trailing byte", "0401aa00", false},
    };
    for (const Encoding& c : cases) {
        // The bytes stay in a named local so that they outlive the reader built on them.
        std::vector<unsigned char> in = fromHex(c.hex);
        Der d(view(in)), content;
        unsigned char tag;
        // done() is what turns a good first element followed by extra input into a rejection;
        // any() alone would accept 04 01 aa 00.
        bool ok = d.any(tag, content) && d.done();
        EXPECT_EQ(ok, c.accepted) << c.name;
    }
}

// Each lambda reads one element of a fixed type and requires the input to be used up. Only
// acceptance is checked here, not the value handed back.
TEST(Der, Primitives) {
    auto integer = [](const char* hex) {
        std::vector<unsigned char> in = fromHex(hex);
        Der d(view(in));
        mstl::__ptr_size v;
        return d.integer(v) && d.done();
    };
    EXPECT_TRUE(integer("020100"));
    // 128 needs its leading 00, because 80 alone has the sign bit set and would mean -128.
    EXPECT_TRUE(integer("02020080"));
    // FF is -1: the reader accepts negative integers, so a caller that needs a positive one has to
    // check for itself.
    EXPECT_TRUE(integer("0201ff"));
    EXPECT_FALSE(integer("0200"));          // no content octets
    EXPECT_FALSE(integer("02020001"));      // a redundant leading zero
    // FF 80 is -128, which 80 alone already says, so the first octet is redundant.
    EXPECT_FALSE(integer("0202ff80"));      // a redundant leading one bits
    auto boolean = [](const char* hex) {
        std::vector<unsigned char> in = fromHex(hex);
        Der d(view(in));
        bool b;
        return d.boolean(b) && d.done();
    };
    EXPECT_TRUE(boolean("0101ff"));
    EXPECT_TRUE(boolean("010100"));
    EXPECT_FALSE(boolean("010101"));  // DER: TRUE is FF
    // The content is made of valid TRUE octets, but a BOOLEAN must have exactly one.
    EXPECT_FALSE(boolean("0102ffff"));
    auto oid = [](const char* hex) {
        std::vector<unsigned char> in = fromHex(hex);
        Der d(view(in));
        mstl::__ptr_size v;
        return d.oid(v) && d.done();
    };
    EXPECT_TRUE(oid("0603551d13"));
    EXPECT_FALSE(oid("0600"));
    // The high bit of 80 says that another octet of the same arc follows, and none does.
    EXPECT_FALSE(oid("0602 5580"));    // ends inside an arc
    EXPECT_FALSE(oid("060355801d"));  // an arc padded with 0x80
    auto bits = [](const char* hex) {
        std::vector<unsigned char> in = fromHex(hex);
        Der d(view(in));
        unsigned unused;
        mstl::__ptr_size v;
        return d.bitString(unused, v) && d.done();
    };
    // The first content octet counts the unused bits, so 00 on its own is a valid empty bit
    // string.
    EXPECT_TRUE(bits("030100"));
    // Seven unused bits leave only the top bit of 80 in use, and the seven below it are zero as
    // DER demands.
    EXPECT_TRUE(bits("03020780"));
    EXPECT_FALSE(bits("03020781"));  // an unused bit set
    EXPECT_FALSE(bits("030108"));    // no bits, yet unused ones
    // Even an empty bit string needs the octet that counts the unused bits.
    EXPECT_FALSE(bits("0300"));
}

// Nothing past the element last entered is read: a SEQUENCE holding one
// INTEGER yields no second one, even though one follows it.
TEST(Der, StaysInsideTheEnteredElement) {
    // The SEQUENCE has length 3 and holds 02 01 01; the second INTEGER, 02 01 02, is its sibling.
    std::vector<unsigned char> in = fromHex("30030201010201 02");
    Der d(view(in)), seq;
    mstl::__ptr_size v;
    // enter() gives seq the content alone and moves d past the whole element, which is why d can
    // read the sibling at the end.
    ASSERT_TRUE(d.enter(der::kSequence, seq));
    EXPECT_TRUE(seq.integer(v));
    EXPECT_TRUE(seq.done());
    // A reader without its own end would return the sibling INTEGER here.
    EXPECT_FALSE(seq.integer(v));
    EXPECT_TRUE(d.integer(v));
}

std::vector<unsigned char> fixture(const std::string& name) { return readFileBytes(testData("certs/" + name + ".der")); }

// A whole certificate parses; every strict prefix and the certificate with a
// byte appended do not.
TEST(ParsedCert, WholeCertificatesOnly) {
    // The fixtures mix RSA and P-384 keys, a version 1 root and a leaf with alternative names, so
    // the cuts fall in differently shaped certificates.
    for (const char* name : {"rsa2048-sha256-leaf", "p384-sha384-int", "v1root", "names-leaf"}) {
        std::vector<unsigned char> der = fixture(name);
        ParsedCert c;
        ASSERT_TRUE(parseCertificate(view(der), c)) << name;
        // The cuts run from the empty input to one byte short of the whole.
        for (size_t n = 0; n < der.size(); ++n)
            EXPECT_FALSE(parseCertificate(mstl::__ptr_size(der.data(), unsigned(n)), c)) << name << " " << n;
        // push_back may move the vector's storage, so the next line builds a new view instead of
        // keeping an earlier one.
        der.push_back(0);
        EXPECT_FALSE(parseCertificate(view(der), c)) << name;
    }
}

TEST(ParsedCert, Fields) {
    std::vector<unsigned char> der = fixture("names-leaf");
    ParsedCert c;
    ASSERT_TRUE(parseCertificate(view(der), c));
    // Versions are counted from 1 here, although the encoding stores 2 for version 3.
    EXPECT_EQ(c.version, 3);
    EXPECT_EQ(c.sigAlg, SigAlg::kRsaSha256);
    EXPECT_EQ(c.keyKind, KeyKind::kRsa);
    EXPECT_EQ(c.rsaBits, 2048u);
    // The presence of the extension and its CA flag are separate facts: this leaf carries the
    // extension and is still no CA.
    EXPECT_TRUE(c.hasBasicConstraints);
    EXPECT_FALSE(c.ca);
    ASSERT_EQ(c.san.dns.size(), 2u);
    // The names are views without a terminating zero, so the string is built from pointer and
    // size.
    EXPECT_EQ(std::string((const char*)c.san.dns[0].data, c.san.dns[0].size), "a.example");
    ASSERT_EQ(c.commonNames.size(), 1u);
    EXPECT_EQ(std::string((const char*)c.commonNames[0].data, c.commonNames[0].size), "host.example");
    std::vector<unsigned char> v1 = fixture("v1root");
    // The same structure is parsed into again, so the checks below also show that
    // hasBasicConstraints does not survive from the first certificate.
    ASSERT_TRUE(parseCertificate(view(v1), c));
    // A version 1 certificate leaves the version field out, and 1 is the default. It has no
    // extensions either.
    EXPECT_EQ(c.version, 1);
    EXPECT_FALSE(c.hasBasicConstraints);
    EXPECT_TRUE(c.selfIssued());
}

TEST(ParsedCert, Times) {
    long long t = 0;
    // UTCTime has two year digits: 49 still means 2049, while 50 in the next case means 1950. The
    // two results lie at the opposite ends of that hundred-year window.
    EXPECT_TRUE(parseTime(der::kUtcTime, text("491231235959Z"), t));
    EXPECT_EQ(t, 2524607999LL);
    EXPECT_TRUE(parseTime(der::kUtcTime, text("500101000000Z"), t));
    // Times before 1970 are negative, so the result must stay signed.
    EXPECT_EQ(t, -631152000LL);
    EXPECT_TRUE(parseTime(der::kGeneralizedTime, text("20600101000000Z"), t));
    // 2060-01-01 is 32872 days after the epoch, times 86400 seconds. That is above 2147483647 and
    // would not fit a signed 32-bit value.
    EXPECT_EQ(t, 2840140800LL);
    // 2024 is a leap year, so 29 February exists; the first bad row is the same day in 2023.
    EXPECT_TRUE(parseTime(der::kGeneralizedTime, text("20240229120000Z"), t));
    // After that come month 13, hour 24, second 60, a missing digit, a missing Z, a plus sign
    // among the digits and a lower-case z.
    for (const char* bad : {"20230229120000Z", "20241301000000Z", "20240101240000Z", "20240101000060Z",
                            "2024010100000Z", "20240101000000", "2024010100000+Z", "20240101000000z"})
        EXPECT_FALSE(parseTime(der::kGeneralizedTime, text(bad), t)) << bad;
    // UTCTime without seconds is legal in BER but not in DER.
    EXPECT_FALSE(parseTime(der::kUtcTime, text("4912312359Z"), t));
}

// A Name of one RDN per (string tag, text) pair, all common names.
std::vector<unsigned char> nameOf(const std::vector<std::pair<unsigned char, std::string>>& values) {
    std::vector<unsigned char> rdns;
    for (const auto& v : values) {
        std::vector<unsigned char> atv = {0x06, 0x03, 0x55, 0x04, 0x03, v.first, (unsigned char)v.second.size()};
        atv.insert(atv.end(), v.second.begin(), v.second.end());
        // The SET length is two more than the attribute's because it also covers the inner
        // SEQUENCE tag and length. "Chain Root" has 10 characters, so the attribute takes 17
        // bytes, the SET length is 19 and the whole RDN is 21 bytes.
        std::vector<unsigned char> set = {0x31, (unsigned char)(atv.size() + 2), 0x30, (unsigned char)atv.size()};
        set.insert(set.end(), atv.begin(), atv.end());
        rdns.insert(rdns.end(), set.begin(), set.end());
    }
    // The length is written as one short-form octet, so the RDNs together must stay below 128
    // bytes.
    std::vector<unsigned char> name = {0x30, (unsigned char)rdns.size()};
    name.insert(name.end(), rdns.begin(), rdns.end());
    return name;
}

TEST(NameCompare, StringPreparation) {
    // The tags of PrintableString, UTF8String and T61String.
    const unsigned char P = 0x13, U = 0x0C, T = 0x14;
    struct Row {
        std::vector<std::pair<unsigned char, std::string>> a, b;
        bool same;
    };
    // Case is ignored, spaces at the ends are dropped and inner runs count as one space, but a
    // space between words cannot vanish: "ChainRoot" stays different.
    const Row rows[] = {
        {{{P, "Chain Root"}}, {{P, "Chain Root"}}, true},
        {{{P, "Chain Root"}}, {{U, "chain root"}}, true},
        {{{P, "Chain Root"}}, {{U, "  CHAIN   ROOT "}}, true},
        {{{P, "Chain Root"}}, {{U, "Chain Roots"}}, false},
        {{{P, "Chain Root"}}, {{U, "ChainRoot"}}, false},
        {{{P, "Chain Root"}}, {{T, "Chain Root"}}, false},  // T61String is not compared as text
        {{{P, "a"}, {P, "b"}}, {{P, "a"}}, false},
        {{{P, "a"}, {P, "b"}}, {{P, "b"}, {P, "a"}}, false},  // the order of RDNs counts
    };
    for (const Row& r : rows) {
        std::vector<unsigned char> a = nameOf(r.a), b = nameOf(r.b);
        EXPECT_EQ(sameName(view(a), view(b)), r.same) << r.b[0].second;
    }
}

// Multi-valued RDNs compare as sets, each attribute matched once.
TEST(NameCompare, MultiValuedRdns) {
    // Complete attributes of 10 bytes each: commonName "a", commonName "A" and organizationName
    // "b".
    const std::string cnA = "30080603550403130161", cnUpperA = "30080603550403130141", oB = "3008060355040A130162";
    auto rdn = [](const std::string& atvs) {
        char head[8];
        // Two hex digits make a byte, so two attributes of 20 digits each give the header 3114, a
        // SET of 20 bytes.
        snprintf(head, sizeof head, "31%02X", unsigned(atvs.size() / 2));
        return fromHex(head + atvs);
    };
    // The repeated attribute is tried on both sides. A check that only asked whether each
    // attribute of a occurs in b would accept cnA twice against cnA and oB.
    const struct {
        std::string a, b;
        bool same;
    } rows[] = {
        {cnA + oB, oB + cnA, true},
        {cnA + oB, cnUpperA + oB, true},
        {cnA + cnA, cnA + oB, false},
        {cnA + oB, cnA + cnA, false},
        {cnA + oB, cnA, false},
    };
    for (const auto& r : rows) {
        std::vector<unsigned char> a = rdn(r.a), b = rdn(r.b);
        EXPECT_EQ(sameRdn(view(a), view(b)), r.same) << r.a << " / " << r.b;
    }
}

struct HostCase {
    const char* pattern;
    const char* host;
    bool matches;
};

TEST(HostMatch, DnsNames) {
    // A star stands for exactly one non-empty label, must be the whole leftmost label and needs at
    // least two labels after it: "*.x.test" takes "a.x.test" but neither "x.test" nor
    // "a.b.x.test", and "*.com" matches nothing here. One trailing dot on the host is ignored, and
    // an empty pattern or host does not match.
    const HostCase cases[] = {
        {"leaf.test", "leaf.test", true},
        {"LEAF.Test", "leaf.TEST", true},
        {"leaf.test", "leaf.test.", true},
        {"leaf.test", "eaf.test", false},
        {"leaf.test", "a.leaf.test", false},
        {"*.x.test", "a.x.test", true},
        {"*.x.test", "A.X.TEST", true},
        {"*.x.test", "x.test", false},
        {"*.x.test", "a.b.x.test", false},
        {"*.x.test", ".x.test", false},
        {"*.com", "example.com", false},
        {"*", "localhost", false},
        {"ba*.x.test", "bar.x.test", false},
        {"*a.x.test", "ba.x.test", false},
        {"a.*.x.test", "a.b.x.test", false},
        {"*.*.test", "a.b.test", false},
        {"leaf.test", "", false},
        {"", "leaf.test", false},
    };
    for (const HostCase& c : cases) EXPECT_EQ(dnsNameMatches(text(c.pattern), c.host), c.matches) << c.pattern << " " << c.host;
}

TEST(HostMatch, Addresses) {
    // Sixteen bytes hold either family; len tells which one was written, 4 for IPv4 and 16 for
    // IPv6.
    unsigned char a[16];
    unsigned len = 0;
    EXPECT_TRUE(hostAddress("127.0.0.1", a, len));
    EXPECT_EQ(len, 4u);
    EXPECT_TRUE(hostAddress("::1", a, len));
    EXPECT_EQ(len, 16u);
    // Brackets are the form an IPv6 address takes in a URL.
    EXPECT_TRUE(hostAddress("[::1]", a, len));
    EXPECT_FALSE(hostAddress("localhost", a, len));
    EXPECT_FALSE(hostAddress("1.2.3", a, len));
    // A leading zero is refused because some parsers read such a part as octal.
    EXPECT_FALSE(hostAddress("01.2.3.4", a, len));
}

// Name constraints on DNS names, a wildcard counting as every name it could match.
TEST(NameConstraints, DnsSubtrees) {
    struct Row {
        const char* name;
        const char* permitted;  // null: none
        const char* excluded;
        bool fits;
    };
    // A permitted subtree must contain everything a wildcard can stand for, while an excluded one
    // refuses it on any overlap. "*.good.test" could be "b.good.test", outside a permitted
    // "a.good.test", and could be "bad.good.test", inside an excluded one. It cannot reach
    // "x.y.good.test", two labels deeper.
    const Row rows[] = {
        {"a.good.test", "good.test", nullptr, true},
        {"good.test", "good.test", nullptr, true},
        {"A.GOOD.TEST", "good.test", nullptr, true},
        {"agood.test", "good.test", nullptr, false},
        {"a.bad.test", "good.test", nullptr, false},
        {"*.good.test", "good.test", nullptr, true},
        {"*.good.test", "a.good.test", nullptr, false},
        {"x.bad.good.test", nullptr, "bad.good.test", false},
        {"*.good.test", nullptr, "bad.good.test", false},
        {"*.good.test", nullptr, "x.y.good.test", true},
        {"*.bad.good.test", nullptr, "good.test", false},
        {"a.good.test", nullptr, "bad.good.test", true},
        {"anything.test", "", nullptr, true},
    };
    for (const Row& r : rows) {
        ParsedCert ca;
        ca.hasNameConstraints = true;
        // The test is on the pointer, so the empty string in the last row does add a subtree, one
        // that contains every DNS name. 2 is the GeneralName tag of dNSName.
        if (r.permitted) ca.permitted.push_back({2, text(r.permitted)});
        if (r.excluded) ca.excluded.push_back({2, text(r.excluded)});
        ConstrainedNames names;
        names.dns.push_back(text(r.name));
        // Bit 2 records that the certificate has names of kind 2; it is kept apart from the list
        // and must be set along with it.
        names.kinds = 1u << 2;
        // The check lowers the budget it is given, so each row starts with a fresh one.
        unsigned budget = kNameComparisonBudget;
        // A null result means that the name fits; otherwise the result is the text of the reason.
        EXPECT_EQ(checkNameConstraints(ca, names, budget) == nullptr, r.fits) << r.name;
        EXPECT_EQ(constraintsMalformed(ca), nullptr);
    }
}

TEST(NameConstraints, MalformedAndUncheckable) {
    // A star, a leading dot, an empty label and a trailing dot: none of them is allowed in a DNS
    // subtree.
    for (const char* bad : {"*.good.test", ".good.test", "good..test", "good.test."}) {
        ParsedCert ca;
        ca.hasNameConstraints = true;
        ca.permitted.push_back({2, text(bad)});
        EXPECT_NE(constraintsMalformed(ca), nullptr) << bad;
    }
    const unsigned char v4[8] = {127, 0, 0, 0, 255, 0, 0, 0}, holey[8] = {10, 0, 0, 0, 255, 0, 255, 0};
    ParsedCert ip;
    ip.hasNameConstraints = true;
    ip.permitted.push_back({7, mstl::__ptr_size(v4, 8)});
    EXPECT_EQ(constraintsMalformed(ip), nullptr);
    // Five bytes fit neither an IPv4 nor an IPv6 subtree.
    ip.permitted.push_back({7, mstl::__ptr_size(v4, 5)});
    EXPECT_NE(constraintsMalformed(ip), nullptr);
    // The short entry is taken out so that the next failure can only come from the mask.
    ip.permitted.pop_back();
    ip.permitted.push_back({7, mstl::__ptr_size(holey, 8)});
    EXPECT_NE(constraintsMalformed(ip), nullptr);
    // An rfc822Name subtree says nothing about DNS names, but refuses a certificate with an email name.
    ParsedCert mail;
    mail.hasNameConstraints = true;
    mail.permitted.push_back({1, text("good.test")});
    ConstrainedNames names;
    names.dns.push_back(text("a.test"));
    names.kinds = 1u << 2;
    unsigned budget = kNameComparisonBudget;
    EXPECT_EQ(checkNameConstraints(mail, names, budget), nullptr);
    // Only the kind bit for rfc822Name is added, no address: the bit alone is enough for a
    // refusal.
    names.kinds |= 1u << 1;
    EXPECT_NE(checkNameConstraints(mail, names, budget), nullptr);
}

TEST(NameConstraints, BoundedWork) {
    ParsedCert ca;
    ca.hasNameConstraints = true;
    // 40 subtrees against 40 names would take 1600 comparisons, more than the budget. The names
    // never match the excluded one, so no early refusal hides the limit.
    for (int i = 0; i < 40; ++i) ca.excluded.push_back({2, text("never.test")});
    ConstrainedNames names;
    for (int i = 0; i < 40; ++i) names.dns.push_back(text("a.test"));
    unsigned budget = kNameComparisonBudget;
    EXPECT_STREQ(checkNameConstraints(ca, names, budget), "too many name comparisons");
    // The budget is shared by the checks of one path: once spent, the next check is refused too.
    EXPECT_EQ(budget, 0u);
    EXPECT_STREQ(checkNameConstraints(ca, names, budget), "too many name comparisons");
}

}  // namespace
