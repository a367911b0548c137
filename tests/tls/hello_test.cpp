// ClientHello bytes and ServerHello parsing of Ssl3Client.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/paths.h"
#include "common/suite_table_guard.h"
#include "digest/message_digest.h"
#include "tls/codes.h"
#include "tls/ssl3_client.h"

namespace {

std::string hex(const unsigned char* p, unsigned n) { return toHex(p, n); }
std::string hex(const mstl::vector<unsigned char>& v) { return toHex(v.get(), v.size); }

// Four uppercase hex digits, high byte first; the mask keeps the output at four digits, so the
// five-byte buffer holds them and the terminator. 11 gives "000B".
std::string be16(unsigned v) {
    char b[5];
    snprintf(b, sizeof b, "%04X", v & 0xFFFF);
    return b;
}
// Six digits for the three-byte length of a handshake header; 300 gives "00012C".
std::string be24(unsigned v) {
    char b[7];
    snprintf(b, sizeof b, "%06X", v & 0xFFFFFF);
    return b;
}

// Both sides of a comparison go through here when they contain letters, so the case that toHex
// emits doesn't matter.
std::string upper(std::string s) {
    for (char& c : s) c = char(toupper(c));
    return s;
}

// The expected ClientHello, with the random and session id the client chose.
std::string expectedHello(const Ssl3Client& c, unsigned maxVersion, const char* host, unsigned n) {
    // The legacy version field stops at 03 03: a maxVersion of 4 still writes TLS 1.2 here, and
    // TLS 1.3 is announced in supported_versions instead.
    std::string body = "03" + std::string(maxVersion >= 3 ? "03" : maxVersion == 2 ? "02" : maxVersion == 1 ? "01" : "00");
    // "20" is the session id length, 32 bytes. The suite list length counts two bytes per suite
    // plus two for the 00FF value appended below, so 20 suites give 42, written 002A.
    body += hex(c.clientRandom) + "20" + hex(c.sessionId) + be16(2 * n + 2);
    for (unsigned i = 0; i < n; ++i) body += hex(c.cipherSuites[i], 2);
    // 00FF is the renegotiation signalling value that closes the suite list. 01 00 then offers one
    // compression method, null.
    body += "00FF0100";
    std::string ext;
    if (host) {
        unsigned l = unsigned(strlen(host));
        // Three nested lengths: for "example.org", 11 bytes, the name length is 000B, the list
        // adds a type byte and that length for 000E, and the extension adds the list length for
        // 0010.
        ext += "0000" + be16(l + 5) + be16(l + 3) + "00" + be16(l) + hex(reinterpret_cast<const unsigned char*>(host), l);
    }
    // Adjacent literals join, so this reads 000A, length 8, list length 6, then the groups 001D,
    // 0017 and 0018.
    ext += "000A000800060" "01D00170018";
    // Thirteen two-byte signature schemes make 26 bytes (001A), and the list length field brings
    // the extension to 28 (001C).
    ext += "000D001C001A" "0403050306030804080508060809080A080B0401050106010201";
    // supported_versions: the window from maxVersion down to minVersion (at least TLS 1.0).
    if (maxVersion >= 3) {
        std::string list;
        // Stopping at 1 keeps SSL 3.0 out of the list and also keeps the unsigned counter from
        // wrapping below zero when minVersion is 0.
        for (unsigned v = maxVersion; v >= 1 && v >= c.minVersion; --v) list += be16(0x0300 | v);
        // The list has a one-byte length, hence substr(2), which drops the high byte. A window of
        // 4 down to 3 gives list 03040303: list length 04, extension length 0005.
        ext += "002B" + be16(unsigned(list.size() / 2 + 1)) + be16(unsigned(list.size() / 2)).substr(2) + list;
    }
    // One share for group 001D: a 32-byte key, 36 bytes with its group and length, 38 with the
    // list length. The key is read from the static at this point, so the helper has to run after
    // newClientHello and before the test clears eekPub.
    if (maxVersion >= 4) ext += "003300260024001D0020" + hex(Ssl3::eekPub, 32);
    // RFC 7685: a message of 256 to 511 bytes is padded to 512, never with an empty extension.
    int len = 4 + int(body.size() + 4 + ext.size()) / 2;
    // len is in bytes while the strings hold two digits per byte. The 4 inside the division is the
    // two-byte extensions length in digits; the 4 outside it is the handshake header.
    if (len >= 256 && len <= 511) {
        // The subtracted 4 is the padding extension's own type and length. A length of 300 gets
        // 208 zero bytes and lands on 512; 510 would need -2, so it gets one byte and ends at 515.
        // The arithmetic must stay signed for that comparison to work.
        int pad = 512 - len - 4 < 1 ? 1 : 512 - len - 4;
        ext += "0015" + be16(unsigned(pad)) + std::string(size_t(2 * pad), '0');
    }
    // The block length is written after padding has been added, because it has to cover the
    // padding too.
    body += be16(unsigned(ext.size() / 2)) + ext;
    // The handshake length leaves out its own four-byte header, whereas the record length below
    // includes it.
    std::string msg = "01" + be24(unsigned(body.size() / 2)) + body;
    // The record header carries 03 01 when TLS 1.3 is offered and 03 00 otherwise, independent of
    // the version in the body.
    return "1603" + std::string(maxVersion >= 4 ? "01" : "00") + be16(unsigned(msg.size() / 2)) + msg;
}

struct HelloCase {
    const char* name;
    unsigned maxVersion;
    // Null means that no server_name extension is expected.
    const char* host;
    unsigned suites;  // first n of the built-in table
};

class ClientHelloBytes : public ::testing::TestWithParam<HelloCase> {};

// Builds a client over a shortened suite table and compares the whole record with expectedHello.
// The random and session id are taken from the client after the call, since they differ from run
// to run.
TEST_P(ClientHelloBytes, Layout) {
    const HelloCase& p = GetParam();
    // Distinct bytes, A0 to BF, would make a shifted or reordered key visible in the comparison.
    for (int i = 0; i < 32; ++i) Ssl3::eekPub[i] = static_cast<unsigned char>(0xA0 + i);
    std::vector<const unsigned char*> list(Ssl3::CIPHERSUITES, Ssl3::CIPHERSUITES + p.suites);
    // The suite table is ended by a null pointer. With p.suites at 0 the list holds just this
    // terminator, and the hello carries 00FF alone.
    list.push_back(nullptr);
    Ssl3Client c(list.data());
    c.maxVersion = static_cast<unsigned short>(p.maxVersion);
    int len = c.newClientHello(p.host);
    // The return value is the size of the whole record, including its five-byte header.
    ASSERT_EQ(unsigned(len), c.outBuffer.size);
    EXPECT_EQ(upper(hex(c.outBuffer)), upper(expectedHello(c, p.maxVersion, p.host, p.suites)));
    EXPECT_EQ(c.hasEekPriv, p.maxVersion >= 4 ? 1 : 0);
    // Before any ServerHello, version holds the minor byte used in the record header: 1 when TLS
    // 1.3 is offered, else 0.
    EXPECT_EQ(c.version, p.maxVersion >= 4 ? 1 : 0);
    // eekPub is static and shared between clients, so it is cleared to keep these bytes out of
    // later tests.
    memset(Ssl3::eekPub, 0, 32);
}

// The largest row, TLS 1.3 with a host and 20 suites, comes to at most 238 bytes, so these rows
// stay below the padding range. Max0 covers an SSL 3.0 hello, which has no supported_versions or
// key share.
const HelloCase kHellos[] = {
    {"Max2WithHost", 2, "example.org", 20},
    {"Max3WithHost", 3, "example.org", 20},
    {"Max4WithHost", 4, "example.org", 20},
    {"Max2NoHost", 2, nullptr, 20},
    {"Max3NoHost", 3, nullptr, 20},
    {"Max4NoHost", 4, nullptr, 20},
    {"OneSuite", 4, "a.b", 1},
    {"NoSuites", 4, "a.b", 0},
    {"Max0", 0, "h", 5},
};
// The row name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Hello, ClientHelloBytes, ::testing::ValuesIn(kHellos),
                         [](const ::testing::TestParamInfo<HelloCase>& i) { return std::string(i.param.name); });

