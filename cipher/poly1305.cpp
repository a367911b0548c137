// Poly1305, RFC 8439 section 2.5, on 32-bit limbs (least significant first).
//
// h[0..5) is the accumulator, always below p = 2^130 - 5 between blocks;
// h[5..10) is room for the product by r.
#include <cstring>

#include "bignum/fast_math32.h"
#include "cipher/chacha20_poly1305.h"
#include "cipher/load_store.h"

using cipherbytes::load32le;
using cipherbytes::store32le;

bool Poly1305::setKey(const void* key, int len) {
    if (len != 32) return false;
    const unsigned char* k = static_cast<const unsigned char*>(key);
    for (int n = 0; n < 4; ++n) r[n] = load32le(k + 4 * n);
    // RFC 8439 section 2.5: clamp r
    r[0] &= 0x0FFFFFFF;
    r[1] &= 0x0FFFFFFC;
    r[2] &= 0x0FFFFFFC;
    r[3] &= 0x0FFFFFFC;
    r[4] = 0;
    for (int n = 0; n < 4; ++n) s[n] = load32le(k + 16 + 4 * n);
    std::memset(h, 0, sizeof h);
    return true;
}

// Adds 5 * v (v < 2^35) into a[0..5), the carry running upward.
static void addTimes5(unsigned int* a, uint64_t v) {
    uint64_t c = 5 * v;
    for (int k = 0; k < 5 && c; ++k) {
        c += a[k];
        a[k] = (unsigned int)c;
        c >>= 32;
    }
}

void caddmodmul(unsigned int* h, const unsigned int* block, const unsigned int* r) {
    // h + block < 2^130 + 2^129 fits five limbs
    FastMath32::add(h, h, 5, block, 5);
    unsigned int a[5];
    std::memcpy(a, h, sizeof a);  // the product must not overlap its operands
    FastMath32::mul(h, a, r, 5);
    // 2^130 = 5 (mod p): h = lo + 5 hi with lo the low 130 bits, hi the rest.
    uint64_t hi[5];
    for (int k = 0; k < 5; ++k) hi[k] = (h[4 + k] >> 2) | (k < 4 ? uint64_t(h[5 + k] & 3) << 30 : 0);
    h[4] &= 3;
    uint64_t c = 0;
    for (int k = 0; k < 5; ++k) {
        c += h[k] + 5 * hi[k];
        h[k] = (unsigned int)c;
        c >>= 32;
    }
    // now below 2^131: fold bits 130 and up once more
    uint64_t top = h[4] >> 2;
    h[4] &= 3;
    addTimes5(h, top);
    // below 2^130 + 5 * 2: subtract p once if h >= p, that is if h + 5 >= 2^130
    unsigned int g[5];
    c = 5;
    for (int k = 0; k < 5; ++k) {
        c += h[k];
        g[k] = (unsigned int)c;
        c >>= 32;
    }
    unsigned int mask = 0u - (g[4] >> 2 != 0);
    g[4] &= 3;
    for (int k = 0; k < 5; ++k) h[k] = (h[k] & ~mask) | (g[k] & mask);
}

void Poly1305::update(const void* data, int len) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    unsigned int block[5];
    for (; len >= 16; p += 16, len -= 16) {
        for (int n = 0; n < 4; ++n) block[n] = load32le(p + 4 * n);
        block[4] = 1;  // the 2^128 bit of a whole block
        caddmodmul(h, block, r);
    }
    if (len > 0) {
        unsigned char last[16] = {};
        std::memcpy(last, p, size_t(len));
        last[len] = 1;
        for (int n = 0; n < 4; ++n) block[n] = load32le(last + 4 * n);
        block[4] = 0;
        caddmodmul(h, block, r);
    }
}

void Poly1305::digest(void* tag) {
    unsigned int t[5];
    FastMath32::add(t, h, 5, s, 4);
    unsigned char* o = static_cast<unsigned char*>(tag);
    for (int n = 0; n < 4; ++n) store32le(o + 4 * n, t[n]);
}
