// Poly1305 on x86-64: whole blocks on two 64-bit limbs with mulx, eight
// blocks per step on AVX2 (five 26-bit limbs in each 64-bit lane, two sets of
// four lanes) with the powers r .. r^8, and sixteen per step on AVX-512 (two
// sets of eight lanes) with r .. r^16. Both give the same accumulator as caddmodmul block
// by block: no branch and no address depends on the key or the data.
#include "cipher/poly1305_fast.h"

#include <cstring>

#include "platform/cpu_features.h"
#include "platform/wipe.h"

#if defined(__GNUC__) && defined(__x86_64__)
// GCC 12's AVX-512 intrinsics start from an undefined vector, which
// -Wuninitialized (-Wmaybe-uninitialized) reports at every use
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace {

typedef unsigned long long u64;
typedef unsigned __int128 u128;

u64 load64(const unsigned char* p) {
    u64 v;
    memcpy(&v, p, 8);
    return v;
}

// h = h * r mod 2^130 - 5, partly reduced (h2 at most 4); h + the block is
// formed by the caller. r0 < 2^60 and r1 < 2^60 with r1 a multiple of 4, so
// that s1 = 5 r1 / 4 = r1 + r1 / 4 stands for r1 2^128.
#define POLY_MUL64(h0, h1, h2, r0, r1, s1)                                     \
    do {                                                                      \
        u128 d0 = u128(h0) * r0 + u128(h1) * s1;                              \
        u128 d1 = u128(h0) * r1 + u128(h1) * r0 + u128(h2 * s1);              \
        u64 d2 = h2 * r0;                                                     \
        h0 = u64(d0);                                                         \
        d1 += u64(d0 >> 64);                                                  \
        h1 = u64(d1);                                                         \
        d2 += u64(d1 >> 64);                                                  \
        u64 c = (d2 & ~u64(3)) + (d2 >> 2); /* 2^130 q = 5 q */              \
        h2 = d2 & 3;                                                          \
        u128 e = u128(h0) + c;                                                \
        h0 = u64(e);                                                          \
        e = u128(h1) + u64(e >> 64);                                          \
        h1 = u64(e);                                                          \
        h2 += u64(e >> 64);                                                   \
    } while (0)

struct Acc {
    u64 h0, h1, h2;
};

Acc fromLimbs(const unsigned int* h) {
    return {u64(h[0]) | u64(h[1]) << 32, u64(h[2]) | u64(h[3]) << 32, h[4]};
}

// Any h below 2^131 to its value mod p, below p.
void reduceFull(Acc& a) {
    u64 c = (a.h2 >> 2) * 5;  // below 2^130 + 35 afterwards
    a.h2 &= 3;
    u128 t = u128(a.h0) + c;
    a.h0 = u64(t);
    t = u128(a.h1) + u64(t >> 64);
    a.h1 = u64(t);
    a.h2 += u64(t >> 64);
    t = u128(a.h0) + 5;
    u64 g0 = u64(t);
    t = u128(a.h1) + u64(t >> 64);
    u64 g1 = u64(t);
    u64 g2 = a.h2 + u64(t >> 64);
    u64 mask = 0 - (g2 >> 2);  // h + 5 reaches 2^130: h >= p
    a.h0 = (a.h0 & ~mask) | (g0 & mask);
    a.h1 = (a.h1 & ~mask) | (g1 & mask);
    a.h2 = (a.h2 & ~mask) | (g2 & 3 & mask);
}

void toLimbs(Acc a, unsigned int* h) {
    reduceFull(a);
    h[0] = unsigned(a.h0);
    h[1] = unsigned(a.h0 >> 32);
    h[2] = unsigned(a.h1);
    h[3] = unsigned(a.h1 >> 32);
    h[4] = unsigned(a.h2);
    secureWipe(&a, sizeof a);
}

__attribute__((target("bmi2"))) void blocks64(Acc& a, u64 r0, u64 r1, const unsigned char* p, size_t n) {
    u64 s1 = r1 + (r1 >> 2);
    u64 h0 = a.h0, h1 = a.h1, h2 = a.h2;
    for (; n; --n, p += 16) {
        u128 t = u128(h0) + load64(p);
        h0 = u64(t);
        t = u128(h1) + load64(p + 8) + u64(t >> 64);
        h1 = u64(t);
        h2 += u64(t >> 64) + 1;
        POLY_MUL64(h0, h1, h2, r0, r1, s1);
    }
    a = {h0, h1, h2};
}

// x = x * y mod p for reduced-enough x, y (x2, y2 small): y's powers.
__attribute__((target("bmi2"))) void mulKey(Acc& x, const Acc& y) {
    // y below 2^130 + small, x likewise; the product is formed by schoolbook
    // on two and a half limbs, then folded like POLY_MUL64 does.
    u128 d0 = u128(x.h0) * y.h0;
    u128 d1 = u128(x.h0) * y.h1 + u128(x.h1) * y.h0;
    u128 d2 = u128(x.h1) * y.h1 + u128(x.h0 * y.h2) + u128(x.h2 * y.h0);
    u64 d3 = x.h1 * y.h2 + x.h2 * y.h1;
    u64 d4 = x.h2 * y.h2;
    u64 w0 = u64(d0);
    d1 += u64(d0 >> 64);
    u64 w1 = u64(d1);
    d2 += u64(d1 >> 64);
    u64 w2 = u64(d2);
    u128 top = u128(d3) + u64(d2 >> 64) + (u128(d4) << 64);  // bits 192 up
    // value = w0 + w1 2^64 + w2 2^128 + top 2^192; fold everything from bit 130
    u128 hi = (u128(w2) >> 2) | (top << 62);  // bits 130 up, below 2^128
    w2 &= 3;
    u128 f = u128(u64(hi)) * 5;
    u128 t = u128(w0) + u64(f);
    w0 = u64(t);
    f = (f >> 64) + u128(u64(hi >> 64)) * 5;
    t = u128(w1) + u64(f) + u64(t >> 64);
    w1 = u64(t);
    w2 += u64(f >> 64) + u64(t >> 64);
    // w2 below 8: one more fold of bits 130 up keeps it at most 4
    u64 c = (w2 >> 2) * 5;
    w2 &= 3;
    t = u128(w0) + c;
    w0 = u64(t);
    t = u128(w1) + u64(t >> 64);
    w1 = u64(t);
    w2 += u64(t >> 64);
    x = {w0, w1, w2};
}

// ---- four blocks per step on AVX2 ----

const u64 kMask26 = 0x3ffffff;

// Five 26-bit limbs of a value below 2^130.
void split26(const Acc& a, unsigned* l) {
    l[0] = unsigned(a.h0 & kMask26);
    l[1] = unsigned((a.h0 >> 26) & kMask26);
    l[2] = unsigned(((a.h0 >> 52) | (a.h1 << 12)) & kMask26);
    l[3] = unsigned((a.h1 >> 14) & kMask26);
    l[4] = unsigned((a.h1 >> 40) | (a.h2 << 24));
}

// The accumulator from the five limb sums of the lanes (each below 2^31):
// carried to 26-bit limbs (t[1] a little above), then to 64-bit words.
void fromLimbSums(Acc& a, u64* t) {
    u64 c = t[0] >> 26;
    t[0] &= kMask26, t[1] += c, c = t[1] >> 26;
    t[1] &= kMask26, t[2] += c, c = t[2] >> 26;
    t[2] &= kMask26, t[3] += c, c = t[3] >> 26;
    t[3] &= kMask26, t[4] += c, c = t[4] >> 26;
    t[4] &= kMask26, t[0] += c * 5, c = t[0] >> 26;
    t[0] &= kMask26, t[1] += c;
    u128 w = u128(t[0]) + (u128(t[1]) << 26) + (u128(t[2]) << 52);
    a.h0 = u64(w);
    w = (w >> 64) + (u128(t[3]) << 14) + (u128(t[4]) << 40);
    a.h1 = u64(w);
    a.h2 = u64(w >> 64);
}

struct Vec5 {
    __m256i v[5];
};

__attribute__((target("avx2"), always_inline)) inline __m256i lanes(unsigned a, unsigned b, unsigned c, unsigned d) {
    return _mm256_set_epi64x((long long)d, (long long)c, (long long)b, (long long)a);
}

// a = a * b (mod p) per lane, b as limbs and b5 as 5 * limbs. Limbs of a
// below 2^27, of b below 2^26: the five-term sums stay below 2^59. The
// result's limbs are below 2^26 but for limb 1 (a little above).
__attribute__((target("avx2"), always_inline)) inline void mulLanes(Vec5& a, const Vec5& b, const Vec5& b5) {
    const __m256i* x = a.v;
    const __m256i* y = b.v;
    const __m256i* z = b5.v;
#define M(i, j) _mm256_mul_epu32(x[i], y[j])
#define W(i, j) _mm256_mul_epu32(x[i], z[j])
    __m256i d0 = _mm256_add_epi64(_mm256_add_epi64(_mm256_add_epi64(M(0, 0), W(1, 4)), _mm256_add_epi64(W(2, 3), W(3, 2))), W(4, 1));
    __m256i d1 = _mm256_add_epi64(_mm256_add_epi64(_mm256_add_epi64(M(0, 1), M(1, 0)), _mm256_add_epi64(W(2, 4), W(3, 3))), W(4, 2));
    __m256i d2 = _mm256_add_epi64(_mm256_add_epi64(_mm256_add_epi64(M(0, 2), M(1, 1)), _mm256_add_epi64(M(2, 0), W(3, 4))), W(4, 3));
    __m256i d3 = _mm256_add_epi64(_mm256_add_epi64(_mm256_add_epi64(M(0, 3), M(1, 2)), _mm256_add_epi64(M(2, 1), M(3, 0))), W(4, 4));
    __m256i d4 = _mm256_add_epi64(_mm256_add_epi64(_mm256_add_epi64(M(0, 4), M(1, 3)), _mm256_add_epi64(M(2, 2), M(3, 1))), M(4, 0));
#undef M
#undef W
    const __m256i mask = _mm256_set1_epi64x((long long)kMask26);
    // carries: 0 -> 1, 3 -> 4, 1 -> 2, 4 -> 0 (times 5), 2 -> 3, 0 -> 1
    __m256i c;
    c = _mm256_srli_epi64(d0, 26), d0 = _mm256_and_si256(d0, mask), d1 = _mm256_add_epi64(d1, c);
    c = _mm256_srli_epi64(d3, 26), d3 = _mm256_and_si256(d3, mask), d4 = _mm256_add_epi64(d4, c);
    c = _mm256_srli_epi64(d1, 26), d1 = _mm256_and_si256(d1, mask), d2 = _mm256_add_epi64(d2, c);
    c = _mm256_srli_epi64(d4, 26), d4 = _mm256_and_si256(d4, mask);
    d0 = _mm256_add_epi64(d0, _mm256_add_epi64(c, _mm256_slli_epi64(c, 2)));
    c = _mm256_srli_epi64(d2, 26), d2 = _mm256_and_si256(d2, mask), d3 = _mm256_add_epi64(d3, c);
    c = _mm256_srli_epi64(d0, 26), d0 = _mm256_and_si256(d0, mask), d1 = _mm256_add_epi64(d1, c);
    c = _mm256_srli_epi64(d3, 26), d3 = _mm256_and_si256(d3, mask), d4 = _mm256_add_epi64(d4, c);
    a.v[0] = d0, a.v[1] = d1, a.v[2] = d2, a.v[3] = d3, a.v[4] = d4;
}

// Four blocks as limbs, lanes in block order 0, 2, 1, 3 (what the 64-bit
// unpacks give), each with its 2^128 bit.
__attribute__((target("avx2"), always_inline)) inline void loadBlocks(Vec5& m, const unsigned char* p) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    __m256i lo = _mm256_unpacklo_epi64(a, b), hi = _mm256_unpackhi_epi64(a, b);
    const __m256i mask = _mm256_set1_epi64x((long long)kMask26);
    m.v[0] = _mm256_and_si256(lo, mask);
    m.v[1] = _mm256_and_si256(_mm256_srli_epi64(lo, 26), mask);
    m.v[2] = _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi64(lo, 52), _mm256_slli_epi64(hi, 12)), mask);
    m.v[3] = _mm256_and_si256(_mm256_srli_epi64(hi, 14), mask);
    m.v[4] = _mm256_or_si256(_mm256_srli_epi64(hi, 40), _mm256_set1_epi64x(1 << 24));
}

