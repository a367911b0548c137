// Poly1305 on x86-64: whole blocks on two 64-bit limbs with mulx, eight
// blocks per step on AVX2 (five 26-bit limbs in each 64-bit lane, two sets of
// four lanes) and on AVX-512 with IFMA (three 44-bit limbs in each of eight
// lanes, products by vpmadd52), both with the powers r .. r^8 worked out once
// per key, sixteen per step on AVX-512 without IFMA (the 26-bit limbs, two
// sets of eight lanes, r .. r^16); and ChaCha20-Poly1305 in one pass on
// AVX-512 with IFMA. All give the same accumulator as caddmodmul block by
// block: no branch and no address depends on the key or the data.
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

#include "cipher/chacha20_avx512.h"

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

// x = x * y mod p for x, y with limb 2 at most 4 (the powers of r); x ends
// with limb 2 at most 4. The product is five words by schoolbook, then
// everything from bit 130 up is folded down twice (2^130 = 5).
__attribute__((target("bmi2"))) void mulKey(Acc& x, const Acc& y) {
    const u64 xs[3] = {x.h0, x.h1, x.h2}, ys[3] = {y.h0, y.h1, y.h2};
    u64 w[6] = {};
    for (int i = 0; i < 3; ++i) {
        u64 c = 0;
        for (int j = 0; j < 3; ++j) {
            u128 t = u128(xs[i]) * ys[j] + w[i + j] + c;
            w[i + j] = u64(t);
            c = u64(t >> 64);
        }
        w[i + 3] = c;
    }
    // below 2^262: bits 130 up are hi0 + hi1 2^64 + hi2 2^128, hi2 below 2^5
    u64 hi0 = w[2] >> 2 | w[3] << 62, hi1 = w[3] >> 2 | w[4] << 62, hi2 = w[4] >> 2;
    u128 t = u128(w[0]) + u128(hi0) * 5;
    u64 v0 = u64(t);
    t = (t >> 64) + w[1] + u128(hi1) * 5;
    u64 v1 = u64(t);
    u64 v2 = (w[2] & 3) + hi2 * 5 + u64(t >> 64);  // below 2^8
    u64 c = (v2 >> 2) * 5;
    v2 &= 3;
    t = u128(v0) + c;
    v0 = u64(t);
    t = u128(v1) + u64(t >> 64);
    v1 = u64(t);
    v2 += u64(t >> 64);
    x = {v0, v1, v2};
    secureWipe(w, sizeof w);
}

// r, r^2 .. r^8 from r (r0, r1): three levels of products, each fully
// reduced.
__attribute__((target("bmi2"))) void makePowers(Poly1305Powers& pw, u64 r0, u64 r1) {
    Acc p[8];
    p[0] = {r0, r1, 0};
    auto mul = [&p](int to, int x, int y) {
        p[to] = p[x];
        mulKey(p[to], p[y]);
        reduceFull(p[to]);
    };
    mul(1, 0, 0);
    mul(2, 1, 0), mul(3, 1, 1);
    mul(4, 3, 0), mul(5, 3, 1), mul(6, 3, 2), mul(7, 3, 3);
    for (int k = 0; k < 8; ++k) {
        pw.w[3 * k] = p[k].h0;
        pw.w[3 * k + 1] = p[k].h1;
        pw.w[3 * k + 2] = p[k].h2;
    }
    pw.ready = 1;
    secureWipe(p, sizeof p);
}

// r^(k + 1).
Acc power(const Poly1305Powers& pw, int k) { return {pw.w[3 * k], pw.w[3 * k + 1], pw.w[3 * k + 2]}; }

// ---- eight blocks per step on AVX2: two sets of four lanes ----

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
__attribute__((target("avx2,bmi2"))) void blocksAvx2(Acc& a, const Poly1305Powers& pw, const unsigned char* p, size_t n) {
    unsigned l[8][5];
    for (int k = 0; k < 8; ++k) split26(power(pw, k), l[k]);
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
    secureWipe(l, sizeof l);
    secureWipe(sum, sizeof sum);
    secureWipe(t, sizeof t);
    secureWipe(hl, sizeof hl);
    _mm256_zeroall();  // the powers and lanes left in the vector registers
}

