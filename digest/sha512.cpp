// SHA-384 and SHA-512 (FIPS 180-4 sections 6.4 and 6.5): one 64-bit compression,
// rounds unrolled by 16 with a rolling 16-word message schedule.
#include "digest/sha512.h"

#include <bit>
#include <cstring>

#include "digest/bytes.h"

using namespace digest_bytes;

// Implements SHA-384 and SHA-512 on one shared 128-byte block compression; the two differ in
// initial state and in how many state words they output. Data reaches it through the virtual hooks
// or, for SHA-512, through updateDirect and digestDirect, which do their own buffering and
// padding. Both direct methods rely on count being the bytes taken so far, whose low seven bits
// tell how much of block is filled. digestDirect ends by restoring the initial state, ready for a
// new message.
static const uint64_t K512[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

// A separate starting state keeps a SHA-384 digest from being just a shortened SHA-512 digest of
// the same message.
static const uint64_t IV384[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
                                  0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
static const uint64_t IV512[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
                                  0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// Nested forms of the sums (FIPS 180-4 4.1.3) need fewer register copies.
#define S512_S0(x) std::rotr(x ^ std::rotr(x ^ std::rotr(x, 5), 6), 28)
// The nested rotations add up to 14, 14+4 = 18 and 14+4+23 = 41.
#define S512_S1(x) std::rotr(x ^ std::rotr(x ^ std::rotr(x, 23), 4), 14)
#define S512_s0(x) (std::rotr(x, 1) ^ std::rotr(x, 8) ^ ((x) >> 7))
#define S512_s1(x) (std::rotr(x, 19) ^ std::rotr(x, 61) ^ ((x) >> 6))
#define S512_CH(e, f, g) ((g) ^ ((e) & ((f) ^ (g))))
#define S512_MAJ(a, b, c) (((a) & (b)) | ((c) & ((a) | (b))))
#define S512_ROUND(a, b, c, d, e, f, g, h, i)                                 \
    do {                                                                      \
        uint64_t t1 = h + S512_S1(e) + S512_CH(e, f, g) + K[i] + W[(i) & 15]; \
        d += t1;                                                              \
        h = t1 + S512_S0(a) + S512_MAJ(a, b, c);                              \
    } while (0)
// The slot still holds W[i-16], so += supplies that term; for i = 16, W0 += s1(W14) + W9 + s0(W1).
// It must run once per round, in order.
#define S512_SCHED(i) \
    (W[(i) & 15] += S512_s1(W[((i) + 14) & 15]) + W[((i) + 9) & 15] + S512_s0(W[((i) + 1) & 15]))
// Rounds 16..79 compute their schedule word in place just before use.
#define S512_ROUNDW(a, b, c, d, e, f, g, h, i) \
    S512_SCHED(i);                             \
    S512_ROUND(a, b, c, d, e, f, g, h, i)

// Takes n whole blocks and does nothing for n = 0. A plain function, so the direct methods reach
// it without a virtual call.
static void compress512(unsigned long long* state, const unsigned char* p, size_t n) {
    const uint64_t* K = K512;
    for (; n; --n, p += 128) {
        uint64_t W[16];
        for (int i = 0; i < 16; ++i) W[i] = be64(p + 8 * i);
        uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
        // Five sets of 16 make the 80 rounds; the first set uses the message words as loaded, the
        // others refill the window.
        SHA2_ROUNDS16(S512_ROUND, 0);
        SHA2_ROUNDS16(S512_ROUNDW, 16);
        SHA2_ROUNDS16(S512_ROUNDW, 32);
        SHA2_ROUNDS16(S512_ROUNDW, 48);
        SHA2_ROUNDS16(S512_ROUNDW, 64);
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

void SHA384512::compress(const unsigned char* p, size_t n) { compress512(state, p, n); }
void SHA384512::transform() { compress512(state, block, 1); }

// FIPS 180-4 section 5.1.2: a 128-bit big-endian length; byte counts are 64-bit,
// so its upper half is zero.
void SHA384512::addBitCount(unsigned long long bits) {
    memset(block + 112, 0, 8);
    putBe64(block + 120, bits);
}

SHA384::SHA384() : SHA384512(128) { reset(); }
void SHA384::reset() {
    count = 0;
    memcpy(state, IV384, sizeof state);
}
void SHA384::__getDigest(unsigned char* out) {
    // Only six of the eight words are written, 48 bytes; the last two are dropped.
    for (int i = 0; i < 6; ++i) putBe64(out + 8 * i, state[i]);
}
MessageDigest* SHA384::clone() const { return new SHA384(*this); }

SHA512::SHA512() : SHA384512(128) { reset(); }
void SHA512::reset() {
    count = 0;
    memcpy(state, IV512, sizeof state);
}
void SHA512::__getDigest(unsigned char* out) {
    for (int i = 0; i < 8; ++i) putBe64(out + 8 * i, state[i]);
}
MessageDigest* SHA512::clone() const { return new SHA512(*this); }

// Keeps fewer than 128 bytes pending between calls. With 100 pending and 300 new bytes, 28
// complete the block, 256 are compressed in place and 16 are stored, matching (100 + 300) & 127 =
// 16.
void SHA512::updateDirect(const void* data, unsigned int len) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    size_t n = len;
    // Must be read before count grows, since it is the old fill level.
    size_t pos = size_t(count) & 127;
    count += len;
    // A block filled to exactly 128 bytes does not stop here but is compressed at once, so
    // digestDirect finds room for its padding byte.
    if (pos + n <= 127) {
        // memcpy must not be given a null pointer even for zero bytes, so an empty update skips
        // it.
        if (n) memcpy(block + pos, p, n);
        return;
    }
    if (pos) {
        memcpy(block + pos, p, 128 - pos);
        compress512(state, block, 1);
        p += 128 - pos;
        n -= 128 - pos;
    }
    if (n >= 128) {
        // Whole blocks are read straight from the caller's memory, without a copy through block.
        compress512(state, p, n / 128);
        p += n & ~size_t(127);
        n &= 127;
    }
    if (n) memcpy(block, p, n);
}

void SHA512::digestDirect(void* out) {
    unsigned pos = unsigned(count) & 127;
    // The length covers the message only; padding never touches count.
    unsigned long long bits = count * 8;
    block[pos++] = 0x80;
    // The last 16 bytes are reserved for the length. With 111 bytes pending, pos is now 112 and
    // one block is enough; with 112 it is 113, so this block is zero-filled and compressed, and
    // the length goes into another.
    if (pos > 112) {
        memset(block + pos, 0, 128 - pos);
        compress512(state, block, 1);
        pos = 0;
    }
    memset(block + pos, 0, 112 - pos);
    // Upper half of the 128-bit length field; the bit count fills only the lower half.
    memset(block + 112, 0, 8);
    putBe64(block + 120, bits);
    compress512(state, block, 1);
    for (int i = 0; i < 8; ++i) putBe64(static_cast<unsigned char*>(out) + 8 * i, state[i]);
    // Same effect as reset, done inline to avoid the virtual call.
    count = 0;
    memcpy(state, IV512, sizeof state);
}
