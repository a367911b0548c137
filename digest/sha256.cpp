// SHA-256 compression (FIPS 180-4 section 6.2.2), rounds unrolled by 16 with
// the message schedule as a rolling window of 16 words.
#include "digest/sha256.h"

#include <bit>

#include "digest/bytes.h"
#include "digest/sha256_fast.h"

using namespace digest_bytes;

// Compresses 64-byte blocks into the eight-word SHA-256 state, trying the CPU-specific routine
// first and running portable rounds if it declines. Both read the round constants from this one
// table. transform passes the buffered block through the same compress, and the digest is the
// state in big-endian order, valid once the padded last block is in.
static const uint32_t K256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

SHA256::SHA256() : MessageDigest(64) { reset(); }

void SHA256::reset() {
    count = 0;
    state[0] = 0x6a09e667;
    state[1] = 0xbb67ae85;
    state[2] = 0x3c6ef372;
    state[3] = 0xa54ff53a;
    state[4] = 0x510e527f;
    state[5] = 0x9b05688c;
    state[6] = 0x1f83d9ab;
    state[7] = 0x5be0cd19;
}

void SHA256::__getDigest(unsigned char* out) {
    for (int i = 0; i < 8; ++i) putBe32(out + 4 * i, state[i]);
}

MessageDigest* SHA256::clone() const { return new SHA256(*this); }

void SHA256::transform() { compress(block, 1); }

// Nested forms of the sums (FIPS 180-4 4.1.2) need fewer register copies.
#define S256_S0(x) std::rotr(x ^ std::rotr(x ^ std::rotr(x, 9), 11), 2)
// The nested rotations add up: 6, 6+5 = 11 and 6+5+14 = 25.
#define S256_S1(x) std::rotr(x ^ std::rotr(x ^ std::rotr(x, 14), 5), 6)
// The last term is a shift, not a rotation, so its low bits drop out.
#define S256_s0(x) (std::rotr(x, 7) ^ std::rotr(x, 18) ^ ((x) >> 3))
#define S256_s1(x) (std::rotr(x, 17) ^ std::rotr(x, 19) ^ ((x) >> 10))
#define S256_CH(e, f, g) ((g) ^ ((e) & ((f) ^ (g))))
// Flips b only where it differs from both others: a = 1, b = 0, c = 1 gives (1 & 1) ^ 0 = 1.
#define S256_MAJ(a, b, c) ((((a) ^ (b)) & ((b) ^ (c))) ^ (b))
// One round with the roles of the eight variables rotated by the caller.
#define S256_ROUND(a, b, c, d, e, f, g, h, i)                             \
    do {                                                                  \
        uint32_t t1 = h + S256_S1(e) + S256_CH(e, f, g) + K[i] + W[(i) & 15]; \
        d += t1;                                                          \
        h = t1 + S256_S0(a) + S256_MAJ(a, b, c);                          \
    } while (0)
// The slot still holds W[i-16], so += supplies that term. For i = 16, W0 += s1(W14) + W9 + s0(W1).
// Running it twice for one round would corrupt the window.
#define S256_SCHED(i) \
    (W[(i) & 15] += S256_s1(W[((i) + 14) & 15]) + W[((i) + 9) & 15] + S256_s0(W[((i) + 1) & 15]))
// Rounds 16..63 compute their schedule word in place just before use.
#define S256_ROUNDW(a, b, c, d, e, f, g, h, i) \
    S256_SCHED(i);                             \
    S256_ROUND(a, b, c, d, e, f, g, h, i)

void SHA256::compress(const unsigned char* p, size_t n) {
    // The round macros refer to K and W by name, so these locals must keep their names.
    const uint32_t* K = K256;
    // On false the state is untouched, so the portable loop can start from the same state and
    // block.
    if (sha256CompressFast(state, p, n, K)) return;
    for (; n; --n, p += 64) {
        uint32_t W[16];
        for (int i = 0; i < 16; ++i) W[i] = be32(p + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        SHA2_ROUNDS16(S256_ROUND, 0);
        SHA2_ROUNDS16(S256_ROUNDW, 16);
        SHA2_ROUNDS16(S256_ROUNDW, 32);
        SHA2_ROUNDS16(S256_ROUNDW, 48);
        // Adding the working variables to the old state makes it the chaining input of the next
        // block.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}
