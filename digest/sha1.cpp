// SHA-1 compression (FIPS 180-4 section 6.1.2). The 80-word schedule is kept
// as a rolling window of 16 words, refilled in place (FIPS 180-4 section 6.1.3).
#include "digest/sha1.h"

#include <bit>

#include "digest/bytes.h"
#include "platform/cpu_features.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
// Turns whole 64-byte blocks into updates of the five-word SHA-1 state, with the CPU's SHA
// instructions when present and portable unrolled rounds otherwise. Both transform, for the
// buffered block, and direct calls meet in compress, which picks the path at run time; both paths
// leave the same state layout, so they can alternate within one message. Reading the digest only
// serialises the state, so the padded last block has to be compressed first, and reset has to run
// before the next message.
#define SHA1_NI 1
#endif

using namespace digest_bytes;

SHA::SHA() : MessageDigest(64) { reset(); }

void SHA::reset() {
    count = 0;
    state[0] = 0x67452301;
    state[1] = 0xefcdab89;
    state[2] = 0x98badcfe;
    state[3] = 0x10325476;
    state[4] = 0xc3d2e1f0;
}

// Writes 20 bytes, most significant byte of each word first. It neither pads nor resets.
void SHA::__getDigest(unsigned char* out) {
    for (int i = 0; i < 5; ++i) putBe32(out + 4 * i, state[i]);
}

// The caller owns the returned heap object.
MessageDigest* SHA::clone() const { return new SHA(*this); }

void SHA::transform() { compress(block, 1); }

// Modulo 16, t+13, t+8 and t+2 are t-3, t-8 and t-14, and slot t still holds W[t-16]. For t = 16,
// slot 0 becomes rotl1(W13 ^ W8 ^ W2 ^ W0). It overwrites the slot, so it must be evaluated once
// per round, in rising t.
#define SHA1_W(t) (W[(t) & 15] = std::rotl(W[((t) + 13) & 15] ^ W[((t) + 8) & 15] ^ W[((t) + 2) & 15] ^ W[(t) & 15], 1))
// Takes the bit of c where b is 1 and of d where b is 0: with b = 1, d ^ (c ^ d) leaves c.
#define SHA1_CH(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_PAR(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_MAJ(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
// Changes only e, which becomes the new a, and b. The caller does the remaining shift of variables
// by renaming them in the next step. w may be SHA1_W, which has a side effect, so it must appear
// just once here.
#define SHA1_STEP(f, k, a, b, c, d, e, w)              \
    do {                                               \
        e += std::rotl(a, 5) + f(b, c, d) + (k) + (w); \
        b = std::rotl(b, 30);                          \
    } while (0)
// Five steps with the variables rotated, so no register moves are needed.
#define SHA1_5(f, k, t, W0, W1, W2, W3, W4) \
    SHA1_STEP(f, k, a, b, c, d, e, W0(t));  \
    SHA1_STEP(f, k, e, a, b, c, d, W1(t + 1)); \
    SHA1_STEP(f, k, d, e, a, b, c, W2(t + 2)); \
    SHA1_STEP(f, k, c, d, e, a, b, W3(t + 3)); \
    SHA1_STEP(f, k, b, c, d, e, a, W4(t + 4))
#define SHA1_R(t) W[(t) & 15]
#define SHA1_5R(f, k, t) SHA1_5(f, k, t, SHA1_R, SHA1_R, SHA1_R, SHA1_R, SHA1_R)
#define SHA1_5W(f, k, t) SHA1_5(f, k, t, SHA1_W, SHA1_W, SHA1_W, SHA1_W, SHA1_W)

#ifdef SHA1_NI
// The same compression by the x86 SHA extensions. The state is held as ABCD
// in one register (A in the top lane) and E in the top lane of another; each
// SHA1RNDS4 does four rounds, SHA1NEXTE derives the next E from the A four
// rounds back, and SHA1MSG1/SHA1MSG2 extend the schedule four words at a
// time: W[t..t+4) = rotl1(W[t-3..] ^ W[t-8..] ^ W[t-14..] ^ W[t-16..]).
#define SHA1_NI_GROUP(f, i)                                                                                   \
    do {                                                                                                      \
        if ((i) >= 4)                                                                                         \
            w[(i) & 3] = _mm_sha1msg2_epu32(                                                                  \
                _mm_xor_si128(_mm_sha1msg1_epu32(w[(i) & 3], w[((i) + 1) & 3]), w[((i) + 2) & 3]), w[((i) + 3) & 3]); \
        __m128i e = _mm_sha1nexte_epu32(before, w[(i) & 3]);                                                 \
        before = abcd;                                                                                        \
        abcd = _mm_sha1rnds4_epu32(abcd, e, f);                                                               \
    } while (0)

