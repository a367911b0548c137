// DES (FIPS 46-3) on two 32-bit halves, and Triple-DES EDE (SP 800-67).
//
// Layout: the block's halves are read little-endian; the initial permutation
// is five swap-and-mask steps followed by a rotation of both words by 3, after
// which FIPS bit q (1..32) of a half sits in bit (q + 2) mod 32 of its word.
// In that layout the six E-expansion bits feeding S-box i are the contiguous
// word bits 4i+2 .. 4i+7 (mod 32): for even i, (half ^ k0) >> (4i + 2); for
// odd i, (half rotated right by 4 ^ k1) >> (4i - 2). SP[i][v] is S-box i on
// that 6-bit group v (group bit k = E bit k+1) followed by P, in the layout.
#include "cipher/des.h"

#include <bit>
#include <cstring>

#include "cipher/load_store.h"
#include "platform/wipe.h"

using cipherbytes::load32le;
using cipherbytes::store32le;

namespace {

// FIPS 46-3 tables: S-boxes as row * 16 + column, positions 1-based.
constexpr unsigned char SBOXES[8][64] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7, 0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8,
     4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0, 15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13},
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10, 3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15, 13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8, 13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1,
     13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7, 1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12},
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15, 13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9,
     10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4, 3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9, 14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6,
     4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14, 11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3},
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11, 10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8,
     9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6, 4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1, 13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6,
     1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2, 6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12},
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2,
     7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8, 2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11},
};
constexpr unsigned char P[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
                                 2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25};
constexpr unsigned char PC1[56] = {57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18, 10, 2, 59, 51, 43,
                                   35, 27, 19, 11, 3, 60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7, 62, 54,
                                   46, 38, 30, 22, 14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4};
constexpr unsigned char PC2[48] = {14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10, 23, 19, 12, 4,
                                   26, 8, 16, 7, 27, 20, 13, 2, 41, 52, 31, 37, 47, 55, 30, 40,
                                   51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// 0: the key halves rotate by one position in this round, 1: by two.
constexpr unsigned char SHIFTS[16] = {0, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0};

constexpr int wordBit(int q) { return (q + 2) % 32; }

struct SpTables {
    uint32_t t[8][64];
};

constexpr SpTables makeSp() {
    SpTables sp{};
    for (int i = 0; i < 8; ++i)
        for (int v = 0; v < 64; ++v) {
            int b1 = v & 1, b6 = (v >> 5) & 1;
            int col = ((v >> 1) & 1) << 3 | ((v >> 2) & 1) << 2 | ((v >> 3) & 1) << 1 | ((v >> 4) & 1);
            int s = SBOXES[i][(b1 << 1 | b6) * 16 + col];
            uint32_t w = 0;
            for (int j = 0; j < 32; ++j) {
                int src = P[j] - 1;  // S-box output bit src of the round function
                if (src / 4 == i && ((s >> (3 - src % 4)) & 1)) w |= 1u << wordBit(j + 1);
            }
            sp.t[i][v] = w;
        }
    return sp;
}

constexpr SpTables SP = makeSp();

inline uint32_t rotr(uint32_t v, int n) { return v >> n | v << (32 - n); }

inline uint32_t roundF(uint32_t half, const uint32_t* k) {
    uint32_t u = half ^ k[0], t = rotr(half, 4) ^ k[1];
    return SP.t[0][(u >> 2) & 63] ^ SP.t[2][(u >> 10) & 63] ^ SP.t[4][(u >> 18) & 63] ^ SP.t[6][(u >> 26) & 63] ^
           SP.t[1][(t >> 2) & 63] ^ SP.t[3][(t >> 10) & 63] ^ SP.t[5][(t >> 18) & 63] ^ SP.t[7][(t >> 26) & 63];
}

// Exchanges the bits of b selected by m with the bits of a selected by m << n.
inline void swapMask(uint32_t& a, uint32_t& b, int n, uint32_t m) {
    uint32_t t = ((a >> n) ^ b) & m;
    b ^= t;
    a ^= t << n;
}

// Initial permutation: left and right receive the FIPS halves L0 and R0.
inline void initialPermutation(const unsigned char* in, uint32_t& left, uint32_t& right) {
    uint32_t l = load32le(in), r = load32le(in + 4);
    swapMask(r, l, 4, 0x0F0F0F0F);
    swapMask(l, r, 16, 0x0000FFFF);
    swapMask(r, l, 2, 0x33333333);
    swapMask(l, r, 8, 0x00FF00FF);
    swapMask(r, l, 1, 0x55555555);
    left = r << 3 | r >> 29;
    right = l << 3 | l >> 29;
}

// Final permutation of the pre-output R16 L16: the inverse steps in reverse.
inline void finalPermutation(unsigned char* out, uint32_t left, uint32_t right) {
    uint32_t r = rotr(right, 3), l = rotr(left, 3);
    swapMask(r, l, 1, 0x55555555);
    swapMask(l, r, 8, 0x00FF00FF);
    swapMask(r, l, 2, 0x33333333);
    swapMask(l, r, 16, 0x0000FFFF);
    swapMask(r, l, 4, 0x0F0F0F0F);
    store32le(out, l);
    store32le(out + 4, r);
}

}  // namespace