// A 600-byte name puts the message beyond 511 bytes, so no padding is expected, and the length
// fields need their high bytes.
TEST(ClientHello, LongHostNameGrowsTheBuffer) {
    std::string host(600, 'h');
    Ssl3Client c(Ssl3::CIPHERSUITES);
    c.maxVersion = 3;
    int len = c.newClientHello(host.c_str());
    unsigned n = 0;
    while (Ssl3::CIPHERSUITES[n]) ++n;
    EXPECT_EQ(upper(hex(c.outBuffer.get(), unsigned(len))), upper(expectedHello(c, 3, host.c_str(), n)));
}

// The extensions of a ClientHello record as type -> body (hex).
std::map<unsigned, std::string> extensionsOf(const Ssl3Client& c) {
    const unsigned char* b = c.outBuffer.get();
    // Offset 76 is 5 for the record header, 4 for the handshake header, 2 for the version, 32 for
    // the random and 33 for the session id with its length. It holds only while the client sends a
    // 32-byte session id.
    unsigned n = unsigned(b[76] << 8 | b[77]);
    // The 2 skips the compression count and method; the loop's first step then skips the length of
    // the extension block.
    unsigned p = 78 + n + 2, end = c.outBuffer.size;
    std::map<unsigned, std::string> out;
    for (p += 2; p + 4 <= end;) {
        unsigned type = unsigned(b[p] << 8 | b[p + 1]), len = unsigned(b[p + 2] << 8 | b[p + 3]);
        // A map keeps one body per type, so a repeated extension would show up as its last
        // occurrence.
        out[type] = hex(b + p + 4, len);
        p += 4 + len;
    }
    return out;
}