// ---- sixteen blocks per step on AVX-512 without IFMA: the AVX2 limbs, eight lanes ----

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
Z_TARGET void blocksAvx512(Acc& a, const Poly1305Powers& pw, const unsigned char* p, size_t n) {
    unsigned l[16][5];
    for (int k = 0; k < 8; ++k) {
        Acc hi = power(pw, 7);  // r^(9 + k) = r^8 r^(k + 1)
        mulKey(hi, power(pw, k));
        reduceFull(hi);
        split26(power(pw, k), l[k]);
        split26(hi, l[8 + k]);
        secureWipe(&hi, sizeof hi);
    }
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
    secureWipe(l, sizeof l);
    secureWipe(t, sizeof t);
    secureWipe(hl, sizeof hl);
    clearVectors();  // the powers and lanes left in the vector registers
}

// ---- eight blocks per step on AVX-512 with IFMA: three 44-bit limbs ----
//
// A lane holds h as h0 + h1 2^44 + h2 2^88. vpmadd52luq and vpmadd52huq add
// the low and the high 52 bits of the 104-bit product of two limbs below
// 2^52; products from 2^132 up come back as 20 times as much (2^130 = 5).

#define I_TARGET __attribute__((target("avx512f,avx512ifma,avx2,bmi2")))
#define I_INLINE I_TARGET __attribute__((always_inline)) inline

const u64 kMask44 = (u64(1) << 44) - 1, kMask42 = (u64(1) << 42) - 1;

// Three 44-bit limbs of a value below 2^130.
void split44(const Acc& a, u64* l) {
    l[0] = a.h0 & kMask44;
    l[1] = (a.h0 >> 44 | a.h1 << 20) & kMask44;
    l[2] = a.h1 >> 24 | a.h2 << 40;
}

struct Lanes44 {
    __m512i v[3];
};

// A multiplier per lane: its limbs and 20 times limbs 1 and 2.
struct Key44 {
    __m512i r0, r1, r2, s1, s2;
};

// r^8 in every lane, and the powers that end a message: the 64-bit unpacks
// of loadBlocks44 leave the eight blocks in lane order 0, 4, 1, 5, 2, 6, 3,
// 7, and block b of the last eight is multiplied by r^(8 - b).
struct Powers44 {
    Key44 step, last;
};

// The eight blocks at p as limbs, each with its 2^128 bit.
I_INLINE void loadBlocks44(Lanes44& m, const unsigned char* p) {
    __m512i x = _mm512_loadu_si512(p), y = _mm512_loadu_si512(p + 64);
    __m512i lo = _mm512_unpacklo_epi64(x, y), hi = _mm512_unpackhi_epi64(x, y);
    const __m512i m44 = _mm512_set1_epi64((long long)kMask44);
    m.v[0] = _mm512_and_si512(lo, m44);
    // (lo >> 44 | hi << 20) & m44
    m.v[1] = _mm512_ternarylogic_epi64(_mm512_srli_epi64(lo, 44), _mm512_slli_epi64(hi, 20), m44, 0xa8);
    m.v[2] = _mm512_or_si512(_mm512_srli_epi64(hi, 24), _mm512_set1_epi64(1ll << 40));
}