__attribute__((target("avx2"), always_inline)) inline void addLanes(Vec5& a, const Vec5& b) {
    a.v[0] = _mm256_add_epi64(a.v[0], b.v[0]);
    a.v[1] = _mm256_add_epi64(a.v[1], b.v[1]);
    a.v[2] = _mm256_add_epi64(a.v[2], b.v[2]);
    a.v[3] = _mm256_add_epi64(a.v[3], b.v[3]);
    a.v[4] = _mm256_add_epi64(a.v[4], b.v[4]);
}

// n a multiple of 8, at least 16. Two sets of lanes, A for blocks 0-3 of
// every eight and B for blocks 4-7, so that two products run side by side;
// the accumulator h joins block 0's lane. Each step multiplies every lane by
// r^8 and adds the next eight blocks; after the last eight the lanes of A are
// multiplied by r^8 .. r^5 and those of B by r^4 .. r, and their sum is h.
__attribute__((target("avx2,bmi2"))) void blocksAvx2(Acc& a, u64 r0, u64 r1, const unsigned char* p, size_t n) {
    Acc pw[8];  // r, r^2, .., r^8
    pw[0] = {r0, r1, 0};
    for (int k = 1; k < 8; ++k) {
        pw[k] = pw[k - 1];
        mulKey(pw[k], pw[0]);
        reduceFull(pw[k]);
    }
    unsigned l[8][5];
    for (int k = 0; k < 8; ++k) split26(pw[k], l[k]);
    Vec5 r8, r8x5, lastA, lastA5, lastB, lastB5;
    for (int i = 0; i < 5; ++i) {
        r8.v[i] = lanes(l[7][i], l[7][i], l[7][i], l[7][i]);
        // lanes hold blocks 0, 2, 1, 3 of a group of four
        lastA.v[i] = lanes(l[7][i], l[5][i], l[6][i], l[4][i]);
        lastB.v[i] = lanes(l[3][i], l[1][i], l[2][i], l[0][i]);
    }
    for (int i = 0; i < 5; ++i) {
        r8x5.v[i] = _mm256_add_epi64(r8.v[i], _mm256_slli_epi64(r8.v[i], 2));
        lastA5.v[i] = _mm256_add_epi64(lastA.v[i], _mm256_slli_epi64(lastA.v[i], 2));
        lastB5.v[i] = _mm256_add_epi64(lastB.v[i], _mm256_slli_epi64(lastB.v[i], 2));
    }
    unsigned hl[5];
    split26(a, hl);
    Vec5 acc, accB, m;
    loadBlocks(acc, p);
    loadBlocks(accB, p + 64);
    for (int i = 0; i < 5; ++i) acc.v[i] = _mm256_add_epi64(acc.v[i], lanes(hl[i], 0, 0, 0));
    p += 128;
    n -= 8;
    for (; n >= 8; n -= 8, p += 128) {
        mulLanes(acc, r8, r8x5);
        mulLanes(accB, r8, r8x5);
        loadBlocks(m, p);
        addLanes(acc, m);
        loadBlocks(m, p + 64);
        addLanes(accB, m);
    }
    mulLanes(acc, lastA, lastA5);
    mulLanes(accB, lastB, lastB5);
    addLanes(acc, accB);
    alignas(32) u64 sum[5][4];
    for (int i = 0; i < 5; ++i) _mm256_store_si256(reinterpret_cast<__m256i*>(sum[i]), acc.v[i]);
    u64 t[5];
    for (int i = 0; i < 5; ++i) t[i] = sum[i][0] + sum[i][1] + sum[i][2] + sum[i][3];
    fromLimbSums(a, t);
    secureWipe(pw, sizeof pw);
    secureWipe(l, sizeof l);
    secureWipe(sum, sizeof sum);
    secureWipe(t, sizeof t);
    secureWipe(hl, sizeof hl);
    _mm256_zeroall();  // the powers and lanes left in the vector registers
}

