// Remainder by long division and the binary modular inverse.
//
// Invariants: limbs least significant first, lengths passed separately.
// xmod is Knuth's Algorithm D (TAOCP vol. 2, 4.3.1) with 32-bit digits; the
// divisor is normalised so that its leading one bit sits at bit 30 of its top
// limb, and the work copy of the dividend carries two spare zero limbs so that
// every quotient digit fits one limb.
#include "bignum/fast_math32.h"

#include <cstdint>

namespace FastMath32 {

static int significantLimbs(const unsigned int* a, int count) {
    while (count > 0 && a[count - 1] == 0) --count;
    return count;
}

// Divides the window u[0, vn] by v (vn limbs) in place, leaving the remainder
// in u[0, vn) and a zero limb at u[vn]. The top vn limbs of the window are
// below v on entry.
static void divideStep(unsigned int* u, const unsigned int* v, int vn) {
    const uint64_t b = uint64_t(1) << 32;
    uint64_t v1 = v[vn - 1], v2 = vn >= 2 ? v[vn - 2] : 0;
    uint64_t num = (uint64_t(u[vn]) << 32) | u[vn - 1];
    uint64_t qhat, rhat;
    if (u[vn] == v1) {
        qhat = b - 1;
        rhat = num - qhat * v1;
    } else {
        qhat = num / v1;
        rhat = num % v1;
    }
    uint64_t u2 = vn >= 2 ? u[vn - 2] : 0;
    while (rhat < b && qhat * v2 > ((rhat << 32) | u2)) {
        --qhat;
        rhat += v1;
    }
    // u -= qhat * v
    uint64_t carry = 0;
    int64_t borrow = 0;
    for (int i = 0; i < vn; ++i) {
        uint64_t p = qhat * v[i] + carry;
        carry = p >> 32;
        int64_t t = int64_t(u[i]) - int64_t(p & 0xffffffffu) + borrow;
        u[i] = static_cast<unsigned int>(t);
        borrow = t >> 32;
    }
    int64_t t = int64_t(u[vn]) - int64_t(carry) + borrow;
    u[vn] = static_cast<unsigned int>(t);
    if (t < 0) {
        // the estimate was one too large: add the divisor back once
        uint64_t c = 0;
        for (int i = 0; i < vn; ++i) {
            c += uint64_t(u[i]) + v[i];
            u[i] = static_cast<unsigned int>(c);
            c >>= 32;
        }
        u[vn] = static_cast<unsigned int>(u[vn] + c);
    }
}

void xmod(unsigned int* x, const unsigned int* m, int xLen, int mLen) {
    int n = significantLimbs(m, mLen);
    int k = significantLimbs(x, xLen);
    if (n == 0 || k < n) return;  // a zero divisor has no remainder; x < m is its own
    int idx = 31 - __builtin_clz(m[n - 1]);
    int shift = idx == 31 ? 31 : 30 - idx;

    mstl::vector<unsigned int> work;
    work.secret = true;  // the operands may be secret (an RSA-padded premaster): wiped when freed
    if (!work.setSizeZ(unsigned(n + 1 + k + 2))) return;
    unsigned int* v = work.get();
    unsigned int* u = v + n + 1;
    int vn = n;
    if (shift) {
        shiftLeft(v, m, n, shift);
        if (v[n]) vn = n + 1;
        shiftLeft(u, x, k, shift);
    } else {
        for (int i = 0; i < n; ++i) v[i] = m[i];
        for (int i = 0; i < k; ++i) u[i] = x[i];
    }
    int un = k + 2;
    for (int j = un - vn - 1; j >= 0; --j) divideStep(u + j, v, vn);
    shiftRight(u, u, vn, shift);
    for (int i = 0; i < xLen; ++i) x[i] = i < n ? u[i] : 0;
}

// a = a / 2 mod m for odd m, where h = (m + 1) / 2.
static void halveMod(unsigned int* a, const unsigned int* h, int count) {
    bool odd = a[0] & 1;
    shiftRight(a, a, count, 1);
    if (odd) add(a, a, count, h, count);
}

static bool isOne(const unsigned int* a, int count) {
    if (a[0] != 1) return false;
    for (int i = 1; i < count; ++i)
        if (a[i]) return false;
    return true;
}

static bool isZero(const unsigned int* a, int count) {
    return significantLimbs(a, count) == 0;
}

void modInverse(unsigned int* out, const unsigned int* a, const unsigned int* m, int count) {
    if (count <= 0) return;
    mstl::vector<unsigned int> work;
    work.secret = true;  // the operands may be secret (an RSA-padded premaster): wiped when freed
    if (!work.setSizeZ(unsigned(5 * count))) return;
    unsigned int* u = work.get();
    unsigned int* v = u + count;
    unsigned int* x1 = v + count;
    unsigned int* x2 = x1 + count;
    unsigned int* h = x2 + count;
    for (int i = 0; i < count; ++i) {
        u[i] = a[i];
        v[i] = m[i];
        out[i] = 0;
    }
    // Without an odd modulus and a non-zero a there is no inverse to find;
    // the halving loops below would not end on a zero.
    if (!(m[0] & 1) || isZero(u, count)) return;
    x1[0] = 1;
    shiftRight(h, m, count, 1);
    add(h, h, count, x1, 1);
    for (;;) {
        if (isOne(u, count)) { for (int i = 0; i < count; ++i) out[i] = x1[i]; return; }
        if (isOne(v, count)) { for (int i = 0; i < count; ++i) out[i] = x2[i]; return; }
        // gcd(a, m) > 1 (or a >= m shares it) ends with a zero here
        if (isZero(u, count) || isZero(v, count)) return;
        while (!(u[0] & 1)) {
            shiftRight(u, u, count, 1);
            halveMod(x1, h, count);
        }
        while (!(v[0] & 1)) {
            shiftRight(v, v, count, 1);
            halveMod(x2, h, count);
        }
        if (isLessThan(v, u, count)) {
            sub(u, u, count, v, count);
            if (sub(x1, x1, count, x2, count)) add(x1, x1, count, m, count);
        } else {
            sub(v, v, count, u, count);
            if (sub(x2, x2, count, x1, count)) add(x2, x2, count, m, count);
        }
    }
}

}  // namespace FastMath32
