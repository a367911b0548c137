// Record protection: MAC-then-encrypt with a stream or CBC block cipher
// (SSL 3.0 to TLS 1.2), AES-GCM (RFC 5288) and ChaCha20-Poly1305 (RFC 7905)
// under TLS 1.2, and the AEAD record of TLS 1.3 (RFC 8446 section 5.2).
//
// Outgoing records are composed in outBuffer from outOffset = 1: header at
// 1..5, fragment from 6. Incoming fragments are opened in place in
// recordBuffer; the plaintext is left in [readPos, readEnd).
#include <cstring>

#include "cipher/block_cipher.h"
#include "digest/message_digest.h"
#include "random/random.h"
#include "platform/wipe.h"
#include "tls/codes.h"
#include "tls/mac_record.h"
#include "tls/ssl3.h"

using namespace tls;

namespace {

constexpr int kTagLen = 16;
constexpr int kExplicitNonce = 8;

// Big-endian increment of an n-byte counter.
void increment(unsigned char* p, int n) {
    for (int i = n - 1; i >= 0; --i)
        if (++p[i]) break;
}

// RFC 8446 section 5.3: the nonce is the traffic IV XOR the record number.
// iv holds IV XOR (seq - 1) after record seq - 1; seq counts records done.
void nextNonce(mstl::vector<unsigned char>& iv, unsigned long long& seq) {
    if (seq == 0) {
        seq = 1;
        return;
    }
    unsigned long long x = (seq - 1) ^ seq;
    for (int i = 0; i < 8; ++i) iv[11 - i] ^= static_cast<unsigned char>(x >> (8 * i));
    ++seq;
}

// TLS 1.2 AEAD suites whose nonce is not sent: ChaCha20-Poly1305 (cipher kind 5).
bool implicitNonce(const unsigned char* suite) { return suite[3] == 5; }

// RFC 7905 section 2: the nonce is the 12-byte IV XOR the 64-bit record
// number padded on the left with zeros; aad starts with that number.
void sequenceNonce(unsigned char* nonce, const unsigned char* iv, const unsigned char* aad) {
    std::memcpy(nonce, iv, 12);
    for (int i = 0; i < 8; ++i) nonce[4 + i] ^= aad[i];
}

void macHeader(unsigned char* h, unsigned long long seq, int type, unsigned short version) {
    for (int i = 0; i < 8; ++i) h[i] = static_cast<unsigned char>(seq >> (56 - 8 * i));
    h[8] = static_cast<unsigned char>(type);
    h[9] = 3;
    h[10] = static_cast<unsigned char>(version);
}

}  // namespace

namespace tls {

void recordMac(unsigned char* out, MessageDigest* md, const mstl::__ptr_size& key, const unsigned char* header,
               int ssl3, const unsigned char* data, unsigned long len) {
    unsigned char lenBytes[2] = {static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len)};
    if (!ssl3) {
        unsigned char h[13];
        std::memcpy(h, header, 11);
        h[11] = lenBytes[0];
        h[12] = lenBytes[1];
        md->hmac(out, key.data, key.size, h, 13, data, int(len), nullptr);
        return;
    }
    // SSL 3.0: hash(secret || pad2 || hash(secret || pad1 || seq || type || length || data))
    static const unsigned char pad1[48] = {0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36,
                                           0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36,
                                           0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36,
                                           0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36};
    static const unsigned char pad2[48] = {0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C,
                                           0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C,
                                           0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C,
                                           0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C};
    int p = (40 - md->len()) * 2;
    if (p < 0) p = 0;
    if (p > 48) p = 48;
    unsigned char inner[64];
    md->reset();
    md->update(key.data, key.size);
    md->update(pad1, unsigned(p));
    md->update(header, 9);
    md->update(lenBytes, 2);
    md->update(data, unsigned(len));
    md->digest(inner);
    md->update(key.data, key.size);
    md->update(pad2, unsigned(p));
    md->update(inner, unsigned(md->len()));
    md->digest(out);
}

unsigned sealMacRecord(BlockCipher* cipher, unsigned char* iv, MessageDigest* md, const mstl::__ptr_size& key,
                       const unsigned char* header, int ssl3, unsigned char* frag, unsigned skip, unsigned n) {
    unsigned m = unsigned(md->len()), b = unsigned(cipher->blockSize());
    recordMac(frag + skip + n, md, key, header, ssl3, frag + skip, n);
    unsigned len = skip + n + m;
    if (b > 1) {
        unsigned p = (b - (len + 1) % b) % b;
        std::memset(frag + len, int(p), p + 1);
        len += p + 1;
    }
    cipher->encryptCBC(iv, frag, frag, len);
    return len;
}