// RFC 8446 section 4.2.1: supported_versions lists the whole window TLS can
// carry, highest first; SSL 3.0 is never listed.
TEST(ClientHello, SupportedVersionsWindow) {
    // The first byte of each body is the list length: "0403040303" is 4 bytes, then 0304 and 0303.
    // Minimums of 0 and 1 give the same list, and a maximum below 3 gives no extension.
    const struct {
        unsigned minV, maxV;
        const char* versions;  // body, or "" for no extension
    } rows[] = {
        {3, 4, "0403040303"}, {4, 4, "020304"}, {1, 4, "080304030303020301"}, {0, 4, "080304030303020301"},
        {2, 3, "0403030302"}, {3, 3, "020303"}, {1, 2, ""}, {0, 0, ""},
    };
    for (auto row : rows) {
        Ssl3Client c(Ssl3::CIPHERSUITES);
        c.minVersion = static_cast<unsigned short>(row.minV);
        c.maxVersion = static_cast<unsigned short>(row.maxV);
        c.newClientHello("x");
        auto ext = extensionsOf(c);
        EXPECT_EQ(ext.count(43) ? ext[43] : "", row.versions) << row.minV << " " << row.maxV;
    }
}

// RFC 6066 section 3: a literal address is no server name.
TEST(ClientHello, NoServerNameForAddressLiterals) {
    const struct {
        const char* host;
        bool sni;
    } rows[] = {{"127.0.0.1", false}, {"::1", false}, {"[::1]", false}, {"localhost", true}, {"1.2.3.example", true}};
    // "1.2.3.example" checks that leading numeric labels do not make a name an address, and
    // "localhost" that a name needs no dot.
    for (auto row : rows) {
        Ssl3Client c(Ssl3::CIPHERSUITES);
        c.newClientHello(row.host);
        EXPECT_EQ(extensionsOf(c).count(0), row.sni ? 1u : 0u) << row.host;
    }
}

