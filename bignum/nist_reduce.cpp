// NIST fast reductions and BigInteger::modSecP.
//
// Invariants: inputs are 2L limbs (L = 8 for P-256, 12 for P-384), least
// significant first. Each output limb is a signed sum of input words
// (FIPS 186-4 D.2.3 and D.2.4) accumulated in a signed 64-bit value whose
// upper half carries into the next limb; the final signed carry is removed by
// adding or subtracting p.
#include "bignum/nist_reduce.h"

#include <cstdint>
#include <cstring>

#include "bignum/big_integer.h"
#include "bignum/fast_math32.h"

// Removes the signed carry c above out[0, n) and leaves 0 <= out < p.
static void settle(unsigned int* out, const unsigned int* p, int n, int64_t c) {
    while (c < 0) c += FastMath32::add(out, out, n, p, n);
    while (c > 0) c -= FastMath32::sub(out, out, n, p, n);
    if (FastMath32::isLessThan(p, out, n)) FastMath32::sub(out, out, n, p, n);
}

void fastSecp256Mod(const unsigned int in[16], unsigned int out[8], const unsigned int p[8]) {
    const int64_t c0 = in[0], c1 = in[1], c2 = in[2], c3 = in[3], c4 = in[4], c5 = in[5], c6 = in[6], c7 = in[7];
    const int64_t c8 = in[8], c9 = in[9], c10 = in[10], c11 = in[11], c12 = in[12], c13 = in[13], c14 = in[14],
                  c15 = in[15];
    // s1 + 2 s2 + 2 s3 + s4 + s5 - s6 - s7 - s8 - s9, word by word
    int64_t acc;
    acc = c0 + c8 + c9 - c11 - c12 - c13 - c14;
    out[0] = uint32_t(acc); acc >>= 32;
    acc += c1 + c9 + c10 - c12 - c13 - c14 - c15;
    out[1] = uint32_t(acc); acc >>= 32;
    acc += c2 + c10 + c11 - c13 - c14 - c15;
    out[2] = uint32_t(acc); acc >>= 32;
    acc += c3 + 2 * c11 + 2 * c12 + c13 - c15 - c8 - c9;
    out[3] = uint32_t(acc); acc >>= 32;
    acc += c4 + 2 * c12 + 2 * c13 + c14 - c9 - c10;
    out[4] = uint32_t(acc); acc >>= 32;
    acc += c5 + 2 * c13 + 2 * c14 + c15 - c10 - c11;
    out[5] = uint32_t(acc); acc >>= 32;
    acc += c6 + 2 * c14 + 2 * c15 + c14 + c13 - c8 - c9;
    out[6] = uint32_t(acc); acc >>= 32;
    acc += c7 + 2 * c15 + c15 + c8 - c10 - c11 - c12 - c13;
    out[7] = uint32_t(acc); acc >>= 32;
    settle(out, p, 8, acc);
}

void fastSecp384Mod(const unsigned int in[24], unsigned int out[12], const unsigned int p[12]) {
    int64_t c[24];
    for (int i = 0; i < 24; ++i) c[i] = in[i];
    // s1 + 2 s2 + s3 + s4 + s5 + s6 + s7 - s8 - s9 - s10, word by word
    int64_t w[12];
    w[0] = c[0] + c[12] + c[21] + c[20] - c[23];
    w[1] = c[1] + c[13] + c[22] + c[23] - c[12] - c[20];
    w[2] = c[2] + c[14] + c[23] - c[13] - c[21];
    w[3] = c[3] + c[15] + c[12] + c[20] + c[21] - c[14] - c[22] - c[23];
    w[4] = c[4] + 2 * c[21] + c[16] + c[13] + c[12] + c[20] + c[22] - c[15] - 2 * c[23];
    w[5] = c[5] + 2 * c[22] + c[17] + c[14] + c[13] + c[21] + c[23] - c[16];
    w[6] = c[6] + 2 * c[23] + c[18] + c[15] + c[14] + c[22] - c[17];
    w[7] = c[7] + c[19] + c[16] + c[15] + c[23] - c[18];
    w[8] = c[8] + c[20] + c[17] + c[16] - c[19];
    w[9] = c[9] + c[21] + c[18] + c[17] - c[20];
    w[10] = c[10] + c[22] + c[19] + c[18] - c[21];
    w[11] = c[11] + c[23] + c[20] + c[19] - c[22];
    int64_t acc = 0;
    for (int i = 0; i < 12; ++i) {
        acc += w[i];
        out[i] = uint32_t(acc);
        acc >>= 32;
    }
    settle(out, p, 12, acc);
}

// Residue of the magnitude x (k limbs, k >= 2L) for p of L limbs.
static void reduceWide(const BigInteger& x, const BigInteger& p, unsigned int* out) {
    const int L = p.length;
    unsigned int wide[24];
    std::memset(wide, 0, sizeof wide);
    std::memcpy(wide, x.limbs, size_t(x.length < 2 * L ? x.length : 2 * L) * 4);
    if (x.length == 2 * L + 1 && x.limbs[2 * L] <= 16) {
        // fold the top limb t: subtract p from the upper half until t borrows occurred
        unsigned t = x.limbs[2 * L];
        while (t) t -= FastMath32::sub(wide + L, wide + L, L, p.limbs, L);
    } else if (x.length > 2 * L) {
        BigInteger r = x.mod(p);  // beyond what the curve formulas produce: plain division
        std::memset(out, 0, size_t(L) * 4);
        std::memcpy(out, r.limbs, size_t(r.length) * 4);
        return;
    }
    if (L == 8) fastSecp256Mod(wide, out, p.limbs);
    else fastSecp384Mod(wide, out, p.limbs);
}

BigInteger BigInteger::modSecP(const BigInteger& p) const {
    const int L = p.length;
    if (L != 8 && L != 12) {
        BigInteger r = mod(p);  // not a NIST prime of ours
        return r;
    }
    BigInteger r(Uninit{}, L, 1);
    std::memset(r.limbs, 0, size_t(L) * 4);
    if (length < L) {
        std::memcpy(r.limbs, limbs, size_t(length) * 4);
    } else if (length == L) {
        std::memcpy(r.limbs, limbs, size_t(L) * 4);
        if (FastMath32::isLessThan(p.limbs, r.limbs, L)) FastMath32::sub(r.limbs, r.limbs, L, p.limbs, L);
    } else {
        reduceWide(*this, p, r.limbs);
    }
    r.trim();
    if (sign < 0 && !r.isZero()) {
        FastMath32::sub(r.limbs, p.limbs, L, r.limbs, r.length);
        r.length = L;
        r.trim();
    }
    return r;
}
