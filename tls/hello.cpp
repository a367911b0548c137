// The first round trip of every version: the ClientHello we compose and the
// ServerHello that fixes version, suite and (TLS 1.3) the (EC)DHE secret,
// with every choice of the server checked against what we offered.
//
// ClientHello layout, offsets within the record (n suites):
//   0 record header (5) | 5 handshake header (4) | 9 client_version (2)
//   11 random (32) | 43 session id (1 + 32) | 76 suites (2 + 2n + 2, with the
//   renegotiation SCSV last) | 80+2n compression (2) | 82+2n extensions (2 + ...)
// A second ClientHello (after a HelloRetryRequest) keeps random and session
// id, and carries the key share the server asked for and its cookie.
#include <arpa/inet.h>

#include <cstring>

#include "log/log.h"
#include "bignum/ec_math.h"
#include "bignum/x25519.h"
#include "digest/sha1.h"
#include "digest/sha256.h"
#include "digest/sha512.h"
#include "random/random.h"
#include "platform/wipe.h"
#include "tls/byte_reader.h"
#include "tls/codes.h"
#include "tls/ssl3_client.h"

namespace {

const unsigned char SUPPORTED_GROUPS[] = {0x00, 0x1D, 0x00, 0x17, 0x00, 0x18};
const unsigned char SIGNATURE_ALGORITHMS[] = {0x04, 0x03, 0x05, 0x03, 0x06, 0x03, 0x08, 0x04, 0x08,
                                              0x05, 0x08, 0x06, 0x08, 0x09, 0x08, 0x0A, 0x08, 0x0B,
                                              0x04, 0x01, 0x05, 0x01, 0x06, 0x01, 0x02, 0x01};

// RFC 8446 section 4.1.3: SHA-256("HelloRetryRequest") as the server random.
const unsigned char HELLO_RETRY_RANDOM[32] = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C,
                                              0x02, 0x1E, 0x65, 0xB8, 0x91, 0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB,
                                              0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};
// RFC 8446 section 4.1.3: "DOWNGRD" and 01 (TLS 1.2) or 00 (below) end a downgraded server random.
const unsigned char DOWNGRADE[7] = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44};

constexpr unsigned kExtServerName = 0;
constexpr unsigned kExtSupportedGroups = 10;
constexpr unsigned kExtSignatureAlgorithms = 13;
constexpr unsigned kExtPadding = 21;
constexpr unsigned kExtSupportedVersions = 43;
constexpr unsigned kExtCookie = 44;
constexpr unsigned kExtKeyShare = 51;
constexpr unsigned kExtRenegotiationInfo = 0xFF01;
constexpr int kGroupX25519 = 29;

int put(unsigned char* buf, int pos, const void* src, int n) {
    memcpy(buf + pos, src, size_t(n));
    return pos + n;
}

unsigned suiteCount(const unsigned char** suites) {
    unsigned n = 0;
    while (suites && suites[n]) ++n;
    return n;
}

bool allZero(const unsigned char* p, unsigned n) {
    unsigned char acc = 0;
    for (unsigned i = 0; i < n; ++i) acc |= p[i];
    return acc == 0;
}

// RFC 6066 section 3: a literal IPv4 or IPv6 address is not a server name.
bool ipLiteral(const char* host) {
    unsigned char addr[16];
    char inner[64];
    size_t n = strlen(host);
    if (n >= 2 && host[0] == '[' && host[n - 1] == ']' && n - 2 < sizeof inner) {
        memcpy(inner, host + 1, n - 2);
        inner[n - 2] = 0;
        host = inner;
    }
    return inet_pton(AF_INET, host, addr) == 1 || inet_pton(AF_INET6, host, addr) == 1;
}

int versionOutOfRange(unsigned v, unsigned minV, unsigned maxV) {
    logme(2, "version %ld not in range; %ld - %ld", long(v), long(minV), long(maxV));
    return tls::kVersionOutOfRange;
}

}  // namespace