TEST(ClientHello, NoChaChaOffersFFFFFirst) {
    // Hiding suites changes static state in Ssl3, so the guard is created before the call.
    SuiteTableGuard saved;
    Ssl3::hideChaCha20Poly1305();
    Ssl3Client c(Ssl3::CIPHERSUITES);
    c.maxVersion = 3;
    c.newClientHello(nullptr);
    const unsigned char* b = c.outBuffer.get();
    // Offset 76 is the suite list length: 66 bytes are 32 entries plus the closing 00FF.
    EXPECT_EQ(upper(hex(b + 76, 4)), "0042FFFF");  // 2n + 2 = 66, then FF FF
}

// The transcript hash depends on the suite the server picks, so until then the raw handshake bytes
// are kept. The five-byte record header is not part of a transcript and is left out.
TEST(ClientHello, RecordsTheTranscriptUntilTheSuiteIsKnown) {
    Ssl3Client c(Ssl3::CIPHERSUITES);
    c.maxVersion = 3;
    int len = c.newClientHello("x");
    ASSERT_EQ(c.pendingHandshake.size, unsigned(len - 5));
    EXPECT_EQ(hex(c.pendingHandshake), hex(c.outBuffer.get() + 5, unsigned(len - 5)));
}

// ---- ServerHello ----

// RFC 7748 section 6.1: Alice's private key, Bob's public key, the shared secret.
const char* kAlicePriv = "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";
const char* kBobPub = "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f";
const char* kShared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";

// Builds a ServerHello body without the four-byte handshake header, from hex arguments.
// withExtBlock false leaves out even the block length, as TLS 1.2 and older permit; true with
// empty exts writes a length of 0000.
std::string serverHello(const std::string& version, const std::string& sid, const std::string& suite,
                        const std::string& compression, const std::string& exts, bool withExtBlock = true,
                        const std::string& random = std::string(64, '5')) {
    std::string b = version + random + be16(unsigned(sid.size() / 2)).substr(2) + sid + suite +
                    compression;
    if (withExtBlock) b += be16(unsigned(exts.size() / 2)) + exts;
    return b;
}
// This and kVersions13 are strings built at start-up and used to initialise kParses, so they have
// to stay above it in this file.
const std::string kSid = std::string(64, 'c');
// The ServerHello form of supported_versions holds one version and no list length: type 002B,
// length 2, 0304.
const std::string kVersions13 = "002B00020304";
// A server sends one share with no list length: a 32-byte key gives an extension length of 36
// (0024), from group, key length and key.
std::string keyShare(const std::string& group, const std::string& key) {
    return "0033" + be16(unsigned(key.size() / 2 + 4)) + group + be16(unsigned(key.size() / 2)) + key;
}

struct ParseCase {
    const char* name;
    std::string body;
    // Minor version numbers, from 0 for SSL 3.0 to 4 for TLS 1.3.
    unsigned minV, maxV;
    // Failure codes are negative, which is how the test tells them from an index.
    int expect;                 // suite index or code
    // Failing rows put 0 here, and it is not compared.
    unsigned version;           // after success
    int hasEekPriv;             // after the call
};

class ServerHelloParse : public ::testing::TestWithParam<ParseCase> {};

// Puts the client in the state it would have after sending its hello, then parses one body. The
// code and hasEekPriv are compared for failures too; the remaining fields only after success.
TEST_P(ServerHelloParse, Outcome) {
    const ParseCase& p = GetParam();
    Ssl3Client c(Ssl3::CIPHERSUITES);
    c.minVersion = static_cast<unsigned short>(p.minV);
    c.maxVersion = static_cast<unsigned short>(p.maxV);
    // A key share goes out only when TLS 1.3 is offered, so the flag starts at 1 just for those
    // rows.
    c.hasEekPriv = p.maxV >= 4;
    std::vector<unsigned char> priv = fromHex(kAlicePriv);
    // The private key is static, shared by clients. This one, combined with kBobPub, must yield
    // kShared.
    memcpy(Ssl3::eekPriv, priv.data(), 32);
    std::vector<unsigned char> b = fromHex(p.body);
    c.handshakeBody.assign(b.data(), unsigned(b.size()));
    std::vector<unsigned char> sid = fromHex(kSid);
    c.sessionId.assign(sid.data(), 32);  // as our ClientHello sent it
    int r = c.parseServerHello3();
    memset(Ssl3::eekPriv, 0, 32);
    EXPECT_EQ(r, p.expect);
    EXPECT_EQ(c.hasEekPriv, p.hasEekPriv);
    if (r >= 0) {
        EXPECT_EQ(c.version, p.version);
        // The change_cipher_spec record takes its minor version from the legacy field, so it is 03
        // under TLS 1.3 as well, where version is 4.
        EXPECT_EQ(c.ccsRecord[2], b[1]);
        EXPECT_EQ(hex(c.serverRandom), hex(b.data() + 2, 32));
        // Among successful rows hasEekPriv is 1 exactly for TLS 1.3, so it also selects whether a
        // shared secret is expected. Older versions must leave it empty.
        EXPECT_EQ(c.sharedSecret.size ? upper(hex(c.sharedSecret)) : "", p.hasEekPriv ? upper(kShared) : "");
    }
}

