// GHASH's reduction for PCLMULQDQ products, shared by the table-free GHASH
// (gcm.cpp) and the one-pass GCM (gcm_vaes.cpp). Intel's "Carry-Less
// Multiplication Instruction and its Usage for Computing the GCM Mode"
// (algorithms 4 and 5): the 256-bit product [hi : mid : lo] of byte-reversed
// operands (mid the sum of the two cross products) is shifted left by one bit
// for GCM's reflected bit order and reduced modulo x^128 + x^7 + x^2 + x + 1.
#pragma once
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>

#define GHASH_CLMUL_INLINE __attribute__((target("pclmul,sse4.1"), always_inline)) inline

GHASH_CLMUL_INLINE __m128i ghashReduce(__m128i lo, __m128i mid, __m128i hi) {
    lo = _mm_xor_si128(lo, _mm_slli_si128(mid, 8));
    hi = _mm_xor_si128(hi, _mm_srli_si128(mid, 8));
    // [hi:lo] <<= 1
    __m128i loTop = _mm_srli_epi32(lo, 31), hiTop = _mm_srli_epi32(hi, 31);
    lo = _mm_slli_epi32(lo, 1);
    hi = _mm_slli_epi32(hi, 1);
    hi = _mm_or_si128(_mm_or_si128(hi, _mm_slli_si128(hiTop, 4)), _mm_srli_si128(loTop, 12));
    lo = _mm_or_si128(lo, _mm_slli_si128(loTop, 4));
    // first phase
    __m128i t = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi32(lo, 31), _mm_slli_epi32(lo, 30)), _mm_slli_epi32(lo, 25));
    __m128i rest = _mm_srli_si128(t, 4);
    lo = _mm_xor_si128(lo, _mm_slli_si128(t, 12));
    // second phase
    __m128i u = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi32(lo, 1), _mm_srli_epi32(lo, 2)), _mm_srli_epi32(lo, 7));
    lo = _mm_xor_si128(lo, _mm_xor_si128(u, rest));
    return _mm_xor_si128(hi, lo);
}

#endif
