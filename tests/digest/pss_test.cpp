// MGF1 and EMSA-PSS verification (RFC 8017 appendix B.2.1 and section 9.1.2).
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/paths.h"
#include "digest/make_digest.h"

using Bytes = std::vector<unsigned char>;


// MGF1 outputs for the seeds "foo" and "bar", values from an independent implementation.
TEST(Mgf1, KnownOutputs) {
    struct Row {
        const char* alg;
        const char* seed;
        int n;
        const char* out;
    } rows[] = {
        {"sha1", "foo", 3, "1ac907"},
        {"sha1", "foo", 5, "1ac9075cd4"},
        {"sha1", "bar", 5, "bc0c655e01"},
        {"sha1", "bar", 50,
         "bc0c655e016bc2931d85a2e675181adcef7f581f76df2739da74faac41627be2f7f415c89e983fd0ce80ced9878641cb4876"},
        {"sha256", "bar", 50,
         "382576a7841021cc28fc4c0948753fb8312090cea942ea4c4e735d10dc724b155f9f6069f289d61daca0cb814502ef04eae1"},
    };
    for (const auto& r : rows) {
        auto md = makeDigest(r.alg);
        Bytes out(size_t(r.n) + 1, 0xee);
        md->mgf1(out.data(), r.n, reinterpret_cast<const unsigned char*>(r.seed), 3);
        EXPECT_EQ(out.back(), 0xee) << "wrote past outLen";
        EXPECT_EQ(toHex(out.data(), size_t(r.n)), r.out) << r.alg << " " << r.seed << " " << r.n;
    }
}

struct PssRow {
    int modBits;
    std::string alg;
    int saltLen;
    Bytes em;
};

// Encoded messages recovered from RSA-PSS signatures made by the openssl tool
// over "pallorin pss test" (see the header of the data file).
static std::vector<PssRow> pssRows() {
    std::ifstream in(testData("digest/pss_em.txt"));
    EXPECT_TRUE(in);
    std::vector<PssRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        PssRow r;
        std::string hex;
        size_t emLen;
        s >> r.modBits >> r.alg >> r.saltLen >> emLen >> hex;
        r.em = fromHex(hex);
        EXPECT_EQ(r.em.size(), emLen);
        // The RSA operation yields the modulus length; a 1025-bit modulus has
        // one byte more than the encoding.
        while (r.em.size() < size_t(r.modBits + 7) / 8) r.em.insert(r.em.begin(), 0);
        rows.push_back(r);
    }
    EXPECT_EQ(rows.size(), 6u);
    return rows;
}

static const std::string MSG = "pallorin pss test";

static int verify(const PssRow& r, Bytes em, const std::string& msg = MSG, int saltLen = -2) {
    auto md = makeDigest(r.alg);
    return md->emsaPssVerify(reinterpret_cast<const unsigned char*>(msg.data()), int(msg.size()), r.modBits - 1,
                             saltLen == -2 ? r.saltLen : saltLen, em.data(), int(em.size()));
}

TEST(EmsaPss, ValidEncodingsVerify) {
    for (const auto& r : pssRows()) {
        EXPECT_EQ(verify(r, r.em), 1) << r.modBits << " " << r.alg << " salt " << r.saltLen;
        if (r.saltLen == -1) {
            auto md = makeDigest(r.alg);
            EXPECT_EQ(verify(r, r.em, MSG, md->len()), 1) << "salt -1 means the digest length";
        }
    }
}

TEST(EmsaPss, UnmasksTheDataBlockInPlace) {
    for (const auto& r : pssRows()) {
        auto md = makeDigest(r.alg);
        int hl = md->len();
        int salt = r.saltLen < 0 ? hl : r.saltLen;
        Bytes em = r.em;
        ASSERT_EQ(md->emsaPssVerify(reinterpret_cast<const unsigned char*>(MSG.data()), int(MSG.size()),
                                    r.modBits - 1, r.saltLen, em.data(), int(em.size())),
                  1);
        // DB = PS (zeros) || 0x01 || salt, right after any leading zero byte.
        size_t lead = em.size() - size_t(r.modBits - 1 + 7) / 8;
        size_t dbLen = em.size() - lead - size_t(hl) - 1;
        size_t sep = dbLen - size_t(salt) - 1;
        for (size_t i = 0; i < sep; ++i) ASSERT_EQ(em[lead + i], 0) << r.modBits << " " << i;
        EXPECT_EQ(em[lead + sep], 0x01) << r.modBits;
        // and a wrong message leaves it unmasked as well
        Bytes em2 = r.em;
        EXPECT_EQ(md->emsaPssVerify(reinterpret_cast<const unsigned char*>("x"), 1, r.modBits - 1, r.saltLen,
                                    em2.data(), int(em2.size())),
                  0);
        EXPECT_EQ(em2[lead + sep], 0x01);
    }
}

