// Poly1305, RFC 8439 section 2.5, on 32-bit limbs (least significant first).
//
// h[0..5) is the accumulator, always below p = 2^130 - 5 between blocks;
// h[5..10) is room for the product by r (the word product below keeps its
// own).
#include <cstring>

#include "bignum/fast_math32.h"
#include "bignum/words64.h"
#include "cipher/chacha20_poly1305.h"
#include "cipher/load_store.h"
#include "cipher/poly1305_fast.h"
#include "platform/wipe.h"

using cipherbytes::load32le;
using cipherbytes::store32le;
using FastMath32::u128;
using FastMath32::u64;

Poly1305::~Poly1305() {
    secureWipe(r, sizeof r);
    secureWipe(s, sizeof s);
    secureWipe(h, sizeof h);
    secureWipe(&powers, sizeof powers);
}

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
    secureWipe(&powers, sizeof powers);  // the last key's; ready is 0
    return true;
}

// Two limbs as one 64-bit word.
static inline u64 word(const unsigned int* limbs) { return u64(limbs[0]) | u64(limbs[1]) << 32; }

// The product runs on 64-bit words: h + block (below 2^131) is three words,
// the clamped r (below 2^124) two, and FastMath32's word product gives five.
void caddmodmul(unsigned int* h, const unsigned int* block, const unsigned int* r) {
    u128 t = u128(word(h)) + word(block);
    u64 a[3];
    a[0] = u64(t);
    t = (t >> 64) + word(h + 2) + word(block + 2);
    a[1] = u64(t);
    a[2] = u64(t >> 64) + h[4] + block[4];
    const u64 rw[2] = {word(r), word(r + 2)};
    u64 p[5];
    FastMath32::mulWords(p, a, 3, rw, 2);
    // The product is below 2^255. With 2^130 = 5 (mod p), fold the part from
    // bit 130 up (hi, below 2^125) onto the low 130 bits: v = lo + 5 hi < 2p.
    u64 hi0 = p[2] >> 2 | p[3] << 62, hi1 = p[3] >> 2;
    u128 f = u128(hi0) * 5;
    t = u128(p[0]) + u64(f);
    u64 v0 = u64(t);
    f = (f >> 64) + u128(hi1) * 5;
    t = (t >> 64) + p[1] + u64(f);
    u64 v1 = u64(t);
    u64 v2 = (p[2] & 3) + u64(f >> 64) + u64(t >> 64);
    // v >= p exactly when v + 5 reaches 2^130; then keep v + 5 - 2^130
    t = u128(v0) + 5;
    u64 g0 = u64(t);
    t = (t >> 64) + v1;
    u64 g1 = u64(t);
    u64 g2 = v2 + u64(t >> 64);
    u64 mask = 0 - (g2 >> 2);
    v0 = (v0 & ~mask) | (g0 & mask);
    v1 = (v1 & ~mask) | (g1 & mask);
    v2 = (v2 & ~mask) | (g2 & 3 & mask);
    h[0] = uint32_t(v0);
    h[1] = uint32_t(v0 >> 32);
    h[2] = uint32_t(v1);
    h[3] = uint32_t(v1 >> 32);
    h[4] = uint32_t(v2);
}

void Poly1305::update(const void* data, int len) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    unsigned int block[5];
    if (len >= 16 && poly1305FastBlocks(h, r, powers, p, size_t(len / 16))) {
        p += len & ~15;
        len &= 15;
    }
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