// Success values are positions in Ssl3::CIPHERSUITES, so reordering that table changes them. A
// refused hello leaves hasEekPriv as it started, while agreeing on TLS 1.2 or older clears it. In
// the downgrade rows, 24 filler bytes push the eight-byte sentinel to the end of the 32-byte
// random. "FF010005" announces five bytes of extension data with none following.
const ParseCase kParses[] = {
    {"Tls12NoExtensionBlock", serverHello("0303", kSid, "C02F", "00", "", false), 3, 4, 3, 3, 0},
    {"Tls12EmptySessionId", serverHello("0303", "", "002F", "00", ""), 3, 4, 14, 3, 0},
    {"Tls10", serverHello("0301", kSid, "0035", "00", "", false), 1, 4, 16, 1, 0},
    {"Ssl30", serverHello("0300", kSid, "0005", "00", "", false), 0, 0, 19, 0, 0},
    // TLS 1.3 without PSK needs a key share.
    {"Tls13VersionsWithoutKeyShare", serverHello("0303", kSid, "1301", "00", kVersions13), 3, 4,
     tls::kUnsupportedKeyShare, 0, 1},
    {"Tls13", serverHello("0303", kSid, "1301", "00", kVersions13 + keyShare("001D", kBobPub)), 3, 4, 1, 4, 1},
    {"Tls13Only", serverHello("0303", kSid, "1301", "00", kVersions13 + keyShare("001D", kBobPub)), 4, 4, 1, 4, 1},
    // RFC 8446 section 4.2: under TLS 1.3 an extension we did not offer, or one of another message, ends it.
    {"Tls13UnofferedExtension",
     serverHello("0303", kSid, "1302", "00", "FF01000400000000" + kVersions13 + keyShare("001D", kBobPub)), 3, 4,
     tls::kNoMatchingSuite, 0, 1},
    {"Tls13ServerNameInServerHello",
     serverHello("0303", kSid, "1302", "00", "00000000" + kVersions13 + keyShare("001D", kBobPub)), 3, 4,
     tls::kNoMatchingSuite, 0, 1},
    {"Tls13CookieOutsideARetry",
     serverHello("0303", kSid, "1302", "00", "002C00030001AA" + kVersions13 + keyShare("001D", kBobPub)), 3, 4,
     tls::kNoMatchingSuite, 0, 1},
    {"Tls13DuplicateKeyShare",
     serverHello("0303", kSid, "1301", "00", kVersions13 + keyShare("001D", kBobPub) + keyShare("001D", kBobPub)), 3,
     4, tls::kNoMatchingSuite, 0, 1},
    {"Tls13SessionIdNotEchoed",
     serverHello("0303", std::string(62, 'c') + "cd", "1301", "00", kVersions13 + keyShare("001D", kBobPub)), 3, 4,
     tls::kNoMatchingSuite, 0, 1},
    {"Tls13SuiteUnderTls12", serverHello("0303", kSid, "1301", "00", ""), 3, 4, tls::kNoMatchingSuite, 0, 1},
    {"Tls12SuiteUnderTls13", serverHello("0303", kSid, "C02F", "00", kVersions13 + keyShare("001D", kBobPub)), 3, 4,
     tls::kNoMatchingSuite, 0, 1},
    {"GcmSuiteUnderTls11", serverHello("0302", kSid, "C02F", "00", ""), 1, 4, tls::kNoMatchingSuite, 0, 1},
    {"Sha256SuiteUnderTls10", serverHello("0301", kSid, "003C", "00", ""), 1, 4, tls::kNoMatchingSuite, 0, 1},
    // RFC 8446 section 4.2.1: only TLS 1.3 is chosen in supported_versions, with 03 03 in the legacy field.
    {"Tls12InSupportedVersions", serverHello("0303", kSid, "C02F", "00", "002B00020303"), 3, 4,
     tls::kVersionOutOfRange, 0, 1},
    {"Tls13WithLegacy0301", serverHello("0301", kSid, "1301", "00", kVersions13 + keyShare("001D", kBobPub)), 1, 4,
     tls::kVersionOutOfRange, 0, 1},
    {"Tls13InTheLegacyField", serverHello("0304", kSid, "1301", "00", keyShare("001D", kBobPub)), 3, 4,
     tls::kVersionOutOfRange, 0, 1},
    {"Tls13NotInTheWindow", serverHello("0303", kSid, "1301", "00", kVersions13 + keyShare("001D", kBobPub)), 1, 3,
     tls::kVersionOutOfRange, 0, 0},
    // RFC 5246 section 7.4.1.4: under TLS 1.2 an unoffered extension is ignored, a repeated one is not.
    {"Tls12UnofferedExtensionIgnored", serverHello("0303", kSid, "C02F", "00", "00170000FF01000100000B00020100"), 3,
     4, 3, 3, 0},
    {"Tls12DuplicateExtension", serverHello("0303", kSid, "C02F", "00", "FF01000100FF01000100"), 3, 4,
     tls::kNoMatchingSuite, 0, 1},
    {"Tls12ExtensionsPastTheBlock", serverHello("0303", kSid, "C02F", "00", "FF010005") , 3, 4,
     tls::kVersionOutOfRange, 0, 1},
    // RFC 8446 section 4.1.3: the downgrade sentinels in the server random.
    {"DowngradeTo12", serverHello("0303", kSid, "C02F", "00", "", false, std::string(48, '7') + "444F574E47524401"),
     3, 4, tls::kVersionOutOfRange, 0, 1},
    {"DowngradeTo11", serverHello("0302", kSid, "002F", "00", "", false, std::string(48, '7') + "444F574E47524400"),
     1, 4, tls::kVersionOutOfRange, 0, 1},
    {"DowngradeTo11FromMax12", serverHello("0302", kSid, "002F", "00", "", false,
                                           std::string(48, '7') + "444F574E47524400"), 1, 3, tls::kVersionOutOfRange,
     0, 0},
    {"Sentinel12SeenByATls12Client", serverHello("0303", kSid, "C02F", "00", "", false,
                                                 std::string(48, '7') + "444F574E47524401"), 3, 3, 3, 3, 0},
    {"MajorNot3", serverHello("0203", kSid, "1301", "00", ""), 3, 4, tls::kVersionOutOfRange, 0, 1},
    {"AboveMax", serverHello("0304", kSid, "1301", "00", ""), 1, 3, tls::kVersionOutOfRange, 0, 0},
    {"BelowMin", serverHello("0301", kSid, "002F", "00", ""), 3, 4, tls::kVersionOutOfRange, 0, 1},
    {"Compression", serverHello("0303", kSid, "002F", "01", ""), 3, 4, tls::kNoCompression, 0, 1},
    {"SuiteNotOffered", serverHello("0303", kSid, "C0AD", "00", ""), 3, 4, tls::kNoMatchingSuite, 0, 1},
    {"KeyShareOtherGroup", serverHello("0303", kSid, "1301", "00", kVersions13 + keyShare("0017", kBobPub)), 3, 4,
     tls::kUnsupportedKeyShare, 0, 1},
    {"KeyShareShortKey",
     serverHello("0303", kSid, "1301", "00", kVersions13 + keyShare("001D", std::string(kBobPub).substr(2))), 3, 4,
     tls::kUnsupportedKeyShare, 0, 1},
    // RFC 8446 section 7.4.2: a low-order share (u = 0) gives an all-zero secret.
    {"KeyShareAllZeroSecret",
     serverHello("0303", kSid, "1301", "00", kVersions13 + keyShare("001D", std::string(64, '0'))), 3, 4,
     tls::kUnsupportedKeyShare, 0, 1},
    {"KeyShareLowOrderPointOne",
     serverHello("0303", kSid, "1301", "00", kVersions13 + keyShare("001D", "01" + std::string(62, '0'))), 3, 4,
     tls::kUnsupportedKeyShare, 0, 1},
};
INSTANTIATE_TEST_SUITE_P(Hello, ServerHelloParse, ::testing::ValuesIn(kParses),
                         [](const ::testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.name); });