int put16(unsigned char* buf, int pos, unsigned v) {
    buf[pos] = (unsigned char)(v >> 8);
    buf[pos + 1] = (unsigned char)v;
    return pos + 2;
}

bool offeredSignatureScheme(unsigned scheme) {
    for (unsigned i = 0; i + 1 < sizeof SIGNATURE_ALGORITHMS; i += 2)
        if (unsigned(SIGNATURE_ALGORITHMS[i] << 8 | SIGNATURE_ALGORITHMS[i + 1]) == scheme) return true;
    return false;
}

bool suiteFitsVersion(const unsigned char* s, unsigned v) {
    // RFC 8446 appendix B.4: the TLS 1.3 suites are 13 xx, and only they serve TLS 1.3.
    bool tls13 = s[0] == 0x13;
    if (v >= 4 || tls13) return v >= 4 && tls13;
    // RFC 5246 / 5288 / 7905: AEAD suites and suites with SHA-256 or SHA-384 are TLS 1.2 suites.
    bool needs12 = s[3] == 4 || s[3] == 5 || s[4] != 2;
    return v >= 3 || !needs12;
}

MessageDigest* makeMd(int hashCode) {
    switch (hashCode) {
    case 2: return new SHA();
    case 4: return new SHA256();
    case 5: return new SHA384();
    case 6: return new SHA512();
    default: return nullptr;
    }
}

int nomd(int hashCode) {
    logme(2, "no supported message digest %02lx", long(hashCode));
    return tls::kNoDigest;
}

Ssl3Client::Ssl3Client(const unsigned char** suites) : Ssl3(suites) {}

Ssl3Client::~Ssl3Client() {
    xero(preMasterSecret);
    xero(dhPrime);
    xero(serverKeyX);
    xero(serverKeyY);
    xero(retryKey);
}

int Ssl3Client::addClientRandom(unsigned char* buf, int pos) {
    if (!helloRetried || clientRandom.size != 32) {
        clientRandom.setSize(32);
        randfill(clientRandom.get(), 32);
    }
    return put(buf, pos, clientRandom.get(), 32);
}

int Ssl3Client::addSessionId(unsigned char* buf, int pos) {
    if (!helloRetried || sessionId.size != 32) {
        sessionId.setSize(32);
        randfill(sessionId.get(), 32);
    }
    buf[pos++] = 0x20;
    return put(buf, pos, sessionId.get(), 32);
}

int Ssl3Client::addCipherTypes(unsigned char* buf, int pos) {
    unsigned n = suiteCount(cipherSuites);
    pos = put16(buf, pos, 2 * n + 2);
    for (unsigned i = 0; i < n; ++i) pos = put(buf, pos, cipherSuites[i], 2);
    // RFC 5746 section 3.3: TLS_EMPTY_RENEGOTIATION_INFO_SCSV
    return put16(buf, pos, 0x00FF);
}

int Ssl3Client::addCompression(unsigned char* buf, int pos) {
    buf[pos] = 0x01;
    buf[pos + 1] = 0x00;
    return pos + 2;
}

int Ssl3Client::addServerNameExtension(unsigned char* buf, int pos, const char* host) {
    if (!host) return pos;
    unsigned len = unsigned(strlen(host));
    pos = put16(buf, pos, kExtServerName);
    pos = put16(buf, pos, len + 5);
    pos = put16(buf, pos, len + 3);
    buf[pos++] = 0x00;  // host_name
    pos = put16(buf, pos, len);
    return put(buf, pos, host, int(len));
}

int Ssl3Client::addSupportedGroups(unsigned char* buf, int pos) {
    static const unsigned char head[] = {0x00, 0x0A, 0x00, 0x08, 0x00, 0x06};
    pos = put(buf, pos, head, sizeof head);
    return put(buf, pos, SUPPORTED_GROUPS, sizeof SUPPORTED_GROUPS);
}

