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

void caddmodmul(unsigned int* h, const unsigned int* block, const unsigned int* r) {
    // h + block < 2^130 + 2^129 fits five limbs
    unsigned int a[5];
    uint64_t c = 0;
    for (int k = 0; k < 5; ++k) {
        c += uint64_t(h[k]) + block[k];
        a[k] = uint32_t(c);
        c >>= 32;
    }
    FastMath32::mul(h, a, r, 5);
    // The product is below 2^131 * 2^124. With 2^130 = 5 (mod p), fold the
    // part from bit 130 up (hi) onto the low 130 bits: lo + 5 hi < 2^131.
    uint64_t hi0 = h[4] >> 2 | uint64_t(h[5]) << 30, hi1 = h[5] >> 2 | uint64_t(h[6]) << 30;
    uint64_t hi2 = h[6] >> 2 | uint64_t(h[7]) << 30, hi3 = h[7] >> 2 | uint64_t(h[8]) << 30;
    uint64_t hi4 = h[8] >> 2 | uint64_t(h[9]) << 30;
    hi0 &= 0xFFFFFFFF, hi1 &= 0xFFFFFFFF, hi2 &= 0xFFFFFFFF, hi3 &= 0xFFFFFFFF, hi4 &= 0xFFFFFFFF;
    c = h[0] + 5 * hi0;
    uint32_t h0 = uint32_t(c);
    c = (c >> 32) + h[1] + 5 * hi1;
    uint32_t h1 = uint32_t(c);
    c = (c >> 32) + h[2] + 5 * hi2;
    uint32_t h2 = uint32_t(c);
    c = (c >> 32) + h[3] + 5 * hi3;
    uint32_t h3 = uint32_t(c);
    c = (c >> 32) + (h[4] & 3) + 5 * hi4;
    // once more for bits 130 and up (at most a few): below 2^130 + 40
    uint64_t top = c >> 2;
    uint32_t h4 = uint32_t(c) & 3;
    c = h0 + 5 * top;
    h0 = uint32_t(c);
    c = (c >> 32) + h1;
    h1 = uint32_t(c);
    c = (c >> 32) + h2;
    h2 = uint32_t(c);
    c = (c >> 32) + h3;
    h3 = uint32_t(c);
    h4 += uint32_t(c >> 32);
    // h >= p exactly when h + 5 reaches 2^130; then keep h + 5 - 2^130
    c = uint64_t(h0) + 5;
    uint32_t g0 = uint32_t(c);
    c = (c >> 32) + h1;
    uint32_t g1 = uint32_t(c);
    c = (c >> 32) + h2;
    uint32_t g2 = uint32_t(c);
    c = (c >> 32) + h3;
    uint32_t g3 = uint32_t(c);
    uint32_t g4 = h4 + uint32_t(c >> 32);
    uint32_t mask = 0u - (g4 >> 2 != 0);
    h[0] = (h0 & ~mask) | (g0 & mask);
    h[1] = (h1 & ~mask) | (g1 & mask);
    h[2] = (h2 & ~mask) | (g2 & mask);
    h[3] = (h3 & ~mask) | (g3 & mask);
    h[4] = (h4 & ~mask) | ((g4 & 3) & mask);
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