// A value the compiler must take as unknown: it keeps loops over public
// counters from being rewritten into counters offset by a secret (which
// would then decide the loop's exit, the same way every time but from
// secret-dependent values).
static inline unsigned opaque(unsigned v) {
#if defined(__GNUC__)
    __asm__("" : "+r"(v));
#endif
    return v;
}

// All-ones when a < b, else zero; both below 2^31.
static inline unsigned maskBelow(unsigned a, unsigned b) { return 0u - ((a - b) >> 31); }
static inline unsigned maskEqual(unsigned a, unsigned b) { return maskBelow(a ^ b, 1); }

// Compression blocks of a message of n bytes: the 0x80 byte and the length
// field (an eighth of a block) go behind the data.
static unsigned hashBlocks(unsigned n, unsigned bs) { return (n + bs / 8) / bs + 1; }

// The TLS record MAC (HMAC) over dataLen bytes, dataLen secret and at most
// maxLen, in constant time: the inner hash compresses every block that a
// maxLen message would need, each built by masks from the key pad, the
// pseudo-header (whose length field is dataLen), the data, the 0x80 byte, the
// zeros and the bit count, and its state is kept (by mask) after the block in
// which a dataLen message ends. The outer hash has a fixed length. For the
// big-endian counted hashes of the MAC suites (SHA-1, SHA-256, SHA-384).
static void hmacConstantTime(unsigned char* out, MessageDigest* md, const mstl::__ptr_size& key,
                             const unsigned char* header, const unsigned char* data, unsigned dataLen,
                             unsigned maxLen) {
    unsigned bs = md->blockSize(), hl = unsigned(md->len()), lf = bs / 8;
    alignas(8) unsigned char pad[128] = {}, block[128], state[64], inner[64] = {};
    if (key.size > bs) {
        md->reset();
        md->update(key.data, key.size);
        md->digest(pad);
    } else if (key.size) {
        std::memcpy(pad, key.data, key.size);
    }
    for (unsigned i = 0; i < bs; ++i) pad[i] ^= 0x36;
    unsigned char head[13];
    std::memcpy(head, header, 11);
    head[11] = static_cast<unsigned char>(dataLen >> 8);
    head[12] = static_cast<unsigned char>(dataLen);
    unsigned total = bs + 13 + dataLen;             // the inner message, in bytes
    unsigned last = (total + lf) / bs;              // the block holding its bit count
    unsigned blocks = (bs + 13 + maxLen + lf) / bs + 1;
    unsigned long long bits = (unsigned long long)total * 8;
    // Blocks 2 .. fast - 1 end before the shortest message the padding can
    // give: plain data, hashed straight from the record.
    unsigned shortest = bs + 13 + (maxLen > 255 ? maxLen - 255 : 0);
    unsigned fast = shortest / bs;
    md->reset();
    md->compress(pad, 1);  // the key block: no secret length in it
    unsigned b = 1;
    for (; b < blocks; ++b) {
        if (b == 2 && fast > 2) {
            md->compress(data + (bs - 13), fast - 2);
            b = fast - 1;
            continue;
        }
        unsigned isLast = maskEqual(b, last);
        for (unsigned j = 0; j < bs; ++j) {
            unsigned g = b * bs + j;  // position in the inner message
            unsigned char v;
            if (g < bs + 13) {
                v = head[g - bs];
            } else {
                unsigned at = g - bs - 13;
                v = data[at < maxLen ? at : maxLen - 1];
                unsigned inData = maskBelow(g, total), isEnd = maskEqual(g, total);
                v = static_cast<unsigned char>((v & inData) | (0x80 & isEnd));
            }
            if (j >= bs - lf) {
                unsigned k = bs - 1 - j;  // byte k of the count, from the low end
                unsigned char c = static_cast<unsigned char>(k < 8 ? bits >> (8 * k) : 0);
                v = static_cast<unsigned char>((v & ~isLast) | (c & isLast));
            }
            block[j] = v;
        }
        md->compress(block, 1);
        md->__getDigest(state);
        for (unsigned k = 0; k < hl; ++k) inner[k] = static_cast<unsigned char>(inner[k] | (state[k] & isLast));
    }
    for (unsigned i = 0; i < bs; ++i) pad[i] ^= 0x36 ^ 0x5c;
    md->reset();
    md->update(pad, bs);
    md->update(inner, hl);
    md->digest(out);
    md->wipe();
    secureWipe(pad, sizeof pad);
    secureWipe(block, sizeof block);
    secureWipe(state, sizeof state);
    secureWipe(inner, sizeof inner);
}

