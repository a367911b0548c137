// GCM in one pass: on VAES and VPCLMULQDQ sixteen counter blocks per step in
// eight 256-bit AES states (on AES-NI and PCLMULQDQ alone, eight blocks in
// 128-bit states under H^8 .. H), and the GHASH of those ciphertext blocks
// in the same step by the aggregated form X' = (X + C1) H^16 + C2 H^15 + ..
// + C16 H, one reduction per step. The two chains are independent, so the CPU
// overlaps the AES rounds with the carry-less products: one pass over the
// record. Operands of the products are byte-reversed, the 256-bit products
// shifted by one for GCM's reflected bit order and reduced modulo
// x^128 + x^7 + x^2 + x + 1, as in gcm.cpp (Gueron and Kounavis). Nothing
// here branches on or indexes by key, data or hash.
#include "cipher/gcm_fast.h"
#include "cipher/ghash_clmul.h"

#include "platform/cpu_features.h"
#include "platform/wipe.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>

#define VAES_TARGET __attribute__((target("vaes,vpclmulqdq,avx2,aes,pclmul,sse4.1")))
#define VAES_INLINE VAES_TARGET __attribute__((always_inline)) inline

namespace {

// The 128-bit helpers serve both passes: their target is a subset of the
// VAES one.
#define NI_TARGET __attribute__((target("aes,pclmul,sse4.1")))
#define NI_INLINE NI_TARGET __attribute__((always_inline)) inline

NI_INLINE __m128i reversed128(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

NI_INLINE __m128i mul128(__m128i a, __m128i b) {
    __m128i mid = _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x10), _mm_clmulepi64_si128(a, b, 0x01));
    return ghashReduce(_mm_clmulepi64_si128(a, b, 0x00), mid, _mm_clmulepi64_si128(a, b, 0x11));
}

struct Sums {
    __m256i lo, mid, hi;
};

VAES_INLINE void clmulAdd(Sums& w, __m256i a, __m256i b) {
    w.lo = _mm256_xor_si256(w.lo, _mm256_clmulepi64_epi128(a, b, 0x00));
    w.mid = _mm256_xor_si256(w.mid,
                             _mm256_xor_si256(_mm256_clmulepi64_epi128(a, b, 0x10), _mm256_clmulepi64_epi128(a, b, 0x01)));
    w.hi = _mm256_xor_si256(w.hi, _mm256_clmulepi64_epi128(a, b, 0x11));
}

VAES_INLINE __m128i fold(const __m256i& v) {
    return _mm_xor_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// acc = GHASH update of acc over the sixteen blocks at d; pw[k] holds
// H^(16 - 2k) and H^(15 - 2k), the powers of blocks 2k and 2k + 1.
VAES_INLINE __m128i ghash16(__m128i acc, const __m256i* pw, const unsigned char* d, __m256i rev) {
    Sums w = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    for (int k = 0; k < 8; ++k) {
        __m256i x = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 32 * k)), rev);
        if (k == 0) x = _mm256_xor_si256(x, _mm256_zextsi128_si256(acc));
        clmulAdd(w, x, pw[k]);
    }
    return ghashReduce(fold(w.lo), fold(w.mid), fold(w.hi));
}

VAES_TARGET size_t stitched(const uint32_t* rk, int nr, unsigned char* counter, unsigned char* hash,
                            const unsigned char* h, unsigned char* out, const unsigned char* in, size_t groups,
                            bool decrypting) {
    const __m256i rev = _mm256_broadcastsi128_si256(_mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    __m128i hp[16];  // H, H^2, .. H^16, byte-reversed
    hp[0] = reversed128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)));
    for (int i = 1; i < 16; ++i) hp[i] = mul128(hp[i - 1], hp[0]);
    __m256i pw[8];
    for (int k = 0; k < 8; ++k) pw[k] = _mm256_set_m128i(hp[14 - 2 * k], hp[15 - 2 * k]);
    __m256i key[15];
    for (int i = 0; i <= nr; ++i)
        key[i] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rk) + i));
    // The counter block byte-reversed: its 32-bit counter is the low word,
    // and adding there wraps at 2^32 without touching the other words.
    __m128i ctr = reversed128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counter)));
    __m256i next = _mm256_add_epi32(_mm256_broadcastsi128_si256(ctr), _mm256_set_epi32(0, 0, 0, 2, 0, 0, 0, 1));
    const __m256i two = _mm256_set_epi32(0, 0, 0, 2, 0, 0, 0, 2);
    __m128i acc = reversed128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hash)));
    const unsigned char* lastOut = nullptr;
    for (size_t g = 0; g < groups; ++g, in += 256, out += 256) {
        __m256i s[8];
        for (int j = 0; j < 8; ++j) {
            s[j] = _mm256_xor_si256(_mm256_shuffle_epi8(next, rev), key[0]);
            next = _mm256_add_epi32(next, two);
        }
        // decrypting hashes this step's ciphertext, encrypting the last step's
        if (decrypting) acc = ghash16(acc, pw, in, rev);
        else if (lastOut) acc = ghash16(acc, pw, lastOut, rev);
        for (int i = 1; i < nr; ++i)
            for (int j = 0; j < 8; ++j) s[j] = _mm256_aesenc_epi128(s[j], key[i]);
        for (int j = 0; j < 8; ++j) {
            __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * j));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * j),
                                _mm256_xor_si256(x, _mm256_aesenclast_epi128(s[j], key[nr])));
        }
        lastOut = out;
    }
    if (!decrypting) acc = ghash16(acc, pw, lastOut, rev);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hash), reversed128(acc));
    ctr = _mm_add_epi32(ctr, _mm_set_epi32(0, 0, 0, int(16 * groups)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counter), reversed128(ctr));
    secureWipe(hp, sizeof hp);
    secureWipe(pw, sizeof pw);
    secureWipe(key, sizeof key);
    _mm256_zeroall();
    return 256 * groups;
}

