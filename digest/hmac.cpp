// HMAC (RFC 2104), HKDF-Expand (RFC 5869 section 2.3) and HKDF-Expand-Label
// (RFC 8446 section 7.1) over whatever hash the object is.
#include <cstdarg>
#include <cstring>

#include "digest/message_digest.h"
#include "platform/wipe.h"

void MessageDigest::hmac(void* out, const void* key, unsigned int keyLen, ...) {
    unsigned bs = blockSize();
    unsigned hl = unsigned(len());
    unsigned char ipad[128], opad[128], inner[64];
    reset();
    if (keyLen > bs) {
        update(key, keyLen);
        digest(ipad);
        keyLen = hl;
    } else if (keyLen) {
        memcpy(ipad, key, keyLen);
    }
    memset(ipad + keyLen, 0, bs - keyLen);
    memcpy(opad, ipad, bs);
    for (unsigned i = 0; i < bs; ++i) {
        ipad[i] ^= 0x36;
        opad[i] ^= 0x5c;
    }
    update(ipad, bs);
    va_list ap;
    va_start(ap, keyLen);
    while (const void* item = va_arg(ap, const void*)) {
        int n = va_arg(ap, int);
        if (n > 0) update(item, unsigned(n));
    }
    va_end(ap);
    digest(inner);
    update(opad, bs);
    update(inner, hl);
    digest(out);
    // The block buffer still holds the outer block (the inner hash): wiped.
    wipe();
    secureWipe(ipad, sizeof ipad);
    secureWipe(opad, sizeof opad);
    secureWipe(inner, sizeof inner);
}

void MessageDigest::expand(unsigned char* out, int outLen, const unsigned char* prk, int prkLen,
                           const unsigned char* info, int infoLen) {
    if (outLen <= 0) return;
    int hl = len();
    // The key is taken in as hmac would use it (hashed when longer than a
    // block), so that out may overlap prk.
    unsigned char key[128];
    unsigned keyLen = prkLen > 0 ? unsigned(prkLen) : 0;
    if (keyLen > blockSize()) {
        reset();
        update(prk, keyLen);
        digest(key);
        keyLen = unsigned(hl);
    } else if (keyLen) {
        memcpy(key, prk, keyLen);
    }
    unsigned char t[64];
    int tLen = 0;
    unsigned char counter = 1;
    // A null item ends hmac's list, so an absent info becomes an empty item.
    if (!info || infoLen < 0) {
        info = &counter;
        infoLen = 0;
    }
    for (int pos = 0;;) {
        hmac(t, key, keyLen, t, tLen, info, infoLen, &counter, 1, nullptr);
        tLen = hl;
        int n = outLen - pos < hl ? outLen - pos : hl;
        memcpy(out + pos, t, size_t(n));
        pos += n;
        if (pos >= outLen) break;
        ++counter;
    }
    secureWipe(t, sizeof t);
    secureWipe(key, sizeof key);
}

void MessageDigest::expandLabel(unsigned char* out, unsigned int outLen, const unsigned char* secret, int secretLen,
                                const char* label, int labelLen, const unsigned char* context, int contextLen) {
    // HkdfLabel: uint16 length, opaque label<7..255>, opaque context<0..255>.
    if (labelLen < 0) labelLen = 0;
    if (labelLen > 255) labelLen = 255;
    if (contextLen < 0) contextLen = 0;
    if (contextLen > 255) contextLen = 255;
    unsigned char info[4 + 255 + 255];
    info[0] = (unsigned char)(outLen >> 8);
    info[1] = (unsigned char)outLen;
    info[2] = (unsigned char)labelLen;
    if (labelLen) memcpy(info + 3, label, size_t(labelLen));
    info[3 + labelLen] = (unsigned char)contextLen;
    if (contextLen) memcpy(info + 4 + labelLen, context, size_t(contextLen));
    expand(out, int(outLen), secret, secretLen, info, labelLen + contextLen + 4);
    secureWipe(info, sizeof info);
}
