// The ChaCha20 rounds on AVX-512, sixteen blocks at once (one block per
// 32-bit lane of each state word, the rotations by vprold), shared by
// chacha20_avx512.cpp and the one-pass ChaCha20-Poly1305 loop in
// poly1305_x64.cpp. The same rounds as nextBlock, so the bytes equal sixteen
// portable blocks.
#pragma once
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#define CHACHA16_INLINE __attribute__((target("avx512f"), always_inline)) inline

// Clears every vector register, for the AVX-512 code here and in
// poly1305_x64.cpp: vzeroall leaves zmm16-31 alone.
CHACHA16_INLINE void clearVectors() {
    _mm256_zeroall();
    asm volatile(
        "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
        "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
        "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
        "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
        "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
        "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
        "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
        "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31" ::
            : "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26",
              "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}

#define CHACHA_QR16(a, b, c, d)                                                                         \
    do {                                                                                                \
        x[a] = _mm512_add_epi32(x[a], x[b]), x[d] = _mm512_rol_epi32(_mm512_xor_si512(x[d], x[a]), 16); \
        x[c] = _mm512_add_epi32(x[c], x[d]), x[b] = _mm512_rol_epi32(_mm512_xor_si512(x[b], x[c]), 12); \
        x[a] = _mm512_add_epi32(x[a], x[b]), x[d] = _mm512_rol_epi32(_mm512_xor_si512(x[d], x[a]), 8);  \
        x[c] = _mm512_add_epi32(x[c], x[d]), x[b] = _mm512_rol_epi32(_mm512_xor_si512(x[b], x[c]), 7);  \
    } while (0)

// Word n of the sixteen blocks after state's counter.
CHACHA16_INLINE __m512i chacha16Word(const uint32_t* state, int n) {
    __m512i w = _mm512_set1_epi32(int(state[n]));
    if (n == 12) w = _mm512_add_epi32(w, _mm512_set_epi32(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1));
    return w;
}

CHACHA16_INLINE void chacha16Start(const uint32_t* state, __m512i* x) {
    for (int n = 0; n < 16; ++n) x[n] = chacha16Word(state, n);
}

CHACHA16_INLINE void chacha16DoubleRound(__m512i* x) {
    CHACHA_QR16(0, 4, 8, 12);
    CHACHA_QR16(1, 5, 9, 13);
    CHACHA_QR16(2, 6, 10, 14);
    CHACHA_QR16(3, 7, 11, 15);
    CHACHA_QR16(0, 5, 10, 15);
    CHACHA_QR16(1, 6, 11, 12);
    CHACHA_QR16(2, 7, 8, 13);
    CHACHA_QR16(3, 4, 9, 14);
}

// Two sets of sixteen blocks side by side: x and y (the next sixteen), each
// step on both, so that the dependent operations of one set fill the gaps of
// the other.
#define CHACHA_QR32(a, b, c, d)                                                                          \
    do {                                                                                                 \
        x[a] = _mm512_add_epi32(x[a], x[b]), y[a] = _mm512_add_epi32(y[a], y[b]);                        \
        x[d] = _mm512_rol_epi32(_mm512_xor_si512(x[d], x[a]), 16);                                       \
        y[d] = _mm512_rol_epi32(_mm512_xor_si512(y[d], y[a]), 16);                                       \
        x[c] = _mm512_add_epi32(x[c], x[d]), y[c] = _mm512_add_epi32(y[c], y[d]);                        \
        x[b] = _mm512_rol_epi32(_mm512_xor_si512(x[b], x[c]), 12);                                       \
        y[b] = _mm512_rol_epi32(_mm512_xor_si512(y[b], y[c]), 12);                                       \
        x[a] = _mm512_add_epi32(x[a], x[b]), y[a] = _mm512_add_epi32(y[a], y[b]);                        \
        x[d] = _mm512_rol_epi32(_mm512_xor_si512(x[d], x[a]), 8);                                        \
        y[d] = _mm512_rol_epi32(_mm512_xor_si512(y[d], y[a]), 8);                                        \
        x[c] = _mm512_add_epi32(x[c], x[d]), y[c] = _mm512_add_epi32(y[c], y[d]);                        \
        x[b] = _mm512_rol_epi32(_mm512_xor_si512(x[b], x[c]), 7);                                        \
        y[b] = _mm512_rol_epi32(_mm512_xor_si512(y[b], y[c]), 7);                                        \
    } while (0)

// y: the sixteen blocks after those of x (chacha16Start).
CHACHA16_INLINE void chacha32Start(const uint32_t* state, __m512i* x, __m512i* y) {
    chacha16Start(state, x);
    for (int n = 0; n < 16; ++n) y[n] = x[n];
    y[12] = _mm512_add_epi32(y[12], _mm512_set1_epi32(16));
}

CHACHA16_INLINE void chacha32DoubleRound(__m512i* x, __m512i* y) {
    CHACHA_QR32(0, 4, 8, 12);
    CHACHA_QR32(1, 5, 9, 13);
    CHACHA_QR32(2, 6, 10, 14);
    CHACHA_QR32(3, 7, 11, 15);
    CHACHA_QR32(0, 5, 10, 15);
    CHACHA_QR32(1, 6, 11, 12);
    CHACHA_QR32(2, 7, 8, 13);
    CHACHA_QR32(3, 4, 9, 14);
}

// Adds the input words back, XORs the 1024 bytes of keystream into in and
// moves the counter on by 16.
CHACHA16_INLINE void chacha16Finish(uint32_t* state, __m512i* x, unsigned char* out, const unsigned char* in) {
    for (int n = 0; n < 16; ++n) x[n] = _mm512_add_epi32(x[n], chacha16Word(state, n));
    // Transpose: first within each 128-bit lane k, so that y[g][j] holds words
    // 4g .. 4g + 3 of block 4k + j there; then the four lanes of y[0..3][j]
    // are transposed into blocks j, 4 + j, 8 + j, 12 + j.
    __m512i y[4][4];
    for (int g = 0; g < 4; ++g) {
        __m512i a = _mm512_unpacklo_epi32(x[4 * g], x[4 * g + 1]), b = _mm512_unpackhi_epi32(x[4 * g], x[4 * g + 1]);
        __m512i c = _mm512_unpacklo_epi32(x[4 * g + 2], x[4 * g + 3]),
                d = _mm512_unpackhi_epi32(x[4 * g + 2], x[4 * g + 3]);
        y[g][0] = _mm512_unpacklo_epi64(a, c);
        y[g][1] = _mm512_unpackhi_epi64(a, c);
        y[g][2] = _mm512_unpacklo_epi64(b, d);
        y[g][3] = _mm512_unpackhi_epi64(b, d);
    }
    for (int j = 0; j < 4; ++j) {
        __m512i p = _mm512_shuffle_i32x4(y[0][j], y[1][j], 0x88), q = _mm512_shuffle_i32x4(y[0][j], y[1][j], 0xdd);
        __m512i r = _mm512_shuffle_i32x4(y[2][j], y[3][j], 0x88), s = _mm512_shuffle_i32x4(y[2][j], y[3][j], 0xdd);
        __m512i blk[4] = {_mm512_shuffle_i32x4(p, r, 0x88), _mm512_shuffle_i32x4(q, s, 0x88),
                          _mm512_shuffle_i32x4(p, r, 0xdd), _mm512_shuffle_i32x4(q, s, 0xdd)};
        for (int k = 0; k < 4; ++k) {
            size_t at = 64 * size_t(4 * k + j);
            __m512i v = _mm512_loadu_si512(in + at);
            _mm512_storeu_si512(out + at, _mm512_xor_si512(v, blk[k]));
        }
    }
    state[12] += 16;
}

#endif