DES::DES(int) : bs(8) { std::memset(subkeys, 0, sizeof subkeys); }

DES::~DES() { secureWipe(subkeys, sizeof subkeys); }

bool DES::setKey(const void* key, unsigned int len) {
    if (len < 8) return false;
    unsigned char k[8];
    std::memcpy(k, key, 8);
    uint64_t kv = 0;
    for (int n = 0; n < 8; ++n) {
        // Odd parity in the low bit; DES never reads those bits.
        unsigned char b = k[n] & 0xFE;
        b = (unsigned char)(b | ((std::popcount(b) & 1) ^ 1));
        kv = kv << 8 | b;
    }
    auto keyBit = [kv](int p) { return uint32_t(kv >> (64 - p)) & 1; };
    uint32_t c = 0, d = 0;
    for (int n = 0; n < 28; ++n) c = c << 1 | keyBit(PC1[n]);
    for (int n = 28; n < 56; ++n) d = d << 1 | keyBit(PC1[n]);
    for (int round = 0; round < 16; ++round) {
        int s = SHIFTS[round] ? 2 : 1;
        c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFF;
        d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFF;
        uint32_t k0 = 0, k1 = 0;
        for (int j = 0; j < 48; ++j) {
            int src = PC2[j];
            uint32_t bit = src <= 28 ? (c >> (28 - src)) & 1 : (d >> (56 - src)) & 1;
            int group = j / 6, pos = j % 6;
            if (group & 1)
                k1 |= bit << (4 * group - 2 + pos);
            else
                k0 |= bit << (4 * group + 2 + pos);
        }
        subkeys[2 * round] = k0;
        subkeys[2 * round + 1] = k1;
    }
    return true;
}

// Sixteen rounds without the swaps: on return left holds L16, right R16.
void DES::rounds(uint32_t& left, uint32_t& right, int step) const {
    const uint32_t* k = step > 0 ? subkeys : subkeys + 30;
    uint32_t l = left, r = right;
    for (int n = 0; n < 8; ++n) {
        l ^= roundF(r, k);
        k += step;
        r ^= roundF(l, k);
        k += step;
    }
    left = l;
    right = r;
}

void DES::des(void* out, const void* in, int step) {
    uint32_t left, right;
    initialPermutation(static_cast<const unsigned char*>(in), left, right);
    rounds(left, right, step);
    finalPermutation(static_cast<unsigned char*>(out), left, right);
}

void DES::encrypt(void* out, const void* in) { des(out, in, 2); }
void DES::decrypt(void* out, const void* in) { des(out, in, -2); }

DES3::DES3(int blockLen) : DES(blockLen), key2(blockLen), key3(blockLen) {}

bool DES3::setKey(const void* key, unsigned int len) {
    if (len < 24) return false;
    const unsigned char* k = static_cast<const unsigned char*>(key);
    return DES::setKey(k, 8) && key2.setKey(k + 8, 8) && key3.setKey(k + 16, 8);
}

// The inner final and initial permutations cancel, so the three passes run
// on the halves directly; the pre-output swap becomes an exchange of halves.
void DES3::encrypt(void* out, const void* in) {
    uint32_t left, right;
    initialPermutation(static_cast<const unsigned char*>(in), left, right);
    rounds(left, right, 2);
    key2.rounds(right, left, -2);
    key3.rounds(left, right, 2);
    finalPermutation(static_cast<unsigned char*>(out), left, right);
}

void DES3::decrypt(void* out, const void* in) {
    uint32_t left, right;
    initialPermutation(static_cast<const unsigned char*>(in), left, right);
    key3.rounds(left, right, -2);
    key2.rounds(right, left, 2);
    rounds(left, right, -2);
    finalPermutation(static_cast<unsigned char*>(out), left, right);
}
