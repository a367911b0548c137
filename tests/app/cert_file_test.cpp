// Certificate files as users have them: PEM blocks among other text (LF or
// CR LF lines), DER certificates back to back, and what is neither.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cert_file.h"
#include "common/paths.h"

namespace {

// Returns a fixture as a string, so that the tests can cut and join certificates with substr and
// +.
std::string bytesOf(const std::string& name) {
    std::vector<unsigned char> v = readFileBytes(testData("certs/" + name));
    return std::string(v.begin(), v.end());
}

// Encodes DER as one PEM block with base64 lines of 64 characters, the last possibly shorter. The
// eol parameter produces the CR LF variant.
std::string pem(const std::string& der, const char* eol = "\n") {
    static const char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    for (size_t i = 0; i < der.size(); i += 3) {
        // Three bytes form a 24-bit group, read out as four 6-bit indices. A tail of 0x30 0x82
        // gives v = 0x308200 and indices 12, 8, 8, hence "MII=". The casts stop bytes from 0x80 up
        // from being sign-extended over the rest of the group.
        unsigned v = (unsigned char)der[i] << 16;
        if (i + 1 < der.size()) v |= (unsigned char)der[i + 1] << 8;
        if (i + 2 < der.size()) v |= (unsigned char)der[i + 2];
        b64 += A[v >> 18];
        b64 += A[(v >> 12) & 63];
        b64 += i + 1 < der.size() ? A[(v >> 6) & 63] : '=';
        b64 += i + 2 < der.size() ? A[v & 63] : '=';
    }
    std::string out = std::string("-----BEGIN CERTIFICATE-----") + eol;
    for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + eol;
    return out + "-----END CERTIFICATE-----" + eol;
}

// Checks the result code and returns the pieces found as strings, so a test can compare both
// outcomes in one expression.
std::vector<std::string> split(const std::string& data, CertFileResult expect = CERT_FILE_OK) {
    std::vector<mstl::bytes> out;
    EXPECT_EQ(splitCertificates(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out), expect);
    std::vector<std::string> s;
    for (const mstl::bytes& b : out) s.emplace_back(reinterpret_cast<const char*>(b.data), b.size);
    return s;
}

TEST(CertFile, PemAndDerForms) {
    std::string a = bytesOf("rsa2048-sha256-root.der"), b = bytesOf("p256-sha256-leaf.der");
    std::vector<std::string> both{a, b};
    EXPECT_EQ(split(a), std::vector<std::string>{a});
    // Nothing separates the two certificates, so the boundary has to come from the length that a
    // DER element carries in its header.
    EXPECT_EQ(split(a + b), both);
    EXPECT_EQ(split(pem(a) + pem(b)), both);
    EXPECT_EQ(split("# bundle\nSubject: x\n" + pem(a, "\r\n") + "\ntrailing words\n" + pem(b)), both);
    // Empty input is a valid file with no certificates, whereas text holding neither form is
    // malformed.
    EXPECT_EQ(split(""), std::vector<std::string>{});
    EXPECT_EQ(split("no certificate here\n", CERT_FILE_MALFORMED), std::vector<std::string>{});  // neither form
}

// Several inputs begin with an intact certificate and go wrong later. The output must still be
// empty, so a caller never gets a partial list.
TEST(CertFile, MalformedInputGivesNothing) {
    std::string a = bytesOf("rsa2048-sha256-root.der");
    std::string p = pem(a);
    std::vector<std::string> bad = {
        a.substr(0, a.size() - 1),                     // DER cut short
        a + a.substr(0, 10),                           // a second one cut short
        a + "\n",                                      // trailing bytes
        p.substr(0, p.size() - 10),                    // no END line
        pem(a.substr(0, a.size() - 1)),                // base64 of a cut certificate
        pem(a) + pem("0123"),                          // a block that is no DER element
        "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n",  // an empty block
    };
    std::string badChar = p;
    // The BEGIN line and its newline take 28 characters, so index 40 is the 13th base64 character,
    // and '!' is outside the alphabet.
    badChar[40] = '!';
    bad.push_back(badChar);
    for (const std::string& d : bad) EXPECT_TRUE(split(d, CERT_FILE_MALFORMED).empty());
}

TEST(CertFile, EveryStrictPrefixOfADerCertificateIsRefused) {
    std::string a = bytesOf("p256-sha256-leaf.der");
    // Starts at 1 because the empty prefix is accepted as a file without certificates.
    for (size_t n = 1; n < a.size(); ++n) EXPECT_TRUE(split(a.substr(0, n), CERT_FILE_MALFORMED).empty()) << n;
}

TEST(CertFile, UnreadableFile) {
    std::vector<mstl::bytes> out;
    EXPECT_EQ(readCertificateFile("/nonexistent/file.pem", out), CERT_FILE_UNREADABLE);
    // A directory exists but can't be read as a file, and must give the same result as a missing
    // path.
    EXPECT_EQ(readCertificateFile("/", out), CERT_FILE_UNREADABLE);
    EXPECT_EQ(readCertificateFile(testData("certs/selfsigned.der").c_str(), out), CERT_FILE_OK);
    // One element shows that the two failed calls left nothing behind in the shared vector.
    EXPECT_EQ(out.size(), 1u);
}

}  // namespace