// ---- sixteen blocks per step on AVX-512: the same limbs, eight lanes ----

#define Z_TARGET __attribute__((target("avx512f,avx2,bmi2")))
#define Z_INLINE Z_TARGET __attribute__((always_inline)) inline

struct Vec5z {
    __m512i v[5];
};

Z_INLINE void mulLanesZ(Vec5z& a, const Vec5z& b, const Vec5z& b5) {
    const __m512i* x = a.v;
    const __m512i* y = b.v;
    const __m512i* z = b5.v;
#define M(i, j) _mm512_mul_epu32(x[i], y[j])
#define W(i, j) _mm512_mul_epu32(x[i], z[j])
#define A3(u, v, w) _mm512_add_epi64(_mm512_add_epi64(u, v), w)
    __m512i d0 = _mm512_add_epi64(A3(M(0, 0), W(1, 4), W(2, 3)), _mm512_add_epi64(W(3, 2), W(4, 1)));
    __m512i d1 = _mm512_add_epi64(A3(M(0, 1), M(1, 0), W(2, 4)), _mm512_add_epi64(W(3, 3), W(4, 2)));
    __m512i d2 = _mm512_add_epi64(A3(M(0, 2), M(1, 1), M(2, 0)), _mm512_add_epi64(W(3, 4), W(4, 3)));
    __m512i d3 = _mm512_add_epi64(A3(M(0, 3), M(1, 2), M(2, 1)), _mm512_add_epi64(M(3, 0), W(4, 4)));
    __m512i d4 = _mm512_add_epi64(A3(M(0, 4), M(1, 3), M(2, 2)), _mm512_add_epi64(M(3, 1), M(4, 0)));
#undef M
#undef W
#undef A3
    const __m512i mask = _mm512_set1_epi64((long long)kMask26);
    __m512i c;
    c = _mm512_srli_epi64(d0, 26), d0 = _mm512_and_si512(d0, mask), d1 = _mm512_add_epi64(d1, c);
    c = _mm512_srli_epi64(d3, 26), d3 = _mm512_and_si512(d3, mask), d4 = _mm512_add_epi64(d4, c);
    c = _mm512_srli_epi64(d1, 26), d1 = _mm512_and_si512(d1, mask), d2 = _mm512_add_epi64(d2, c);
    c = _mm512_srli_epi64(d4, 26), d4 = _mm512_and_si512(d4, mask);
    d0 = _mm512_add_epi64(d0, _mm512_add_epi64(c, _mm512_slli_epi64(c, 2)));
    c = _mm512_srli_epi64(d2, 26), d2 = _mm512_and_si512(d2, mask), d3 = _mm512_add_epi64(d3, c);
    c = _mm512_srli_epi64(d0, 26), d0 = _mm512_and_si512(d0, mask), d1 = _mm512_add_epi64(d1, c);
    c = _mm512_srli_epi64(d3, 26), d3 = _mm512_and_si512(d3, mask), d4 = _mm512_add_epi64(d4, c);
    a.v[0] = d0, a.v[1] = d1, a.v[2] = d2, a.v[3] = d3, a.v[4] = d4;
}