// a = a * k + m per lane. Limbs of a below 2^46, of k below 2^44 + 2^14
// (2^42 for r2; what this function leaves), of m below 2^45: each sum of
// three low halves and m stays below 2^54 and of three high halves below
// 2^45. The result's limbs are below 2^44, 2^44 + 2^14 and 2^42.
I_INLINE void mulAdd44(Lanes44& a, const Key44& k, const Lanes44& m) {
    const __m512i z = _mm512_setzero_si512();
    __m512i h0 = a.v[0], h1 = a.v[1], h2 = a.v[2];
    __m512i d0l = _mm512_madd52lo_epu64(m.v[0], h0, k.r0), d0h = _mm512_madd52hi_epu64(z, h0, k.r0);
    __m512i d1l = _mm512_madd52lo_epu64(m.v[1], h0, k.r1), d1h = _mm512_madd52hi_epu64(z, h0, k.r1);
    __m512i d2l = _mm512_madd52lo_epu64(m.v[2], h0, k.r2), d2h = _mm512_madd52hi_epu64(z, h0, k.r2);
    d0l = _mm512_madd52lo_epu64(d0l, h1, k.s2), d0h = _mm512_madd52hi_epu64(d0h, h1, k.s2);
    d1l = _mm512_madd52lo_epu64(d1l, h1, k.r0), d1h = _mm512_madd52hi_epu64(d1h, h1, k.r0);
    d2l = _mm512_madd52lo_epu64(d2l, h1, k.r1), d2h = _mm512_madd52hi_epu64(d2h, h1, k.r1);
    d0l = _mm512_madd52lo_epu64(d0l, h2, k.s1), d0h = _mm512_madd52hi_epu64(d0h, h2, k.s1);
    d1l = _mm512_madd52lo_epu64(d1l, h2, k.s2), d1h = _mm512_madd52hi_epu64(d1h, h2, k.s2);
    d2l = _mm512_madd52lo_epu64(d2l, h2, k.r0), d2h = _mm512_madd52hi_epu64(d2h, h2, k.r0);
    // a high half is worth 2^52 = 2^8 of the next limb; limb 2 ends at 2^130
    const __m512i m44 = _mm512_set1_epi64((long long)kMask44), m42 = _mm512_set1_epi64((long long)kMask42);
    d1l = _mm512_add_epi64(d1l, _mm512_add_epi64(_mm512_srli_epi64(d0l, 44), _mm512_slli_epi64(d0h, 8)));
    h0 = _mm512_and_si512(d0l, m44);
    d2l = _mm512_add_epi64(d2l, _mm512_add_epi64(_mm512_srli_epi64(d1l, 44), _mm512_slli_epi64(d1h, 8)));
    h1 = _mm512_and_si512(d1l, m44);
    __m512i c = _mm512_add_epi64(_mm512_srli_epi64(d2l, 42), _mm512_slli_epi64(d2h, 10));
    h2 = _mm512_and_si512(d2l, m42);
    h0 = _mm512_add_epi64(h0, _mm512_add_epi64(c, _mm512_slli_epi64(c, 2)));
    h1 = _mm512_add_epi64(h1, _mm512_srli_epi64(h0, 44));
    a.v[0] = _mm512_and_si512(h0, m44);
    a.v[1] = h1;
    a.v[2] = h2;
}

// The multiplier with the limbs of x in each lane.
I_INLINE void key44(Key44& k, const Lanes44& x) {
    k.r0 = x.v[0];
    k.r1 = x.v[1];
    k.r2 = x.v[2];
    k.s1 = _mm512_add_epi64(_mm512_slli_epi64(k.r1, 4), _mm512_slli_epi64(k.r1, 2));
    k.s2 = _mm512_add_epi64(_mm512_slli_epi64(k.r2, 4), _mm512_slli_epi64(k.r2, 2));
}

// Lane j of y is lane idx[j] of x.
I_INLINE void permute44(Lanes44& y, const Lanes44& x, __m512i idx) {
    for (int i = 0; i < 3; ++i) y.v[i] = _mm512_permutexvar_epi64(idx, x.v[i]);
}

I_INLINE void blend44(Lanes44& y, __mmask8 k, const Lanes44& a, const Lanes44& b) {
    for (int i = 0; i < 3; ++i) y.v[i] = _mm512_mask_blend_epi64(k, a.v[i], b.v[i]);
}

// r .. r^8 in the lanes, three levels of lane products: r^2; r^3, r^4; then
// r^4 times r .. r^4. Their limbs are those mulAdd44 leaves.
I_TARGET void powersIfma(Poly1305Powers& pw, u64 r0, u64 r1) {
    u64 l[3];
    split44({r0, r1, 0}, l);
    Lanes44 zero, p1, p2, p34, low, p4, top;
    for (int i = 0; i < 3; ++i) {
        zero.v[i] = _mm512_setzero_si512();
        p1.v[i] = _mm512_set1_epi64((long long)l[i]);
    }
    Key44 k;
    key44(k, p1);
    p2 = p1;
    mulAdd44(p2, k, zero);  // r^2
    blend44(low, 0xaa, p1, p2);  // r, r^2, r, r^2, ..
    key44(k, low);
    p34 = p2;
    mulAdd44(p34, k, zero);  // r^3, r^4, ..
    blend44(low, 0xcc, low, p34);  // r, r^2, r^3, r^4, r, ..
    permute44(p4, p34, _mm512_set1_epi64(1));
    key44(k, low);
    top = p4;
    mulAdd44(top, k, zero);  // r^5 .. r^8, r^5 ..
    blend44(top, 0xf0, low, top);
    for (int i = 0; i < 3; ++i) _mm512_storeu_si512(pw.w + 8 * i, top.v[i]);
    pw.ready = 2;
    secureWipe(l, sizeof l);
}