// The target attribute allows these instructions in this function alone, so call it only after the
// CPU check.
__attribute__((target("sha,sse4.1"))) static void compressNi(unsigned int* state, const unsigned char* p, size_t n) {
    // Reverses all 16 bytes, which both fixes the byte order and puts the earliest word in the top
    // lane, where the SHA-1 instructions expect it.
    const __m128i bswap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
    for (; n; --n, p += 64) {
        __m128i w[4];
        for (int k = 0; k < 4; ++k)
            w[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + k), bswap);
        const __m128i abcdSave = abcd, eSave = e0;
        __m128i before = abcd;
        // The first group has the real E at hand, so it is added directly; later groups derive
        // theirs from the A kept in before.
        abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e0, w[0]), 0);
        // i counts groups of four rounds, so 1 to 4 finish rounds 4 to 19. The round function must
        // be an immediate operand, hence one loop per function instead of a computed selector.
        for (int i = 1; i < 5; ++i) SHA1_NI_GROUP(0, i);
        for (int i = 5; i < 10; ++i) SHA1_NI_GROUP(1, i);
        for (int i = 10; i < 15; ++i) SHA1_NI_GROUP(2, i);
        for (int i = 15; i < 20; ++i) SHA1_NI_GROUP(3, i);
        // before holds the state after round 75; rotating its A gives the final E, and the same
        // instruction adds the E saved at the block's start.
        e0 = _mm_sha1nexte_epu32(before, eSave);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = unsigned(_mm_extract_epi32(e0, 3));
}
#endif

void SHA::compress(const unsigned char* p, size_t n) {
#ifdef SHA1_NI
    if (cpu::has(cpu::kSha)) {
        cpu::clearUpperHalves();  // half speed after wide vector code otherwise
        return compressNi(state, p, n);
    }
#endif
    // The chaining value stays in locals across blocks and is stored once after the loop.
    uint32_t h0 = state[0], h1 = state[1], h2 = state[2], h3 = state[3], h4 = state[4];
    for (; n; --n, p += 64) {
        uint32_t W[16];
        for (int i = 0; i < 16; ++i) W[i] = be32(p + 4 * i);
        uint32_t a = h0, b = h1, c = h2, d = h3, e = h4;
        SHA1_5R(SHA1_CH, 0x5a827999u, 0);
        SHA1_5R(SHA1_CH, 0x5a827999u, 5);
        SHA1_5R(SHA1_CH, 0x5a827999u, 10);
        // Round 15 still uses a message word while 16 to 19 need new ones, so this group of five
        // is written out.
        SHA1_STEP(SHA1_CH, 0x5a827999u, a, b, c, d, e, W[15]);
        SHA1_STEP(SHA1_CH, 0x5a827999u, e, a, b, c, d, SHA1_W(16));
        SHA1_STEP(SHA1_CH, 0x5a827999u, d, e, a, b, c, SHA1_W(17));
        SHA1_STEP(SHA1_CH, 0x5a827999u, c, d, e, a, b, SHA1_W(18));
        SHA1_STEP(SHA1_CH, 0x5a827999u, b, c, d, e, a, SHA1_W(19));
        // Every five steps the names return to their places, so after 80 rounds a to e line up
        // with h0 to h4.
        SHA1_5W(SHA1_PAR, 0x6ed9eba1u, 20);
        SHA1_5W(SHA1_PAR, 0x6ed9eba1u, 25);
        SHA1_5W(SHA1_PAR, 0x6ed9eba1u, 30);
        SHA1_5W(SHA1_PAR, 0x6ed9eba1u, 35);
        SHA1_5W(SHA1_MAJ, 0x8f1bbcdcu, 40);
        SHA1_5W(SHA1_MAJ, 0x8f1bbcdcu, 45);
        SHA1_5W(SHA1_MAJ, 0x8f1bbcdcu, 50);
        SHA1_5W(SHA1_MAJ, 0x8f1bbcdcu, 55);
        SHA1_5W(SHA1_PAR, 0xca62c1d6u, 60);
        SHA1_5W(SHA1_PAR, 0xca62c1d6u, 65);
        SHA1_5W(SHA1_PAR, 0xca62c1d6u, 70);
        SHA1_5W(SHA1_PAR, 0xca62c1d6u, 75);
        h0 += a;
        h1 += b;
        h2 += c;
        h3 += d;
        h4 += e;
    }
    state[0] = h0;
    state[1] = h1;
    state[2] = h2;
    state[3] = h3;
    state[4] = h4;
}
