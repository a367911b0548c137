// SHA-1 compression (FIPS 180-4 section 6.1.2). The 80-word schedule is kept
// as a rolling window of 16 words, refilled in place (FIPS 180-4 section 6.1.3).
#include "digest/sha1.h"

#include <bit>

#include "digest/bytes.h"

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

void SHA::__getDigest(unsigned char* out) {
    for (int i = 0; i < 5; ++i) putBe32(out + 4 * i, state[i]);
}

MessageDigest* SHA::clone() const { return new SHA(*this); }

void SHA::transform() { compress(block, 1); }

#define SHA1_W(t) (W[(t) & 15] = std::rotl(W[((t) + 13) & 15] ^ W[((t) + 8) & 15] ^ W[((t) + 2) & 15] ^ W[(t) & 15], 1))
#define SHA1_CH(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_PAR(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_MAJ(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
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

void SHA::compress(const unsigned char* p, size_t n) {
    uint32_t h0 = state[0], h1 = state[1], h2 = state[2], h3 = state[3], h4 = state[4];
    for (; n; --n, p += 64) {
        uint32_t W[16];
        for (int i = 0; i < 16; ++i) W[i] = be32(p + 4 * i);
        uint32_t a = h0, b = h1, c = h2, d = h3, e = h4;
        SHA1_5R(SHA1_CH, 0x5a827999u, 0);
        SHA1_5R(SHA1_CH, 0x5a827999u, 5);
        SHA1_5R(SHA1_CH, 0x5a827999u, 10);
        SHA1_STEP(SHA1_CH, 0x5a827999u, a, b, c, d, e, W[15]);
        SHA1_STEP(SHA1_CH, 0x5a827999u, e, a, b, c, d, SHA1_W(16));
        SHA1_STEP(SHA1_CH, 0x5a827999u, d, e, a, b, c, SHA1_W(17));
        SHA1_STEP(SHA1_CH, 0x5a827999u, c, d, e, a, b, SHA1_W(18));
        SHA1_STEP(SHA1_CH, 0x5a827999u, b, c, d, e, a, SHA1_W(19));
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