// Eight blocks as limbs; the 64-bit unpacks leave them in lane order
// 0, 4, 1, 5, 2, 6, 3, 7.
Z_INLINE void loadBlocksZ(Vec5z& m, const unsigned char* p) {
    __m512i a = _mm512_loadu_si512(p), b = _mm512_loadu_si512(p + 64);
    __m512i lo = _mm512_unpacklo_epi64(a, b), hi = _mm512_unpackhi_epi64(a, b);
    const __m512i mask = _mm512_set1_epi64((long long)kMask26);
    m.v[0] = _mm512_and_si512(lo, mask);
    m.v[1] = _mm512_and_si512(_mm512_srli_epi64(lo, 26), mask);
    m.v[2] = _mm512_and_si512(_mm512_or_si512(_mm512_srli_epi64(lo, 52), _mm512_slli_epi64(hi, 12)), mask);
    m.v[3] = _mm512_and_si512(_mm512_srli_epi64(hi, 14), mask);
    m.v[4] = _mm512_or_si512(_mm512_srli_epi64(hi, 40), _mm512_set1_epi64(1 << 24));
}

Z_INLINE void addLanesZ(Vec5z& a, const Vec5z& b) {
    a.v[0] = _mm512_add_epi64(a.v[0], b.v[0]);
    a.v[1] = _mm512_add_epi64(a.v[1], b.v[1]);
    a.v[2] = _mm512_add_epi64(a.v[2], b.v[2]);
    a.v[3] = _mm512_add_epi64(a.v[3], b.v[3]);
    a.v[4] = _mm512_add_epi64(a.v[4], b.v[4]);
}