int Ssl3Client::addSignatureAlgorithms(unsigned char* buf, int pos) {
    pos = put16(buf, pos, kExtSignatureAlgorithms);
    pos = put16(buf, pos, sizeof SIGNATURE_ALGORITHMS + 2);
    pos = put16(buf, pos, sizeof SIGNATURE_ALGORITHMS);
    return put(buf, pos, SIGNATURE_ALGORITHMS, sizeof SIGNATURE_ALGORITHMS);
}

// RFC 7685: a ClientHello whose handshake message (from offset 5) is 256 to
// 511 bytes long makes some older load balancers hang; the padding extension
// takes it to 512. It is never empty: an empty last extension trips other servers.
int Ssl3Client::addPadding(unsigned char* buf, int pos) {
    int len = pos - 5;
    if (len < 256 || len > 511) return pos;
    int pad = 512 - len - 4;
    if (pad < 1) pad = 1;
    pos = put16(buf, pos, kExtPadding);
    pos = put16(buf, pos, unsigned(pad));
    memset(buf + pos, 0, size_t(pad));
    return pos + pad;
}

// RFC 8446 section 4.2.1: every version of the window that TLS carries
// (TLS 1.3 down to TLS 1.0), highest first.
int Ssl3Client::addSupportedVersions(unsigned char* buf, int pos) {
    if (maxVersion < 3) return pos;
    unsigned low = minVersion < 1 ? 1 : minVersion;
    unsigned n = maxVersion >= low ? unsigned(maxVersion) - low + 1 : 0;
    pos = put16(buf, pos, kExtSupportedVersions);
    pos = put16(buf, pos, 2 * n + 1);
    buf[pos++] = (unsigned char)(2 * n);
    for (unsigned v = maxVersion; n > 0; --v, --n) pos = put16(buf, pos, 0x0300 | v);
    return pos;
}

// One KeyShareEntry: X25519 with Ssl3::eekPub, or after a HelloRetryRequest
// the uncompressed point of the group it asked for (RFC 8446 section 4.2.8.2).
int Ssl3Client::addKeyShare(unsigned char* buf, int pos) {
    hasEekPriv = 1;
    version = 1;
    if (keyShareGroup == kGroupX25519) {
        static const unsigned char head[] = {0x00, 0x33, 0x00, 0x26, 0x00, 0x24, 0x00, 0x1D, 0x00, 0x20};
        pos = put(buf, pos, head, sizeof head);
        return put(buf, pos, eekPub, 32);
    }
    unsigned k = retryPub.size;
    pos = put16(buf, pos, kExtKeyShare);
    pos = put16(buf, pos, k + 6);
    pos = put16(buf, pos, k + 4);
    pos = put16(buf, pos, unsigned(keyShareGroup));
    pos = put16(buf, pos, k);
    return put(buf, pos, retryPub.get(), int(k));
}

// RFC 8446 section 4.2.2: the cookie of a HelloRetryRequest, echoed.
int Ssl3Client::addCookie(unsigned char* buf, int pos) {
    if (cookie.size == 0) return pos;
    pos = put16(buf, pos, kExtCookie);
    pos = put16(buf, pos, cookie.size + 2);
    pos = put16(buf, pos, cookie.size);
    return put(buf, pos, cookie.get(), int(cookie.size));
}

