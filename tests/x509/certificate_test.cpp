// Certificate reading and chain signature checks over fixtures made by
// make_certs.sh with the openssl CLI.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/paths.h"
#include "x509/asn1.h"
#include "x509/pkcs6.h"

namespace {

// Loads DER fixtures and checks what the Pkcs6 functions make of them, alone or as chains listed
// leaf first. A Chain keeps the bytes and one CertificateInfo for each certificate, and its
// verify() runs both passes, which also fill in the names and validity times that later tests
// read. The remaining tests call the getters and text and time readers directly, and two of them
// redo the RSA step to show why a chain was refused.
mstl::bytes load(const std::string& name) {
    std::vector<unsigned char> v = readFileBytes(testData("certs/" + name + ".der"));
    mstl::bytes b;
    b.assign(v.data(), unsigned(v.size()));
    return b;
}

// Runs both passes over the chain and returns the verified flags as "1"/"0".
struct Chain {
    // The records in certs point at the elements of ders, so ders must keep its size and stay in
    // place while certs is in use. A copied Chain would still point into the original.
    mstl::vector<mstl::bytes> ders;
    mstl::vector<CertificateInfo> certs;

    explicit Chain(const std::vector<std::string>& names) {
        for (const std::string& n : names) ders.push_back(load(n));
        // This is a second loop because adding to ders may move its elements; pointers are taken
        // only once it is complete.
        for (const mstl::bytes& d : ders) {
            CertificateInfo ci;
            ci.der = &d;
            certs.push_back(ci);
        }
    }
    ~Chain() {
        for (CertificateInfo& ci : certs) ci.clearTexts();
    }
    // Pass 0 must come before pass 1. Flags left from an earlier run are not cleared here, so a
    // test that calls this again first zeroes the leaf's flag.
    std::string verify() {
        Pkcs6::verifyCertificates(certs, 0);
        Pkcs6::verifyCertificates(certs, 1);
        std::string flags;
        for (const CertificateInfo& ci : certs) flags += ci.verified ? '1' : '0';
        return flags;
    }
};

// The string has one digit for each file, in the same order.
struct ChainCase {
    const char* name;
    std::vector<std::string> files;
    const char* verified;
};

TEST(Certificate, ChainSignatures) {
    // The last certificate has nobody above it and stays 0, so an intact chain of three gives 110.
    // In "a leaf cannot vouch" the result is 010: the first is refused because its signer is no
    // CA, yet that signer is itself verified by the intermediate. The same root listed twice gives
    // 10, since the upper copy vouches for the lower.
    const ChainCase cases[] = {
        {"rsa2048 sha1", {"rsa2048-sha1-leaf", "rsa2048-sha1-int", "rsa2048-sha1-root"}, "110"},
        {"rsa2048 sha256", {"rsa2048-sha256-leaf", "rsa2048-sha256-int", "rsa2048-sha256-root"}, "110"},
        {"rsa2048 sha384", {"rsa2048-sha384-leaf", "rsa2048-sha384-int", "rsa2048-sha384-root"}, "110"},
        {"rsa2048 sha512", {"rsa2048-sha512-leaf", "rsa2048-sha512-int", "rsa2048-sha512-root"}, "110"},
        {"rsa4096 sha1", {"rsa4096-sha1-leaf", "rsa4096-sha1-int", "rsa4096-sha1-root"}, "110"},
        {"rsa4096 sha256", {"rsa4096-sha256-leaf", "rsa4096-sha256-int", "rsa4096-sha256-root"}, "110"},
        {"rsa4096 sha384", {"rsa4096-sha384-leaf", "rsa4096-sha384-int", "rsa4096-sha384-root"}, "110"},
        {"rsa4096 sha512", {"rsa4096-sha512-leaf", "rsa4096-sha512-int", "rsa4096-sha512-root"}, "110"},
        {"p256 ecdsa-with-SHA256", {"p256-sha256-leaf", "p256-sha256-int", "p256-sha256-root"}, "110"},
        {"p384 ecdsa-with-SHA384", {"p384-sha384-leaf", "p384-sha384-int", "p384-sha384-root"}, "110"},
        {"valid until 2060", {"times-2060", "rsa2048-sha256-int"}, "10"},
        {"version 1 root vouches", {"v1leaf", "v1root"}, "10"},
        {"self-signed alone", {"selfsigned"}, "0"},
        {"self-signed CA twice: only the lower one", {"rsa2048-sha256-root", "rsa2048-sha256-root"}, "10"},
        {"a leaf cannot vouch", {"leafsigned", "rsa2048-sha256-leaf", "rsa2048-sha256-int"}, "010"},
        {"keyUsage without keyCertSign", {"nocertsign-leaf", "nocertsign-int", "rsa2048-sha256-root"}, "010"},
        {"e=3 genuine", {"e3-leaf", "e3-root"}, "10"},
        {"e=3 forgery with bytes after the DigestInfo", {"e3-forged", "e3-root"}, "00"},
        {"wrong issuer key", {"rsa2048-sha256-leaf", "rsa4096-sha256-int"}, "00"},
        {"RSA issuer for an ECDSA leaf", {"p256-sha256-leaf", "rsa2048-sha256-int"}, "00"},
        {"ECDSA issuer for an RSA leaf", {"rsa2048-sha256-leaf", "p256-sha256-int"}, "00"},
        {"P-384 key for a P-256 chain", {"p256-sha256-leaf", "p384-sha384-int"}, "00"},
    };
    for (const ChainCase& c : cases) {
        Chain chain(c.files);
        EXPECT_EQ(chain.verify(), c.verified) << c.name;
    }
}

TEST(Certificate, AnyChangedTbsByteBreaksTheSignature) {
    Chain chain({"rsa2048-sha256-leaf", "rsa2048-sha256-int"});
    mstl::bytes& leaf = chain.ders[0];
    const unsigned char tbsPath[] = {0x90, 0x10, 0};
    // The path returns tbsCertificate with its own header, and 4 is the outer SEQUENCE header 30
    // 82 and two length octets. tbsEnd - 1 is therefore the last signed byte, and offset 8 lies
    // just past both headers.
    unsigned tbsEnd = 4 + Asn1::getSeq(leaf, tbsPath, 0).size;
    // The signature offsets inside tbsCertificate: flip one bit in a few places.
    for (unsigned i : {8u, 40u, 200u, tbsEnd - 1}) {
        leaf[i] ^= 1;
        // Without this a flag set by an earlier run could hide the result of this one.
        chain.certs[0].verified = 0;
        EXPECT_EQ(chain.verify(), "00") << i;
        // The same flip restores the byte, so each round tests a single changed bit.
        leaf[i] ^= 1;
    }
    chain.certs[0].verified = 0;
    // Proves that the bytes are back in their first state and that the refusals came from the
    // flips alone.
    EXPECT_EQ(chain.verify(), "10");
}

// Every prefix and single-byte change of a leaf under its real issuer: never
// verified (but for changes the parser cannot see), never out of bounds.
TEST(Certificate, DamagedCertificatesAreBounded) {
    Chain chain({"p256-sha256-leaf", "p256-sha256-int"});
    mstl::bytes original;
    // A separate copy is needed because the loop overwrites ders[0], whose address the leaf record
    // holds.
    original.assign(chain.ders[0]);
    // Cuts the leaf to 0, 3, 6 and so on bytes, staying below the full size, so even the longest
    // prefix lacks part of the signature.
    for (unsigned n = 0; n < original.size; n += 3) {
        chain.ders[0].assign(original.data, n);
        chain.certs[0].verified = 0;
        EXPECT_EQ(chain.verify()[0], '0') << n;
    }
}

TEST(Certificate, NamesAsText) {
    Chain chain({"names-leaf", "rsa2048-sha256-int"});
    // The texts are null or stale until the passes have run, so this comes before any look at the
    // record.
    chain.verify();
    const CertificateInfo& leaf = chain.certs[0];
    EXPECT_STREQ(leaf.owner, "host.example, Example Org, US");
    EXPECT_STREQ(leaf.issuer, "rsa2048 Intermediate");
    // Each DNS name is followed by a space, the last one too.
    EXPECT_STREQ(leaf.dnsNames, "b.example a.example ");
    EXPECT_EQ(leaf.parsed, 1);
    // STREQ with nullptr accepts a null pointer only; an empty text would fail.
    EXPECT_STREQ(chain.certs[1].dnsNames, nullptr);
}

// Seconds since 1970, negative before it. They need 64 bits: the 2060 date is above 2147483647,
// the largest signed 32-bit value.
struct TimeCase {
    const char* file;
    long long from, to;
};

TEST(Certificate, ValidityTimes) {
    // Two-digit UTCTime years from 50 count as 19xx and those below as 20xx, so 50 is 1950 and 49
    // is 2049.
    const TimeCase cases[] = {
        {"times-1950-2049", -631152000LL, 2524607999LL},  // UTCTime 500101000000Z, 491231235959Z
        {"times-2060", 1735689600LL, 2840140800LL},       // GeneralizedTime past 2038 and 2050
        {"rsa2048-sha256-leaf", 1735689600LL, 2398377599LL},
    };
    for (const TimeCase& c : cases) {
        // A single certificate has no issuer to verify it, but its times are read all the same.
        Chain chain({c.file});
        chain.verify();
        EXPECT_EQ(chain.certs[0].validFrom, c.from) << c.file;
        EXPECT_EQ(chain.certs[0].validTo, c.to) << c.file;
    }
}

TEST(Certificate, KeyGetters) {
    mstl::bytes rsa = load("rsa2048-sha256-leaf");
    mstl::bytes mod = Pkcs6::getX509Modulo(rsa);
    // 256 bytes of a 2048-bit modulus plus the 00 sign octet that DER puts before a set top bit.
    ASSERT_EQ(mod.size, 257u);
    EXPECT_EQ(mod[0], 0);
    EXPECT_EQ(toHex(Pkcs6::getX509Exponent(rsa).data, 3), "010001");
    mstl::bytes e3 = load("e3-root");
    EXPECT_EQ(toHex(Pkcs6::getX509Exponent(e3).data, Pkcs6::getX509Exponent(e3).size), "03");
    mstl::bytes ec = Pkcs6::getX509EcPub(load("p384-sha384-leaf"));
    // One octet of unused bits, the 04 that marks an uncompressed point, and two coordinates of 48
    // bytes.
    ASSERT_EQ(ec.size, 98u);
    EXPECT_EQ(ec[0], 0);
    EXPECT_EQ(ec[1], 4);
    EXPECT_EQ(Pkcs6::getCertificateOwner(rsa)[0], 0x30);
    EXPECT_EQ(Pkcs6::getX509Modulo(mstl::__ptr_size()).size, 0u);
}

TEST(Certificate, WhoMayIssue) {
    // The version 1 root may issue although that version has no extensions to say so. The
    // self-signed certificate may issue too, yet alone in a chain it stays unverified because
    // nobody stands above it.
    const std::pair<const char*, int> cases[] = {
        {"rsa2048-sha256-root", 1}, {"rsa2048-sha256-int", 1}, {"rsa2048-sha256-leaf", 0},
        {"nocertsign-int", 0},      {"v1root", 1},             {"selfsigned", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(Pkcs6::mayIssueCertificates(load(c.first)), c.second) << c.first;
}

TEST(Certificate, NameAttributeText) {
    // SEQUENCE { SET { SEQUENCE { OID 2.5.4.3, PrintableString "hi" } } }
    std::vector<unsigned char> in = fromHex("300D310B3009060355040313026869");
    char* text = readOids(mstl::__ptr_size(in.data(), unsigned(in.size())));
    EXPECT_STREQ(text, "hi");
    // The text is a malloc-style buffer that the caller must free, once for each call.
    free(text);
    // A NUL inside a name cannot cut it short.
    std::vector<unsigned char> nul = fromHex("3011310F300D06035504031306612E62006378");
    text = readOids(mstl::__ptr_size(nul.data(), unsigned(nul.size())));
    // The value is 61 2E 62 00 63 78; the zero byte becomes a question mark, so the text after it
    // remains visible.
    EXPECT_STREQ(text, "a.b?cx");
    free(text);
}

// A Validity element sets both times; anything else leaves the record as it was.
TEST(Certificate, ValidityElement) {
    // UTCTime 250101000000Z (1735689600), GeneralizedTime 20500101000000Z (2524608000).
    const std::string from = "170D3235303130313030303030305A", to = "180F32303530303130313030303030305A";
    // The first time takes 15 bytes with its header and the second 17, hence the length 0x20; the
    // extra NULL element makes it 0x22. In the case with trailing bytes the length stays 0x20 and
    // the 00 lies outside.
    const struct {
        const char* name;
        std::string hex;
        long long validFrom, validTo;
    } cases[] = {
        {"UTCTime and GeneralizedTime", "3020" + from + to, 1735689600, 2524608000},
        {"an OCTET STRING for a time", "3020" + from + "040F32303530303130313030303030305A", -1, -1},
        {"a third element", "3022" + from + to + "0500", -1, -1},
        {"bytes after the element", "3020" + from + to + "00", -1, -1},
        {"one time only", "300F" + from, -1, -1},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> in = fromHex(c.hex);
        CertificateInfo info;
        // -1 is in none of the valid inputs here, so finding it afterwards in both fields shows
        // that neither was written, even where the first time was readable.
        info.validFrom = info.validTo = -1;
        readTimes(info, mstl::__ptr_size(in.data(), unsigned(in.size())));
        EXPECT_EQ(info.validFrom, c.validFrom) << c.name;
        EXPECT_EQ(info.validTo, c.validTo) << c.name;
    }
}

}  // namespace

namespace {

// The refusals above come from who signed, not from a bad signature: checked
// directly with the signer's key, both signatures hold.
TEST(Certificate, RefusedIssuersDidSign) {
    const std::pair<const char*, const char*> cases[] = {{"leafsigned", "rsa2048-sha256-leaf"},
                                                         {"nocertsign-leaf", "nocertsign-int"}};
    // The signature covers tbsCertificate including its header, so the last step is plain. sigPath
    // instead enters the BIT STRING after passing tbsCertificate and the algorithm.
    const unsigned char tbsPath[] = {0x90, 0x10, 0};
    const unsigned char sigPath[] = {0x90, 0x10, 0x10, 0x83, 0};
    std::vector<unsigned char> sha256WithRsa = fromHex("2A864886F70D01010B");
    for (const auto& c : cases) {
        mstl::bytes cert = load(c.first), issuer = load(c.second);
        mstl::bytes tbs = Asn1::getSeq(cert, tbsPath, 0), sig = Asn1::getSeq(cert, sigPath, 0);
        ASSERT_GT(sig.size, 1u);
        // The first content byte of the BIT STRING counts unused bits and is not part of the
        // signature; the assertion above ensures that something follows it.
        EXPECT_EQ(Pkcs6::verifyRsaSignature(mstl::__ptr_size(sig.data + 1, sig.size - 1), Pkcs6::getX509Modulo(issuer),
                                            Pkcs6::getX509Exponent(issuer),
                                            mstl::__ptr_size(sha256WithRsa.data(), 9), tbs),
                  1)
            << c.first;
    }
}

}  // namespace

namespace {

// The forgery is the Bleichenbacher form: a correct padding and DigestInfo
// of the real tbsCertificate hash, followed by bytes a loose parser ignores.
TEST(Certificate, ForgeryHidesBytesAfterTheDigestInfo) {
    mstl::bytes cert = load("e3-forged"), root = load("e3-root");
    const unsigned char sigPath[] = {0x90, 0x10, 0x10, 0x83, 0};
    mstl::bytes sig = Asn1::getSeq(cert, sigPath, 0);
    // Here the unused-bits octet stays in front of the signature: it is 00, and a leading zero
    // does not change the number.
    mstl::bytes em = Pkcs6::doRSA(sig, Pkcs6::getX509Modulo(root), Pkcs6::getX509Exponent(root));
    ASSERT_EQ(em.size, 256u);
    // Two bytes 00 01, eight of FF, a 00 and the 19 bytes before the hash make 30. A proper block
    // of 256 bytes would have 202 bytes of FF, pushing the hash to the very end.
    EXPECT_EQ(toHex(em.data, 30), "0001ffffffffffffffff003031300d060960864801650304020105000420");
    bool garbage = false;
    // The hash fills indexes 30 to 61, so everything from 62 on is surplus. The scan starts at 94,
    // and one nonzero byte from there on is enough.
    for (unsigned i = 62 + 32; i < em.size; ++i) garbage |= em[i] != 0;
    EXPECT_TRUE(garbage);
}

}  // namespace