// The record MAC over dataLen bytes with as many compressions as over maxLen
// bytes, whatever dataLen is (RFC 5246 section 6.2.3.2, "Lucky Thirteen").
// TLS: hmacConstantTime. SSL 3.0 (and a hash with a little-endian count): the
// MAC itself, then as many compressions of a dummy block as a MAC over maxLen
// bytes would have taken more.
static void recordMacEven(unsigned char* out, MessageDigest* md, const mstl::__ptr_size& key,
                          const unsigned char* header, int ssl3, const unsigned char* data, unsigned dataLen,
                          unsigned maxLen) {
    if (!ssl3 && md->len() != 16 && maxLen > 0)
        return hmacConstantTime(out, md, key, header, data, dataLen, maxLen);
    recordMac(out, md, key, header, ssl3, data, dataLen);
    unsigned bs = md->blockSize();
    unsigned prefix;
    if (ssl3) {
        int p = (40 - md->len()) * 2;
        prefix = key.size + unsigned(p < 0 ? 0 : p > 48 ? 48 : p) + 11;
    } else {
        prefix = (key.size > bs ? 0 : bs) + 13;  // a key longer than a block adds its own fixed hash
    }
    unsigned extra = hashBlocks(prefix + maxLen, bs) - hashBlocks(prefix + dataLen, bs);
    alignas(8) unsigned char dummy[128] = {};
    md->reset();
    for (unsigned k = 0; k < 8; ++k) {
        if (k == extra) break;
        md->compress(dummy, 1);
    }
    md->wipe();
}

// The m MAC bytes at frag[macStart, macStart + m), macStart secret and at
// least scanStart, read without a secret address: every byte of the window
// goes into a rotated copy, which is then turned back by masks.
static void copyMac(unsigned char* out, const unsigned char* frag, unsigned scanStart, unsigned scanEnd,
                    unsigned macStart, unsigned m) {
    unsigned char rotated[64] = {};
    unsigned offset = 0;
    for (unsigned i = scanStart, j = 0; i < scanEnd; ++i) {
        unsigned at = opaque(i);
        unsigned in = ~maskBelow(at, macStart) & maskBelow(at, macStart + m);
        offset |= j & maskEqual(at, macStart);
        rotated[j] = static_cast<unsigned char>(rotated[j] | (frag[i] & in));
        if (++j == m) j = 0;
    }
    for (unsigned k = 0; k < m; ++k) {
        unsigned idx = offset + k;
        idx -= m & ~maskBelow(idx, m);
        unsigned char b = 0;
        for (unsigned t = 0; t < m; ++t) b = static_cast<unsigned char>(b | (rotated[t] & maskEqual(t, idx)));
        out[k] = b;
    }
    secureWipe(rotated, sizeof rotated);
}