// RFC 5246 appendix E.1: a version in the legacy field that we do not accept
// is answered with protocol_version; the other refusals leave the alert to
// the failure code (0 here).
TEST(ServerHello, LegacyVersionOutsideTheWindowGetsProtocolVersion) {
    struct Row {
        const char* name;
        std::string body;
        unsigned minV, maxV;
        // 70 is the protocol_version alert; 0 means the parser chose none itself.
        int alert;
    } rows[] = {
        {"BelowMin", serverHello("0301", kSid, "002F", "00", ""), 3, 4, 70},
        {"AboveMax", serverHello("0303", kSid, "002F", "00", ""), 1, 2, 70},
        {"Tls13InTheLegacyField", serverHello("0304", kSid, "1301", "00", keyShare("001D", kBobPub)), 3, 4, 70},
        {"Tls12InSupportedVersions", serverHello("0303", kSid, "C02F", "00", "002B00020303"), 3, 4, 0},
        {"Tls13NotInTheWindow", serverHello("0303", kSid, "1301", "00", kVersions13 + keyShare("001D", kBobPub)), 1,
         3, 0},
        {"DowngradeTo12", serverHello("0303", kSid, "C02F", "00", "", false, std::string(48, '7') + "444F574E47524401"),
         3, 4, 0},
    };
    for (const Row& row : rows) {
        // A new client per row, so an alert set by one row cannot satisfy the next.
        Ssl3Client c(Ssl3::CIPHERSUITES);
        c.minVersion = static_cast<unsigned short>(row.minV);
        c.maxVersion = static_cast<unsigned short>(row.maxV);
        std::vector<unsigned char> b = fromHex(row.body);
        c.handshakeBody.assign(b.data(), unsigned(b.size()));
        std::vector<unsigned char> sid = fromHex(kSid);
        c.sessionId.assign(sid.data(), 32);
        EXPECT_EQ(c.parseServerHello3(), tls::kVersionOutOfRange) << row.name;
        // The return code is the same for all rows, so pendingAlert is what separates a bad legacy
        // field from a bad supported_versions or a sentinel.
        EXPECT_EQ(c.pendingAlert, row.alert) << row.name;
    }
}