int Ssl3Client::newClientHello(const char* host) {
    if (host && ipLiteral(host)) host = nullptr;
    sentServerName = host != nullptr;
    unsigned n = suiteCount(cipherSuites);
    unsigned hostLen = host ? unsigned(strlen(host)) : 0;
    // header to extensions length, server_name, supported_groups,
    // signature_algorithms, supported_versions, key_share (a P-384 point at
    // most), cookie, and some slack
    unsigned need = 84 + 2 * n + (host ? hostLen + 9 : 0) + 6 + unsigned(sizeof SUPPORTED_GROUPS) + 6 +
                    unsigned(sizeof SIGNATURE_ALGORITHMS) + 13 + 10 + 97 + (cookie.size + 6) + 64;
    if (!outBuffer.reserve(need > 528 ? need : 528)) return -1;  // room for the padding
    unsigned char* b = outBuffer.get();
    int pos = 9;
    b[pos++] = 0x03;
    b[pos++] = (unsigned char)(maxVersion < 3 ? maxVersion : 3);
    pos = addClientRandom(b, pos);
    pos = addSessionId(b, pos);
    pos = addCipherTypes(b, pos);
    pos = addCompression(b, pos);
    int extStart = pos + 2;
    pos = addServerNameExtension(b, extStart, host);
    pos = addSupportedGroups(b, pos);
    pos = addSignatureAlgorithms(b, pos);
    pos = addSupportedVersions(b, pos);
    if (maxVersion >= 4) {
        pos = addKeyShare(b, pos);
        pos = addCookie(b, pos);
    }
    pos = addPadding(b, pos);
    // RFC 8446 section 5.1: records after the first ClientHello say 03 03.
    if (helloRetried) version = 3;
    outBuffer.setSize(unsigned(pos));
    put16(b, extStart - 2, unsigned(pos - extStart));
    addHandshakeHeader(1, b + 5, unsigned(pos - 9));
    if (!helloRetried) firstHelloLength = unsigned(pos - 5);
    addMessageHeader(22, b, unsigned(pos - 5));
    return pos;
}

// RFC 8446 section 4.1.3 / RFC 5246 section 7.4.1.3. The version comes from
// supported_versions (only TLS 1.3 may be chosen there) or the legacy field,
// and must lie in [minVersion, maxVersion].
int Ssl3Client::parseServerHello3() {
    ByteReader r(handshakeBody);
    unsigned major = 0, minor = 0, sidLen = 0, suiteId = 0, compression = 0, extLen = 0;
    mstl::vector<unsigned char> echo;
    mstl::__ptr_size exts;
    if (!r.u8(major) || !r.u8(minor) || major != 3 || !r.take(serverRandom, 32) || !r.u8(sidLen) ||
        !r.take(echo, sidLen) || !r.u16(suiteId) || !r.u8(compression))
        return versionOutOfRange(minor, minVersion, maxVersion);
    if (r.left() > 0 && (!r.u16(extLen) || !r.view(exts, extLen) || r.left() != 0)) {
        logme(2, "server hello extensions malformed");
        return tls::kVersionOutOfRange;
    }
    helloRetry = memcmp(serverRandom.get(), HELLO_RETRY_RANDOM, 32) == 0;
    mstl::__ptr_size versions, share, retryCookie;
    unsigned seen = 0;
    if (int rc = readServerHelloExtensions(exts, versions, share, retryCookie, seen)) return rc;

    unsigned chosen = minor;
    if (seen & 1) {
        ByteReader v(versions);
        unsigned selected = 0;
        if (!v.u16(selected) || v.left() != 0 || selected != 0x0304 || minor != 3) {
            logme(2, "server selected version %04lx, not offered", long(selected));
            return tls::kVersionOutOfRange;
        }
        chosen = 4;
    } else if (helloRetry) {
        return versionOutOfRange(minor, minVersion, maxVersion);
    } else if (minor > 3 || minor < minVersion || minor > maxVersion) {
        // RFC 5246 appendix E.1: a legacy version we do not accept gets protocol_version.
        pendingAlert = 70;
        return versionOutOfRange(minor, minVersion, maxVersion);
    }
    if (chosen < minVersion || chosen > maxVersion) return versionOutOfRange(chosen, minVersion, maxVersion);
    version = (unsigned short)chosen;
    ccsRecord[2] = (unsigned char)minor;
    if (int rc = checkDowngrade()) return rc;
    if (compression != 0) {
        logme(2, "compression is not supported");
        return tls::kNoCompression;
    }
    int index = -1;
    for (int i = 0; cipherSuites[i]; ++i) {
        if (unsigned(cipherSuites[i][0] << 8 | cipherSuites[i][1]) == suiteId) {
            index = i;
            break;
        }
    }
    // RFC 8446 section 4.1.4: the ServerHello after a retry keeps the retry's suite.
    if (index < 0 || !suiteFitsVersion(cipherSuites[index], version) || (helloRetried && index != retryIndex)) {
        logme(2, "no matching ciphersuite");
        return tls::kNoMatchingSuite;
    }
    if (version < 4) {
        // RFC 5246: any session id; nothing of TLS 1.3 follows.
        sessionId = std::move(echo);
        sharedSecret.setSize(0);
        hasEekPriv = 0;
        return index;
    }
    // RFC 8446 section 4.1.3: legacy_session_id_echo is our session id.
    if (echo.size != sessionId.size || (echo.size && memcmp(echo.get(), sessionId.get(), echo.size) != 0)) {
        logme(2, "session id not echoed");
        return tls::kNoMatchingSuite;
    }
    if (helloRetry) {
        if (int rc = readHelloRetry(share, retryCookie, seen)) return rc;
        retryIndex = index;
        return index;
    }
    sharedSecret.setSize(0);
    if (!(seen & 2)) {
        logme(2, "server hello without key share");
        return tls::kUnsupportedKeyShare;
    }
    if (int rc = readKeyShare(share)) return rc;
    return index;
}