int openMacRecord(BlockCipher* cipher, unsigned char* iv, MessageDigest* md, const mstl::__ptr_size& key,
                  const unsigned char* header, int ssl3, unsigned char* frag, unsigned L, unsigned skip, int* start,
                  int* end) {
    unsigned m = unsigned(md->len()), b = unsigned(cipher->blockSize());
    // Whole blocks only, and room for IV, MAC and the padding length byte.
    if (b > 1 ? (L % b != 0 || L < skip + m + 1) : L < skip + m) return kBadRecord;
    cipher->decryptCBC(iv, frag, frag, L);
    unsigned char mac[64], got[64];
    if (b == 1) {
        unsigned e = L - m;
        recordMac(mac, md, key, header, ssl3, frag + skip, e - skip);
        int same = equalBytes(mac, frag + e, m);
        secureWipe(mac, sizeof mac);
        if (!same) return kBadRecord;
        *start = int(skip);
        *end = int(e);
        return 0;
    }
    // The padding length p is secret until the verdict: no branch or address
    // depends on it. With a bad length or bad padding the MAC is taken as if
    // the padding were empty.
    unsigned p = frag[L - 1];
    unsigned maxLen = L - 1 - m - skip;
    unsigned lengthOk = ~maskBelow(maxLen, p);
    unsigned padOk = ~0u;
    if (!ssl3) {
        unsigned diff = 0;
        unsigned window = L - 1 < 256 ? L - 1 : 256;
        for (unsigned k = 0; k < window; ++k)
            diff |= (frag[L - 2 - k] ^ p) & maskBelow(k, p);
        padOk = maskEqual(diff, 0);
    }
    unsigned good = lengthOk & padOk;
    unsigned dataLen = maxLen - (p & good);
    recordMacEven(mac, md, key, header, ssl3, frag + skip, dataLen, maxLen);
    unsigned scanStart = maxLen > 255 ? skip + maxLen - 255 : skip;
    copyMac(got, frag, scanStart, L - 1, skip + dataLen, m);
    unsigned macOk = 0u - unsigned(equalBytes(mac, got, m));
    secureWipe(mac, sizeof mac);
    secureWipe(got, sizeof got);
    // The codes in their order, padding length, padding bytes, MAC, chosen by
    // masks: the caller's branch on the result is the first on the verdict.
    unsigned badLength = ~lengthOk, badPadding = lengthOk & ~padOk, badMac = good & ~macOk;
    *start = int(skip);
    *end = int(skip + dataLen);
    return int((unsigned(kBadPaddingLength) & badLength) | (unsigned(kBadPadding) & badPadding) |
               (unsigned(kBadRecord) & badMac));
}

}  // namespace tls

void Ssl3::calcMessageHash(unsigned char* out, MessageDigest* md, mstl::vector<unsigned char>& secret,
                           unsigned long long seq, int type, unsigned char* data, unsigned long len) {
    unsigned char h[11];
    macHeader(h, seq, type, version);
    tls::recordMac(out, md, secret, h, version == 0, data, len);
}

int Ssl3::macEncrypt(unsigned char* data, unsigned int n, int type) {
    if (!writeMac) return kBadRecord;
    unsigned b = unsigned(writeCipher->blockSize()), m = unsigned(writeMac->len());
    if (b > 1 && writeIv.size != b) return kBadRecord;
    unsigned skip = version >= 2 ? writeIv.size : 0;
    unsigned char* out = stageRecord(data, n, 6 + skip, 6 + skip + n + m + b);
    if (!out) return kBadRecord;
    unsigned char* frag = out + 6;
    if (skip) randfill(frag, int(skip));
    unsigned char h[11];
    macHeader(h, writeSeq++, type, version);
    unsigned len = tls::sealMacRecord(writeCipher, writeIv.data, writeMac, writeMacKey, h, version == 0, frag, skip, n);
    addMessageHeader(type, out + 1, len);
    outOffset = 1;
    return int(len + 5);
}

int Ssl3::macDecrypt(unsigned int length) {
    if (!readMac) return kBadRecord;
    unsigned b = unsigned(readCipher->blockSize());
    if (b > 1 && readIv.size != b) return kBadRecord;
    unsigned skip = version >= 2 ? readIv.size : 0;
    unsigned char h[11];
    macHeader(h, readSeq++, recordHeader[0], version);
    int start = 0, end = 0;
    int r = tls::openMacRecord(readCipher, readIv.data, readMac, readMacKey, h, version == 0, recordBuffer.data,
                               length, skip, &start, &end);
    if (r) return r;
    readPos = start;
    readEnd = end;
    return 0;
}

