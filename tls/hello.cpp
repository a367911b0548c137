// The first round trip of every version: the ClientHello we compose and the
// ServerHello that fixes version, suite and (TLS 1.3) the X25519 secret.
//
// ClientHello layout, offsets within the record (n suites):
//   0 record header (5) | 5 handshake header (4) | 9 client_version (2)
//   11 random (32) | 43 session id (1 + 32) | 76 suites (2 + 2n + 2, with the
//   renegotiation SCSV last) | 80+2n compression (2) | 82+2n extensions (2 + ...)
#include <cstring>

#include "log/log.h"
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
const unsigned char SIGNATURE_ALGORITHMS[] = {0x04, 0x03, 0x05, 0x03, 0x08, 0x04, 0x08, 0x05, 0x08,
                                              0x06, 0x04, 0x01, 0x05, 0x01, 0x06, 0x01, 0x02, 0x01};
const unsigned char SUPPORTED_VERSIONS[] = {0x03, 0x04, 0x03, 0x03};

constexpr int kExtSupportedVersions = 43;
constexpr int kExtKeyShare = 51;
constexpr int kGroupX25519 = 29;

int put(unsigned char* buf, int pos, const void* src, int n) {
    memcpy(buf + pos, src, n);
    return pos + n;
}

int put16(unsigned char* buf, int pos, unsigned v) {
    buf[pos] = (unsigned char)(v >> 8);
    buf[pos + 1] = (unsigned char)v;
    return pos + 2;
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

}  // namespace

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
}

int Ssl3Client::addClientRandom(unsigned char* buf, int pos) {
    clientRandom.setSize(32);
    randfill(clientRandom.get(), 32);
    return put(buf, pos, clientRandom.get(), 32);
}

int Ssl3Client::addSessionId(unsigned char* buf, int pos) {
    sessionId.setSize(32);
    randfill(sessionId.get(), 32);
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
    pos = put16(buf, pos, 0x0000);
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
    static const unsigned char head[] = {0x00, 0x0D, 0x00, 0x14, 0x00, 0x12};
    pos = put(buf, pos, head, sizeof head);
    return put(buf, pos, SIGNATURE_ALGORITHMS, sizeof SIGNATURE_ALGORITHMS);
}

int Ssl3Client::addSupportedVersions(unsigned char* buf, int pos) {
    if (maxVersion < 3) return pos;
    unsigned n = maxVersion >= 4 ? 4 : 2;
    pos = put16(buf, pos, kExtSupportedVersions);
    pos = put16(buf, pos, n + 1);
    buf[pos++] = (unsigned char)n;
    return put(buf, pos, SUPPORTED_VERSIONS + (4 - n), int(n));
}

int Ssl3Client::addKeyShare(unsigned char* buf, int pos) {
    static const unsigned char head[] = {0x00, 0x33, 0x00, 0x26, 0x00, 0x24, 0x00, 0x1D, 0x00, 0x20};
    pos = put(buf, pos, head, sizeof head);
    hasEekPriv = 1;
    version = 1;
    return put(buf, pos, eekPub, 32);
}

int Ssl3Client::newClientHello(const char* host) {
    unsigned n = suiteCount(cipherSuites);
    unsigned hostLen = host ? unsigned(strlen(host)) : 0;
    unsigned need = 84 + 2 * n + (host ? hostLen + 9 : 0) + 12 + 24 + 9 + 42;
    if (!outBuffer.reserve(need > 512 ? need : 512)) return -1;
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
    if (maxVersion >= 4) pos = addKeyShare(b, pos);
    outBuffer.setSize(unsigned(pos));
    put16(b, extStart - 2, unsigned(pos - extStart));
    addHandshakeHeader(1, b + 5, unsigned(pos - 9));
    addMessageHeader(22, b, unsigned(pos - 5));
    return pos;
}

// RFC 8446 section 4.1.3 / RFC 5246 section 7.4.1.3.
int Ssl3Client::parseServerHello3() {
    ByteReader r(handshakeBody);
    unsigned major = 0, minor = 0, sidLen = 0, suiteId = 0, compression = 0;
    if (!r.u8(major) || !r.u8(minor) || major != 3 || minor > maxVersion || minor < minVersion) {
        logme(2, "version %ld not in range; %ld - %ld", long(minor), long(minVersion), long(maxVersion));
        return tls::kVersionOutOfRange;
    }
    version = (unsigned short)minor;
    ccsRecord[2] = (unsigned char)minor;
    if (!r.take(serverRandom, 32) || !r.u8(sidLen) || !r.take(sessionId, sidLen) || !r.u16(suiteId) ||
        !r.u8(compression)) {
        logme(2, "version %ld not in range; %ld - %ld", long(minor), long(minVersion), long(maxVersion));
        return tls::kVersionOutOfRange;
    }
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
    if (index < 0) {
        logme(2, "no matching ciphersuite");
        return tls::kNoMatchingSuite;
    }
    sharedSecret.setSize(0);
    unsigned extLen = 0;
    if (r.left() > 0 && r.u16(extLen)) {
        mstl::__ptr_size exts;
        if (!r.view(exts, extLen < r.left() ? extLen : r.left())) return tls::kVersionOutOfRange;
        ByteReader e(exts);
        unsigned type = 0, len = 0;
        while (e.u16(type) && e.u16(len)) {
            mstl::__ptr_size body;
            if (!e.view(body, len)) break;
            if (type == kExtSupportedVersions && len >= 2) {
                version = body[1];
            } else if (type == kExtKeyShare && hasEekPriv) {
                if (int rc = readKeyShare(body)) return rc;
            }
        }
    }
    if (sharedSecret.size == 0) {
        hasEekPriv = 0;
        if (version > 3) version = 3;
    }
    return index;
}

// KeyShareEntry (RFC 8446 section 4.2.8): group, key length, key.
int Ssl3Client::readKeyShare(const mstl::__ptr_size& entry) {
    ByteReader k(entry);
    unsigned group = 0, klen = 0;
    mstl::__ptr_size key;
    k.u16(group);
    k.u16(klen);
    if (group != kGroupX25519 || klen != 32 || !k.view(key, 32)) {
        logme(2, "unsupported early key method %08x len %ld", group, long(klen));
        return tls::kUnsupportedKeyShare;
    }
    logme(5, "computing early master secret START");
    sharedSecret.setSize(32);
    fe_scalarmult_x25519(sharedSecret.get(), eekPriv, key.data);
    logme(5, "computing early master secret STOP");
    // RFC 8446 section 7.4.2: an all-zero X25519 result means a low-order share.
    if (allZero(sharedSecret.get(), 32)) {
        logme(2, "server key share gives an all-zero X25519 secret");
        xero(sharedSecret);
        sharedSecret.setSize(0);
        return tls::kUnsupportedKeyShare;
    }
    return 0;
}