I_INLINE void powers44(Powers44& z, const Poly1305Powers& pw) {
    Lanes44 all, x;
    for (int i = 0; i < 3; ++i) all.v[i] = _mm512_loadu_si512(pw.w + 8 * i);
    permute44(x, all, _mm512_set1_epi64(7));
    key44(z.step, x);
    // lane k holds block order[k] = 0, 4, 1, 5, 2, 6, 3, 7: r^(8 - order[k])
    permute44(x, all, _mm512_set_epi64(0, 4, 1, 5, 2, 6, 3, 7));
    key44(z.last, x);
}

// The lanes while blocks go in: the accumulator starts in lane 0 and the
// first eight blocks are added to it; the lanes are multiplied by r^8 before
// every further eight are added.
struct Absorb44 {
    Lanes44 acc;
    bool first;
};

I_INLINE void start44(Absorb44& s, const Acc& a) {
    u64 l[3];
    split44(a, l);
    for (int i = 0; i < 3; ++i) s.acc.v[i] = _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, (long long)l[i]);
    s.first = true;
    secureWipe(l, sizeof l);
}

I_INLINE void absorb44(Absorb44& s, const Powers44& z, const unsigned char* p) {
    Lanes44 m;
    loadBlocks44(m, p);
    if (s.first) {
        for (int i = 0; i < 3; ++i) s.acc.v[i] = _mm512_add_epi64(s.acc.v[i], m.v[i]);
    } else {
        mulAdd44(s.acc, z.step, m);
    }
    s.first = false;
}

// The last products and the sum of the lanes (below 2^48 a limb) into a.
I_INLINE void finish44(Acc& a, Absorb44& s, const Powers44& z) {
    Lanes44 zero;
    for (int i = 0; i < 3; ++i) zero.v[i] = _mm512_setzero_si512();
    mulAdd44(s.acc, z.last, zero);
    u64 t0 = u64(_mm512_reduce_add_epi64(s.acc.v[0])), t1 = u64(_mm512_reduce_add_epi64(s.acc.v[1])),
        t2 = u64(_mm512_reduce_add_epi64(s.acc.v[2]));
    u128 w = u128(t0) + (u128(t1) << 44);
    a.h0 = u64(w);
    w = (w >> 64) + (u128(t2) << 24);
    a.h1 = u64(w);
    a.h2 = u64(w >> 64);  // below 2^8: reduceFull takes it below p
    reduceFull(a);
    secureWipe(&t0, sizeof t0);
    secureWipe(&t1, sizeof t1);
    secureWipe(&t2, sizeof t2);
}

// n a multiple of 8, at least 8.
I_TARGET void blocksIfma(Acc& a, const Poly1305Powers& pw, const unsigned char* p, size_t n) {
    Powers44 z;
    powers44(z, pw);
    Absorb44 s;
    start44(s, a);
    for (; n; n -= 8, p += 128) absorb44(s, z, p);
    finish44(a, s, z);
    secureWipe(&z, sizeof z);
    secureWipe(&s, sizeof s);
    clearVectors();  // the powers and lanes
}

// One chunk of 1024 keystream bytes XORed into in, and (unless kind is
// kNoBlocks) the 64 blocks at src absorbed between its double rounds, the
// first group of eight of them as the message's first when kind is kFirst.
// Unrolled, so that the compiler can spread the Poly1305 steps among the
// rounds.
enum ChunkKind { kNoBlocks, kFirst, kLater };

template <ChunkKind kind>
I_INLINE void chunkIfma(Absorb44& s, const Powers44& z, const unsigned char* src, uint32_t* state,
                        unsigned char* out, const unsigned char* in) {
    __m512i x[16];
    chacha16Start(state, x);
#pragma GCC unroll 10
    for (int n = 0; n < 10; ++n) {
        chacha16DoubleRound(x);
        if (kind != kNoBlocks && n < 8) {
            Lanes44 m;
            loadBlocks44(m, src + 128 * n);
            if (kind == kFirst && n == 0)
                for (int i = 0; i < 3; ++i) s.acc.v[i] = _mm512_add_epi64(s.acc.v[i], m.v[i]);
            else
                mulAdd44(s.acc, z.step, m);
        }
    }
    chacha16Finish(state, x, out, in);
}