// Under TLS 1.2 the server may choose its own session id, so a two-byte one is accepted and
// stored. 14 is the position of suite 002F.
TEST(ServerHello, SessionIdIsReplacedByTheEcho) {
    Ssl3Client c(Ssl3::CIPHERSUITES);
    std::vector<unsigned char> b = fromHex(serverHello("0303", "0102", "002F", "00", "", false));
    c.handshakeBody.assign(b.data(), unsigned(b.size()));
    ASSERT_EQ(c.parseServerHello3(), 14);
    EXPECT_EQ(hex(c.sessionId), "0102");
}

TEST(ServerHello, EveryStrictPrefixIsRejected) {
    // The extension block is left out on purpose: with one, the prefix ending just before it would
    // already be a complete message. The body is 70 bytes, so lengths 0 to 69 must fail.
    std::vector<unsigned char> b = fromHex(serverHello("0303", kSid, "002F", "00", "", false));
    for (size_t n = 0; n < b.size(); ++n) {
        Ssl3Client c(Ssl3::CIPHERSUITES);
        c.handshakeBody.assign(b.data(), unsigned(n));
        EXPECT_LT(c.parseServerHello3(), 0) << n;
    }
}

TEST(ServerHello, TruncatedExtensionsNeverReadPastTheBody) {
    std::vector<unsigned char> b =
        fromHex(serverHello("0303", kSid, "1301", "00", kVersions13 + keyShare("001D", kBobPub)));
    // Runs from an empty body up to and including the complete 118-byte message, cutting inside
    // each field and each extension header.
    for (size_t n = 0; n <= b.size(); ++n) {
        Ssl3Client c(Ssl3::CIPHERSUITES);
        // Marks a key share as sent, so that the parser can go on into the server's share.
        c.hasEekPriv = 1;
        mstl::vector<unsigned char> exact;  // exactly n bytes, so a sanitizer sees any overrun
        exact.assign(b.data(), unsigned(n));
        c.handshakeBody = std::move(exact);
        // The result is ignored: what counts is that parsing stays within the n bytes.
        c.parseServerHello3();
    }
}