int Ssl3::aeadEncrypt(unsigned char* data, unsigned int n, int type) {
    AeadBlockCipher* c = static_cast<AeadBlockCipher*>(writeCipher);
    if (hasEekPriv) {
        if (writeIv.size != 12) return kBadRecord;
        unsigned char* out = stageRecord(data, n, 6, 6 + n + 1 + kTagLen);
        if (!out) return kBadRecord;
        unsigned char* rec = out + 1;
        rec[0] = 23;
        rec[1] = 3;
        rec[2] = 3;
        rec[3] = static_cast<unsigned char>((n + 1 + kTagLen) >> 8);
        rec[4] = static_cast<unsigned char>(n + 1 + kTagLen);
        rec[5 + n] = static_cast<unsigned char>(type);
        nextNonce(writeIv, writeSeq);
        c->init(writeIv.data, 12);
        c->updateHash(rec, 5);
        c->encrypt(rec + 5, rec + 5, int(n + 1));
        c->calcHash(rec + 6 + n);
        outOffset = 1;
        return int(n + 22);
    }
    bool implicit = implicitNonce(suite());
    unsigned skip = implicit ? 0 : kExplicitNonce;
    if (implicit && writeIv.size != 12) return kBadRecord;
    unsigned char* out = stageRecord(data, n, 6 + skip, 6 + skip + n + kTagLen);
    if (!out) return kBadRecord;
    unsigned char* rec = out + 1;
    addMessageHeader(type, rec, n + skip + kTagLen);
    unsigned char nonce[12];
    if (implicit) {
        sequenceNonce(nonce, writeIv.data, writeAad);
    } else {
        std::memcpy(rec + 5, writeNonce + 4, kExplicitNonce);
        std::memcpy(nonce, writeNonce, 12);
        increment(writeNonce + 4, kExplicitNonce);
    }
    c->init(nonce, 12);
    writeAad[8] = static_cast<unsigned char>(type);
    writeAad[11] = static_cast<unsigned char>(n >> 8);
    writeAad[12] = static_cast<unsigned char>(n);
    c->updateHash(writeAad, 13);
    increment(writeAad, 8);
    c->encrypt(rec + 5 + skip, rec + 5 + skip, int(n));
    c->calcHash(rec + 5 + skip + n);
    outOffset = 1;
    return int(5 + skip + n + kTagLen);
}

// TLS 1.2 GCM leaves the plaintext behind the explicit nonce (readPos 8),
// TLS 1.2 ChaCha20-Poly1305 and TLS 1.3 at the start; either way it is
// decrypted in place.
int Ssl3::aeadDecrypt(int type, unsigned int length) {
    AeadBlockCipher* c = static_cast<AeadBlockCipher*>(readCipher);
    unsigned char* buf = recordBuffer.data;
    unsigned char tag[kTagLen];
    if (hasEekPriv) {
        if (length < unsigned(kTagLen) || readIv.size != 12) return kBadRecord;
        unsigned n = length - kTagLen;
        nextNonce(readIv, readSeq);
        c->init(readIv.data, 12);
        c->updateHash(recordHeader, 5);
        c->decrypt(buf, buf, int(n));
        c->calcHash(tag);
        if (!equalBytes(tag, buf + n, kTagLen)) return kBadRecord;
        readPos = 0;
        return int(n);
    }
    bool implicit = implicitNonce(suite());
    unsigned skip = implicit ? 0 : kExplicitNonce;
    if (length < skip + kTagLen || (implicit && readIv.size != 12)) return kBadRecord;
    unsigned n = length - skip - kTagLen;
    if (implicit) {
        sequenceNonce(readNonce, readIv.data, readAad);
    } else {
        std::memcpy(readNonce + 4, buf, kExplicitNonce);
    }
    c->init(readNonce, 12);
    readAad[8] = static_cast<unsigned char>(type);
    readAad[11] = static_cast<unsigned char>(n >> 8);
    readAad[12] = static_cast<unsigned char>(n);
    c->updateHash(readAad, 13);
    increment(readAad, 8);
    c->decrypt(buf + skip, buf + skip, int(n));
    c->calcHash(tag);
    if (!equalBytes(tag, buf + skip + n, kTagLen)) return kBadRecord;
    readPos = int(skip);
    return int(n);
}

// Removes the protection of the fragment just read. Under TLS 1.3 the real
// content type is the last non-zero byte of the plaintext; zeros after it are
// padding (RFC 8446 section 5.4).
int Ssl3::unprotect(unsigned int length) {
    if (!readCipher) return kBadRecord;
    if (!readCipher->isAAD()) return macDecrypt(length);
    unsigned least = hasEekPriv || implicitNonce(suite()) ? kTagLen : kExplicitNonce + kTagLen;
    if (length < least) return kBadRecord;
    int n = aeadDecrypt(recordHeader[0], length);
    if (n < 0) return kBadTag;
    readEnd = readPos + n;
    if (hasEekPriv) {
        while (readEnd > readPos && recordBuffer[unsigned(readEnd - 1)] == 0) --readEnd;
        if (readEnd == readPos) return kBadRecord;
        recordHeader[0] = recordBuffer[unsigned(--readEnd)];
    }
    return 0;
}
