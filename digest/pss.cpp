// MGF1 (RFC 8017 appendix B.2.1) and the EMSA-PSS verification operation
// (RFC 8017 section 9.1.2).
#include <cstring>

#include "log/log.h"
#include "digest/message_digest.h"
#include "platform/wipe.h"

// XORs MGF1(seed) into p[0..n), one digest block at a time.
static void xorMgf1(MessageDigest& md, unsigned char* p, int n, const unsigned char* seed, int seedLen) {
    int hl = md.len();
    unsigned char c[4] = {0, 0, 0, 0};
    unsigned char t[64];
    for (int pos = 0; pos < n; pos += hl) {
        if (seedLen > 0) md.update(seed, unsigned(seedLen));
        md.update(c, 4);
        md.digest(t);
        for (int i = 0; i < hl && pos + i < n; ++i) p[pos + i] ^= t[i];
        for (int i = 3; i >= 0 && ++c[i] == 0; --i) {
        }
    }
    secureWipe(t, sizeof t);
}

void MessageDigest::mgf1(unsigned char* out, int outLen, const unsigned char* seed, int seedLen) {
    if (outLen <= 0) return;
    memset(out, 0, size_t(outLen));
    xorMgf1(*this, out, outLen, seed, seedLen);
}

// em is the integer representative of the signature, emLen bytes (the modulus
// length). The encoded message EM proper is its last ceil(emBits/8) bytes; any
// bytes in front of it must be zero. Every check of RFC 8017 section 9.1.2 is
// made: the trailer 0xbc, the unused top bits, the zero padding PS and the
// 0x01 separator, so that no part of the encoding is left free to a forger.
int MessageDigest::emsaPssVerify(const unsigned char* message, int messageLen, int emBits, int saltLen,
                                 unsigned char* em, int emLen) {
    logme(5, "emsaPssVerify");
    int hl = len();
    if (saltLen == -1) saltLen = hl;
    if (emBits <= 0 || saltLen < 0 || emLen <= 0 || messageLen < 0) return 0;
    int emBytes = (emBits + 7) / 8;
    if (emLen < emBytes || emBytes < hl + saltLen + 2) return 0;
    int lead = emLen - emBytes;
    for (int i = 0; i < lead; ++i)
        if (em[i]) return 0;
    unsigned char* e = em + lead;

    unsigned char mHash[64];
    update(message, unsigned(messageLen));
    digest(mHash);

    int dbLen = emBytes - hl - 1;
    const unsigned char* h = e + dbLen;
    unsigned topBits = unsigned(8 * emBytes - emBits);
    int ok = e[emBytes - 1] == 0xbc;
    ok &= (e[0] & ~(0xff >> topBits) & 0xff) == 0;
    xorMgf1(*this, e, dbLen, h, hl);
    e[0] &= (unsigned char)(0xff >> topBits);
    int sep = dbLen - saltLen - 1;
    for (int i = 0; i < sep; ++i) ok &= e[i] == 0;
    ok &= e[sep] == 0x01;

    static const unsigned char zeros[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    unsigned char h2[64];
    update(zeros, 8);
    update(mHash, unsigned(hl));
    update(e + dbLen - saltLen, unsigned(saltLen));
    digest(h2);
    ok &= equalBytes(h2, h, size_t(hl));
    return ok;
}