TEST(EmsaPss, RejectsAnyAlteration) {
    for (const auto& r : pssRows()) {
        EXPECT_EQ(verify(r, r.em, MSG + "!"), 0) << "other message";
        auto md = makeDigest(r.alg);
        int salt = r.saltLen < 0 ? md->len() : r.saltLen;
        EXPECT_EQ(verify(r, r.em, MSG, salt + 1), 0) << "longer salt";
        if (salt > 0) EXPECT_EQ(verify(r, r.em, MSG, salt - 1), 0) << "shorter salt";
        // one flipped bit at a spread of places, first and last byte included
        for (size_t i = 0; i < r.em.size(); i += 17) {
            for (size_t at : {i, r.em.size() - 1}) {
                Bytes em = r.em;
                em[at] ^= 0x01;
                EXPECT_EQ(verify(r, em), 0) << r.modBits << " " << r.alg << " byte " << at;
            }
        }
    }
}

// Encodings that the verification must refuse before trusting any field.
TEST(EmsaPss, RejectsImpossibleLengths) {
    auto rows = pssRows();
    const PssRow& r = rows[0];  // 2048 bits, SHA-256, 32-byte salt
    SHA256 md;
    const unsigned char* m = reinterpret_cast<const unsigned char*>(MSG.data());
    Bytes em = r.em;
    // salt too long for the encoding, lengths that cannot hold one, a non-zero leading byte
    EXPECT_EQ(md.emsaPssVerify(m, int(MSG.size()), 2047, 256 - 32 - 1, em.data(), int(em.size())), 0);
    em = r.em;
    EXPECT_EQ(md.emsaPssVerify(m, int(MSG.size()), 2047, 32, em.data(), 100), 0);
    EXPECT_EQ(md.emsaPssVerify(m, int(MSG.size()), 0, 32, em.data(), int(em.size())), 0);
    EXPECT_EQ(md.emsaPssVerify(m, int(MSG.size()), 2047, 32, em.data(), 0), 0);
    Bytes longer = r.em;
    longer.insert(longer.begin(), 0x01);
    EXPECT_EQ(md.emsaPssVerify(m, int(MSG.size()), 2047, 32, longer.data(), int(longer.size())), 0);
    longer[0] = 0;
    EXPECT_EQ(md.emsaPssVerify(m, int(MSG.size()), 2047, 32, longer.data(), int(longer.size())), 1);
}

// The unused top bit of a 2048-bit modulus encoding (emBits 2047) must be zero.
TEST(EmsaPss, TopBitsMustBeZero) {
    auto rows = pssRows();
    Bytes em = rows[0].em;
    ASSERT_EQ(em[0] & 0x80, 0);
    em[0] |= 0x80;
    EXPECT_EQ(verify(rows[0], em), 0);
}

// Arbitrary encodings, lengths and salt lengths: never accepted, never out of bounds
// (the sanitizer build runs this too).
TEST(EmsaPss, RandomInputsAreRejectedSafely) {
    unsigned x = 12345;
    auto next = [&x] { return x = x * 1103515245u + 12345u, x >> 8; };
    for (int round = 0; round < 400; ++round) {
        int emLen = int(next() % 300);
        Bytes em(static_cast<size_t>(emLen), 0);
        for (auto& b : em) b = (unsigned char)next();
        int emBits = int(next() % 2500) - 10;
        int saltLen = int(next() % 80) - 2;
        for (const char* alg : {"sha1", "sha256", "sha384", "sha512"}) {
            auto md = makeDigest(alg);
            Bytes copy = em;
            EXPECT_EQ(md->emsaPssVerify(reinterpret_cast<const unsigned char*>("m"), 1, emBits, saltLen, copy.data(),
                                        emLen),
                      0);
        }
    }
}