// n a multiple of 16, at least 32: set A holds blocks 0-7 of every sixteen,
// set B blocks 8-15; each step multiplies by r^16, and after the last the
// lanes of A are multiplied by r^16 .. r^9 and those of B by r^8 .. r.
Z_TARGET void blocksAvx512(Acc& a, u64 r0, u64 r1, const unsigned char* p, size_t n) {
    Acc pw[16];  // r, r^2, .., r^16
    pw[0] = {r0, r1, 0};
    for (int k = 1; k < 16; ++k) {
        pw[k] = pw[k - 1];
        mulKey(pw[k], pw[0]);
        reduceFull(pw[k]);
    }
    unsigned l[16][5];
    for (int k = 0; k < 16; ++k) split26(pw[k], l[k]);
    static const int order[8] = {0, 4, 1, 5, 2, 6, 3, 7};  // block of each lane
    Vec5z r16, r16x5, lastA, lastA5, lastB, lastB5;
    for (int i = 0; i < 5; ++i) {
        alignas(64) long long va[8], vb[8];
        for (int k = 0; k < 8; ++k) {
            va[k] = l[15 - order[k]][i];  // r^(16 - block)
            vb[k] = l[7 - order[k]][i];   // r^(8 - block)
        }
        r16.v[i] = _mm512_set1_epi64((long long)l[15][i]);
        lastA.v[i] = _mm512_load_si512(va);
        lastB.v[i] = _mm512_load_si512(vb);
        secureWipe(va, sizeof va);
        secureWipe(vb, sizeof vb);
    }
    for (int i = 0; i < 5; ++i) {
        r16x5.v[i] = _mm512_add_epi64(r16.v[i], _mm512_slli_epi64(r16.v[i], 2));
        lastA5.v[i] = _mm512_add_epi64(lastA.v[i], _mm512_slli_epi64(lastA.v[i], 2));
        lastB5.v[i] = _mm512_add_epi64(lastB.v[i], _mm512_slli_epi64(lastB.v[i], 2));
    }
    unsigned hl[5];
    split26(a, hl);
    Vec5z acc, accB, m;
    loadBlocksZ(acc, p);
    loadBlocksZ(accB, p + 128);
    for (int i = 0; i < 5; ++i)
        acc.v[i] = _mm512_add_epi64(acc.v[i], _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, (long long)hl[i]));
    p += 256;
    n -= 16;
    for (; n >= 16; n -= 16, p += 256) {
        mulLanesZ(acc, r16, r16x5);
        mulLanesZ(accB, r16, r16x5);
        loadBlocksZ(m, p);
        addLanesZ(acc, m);
        loadBlocksZ(m, p + 128);
        addLanesZ(accB, m);
    }
    mulLanesZ(acc, lastA, lastA5);
    mulLanesZ(accB, lastB, lastB5);
    addLanesZ(acc, accB);
    u64 t[5];
    for (int i = 0; i < 5; ++i) t[i] = u64(_mm512_reduce_add_epi64(acc.v[i]));
    fromLimbSums(a, t);
    secureWipe(pw, sizeof pw);
    secureWipe(l, sizeof l);
    secureWipe(t, sizeof t);
    secureWipe(hl, sizeof hl);
    _mm256_zeroall();  // the powers and lanes left in the vector registers
}

}  // namespace

bool poly1305FastBlocks(unsigned int* h, const unsigned int* r, const unsigned char* p, size_t n) {
    if (!cpu::has(cpu::kBmi2)) return false;
    Acc a = fromLimbs(h);
    u64 r0 = u64(r[0]) | u64(r[1]) << 32, r1 = u64(r[2]) | u64(r[3]) << 32;
    if (n >= 64 && cpu::has(cpu::kAvx512)) {
        size_t wide = n & ~size_t(15);
        blocksAvx512(a, r0, r1, p, wide);
        p += 16 * wide;
        n -= wide;
    }
    if (n >= 16 && cpu::has(cpu::kAvx2)) {
        size_t wide = n & ~size_t(7);
        blocksAvx2(a, r0, r1, p, wide);
        p += 16 * wide;
        n -= wide;
    }
    blocks64(a, r0, r1, p, n);
    toLimbs(a, h);
    secureWipe(&a, sizeof a);
    secureWipe(&r0, sizeof r0);
    secureWipe(&r1, sizeof r1);
    return true;
}

#else

bool poly1305FastBlocks(unsigned int*, const unsigned int*, const unsigned char*, size_t) { return false; }

#endif
