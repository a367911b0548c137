// SHA-256 compression by the x86 SHA extensions. The state is held as ABEF
// and CDGH in two registers; each SHA256RNDS2 does two rounds with two
// words of W + K, and SHA256MSG1/SHA256MSG2 extend the schedule four words
// at a time: W[4i..4i+4) = msg2(msg1(W[i-4], W[i-3]) + W[i-1 .. i-2 joined],
// W[i-1]) in groups of four words.
#include "digest/sha256_fast.h"

#include "platform/cpu_features.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>

// Runs SHA-256 on x86 SHA instructions when the CPU reports them, and otherwise returns false so
// that the caller uses its own rounds. The entry point checks the CPU, then hands all blocks to
// one routine that reorders the state once on entry and once on exit. In each group of four
// rounds, the two-round instruction returns the new ABEF while the old ABEF serves as the new
// CDGH; the registers thus swap roles twice and end in place.
#define SHA256_NI_GROUP(i)                                                                                   \
    do {                                                                                                     \
        if ((i) >= 4)                                                                                        \
            w[(i) & 3] = _mm_sha256msg2_epu32(                                                               \
                _mm_add_epi32(_mm_sha256msg1_epu32(w[(i) & 3], w[((i) + 1) & 3]),                            \
                              _mm_alignr_epi8(w[((i) + 3) & 3], w[((i) + 2) & 3], 4)),                       \
                w[((i) + 3) & 3]);                                                                           \
        __m128i m = _mm_add_epi32(w[(i) & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(K + 4 * (i)))); \
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, m);                                                         \
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(m, 0x0E));                                \
    } while (0)

__attribute__((target("sha,sse4.1"))) static void compressNi(uint32_t* state, const unsigned char* p, size_t n,
                                                             const uint32_t* K) {
    // Swaps bytes within each 32-bit word only, so the earliest word stays in the low lane,
    // matching the order of K in memory.
    const __m128i bswap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    // From the top lane down, the next four steps give C D A B, E F G H, then A B E F and C D G H,
    // the order the round instruction needs.
    __m128i badc = _mm_shuffle_epi32(dcba, 0xB1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(badc, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, badc, 0xF0);
    for (; n; --n, p += 64) {
        __m128i w[4];
        for (int k = 0; k < 4; ++k)
            w[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + k), bswap);
        const __m128i abefSave = abef, cdghSave = cdgh;
        // Groups 0 to 3 consume the message itself; from group 4 on, each replaces the oldest four
        // words. Group 15 reads K[60] to K[63].
        SHA256_NI_GROUP(0);
        SHA256_NI_GROUP(1);
        SHA256_NI_GROUP(2);
        SHA256_NI_GROUP(3);
        SHA256_NI_GROUP(4);
        SHA256_NI_GROUP(5);
        SHA256_NI_GROUP(6);
        SHA256_NI_GROUP(7);
        SHA256_NI_GROUP(8);
        SHA256_NI_GROUP(9);
        SHA256_NI_GROUP(10);
        SHA256_NI_GROUP(11);
        SHA256_NI_GROUP(12);
        SHA256_NI_GROUP(13);
        SHA256_NI_GROUP(14);
        SHA256_NI_GROUP(15);
        abef = _mm_add_epi32(abef, abefSave);
        cdgh = _mm_add_epi32(cdgh, cdghSave);
    }
    // Undoes the entry shuffle, so that state is again a to h in memory.
    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// K must hold 64 words. With n = 0 the state comes back unchanged and the result is still true.
bool sha256CompressFast(uint32_t* state, const unsigned char* p, size_t n, const uint32_t* K) {
    if (!cpu::has(cpu::kSha)) return false;
    cpu::clearUpperHalves();  // half speed after wide vector code otherwise
    compressNi(state, p, n, K);
    return true;
}

#else

// Builds for other targets always take the caller's portable path.
bool sha256CompressFast(uint32_t*, const unsigned char*, size_t, const uint32_t*) { return false; }

#endif
