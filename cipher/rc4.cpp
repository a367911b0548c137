// RC4: the standard key scheduling and output generation; the stream
// position lives in i and j and continues across calls.
#include "cipher/rc4.h"

#include "platform/wipe.h"

RC4::~RC4() {
    secureWipe(S, sizeof S);
    secureWipe(&i, 1);
    secureWipe(&j, 1);
}

bool RC4::setKey(const void* key, unsigned int len) {
    // An empty key is refused before S, i or j change, so an earlier key schedule stays in place.
    if (len == 0) return false;
    const unsigned char* k = static_cast<const unsigned char*>(key);
    for (int n = 0; n < 256; ++n) S[n] = (unsigned char)n;
    unsigned char jj = 0;
    for (unsigned n = 0, m = 0; n < 256; ++n) {
        jj = (unsigned char)(jj + S[n] + k[m]);
        unsigned char t = S[n];
        S[n] = S[jj];
        S[jj] = t;
        // Repeats the key across the 256 steps: with a 5-byte key, step 5 uses k[0] again. Key
        // bytes past the 256th are never read.
        if (++m == len) m = 0;
    }
    i = j = 0;
    return true;
}

void RC4::encrypt(void* out, const void* in) {
    i = (unsigned char)(i + 1);
    unsigned char si = S[i];
    j = (unsigned char)(j + si);
    S[i] = S[j];
    // S[i] already holds the old S[j], so si + S[i] below sums the two swapped entries.
    S[j] = si;
    *static_cast<unsigned char*>(out) = *static_cast<const unsigned char*>(in) ^ S[(unsigned char)(si + S[i])];
}

// The same XOR undoes itself, but both directions advance the one shared i and j.
void RC4::decrypt(void* out, const void* in) { RC4::encrypt(out, in); }

void RC4::encryptCBC(void*, void* out, const void* in, unsigned long len) {
    unsigned char* o = static_cast<unsigned char*>(out);
    const unsigned char* p = static_cast<const unsigned char*>(in);
    unsigned char x = i, y = j;
    for (unsigned long n = 0; n < len; ++n) {
        x = (unsigned char)(x + 1);
        unsigned char sx = S[x];
        y = (unsigned char)(y + sx);
        unsigned char sy = S[y];
        S[x] = sy;
        S[y] = sx;
        o[n] = p[n] ^ S[(unsigned char)(sx + sy)];
    }
    // Without this the next call would restart at the old position on an already changed S.
    i = x;
    j = y;
}

void RC4::decryptCBC(void* iv, void* out, const void* in, unsigned long len) { encryptCBC(iv, out, in, len); }