// RFC 8446 section 4.2 / RFC 5246 section 7.4.1.4: no extension twice; under
// TLS 1.3 only supported_versions, key_share and (in a retry) cookie; older
// versions may echo what they like, which is logged and ignored. `seen` gets
// bit 0 for supported_versions, 1 for key_share, 2 for cookie.
int Ssl3Client::readServerHelloExtensions(const mstl::__ptr_size& exts, mstl::__ptr_size& versions,
                                          mstl::__ptr_size& share, mstl::__ptr_size& retryCookie, unsigned& seen) {
    if (int rc = checkExtensionBlock(exts)) return rc;
    ByteReader e(exts);
    unsigned type = 0, len = 0;
    long foreign13 = -1, unoffered = -1;
    mstl::__ptr_size body;
    while (e.u16(type) && e.u16(len) && e.view(body, len)) {
        if (type == kExtSupportedVersions) versions = body, seen |= 1;
        else if (type == kExtKeyShare) share = body, seen |= 2;
        else if (type == kExtCookie) retryCookie = body, seen |= 4;
        if (!(type == kExtSupportedVersions || type == kExtKeyShare || (type == kExtCookie && helloRetry)))
            foreign13 = long(type);
        if (!(type == kExtRenegotiationInfo || type == kExtSupportedGroups || type == kExtSignatureAlgorithms ||
              type == kExtKeyShare || (type == kExtServerName && sentServerName)))
            unoffered = long(type);
    }
    if ((seen & 1) && foreign13 >= 0) {
        logme(2, "unexpected extension %ld in server hello", foreign13);
        return tls::kNoMatchingSuite;
    }
    if (!(seen & 1) && unoffered >= 0) logme(5, "ignoring extension %ld, not offered", unoffered);
    return 0;
}

// An extension list of exactly this length, each type once.
int Ssl3Client::checkExtensionBlock(const mstl::__ptr_size& exts) {
    unsigned char seenTypes[65536 / 8] = {};
    ByteReader e(exts);
    unsigned type = 0, len = 0;
    while (e.left() > 0) {
        if (!e.u16(type) || !e.u16(len) || !e.skip(len)) {
            logme(2, "extensions malformed");
            return tls::kVersionOutOfRange;
        }
        unsigned char bit = (unsigned char)(1u << (type & 7));
        if (seenTypes[type >> 3] & bit) {
            logme(2, "duplicate extension %ld", long(type));
            return tls::kNoMatchingSuite;
        }
        seenTypes[type >> 3] = (unsigned char)(seenTypes[type >> 3] | bit);
    }
    return 0;
}