TEST(ServerHello, RandomBytesDoNotCrash) {
    // A fixed seed makes each run use the same 2000 inputs, so a failure can be repeated. Unsigned
    // arithmetic wraps by definition, which the generator relies on.
    unsigned s = 12345;
    for (int i = 0; i < 2000; ++i) {
        // Lengths run from 0 to 119.
        unsigned n = (s = s * 1103515245 + 12345) % 120;
        mstl::vector<unsigned char> b;
        b.setSize(n);
        // The low bits of this kind of generator repeat after a short period, so the bytes come
        // from bit 16 upwards.
        for (unsigned j = 0; j < n; ++j) b[j] = static_cast<unsigned char>((s = s * 1103515245 + 12345) >> 16);
        // A major version other than 3 is refused outright, so setting it lets more inputs reach
        // the later fields.
        if (n > 1) b[0] = 3;
        Ssl3Client c(Ssl3::CIPHERSUITES);
        // Alternates between clients with and without a key share.
        c.hasEekPriv = i & 1;
        c.handshakeBody = std::move(b);
        c.parseServerHello3();
    }
}

// ---- makeMd ----

TEST(MakeMd, HashCodes) {
    // Codes follow the TLS hash numbering: 2, 4, 5 and 6 are SHA-1, SHA-256, SHA-384 and SHA-512.
    // The others yield a null pointer, shown here as length 0.
    const struct { int code; int len; } rows[] = {{2, 20}, {4, 32}, {5, 48}, {6, 64}, {1, 0}, {3, 0}, {7, 0}, {8, 0}};
    for (auto row : rows) {
        MessageDigest* md = makeMd(row.code);
        EXPECT_EQ(md ? md->len() : 0, row.len) << row.code;
        // The caller owns the digest; deleting null does nothing, so refused codes need no special
        // case.
        delete md;
    }
    EXPECT_EQ(nomd(7), tls::kNoDigest);
}

TEST(Accessors, EmptyBeforeConnect) {
    Ssl3Client c(Ssl3::CIPHERSUITES);
    // Without a connection the version reads as an empty string but the suite as a null pointer,
    // so callers must check the latter before printing it.
    EXPECT_STREQ(c.getProtocolVersion(), "");
    EXPECT_EQ(c.getSelectedCiphersuite(), nullptr);
    // Sets by hand the fields a finished handshake would leave. Index 1 is suite 1301, as in the
    // ServerHello rows.
    c.connected = 1;
    c.cipherIndex = 1;
    c.version = 4;
    EXPECT_STREQ(c.getProtocolVersion(), "TSL1.3");
    EXPECT_STREQ(c.getSelectedCiphersuite(), "TLS_AES_128_GCM_SHA256");
    // A version number outside the known range must still give a printable string.
    c.version = 7;
    EXPECT_STREQ(c.getProtocolVersion(), "?");
}

}  // namespace
