// Bitsliced AES, FIPS 197: SubBytes by the Boyar-Peralta circuit (J. Boyar,
// R. Peralta, "A small depth-16 circuit for the AES S-box", 2012, with
// BearSSL's arrangement of it), ShiftRows as rotations inside each block's
// 16 bits, MixColumns as rotations inside each column's 4 bits.
#include "cipher/aes_bitsliced.h"

#include <cstring>

#include "platform/wipe.h"

namespace aesbits {

namespace {

// The forward S-box on eight planes (q[7] the top bit).
void sbox(uint64_t* q) {
    uint64_t x0 = q[7], x1 = q[6], x2 = q[5], x3 = q[4], x4 = q[3], x5 = q[2], x6 = q[1], x7 = q[0];
    // top linear transformation
    uint64_t y14 = x3 ^ x5, y13 = x0 ^ x6, y9 = x0 ^ x3, y8 = x0 ^ x5, t0 = x1 ^ x2;
    uint64_t y1 = t0 ^ x7, y4 = y1 ^ x3, y12 = y13 ^ y14, y2 = y1 ^ x0, y5 = y1 ^ x6;
    uint64_t y3 = y5 ^ y8, t1 = x4 ^ y12, y15 = t1 ^ x5, y20 = t1 ^ x1, y6 = y15 ^ x7;
    uint64_t y10 = y15 ^ t0, y11 = y20 ^ y9, y7 = x7 ^ y11, y17 = y10 ^ y11, y19 = y10 ^ y8;
    uint64_t y16 = t0 ^ y11, y21 = y13 ^ y16, y18 = x0 ^ y16;
    // non-linear middle
    uint64_t t2 = y12 & y15, t3 = y3 & y6, t4 = t3 ^ t2, t5 = y4 & x7, t6 = t5 ^ t2;
    uint64_t t7 = y13 & y16, t8 = y5 & y1, t9 = t8 ^ t7, t10 = y2 & y7, t11 = t10 ^ t7;
    uint64_t t12 = y9 & y11, t13 = y14 & y17, t14 = t13 ^ t12, t15 = y8 & y10, t16 = t15 ^ t12;
    uint64_t t17 = t4 ^ t14, t18 = t6 ^ t16, t19 = t9 ^ t14, t20 = t11 ^ t16;
    uint64_t t21 = t17 ^ y20, t22 = t18 ^ y19, t23 = t19 ^ y21, t24 = t20 ^ y18;
    uint64_t t25 = t21 ^ t22, t26 = t21 & t23, t27 = t24 ^ t26, t28 = t25 & t27, t29 = t28 ^ t22;
    uint64_t t30 = t23 ^ t24, t31 = t22 ^ t26, t32 = t31 & t30, t33 = t32 ^ t24, t34 = t23 ^ t33;
    uint64_t t35 = t27 ^ t33, t36 = t24 & t35, t37 = t36 ^ t34, t38 = t27 ^ t36, t39 = t29 & t38;
    uint64_t t40 = t25 ^ t39;
    uint64_t t41 = t40 ^ t37, t42 = t29 ^ t33, t43 = t29 ^ t40, t44 = t33 ^ t37, t45 = t42 ^ t41;
    uint64_t z0 = t44 & y15, z1 = t37 & y6, z2 = t33 & x7, z3 = t43 & y16, z4 = t40 & y1;
    uint64_t z5 = t29 & y7, z6 = t42 & y11, z7 = t45 & y17, z8 = t41 & y10, z9 = t44 & y12;
    uint64_t z10 = t37 & y3, z11 = t33 & y4, z12 = t43 & y13, z13 = t40 & y5, z14 = t29 & y2;
    uint64_t z15 = t42 & y9, z16 = t45 & y14, z17 = t41 & y8;
    // bottom linear transformation
    uint64_t t46 = z15 ^ z16, t47 = z10 ^ z11, t48 = z5 ^ z13, t49 = z9 ^ z10, t50 = z2 ^ z12;
    uint64_t t51 = z2 ^ z5, t52 = z7 ^ z8, t53 = z0 ^ z3, t54 = z6 ^ z7, t55 = z16 ^ z17;
    uint64_t t56 = z12 ^ t48, t57 = t50 ^ t53, t58 = z4 ^ t46, t59 = z3 ^ t54, t60 = t46 ^ t57;
    uint64_t t61 = z14 ^ t57, t62 = t52 ^ t58, t63 = t49 ^ t58, t64 = z4 ^ t59, t65 = t61 ^ t62;
    uint64_t t66 = z1 ^ t63;
    uint64_t s0 = t59 ^ t63, s6 = t56 ^ ~t62, s7 = t48 ^ ~t60, t67 = t64 ^ t65;
    uint64_t s3 = t53 ^ t66, s4 = t51 ^ t66, s5 = t47 ^ t65, s1 = t64 ^ ~s3, s2 = t55 ^ ~t67;
    q[7] = s0;
    q[6] = s1;
    q[5] = s2;
    q[4] = s3;
    q[3] = s4;
    q[2] = s5;
    q[1] = s6;
    q[0] = s7;
}

// y -> A^-1 (y + 63): bit i of the result is bits i+2, i+5, i+7 of y, and 05.
void inverseAffine(uint64_t* q) {
    uint64_t r[8];
    for (int i = 0; i < 8; ++i) r[i] = q[(i + 2) & 7] ^ q[(i + 5) & 7] ^ q[(i + 7) & 7];
    r[0] = ~r[0];
    r[2] = ~r[2];
    std::memcpy(q, r, sizeof r);
}

// InvSubBytes: inv(z) = A^-1 (S(z) + 63), so S^-1 = T S T with T the map above.
void invSbox(uint64_t* q) {
    inverseAffine(q);
    sbox(q);
    inverseAffine(q);
}

const uint64_t kRow0 = 0x1111111111111111ull;

// The low `bits` bits of every 16-bit block.
constexpr uint64_t laneLow(int bits) {
    uint64_t m = (uint64_t(1) << bits) - 1;
    return m | m << 16 | m << 32 | m << 48;
}

// A 16-bit block's bits rotated right by s (s a multiple of 4, 4 to 12).
inline uint64_t rotateLanes(uint64_t x, int s) {
    return ((x >> s) & laneLow(16 - s)) | ((x << (16 - s)) & ~laneLow(16 - s));
}

// Row r of each block moves left by r columns (ShiftRows), or right (inverse):
// inside each 16-bit block, the row's bits rotate by 4 r.
inline uint64_t rotateRows(uint64_t x, bool inverse) {
    uint64_t r1 = x & (kRow0 << 1), r2 = x & (kRow0 << 2), r3 = x & (kRow0 << 3);
    return (x & kRow0) | rotateLanes(r1, inverse ? 12 : 4) | rotateLanes(r2, 8) | rotateLanes(r3, inverse ? 4 : 12);
}

void shiftRows(uint64_t* q, bool inverse) {
    for (int i = 0; i < 8; ++i) q[i] = rotateRows(q[i], inverse);
}

// Row r + k of each column to row r: a rotation inside every 4-bit column.
uint64_t rowsUp(uint64_t x, int k) {
    uint64_t keep = 0;
    for (int b = 0; b < 4 - k; ++b) keep |= kRow0 << b;
    return ((x >> k) & keep) | ((x << (4 - k)) & ~keep);
}

// Multiplication by x in GF(2^8) on planes (x^8 = x^4 + x^3 + x + 1).
void xtime(uint64_t* o, const uint64_t* a) {
    uint64_t top = a[7];
    o[7] = a[6];
    o[6] = a[5];
    o[5] = a[4];
    o[4] = a[3] ^ top;
    o[3] = a[2] ^ top;
    o[2] = a[1];
    o[1] = a[0] ^ top;
    o[0] = top;
}

// out_r = 2 a_r + 3 a_{r+1} + a_{r+2} + a_{r+3} = 2 (a_r + a_{r+1}) + a_{r+1} + a_{r+2} + a_{r+3}
void mixColumns(uint64_t* q) {
    uint64_t t[8], d[8], rest[8];
    for (int i = 0; i < 8; ++i) {
        uint64_t b = rowsUp(q[i], 1), c = rowsUp(q[i], 2), e = rowsUp(q[i], 3);
        t[i] = q[i] ^ b;
        rest[i] = b ^ c ^ e;
    }
    xtime(d, t);
    for (int i = 0; i < 8; ++i) q[i] = d[i] ^ rest[i];
}

// InvMixColumns = MixColumns after a_r += 4 (a_r + a_{r+2}).
void invMixColumns(uint64_t* q) {
    uint64_t t[8], u[8];
    for (int i = 0; i < 8; ++i) t[i] = q[i] ^ rowsUp(q[i], 2);
    xtime(u, t);
    xtime(t, u);
    for (int i = 0; i < 8; ++i) q[i] ^= t[i];
    mixColumns(q);
}

void addRoundKey(uint64_t* q, const uint64_t* k) {
    for (int i = 0; i < 8; ++i) q[i] ^= k[i];
}

// The 8 x 8 bit matrix of a word (byte i its row i) transposed: bit k of
// byte b becomes bit b of byte k (three delta swaps).
inline uint64_t transposeBits(uint64_t x) {
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    return x ^ t ^ (t << 28);
}

// Up to four blocks into planes (missing blocks are zeros), and back: each
// 8-byte word's bits are transposed, then plane b collects byte b of every word.
void toPlanes(uint64_t* q, const unsigned char* in, unsigned n) {
    uint64_t t[8] = {};
    for (unsigned j = 0; j < 2 * n; ++j) {
        uint64_t w = 0;
        for (int k = 7; k >= 0; --k) w = w << 8 | in[8 * j + unsigned(k)];
        t[j] = transposeBits(w);
    }
    for (int b = 0; b < 8; ++b) {
        uint64_t plane = 0;
        for (int j = 0; j < 8; ++j) plane |= ((t[j] >> (8 * b)) & 0xFF) << (8 * j);
        q[b] = plane;
    }
    secureWipe(t, sizeof t);
}

void fromPlanes(unsigned char* out, const uint64_t* q, unsigned n) {
    for (unsigned j = 0; j < 2 * n; ++j) {
        uint64_t w = 0;
        for (int b = 0; b < 8; ++b) w |= ((q[b] >> (8 * j)) & 0xFF) << (8 * b);
        w = transposeBits(w);
        for (int k = 0; k < 8; ++k) out[8 * j + unsigned(k)] = (unsigned char)(w >> (8 * k));
    }
}

}  // namespace

void roundKeyPlanes(uint64_t* planes, const uint32_t* roundKeys, int nr) {
    for (int r = 0; r <= nr; ++r) {
        unsigned char four[64];
        for (int j = 0; j < 4; ++j)
            for (int c = 0; c < 4; ++c)
                for (int row = 0; row < 4; ++row)
                    four[16 * j + 4 * c + row] = (unsigned char)(roundKeys[4 * r + c] >> (8 * row));
        toPlanes(planes + 8 * r, four, 4);
        secureWipe(four, sizeof four);
    }
}

void encrypt(const uint64_t* planes, int nr, unsigned char* out, const unsigned char* in, unsigned n) {
    uint64_t q[8];
    toPlanes(q, in, n);
    addRoundKey(q, planes);
    for (int r = 1; r < nr; ++r) {
        sbox(q);
        shiftRows(q, false);
        mixColumns(q);
        addRoundKey(q, planes + 8 * r);
    }
    sbox(q);
    shiftRows(q, false);
    addRoundKey(q, planes + 8 * nr);
    fromPlanes(out, q, n);
    secureWipe(q, sizeof q);
}

void decrypt(const uint64_t* planes, int nr, unsigned char* out, const unsigned char* in, unsigned n) {
    uint64_t q[8];
    toPlanes(q, in, n);
    addRoundKey(q, planes + 8 * nr);
    for (int r = nr - 1; r > 0; --r) {
        shiftRows(q, true);
        invSbox(q);
        addRoundKey(q, planes + 8 * r);
        invMixColumns(q);
    }
    shiftRows(q, true);
    invSbox(q);
    addRoundKey(q, planes);
    fromPlanes(out, q, n);
    secureWipe(q, sizeof q);
}

}  // namespace aesbits