// ChaCha20 and Poly1305 over chunks of 1024 bytes in one pass: the eight
// Poly1305 steps of a chunk go between the double rounds of a keystream
// chunk, while those bytes are in L1. Opening absorbs each chunk's
// ciphertext before it is decrypted (in may equal out); sealing absorbs the
// ciphertext written one chunk earlier, and the last chunk after the loop.
I_TARGET void passIfma(Acc& a, const Poly1305Powers& pw, uint32_t* state, unsigned char* out,
                       const unsigned char* in, size_t chunks, bool seal) {
    Powers44 z;
    powers44(z, pw);
    Absorb44 s;
    start44(s, a);
    if (seal) {
        chunkIfma<kNoBlocks>(s, z, nullptr, state, out, in);
        if (chunks > 1) chunkIfma<kFirst>(s, z, out, state, out + 1024, in + 1024);
        for (size_t c = 2; c < chunks; ++c)
            chunkIfma<kLater>(s, z, out + 1024 * (c - 1), state, out + 1024 * c, in + 1024 * c);
        s.first = chunks == 1;
        for (int n = 0; n < 8; ++n) absorb44(s, z, out + 1024 * (chunks - 1) + 128 * n);
    } else {
        chunkIfma<kFirst>(s, z, in, state, out, in);
        for (size_t c = 1; c < chunks; ++c)
            chunkIfma<kLater>(s, z, in + 1024 * c, state, out + 1024 * c, in + 1024 * c);
    }
    finish44(a, s, z);
    secureWipe(&z, sizeof z);
    secureWipe(&s, sizeof s);
    clearVectors();  // the keystream, the powers and the lanes
}

// IFMA only with the AVX-512 base (either can be forbidden alone).
bool hasIfma() { return cpu::has(cpu::kAvx512) && cpu::has(cpu::kIfma); }

}  // namespace

bool poly1305FastBlocks(unsigned int* h, const unsigned int* r, Poly1305Powers& pw, const unsigned char* p, size_t n) {
    if (!cpu::has(cpu::kBmi2)) return false;
    Acc a = fromLimbs(h);
    u64 r0 = u64(r[0]) | u64(r[1]) << 32, r1 = u64(r[2]) | u64(r[3]) << 32;
    if (n >= 16 && hasIfma()) {
        size_t wide = n & ~size_t(7);
        if (pw.ready != 2) powersIfma(pw, r0, r1);
        blocksIfma(a, pw, p, wide);
        p += 16 * wide;
        n -= wide;
    }
    if (n >= 64 && cpu::has(cpu::kAvx512)) {
        size_t wide = n & ~size_t(15);
        if (pw.ready != 1) makePowers(pw, r0, r1);
        blocksAvx512(a, pw, p, wide);
        p += 16 * wide;
        n -= wide;
    }
    if (n >= 16 && cpu::has(cpu::kAvx2)) {
        size_t wide = n & ~size_t(7);
        if (pw.ready != 1) makePowers(pw, r0, r1);
        blocksAvx2(a, pw, p, wide);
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

size_t chacha20Poly1305FastPass(uint32_t* state, unsigned int* h, const unsigned int* r, Poly1305Powers& pw,
                                unsigned char* out, const unsigned char* in, size_t len, bool seal) {
    size_t chunks = len / 1024;
    if (!chunks || !cpu::has(cpu::kBmi2) || !hasIfma()) return 0;
    Acc a = fromLimbs(h);
    if (pw.ready != 2) powersIfma(pw, u64(r[0]) | u64(r[1]) << 32, u64(r[2]) | u64(r[3]) << 32);
    passIfma(a, pw, state, out, in, chunks, seal);
    toLimbs(a, h);
    secureWipe(&a, sizeof a);
    return 1024 * chunks;
}

#else

bool poly1305FastBlocks(unsigned int*, const unsigned int*, Poly1305Powers&, const unsigned char*, size_t) {
    return false;
}

size_t chacha20Poly1305FastPass(uint32_t*, unsigned int*, const unsigned int*, Poly1305Powers&, unsigned char*,
                                const unsigned char*, size_t, bool) {
    return 0;
}

#endif