// The same pass on 128-bit vectors for CPUs with AES-NI and PCLMULQDQ but
// without VAES: eight blocks per step under H^8 .. H.

// acc = GHASH update of acc over the eight blocks at d; hp[k] = H^(k + 1).
NI_INLINE __m128i ghash8(__m128i acc, const __m128i* hp, const unsigned char* d) {
    __m128i lo = _mm_setzero_si128(), mid = lo, hi = lo;
    for (int k = 0; k < 8; ++k) {
        __m128i x = reversed128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 16 * k)));
        if (k == 0) x = _mm_xor_si128(x, acc);
        __m128i h = hp[7 - k];
        lo = _mm_xor_si128(lo, _mm_clmulepi64_si128(x, h, 0x00));
        mid = _mm_xor_si128(mid, _mm_xor_si128(_mm_clmulepi64_si128(x, h, 0x10), _mm_clmulepi64_si128(x, h, 0x01)));
        hi = _mm_xor_si128(hi, _mm_clmulepi64_si128(x, h, 0x11));
    }
    return ghashReduce(lo, mid, hi);
}

NI_TARGET size_t stitched128(const uint32_t* rk, int nr, unsigned char* counter, unsigned char* hash,
                             const unsigned char* h, unsigned char* out, const unsigned char* in, size_t groups,
                             bool decrypting) {
    __m128i hp[8];
    hp[0] = reversed128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)));
    for (int i = 1; i < 8; ++i) hp[i] = mul128(hp[i - 1], hp[0]);
    __m128i key[15];
    for (int i = 0; i <= nr; ++i) key[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk) + i);
    __m128i ctr = reversed128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counter)));
    const __m128i one = _mm_set_epi32(0, 0, 0, 1);
    __m128i next = _mm_add_epi32(ctr, one);
    __m128i acc = reversed128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hash)));
    const unsigned char* lastOut = nullptr;
    for (size_t g = 0; g < groups; ++g, in += 128, out += 128) {
        __m128i s[8];
        for (int j = 0; j < 8; ++j) {
            s[j] = _mm_xor_si128(reversed128(next), key[0]);
            next = _mm_add_epi32(next, one);
        }
        if (decrypting) acc = ghash8(acc, hp, in);
        else if (lastOut) acc = ghash8(acc, hp, lastOut);
        for (int i = 1; i < nr; ++i)
            for (int j = 0; j < 8; ++j) s[j] = _mm_aesenc_si128(s[j], key[i]);
        for (int j = 0; j < 8; ++j) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * j));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * j),
                             _mm_xor_si128(x, _mm_aesenclast_si128(s[j], key[nr])));
        }
        lastOut = out;
    }
    if (!decrypting) acc = ghash8(acc, hp, lastOut);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hash), reversed128(acc));
    ctr = _mm_add_epi32(ctr, _mm_set_epi32(0, 0, 0, int(8 * groups)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counter), reversed128(ctr));
    secureWipe(hp, sizeof hp);
    secureWipe(key, sizeof key);
    return 128 * groups;
}

}  // namespace

size_t gcmFastCrypt(const uint32_t* rk, int nr, unsigned char* counter, unsigned char* hash, const unsigned char* h,
                    unsigned char* out, const unsigned char* in, size_t len, bool decrypting) {
    if (!rk || nr < 10 || nr > 14 || len < 256) return 0;
    if (cpu::has(cpu::kVaes) && cpu::has(cpu::kVclmul))
        return stitched(rk, nr, counter, hash, h, out, in, len / 256, decrypting);
    if (cpu::has(cpu::kAesNi) && cpu::has(cpu::kClmul))
        return stitched128(rk, nr, counter, hash, h, out, in, len / 128, decrypting);
    return 0;
}

#else

size_t gcmFastCrypt(const uint32_t*, int, unsigned char*, unsigned char*, const unsigned char*, unsigned char*,
                    const unsigned char*, size_t, bool) {
    return 0;
}

#endif
