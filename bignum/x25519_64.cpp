// X25519 on five 51-bit limbs in 64-bit words (radix 2^51), with 128-bit
// products by mulx: the same Montgomery ladder as fe_scalarmult_x25519 on
// the sixteen-limb field, which stays as its portable twin. Masked swaps and
// a fixed chain of operations: nothing branches on or indexes by the scalar.
#include "bignum/x25519_fast.h"

#include <cstdint>
#include <cstring>

#include "platform/cpu_features.h"
#include "platform/wipe.h"

#if defined(__GNUC__) && defined(__x86_64__)

namespace {

// The value is the sum of h[i] * 2^(51 i). The 13 spare bits per word let add and sub skip
// carrying.
typedef uint64_t fe51[5];
typedef unsigned __int128 u128;

const uint64_t kMask51 = (uint64_t(1) << 51) - 1;

// mulx only, no adcx/adox: x25519Fast checks for BMI2 alone.
#define X64_TARGET __attribute__((target("bmi2")))
// Callers need X64_TARGET too, since an always_inline function cannot be inlined into one that
// lacks its target.
#define X64_INLINE X64_TARGET __attribute__((always_inline)) inline

// memcpy allows the unaligned offsets used by fromBytes.
uint64_t le64(const unsigned char* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

// Bit 255 ignored.
void fromBytes(fe51 h, const unsigned char* s) {
    h[0] = le64(s) & kMask51;
    // Byte 6 starts at bit 48 and limb 1 at bit 51, hence the shift by 3; the other offsets follow
    // alike. The last load starts at byte 24, so it ends exactly at byte 31.
    h[1] = (le64(s + 6) >> 3) & kMask51;
    h[2] = (le64(s + 12) >> 6) & kMask51;
    h[3] = (le64(s + 19) >> 1) & kMask51;
    h[4] = (le64(s + 24) >> 12) & kMask51;
}

X64_INLINE void add(fe51 o, const fe51 a, const fe51 b) {
    for (int i = 0; i < 5; ++i) o[i] = a[i] + b[i];
}

// a + 2p - b: inputs with limbs below 2^52, outputs below 2^53.
X64_INLINE void sub(fe51 o, const fe51 a, const fe51 b) {
    // The constants are the limbs of 2p, 2^52 - 38 and then 2^52 - 2. They leave the residue
    // unchanged and keep the unsigned differences from wrapping for the carried values the ladder
    // subtracts.
    o[0] = a[0] + 0xFFFFFFFFFFFDAull - b[0];
    for (int i = 1; i < 5; ++i) o[i] = a[i] + 0xFFFFFFFFFFFFEull - b[i];
}

// Carries 128-bit column sums into limbs below 2^51 (limb 1 a little above).
X64_INLINE void carry(fe51 o, u128 t0, u128 t1, u128 t2, u128 t3, u128 t4) {
    // With limbs below 2^54 the largest column is under 77 * 2^108 < 2^115, so the shifted carry
    // fits 64 bits.
    t1 += uint64_t(t0 >> 51);
    uint64_t r0 = uint64_t(t0) & kMask51;
    t2 += uint64_t(t1 >> 51);
    uint64_t r1 = uint64_t(t1) & kMask51;
    t3 += uint64_t(t2 >> 51);
    uint64_t r2 = uint64_t(t2) & kMask51;
    t4 += uint64_t(t3 >> 51);
    uint64_t r3 = uint64_t(t3) & kMask51;
    uint64_t c = uint64_t(t4 >> 51);
    uint64_t r4 = uint64_t(t4) & kMask51;
    // The carry out of limb 4 has weight 2^255 and returns as 19. Limb 0 then passes its excess to
    // limb 1, which is not carried again.
    r0 += c * 19;
    r1 += r0 >> 51;
    r0 &= kMask51;
    o[0] = r0, o[1] = r1, o[2] = r2, o[3] = r3, o[4] = r4;
}

// Limbs below 2^54 in; 2^255 = 19 folds the upper columns down.
X64_INLINE void mul(fe51 o, const fe51 a, const fe51 b) {
    // Products with i + j >= 5 wrap: a[1] * b[4] has weight 2^(51 + 204) = 2^255, so it enters
    // column 0 times 19. The premultiplied limbs stay below 2^59.
    uint64_t b1 = b[1] * 19, b2 = b[2] * 19, b3 = b[3] * 19, b4 = b[4] * 19;
    u128 t0 = u128(a[0]) * b[0] + u128(a[1]) * b4 + u128(a[2]) * b3 + u128(a[3]) * b2 + u128(a[4]) * b1;
    u128 t1 = u128(a[0]) * b[1] + u128(a[1]) * b[0] + u128(a[2]) * b4 + u128(a[3]) * b3 + u128(a[4]) * b2;
    u128 t2 = u128(a[0]) * b[2] + u128(a[1]) * b[1] + u128(a[2]) * b[0] + u128(a[3]) * b4 + u128(a[4]) * b3;
    u128 t3 = u128(a[0]) * b[3] + u128(a[1]) * b[2] + u128(a[2]) * b[1] + u128(a[3]) * b[0] + u128(a[4]) * b4;
    u128 t4 = u128(a[0]) * b[4] + u128(a[1]) * b[3] + u128(a[2]) * b[2] + u128(a[3]) * b[1] + u128(a[4]) * b[0];
    carry(o, t0, t1, t2, t3, t4);
}

X64_INLINE void square(fe51 o, const fe51 a) {
    // Each cross product is computed once with a doubled factor, so 15 multiplications replace 25;
    // wrapped terms carry 19, or 38 when doubled. The columns are complete before carry writes o,
    // so o may be a.
    uint64_t d0 = a[0] * 2, d1 = a[1] * 2, d2 = a[2] * 2 * 19, d4 = a[4] * 19, d419 = d4 * 2;
    uint64_t a3_19 = a[3] * 19;
    u128 t0 = u128(a[0]) * a[0] + u128(d419) * a[1] + u128(d2) * a[3];
    u128 t1 = u128(d0) * a[1] + u128(d419) * a[2] + u128(a3_19) * a[3];
    u128 t2 = u128(d0) * a[2] + u128(a[1]) * a[1] + u128(d419) * a[3];
    u128 t3 = u128(d0) * a[3] + u128(d1) * a[2] + u128(d4) * a[4];
    u128 t4 = u128(d0) * a[4] + u128(d1) * a[3] + u128(a[2]) * a[2];
    carry(o, t0, t1, t2, t3, t4);
}

X64_INLINE void mulSmall(fe51 o, const fe51 a, uint64_t k) {
    // No product wraps here; just the carry out of the top limb is folded by 19.
    carry(o, u128(a[0]) * k, u128(a[1]) * k, u128(a[2]) * k, u128(a[3]) * k, u128(a[4]) * k);
}

// n must be at least 1, as the first squaring is unconditional.
X64_TARGET void squareTimes(fe51 o, const fe51 a, int n) {
    square(o, a);
    for (int i = 1; i < n; ++i) square(o, o);
}

X64_TARGET void mulOut(fe51 o, const fe51 a, const fe51 b) { mul(o, a, b); }

// z^(p - 2) = z^(2^255 - 21) by the usual chain of 254 squarings and 11
// products.
X64_TARGET void invert(fe51 out, const fe51 z) {
    fe51 z2, z9, z11, z2_5_0, z2_10_0, z2_20_0, z2_50_0, z2_100_0, t;
    square(z2, z);            // 2
    squareTimes(t, z2, 2);    // 8
    mul(z9, t, z);            // 9
    mul(z11, z9, z2);         // 11
    square(t, z11);           // 22
    mul(z2_5_0, t, z9);       // 2^5 - 1
    // Five squarings multiply the exponent by 32: (2^5 - 1) * 2^5 + (2^5 - 1) = 2^10 - 1. The
    // later steps extend the run of ones the same way.
    squareTimes(t, z2_5_0, 5);
    mul(z2_10_0, t, z2_5_0);  // 2^10 - 1
    squareTimes(t, z2_10_0, 10);
    mul(z2_20_0, t, z2_10_0);  // 2^20 - 1
    squareTimes(t, z2_20_0, 20);
    mul(t, t, z2_20_0);  // 2^40 - 1
    squareTimes(t, t, 10);
    mul(z2_50_0, t, z2_10_0);  // 2^50 - 1
    squareTimes(t, z2_50_0, 50);
    mul(z2_100_0, t, z2_50_0);  // 2^100 - 1
    squareTimes(t, z2_100_0, 100);
    mul(t, t, z2_100_0);  // 2^200 - 1
    squareTimes(t, t, 50);
    mul(t, t, z2_50_0);  // 2^250 - 1
    // (2^250 - 1) * 2^5 + 11 = 2^255 - 21. An input of zero gives zero.
    squareTimes(t, t, 5);
    mul(out, t, z11);  // 2^255 - 21
    secureWipe(z2, sizeof z2);
    secureWipe(z9, sizeof z9);
    secureWipe(z11, sizeof z11);
    secureWipe(z2_5_0, sizeof z2_5_0);
    secureWipe(z2_10_0, sizeof z2_10_0);
    secureWipe(z2_20_0, sizeof z2_20_0);
    secureWipe(z2_50_0, sizeof z2_50_0);
    secureWipe(z2_100_0, sizeof z2_100_0);
    secureWipe(t, sizeof t);
}

// Fully reduced, as 32 little-endian bytes.
void toBytes(unsigned char* s, const fe51 in) {
    uint64_t h[5];
    memcpy(h, in, sizeof h);
    for (int pass = 0; pass < 2; ++pass) {  // limbs below 2^51, value below 2^255 + small
        uint64_t c;
        c = h[0] >> 51, h[0] &= kMask51, h[1] += c;
        c = h[1] >> 51, h[1] &= kMask51, h[2] += c;
        c = h[2] >> 51, h[2] &= kMask51, h[3] += c;
        c = h[3] >> 51, h[3] &= kMask51, h[4] += c;
        // The wrapped carry can push limb 0 past 51 bits again, which the second pass settles.
        c = h[4] >> 51, h[4] &= kMask51, h[0] += 19 * c;
    }
    // h < 2^255: subtract p when h + 19 reaches 2^255
    uint64_t q = (h[0] + 19) >> 51;
    // q ripples through as the carry of h + 19 and ends as 0 or 1 without a branch. For h = p each
    // step carries, so q = 1.
    q = (h[1] + q) >> 51;
    q = (h[2] + q) >> 51;
    q = (h[3] + q) >> 51;
    q = (h[4] + q) >> 51;
    h[0] += 19 * q;
    uint64_t c;
    c = h[0] >> 51, h[0] &= kMask51, h[1] += c;
    c = h[1] >> 51, h[1] &= kMask51, h[2] += c;
    c = h[2] >> 51, h[2] &= kMask51, h[3] += c;
    c = h[3] >> 51, h[3] &= kMask51, h[4] += c;
    // Dropping bit 255 completes the subtraction, since adding 19 and removing 2^255 subtracts p.
    h[4] &= kMask51;
    // Repacks 51-bit limbs into 64-bit words: word 0 takes limb 0 and 13 bits of limb 1, word 1
    // the other 38 bits and 26 of limb 2, and so on.
    uint64_t w[4] = {h[0] | h[1] << 51, h[1] >> 13 | h[2] << 38, h[2] >> 26 | h[3] << 25, h[3] >> 39 | h[4] << 12};
    memcpy(s, w, 32);
    secureWipe(h, sizeof h);
    secureWipe(w, sizeof w);
}

X64_INLINE void cswap(fe51 a, fe51 b, uint64_t swap) {
    // swap must be 0 or 1, giving a mask of all zeros or all ones.
    uint64_t mask = 0 - swap;
    for (int i = 0; i < 5; ++i) {
        uint64_t x = mask & (a[i] ^ b[i]);
        a[i] ^= x;
        b[i] ^= x;
    }
}

X64_TARGET void ladder(unsigned char* out, const unsigned char* scalar, const unsigned char* u) {
    unsigned char k[32];
    memcpy(k, scalar, 32);
    // Clamping makes the scalar a multiple of 8 with bit 254 set, so the loop can start at 254 for
    // any scalar.
    k[0] &= 0xF8;
    k[31] = static_cast<unsigned char>((k[31] & 0x7F) | 0x40);
    // (x2 : z2) starts at infinity and (x3 : z3) at u. Their difference remains the input point,
    // which is why x1 enters the z3 formula.
    fe51 x1, x2 = {1, 0, 0, 0, 0}, z2 = {0, 0, 0, 0, 0}, x3, z3 = {1, 0, 0, 0, 0};
    fe51 A, B, C, D, AA, BB, E, CB, DA, t, t2;
    fromBytes(x1, u);
    memcpy(x3, x1, sizeof x1);
    uint64_t swap = 0;
    for (int i = 254; i >= 0; --i) {
        uint64_t bit = (k[i >> 3] >> (i & 7)) & 1;
        // swap holds the previous bit, so the pairs trade places just when the bit changes: bits
        // 1, 1, 0 give swaps 1, 0, 1.
        swap ^= bit;
        cswap(x2, x3, swap);
        cswap(z2, z3, swap);
        swap = bit;
        add(A, x2, z2);
        sub(B, x2, z2);
        add(C, x3, z3);
        sub(D, x3, z3);
        square(AA, A);
        square(BB, B);
        sub(E, AA, BB);
        mul(CB, C, B);
        mul(DA, D, A);
        add(t, DA, CB);
        square(x3, t);
        sub(t, DA, CB);
        square(t2, t);
        mul(z3, x1, t2);
        mul(x2, AA, BB);
        // E = AA - BB is 4 * x2 * z2, and 121665 is (486662 - 2) / 4 from the curve equation.
        mulSmall(t, E, 121665);
        add(t2, AA, t);
        mul(z2, E, t2);
    }
    cswap(x2, x3, swap);
    cswap(z2, z3, swap);
    // If z2 is zero the inverse is zero too, and the output is all zero bytes.
    invert(t, z2);
    mulOut(t2, x2, t);
    toBytes(out, t2);
    secureWipe(k, sizeof k);
    secureWipe(x2, sizeof x2);
    secureWipe(z2, sizeof z2);
    secureWipe(x3, sizeof x3);
    secureWipe(z3, sizeof z3);
    secureWipe(A, sizeof A);
    secureWipe(B, sizeof B);
    secureWipe(C, sizeof C);
    secureWipe(D, sizeof D);
    secureWipe(AA, sizeof AA);
    secureWipe(BB, sizeof BB);
    secureWipe(E, sizeof E);
    secureWipe(CB, sizeof CB);
    secureWipe(DA, sizeof DA);
    secureWipe(t, sizeof t);
    secureWipe(t2, sizeof t2);
}

}  // namespace

bool x25519Fast(unsigned char* out, const unsigned char* scalar, const unsigned char* u) {
    // Returning before out is touched lets fe_scalarmult_x25519 continue with its own ladder; mulx
    // would fault on a CPU without BMI2.
    if (!cpu::has(cpu::kBmi2)) return false;
    ladder(out, scalar, u);
    return true;
}

#else

// Other targets always take the sixteen-limb ladder.
bool x25519Fast(unsigned char*, const unsigned char*, const unsigned char*) { return false; }

#endif