// RFC 8446 section 4.1.3: a TLS 1.3 client that got TLS 1.2 or less must not
// find the downgrade sentinel; a TLS 1.2 client checks the one for below 1.2.
int Ssl3Client::checkDowngrade() {
    if (version >= 4 || maxVersion < 3 || serverRandom.size != 32) return 0;
    const unsigned char* tail = serverRandom.get() + 24;
    bool sentinel = memcmp(tail, DOWNGRADE, 7) == 0 &&
                    ((tail[7] == 1 && maxVersion >= 4) || (tail[7] == 0 && version < 3));
    if (!sentinel) return 0;
    logme(2, "server random carries the downgrade sentinel");
    return tls::kVersionOutOfRange;
}

// RFC 8446 section 4.1.4: a retry must ask for a group we support and did not
// share yet, or bring a cookie; the second one is refused.
int Ssl3Client::readHelloRetry(const mstl::__ptr_size& share, const mstl::__ptr_size& retryCookie, unsigned seen) {
    if (helloRetried) {
        logme(2, "second hello retry request");
        return tls::kUnsupportedKeyShare;
    }
    if (seen & 4) {
        ByteReader c(retryCookie);
        unsigned len = 0;
        if (!c.u16(len) || len == 0 || !c.take(cookie, len) || c.left() != 0) {
            logme(2, "hello retry cookie malformed");
            return tls::kUnsupportedKeyShare;
        }
    }
    if (seen & 2) {
        ByteReader k(share);
        unsigned group = 0;
        if (!k.u16(group) || k.left() != 0 || group == unsigned(keyShareGroup) || ECMath::byteLength(int(group)) == 0) {
            logme(2, "unsupported early key method %08x len %ld", group, long(share.size));
            return tls::kUnsupportedKeyShare;
        }
        keyShareGroup = int(group);
    } else if (!(seen & 4)) {
        logme(2, "hello retry request changes nothing");
        return tls::kUnsupportedKeyShare;
    }
    return 0;
}

// KeyShareEntry (RFC 8446 section 4.2.8): the group we offered, its key, nothing after.
int Ssl3Client::readKeyShare(const mstl::__ptr_size& entry) {
    ByteReader k(entry);
    unsigned group = 0, klen = 0;
    mstl::__ptr_size key;
    k.u16(group);
    k.u16(klen);
    int c = ECMath::byteLength(int(group));
    unsigned want = group == kGroupX25519 ? 32u : unsigned(2 * c + 1);
    if (group != unsigned(keyShareGroup) || klen != want || !k.view(key, klen) || k.left() != 0) {
        logme(2, "unsupported early key method %08x len %ld", group, long(klen));
        return tls::kUnsupportedKeyShare;
    }
    logme(5, "computing early master secret START");
    if (group != kGroupX25519) {
        // RFC 8446 section 7.4.2: the x-coordinate of the shared point.
        mstl::bytes shared;
        if (key[0] == 4) {
            mstl::__ptr_size x(key.data + 1, unsigned(c)), y(key.data + 1 + c, unsigned(c));
            shared = ECMath::multX(int(group), x, y, retryKey);
        }
        forget(retryKey);
        if (shared.size != unsigned(c)) {
            xero(shared);
            logme(2, "server key share rejected");
            return tls::kUnsupportedKeyShare;
        }
        sharedSecret = std::move(shared);
        logme(5, "computing early master secret STOP");
        return 0;
    }
    sharedSecret.setSize(32);
    fe_scalarmult_x25519(sharedSecret.get(), eekPriv, key.data);
    logme(5, "computing early master secret STOP");
    // RFC 8446 section 7.4.2: an all-zero X25519 result means a low-order share.
    if (allZero(sharedSecret.get(), 32)) {
        logme(2, "server key share gives an all-zero X25519 secret");
        forget(sharedSecret);
        return tls::kUnsupportedKeyShare;
    }
    return 0;
}
