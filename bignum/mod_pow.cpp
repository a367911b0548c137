// Montgomery reduction and modular exponentiation with an odd modulus.
//
// Invariants: limbs least significant first. Inside oddModPow every value is
// in Montgomery form (x * R mod m, R = 2^(32n), n the modulus's significant
// limb count) and has n limbs. The window table holds base^i * R mod m at
// place i; odd places are built on first use, even places are the
// accumulator's own prefixes stored as the exponent is read.
#include "bignum/fast_math32.h"

#include <cstdint>

namespace FastMath32 {

unsigned int montgomeryInverse(unsigned int m0) {
    // Newton's iteration for m0^-1 mod 2^32; each step doubles the correct bits.
    unsigned int y = m0 * (2 - m0 * m0);
    y = y * (2 - m0 * y);
    y = y * (2 - m0 * y);
    return y * (m0 * y - 2);  // = -(y * (2 - m0 * y))
}

void montgomeryReduce(unsigned int* t, const unsigned int* m, int n, unsigned int mPrime) {
    unsigned int over = 0;
    for (int j = 0; j < n; ++j) {
        uint64_t q = uint32_t(mPrime * t[j]);
        uint64_t carry = 0;
        unsigned int* row = t + j;
        for (int i = 0; i < n; ++i) {
            carry += q * m[i] + row[i];
            row[i] = static_cast<unsigned int>(carry);
            carry >>= 32;
        }
        for (int i = j + n; carry && i < 2 * n; ++i) {
            carry += t[i];
            t[i] = static_cast<unsigned int>(carry);
            carry >>= 32;
        }
        over += static_cast<unsigned int>(carry);
    }
    for (int i = 0; i < n; ++i) {
        t[i] = t[i + n];
        t[i + n] = 0;
    }
    t[2 * n] = 0;
    if (over || isLessThan(m, t, n)) sub(t, t, n, m, n);
}

namespace {

// Working state of one exponentiation.
struct PowState {
    const unsigned int* m;
    int n;
    unsigned int mPrime;
    unsigned int* table;  // 16 places of n limbs
    bool have[16];
    unsigned int* acc;    // n limbs
    unsigned int* t;      // 2n + 1 limbs

    unsigned int* entry(int i) { return table + i * n; }

    // dst = a * b * R^-1 mod m (dst may be a or b)
    void mulMont(unsigned int* dst, const unsigned int* a, const unsigned int* b) {
        if (a == b) square(t, a, static_cast<short>(n));
        else mul(t, a, b, n);
        t[2 * n] = 0;
        montgomeryReduce(t, m, n, mPrime);
        for (int i = 0; i < n; ++i) dst[i] = t[i];
    }

    void store(int i, const unsigned int* v) {
        if (have[i]) return;
        for (int k = 0; k < n; ++k) entry(i)[k] = v[k];
        have[i] = true;
    }

    // Builds place w from two others; first form when both exist, else the second.
    void build(int w) {
        static const signed char recipe[16][4] = {
            {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {1, 2, 1, 2},
            {2, 2, 2, 2}, {1, 4, 2, 3}, {3, 3, 3, 3}, {6, 1, 4, 3},
            {4, 4, 4, 4}, {8, 1, 7, 2}, {5, 5, 5, 5}, {7, 4, 9, 2},
            {6, 6, 6, 6}, {12, 1, 4, 9}, {7, 7, 7, 7}, {3, 12, 2, 13},
        };
        if (have[w] || w < 2) return;  // place 1 is always present
        const signed char* r = recipe[w];
        int a = r[0], b = r[1];
        if (!have[a] || !have[b]) {
            a = r[2];
            b = r[3];
            build(a);
            build(b);
        }
        mulMont(entry(w), entry(a), entry(b));
        have[w] = true;
    }
};

}  // namespace

mstl::vector<unsigned int> oddModPow(const mstl::vector<unsigned int>& base, const mstl::__ptr_size& exponent,
                                     const mstl::vector<unsigned int>& modulus) {
    mstl::vector<unsigned int> result;
    unsigned e0 = 0;
    while (e0 < exponent.size && exponent.data[e0] == 0) ++e0;
    if (e0 == exponent.size) {
        result.setSizeZ(1);
        if (result.size) result[0] = 1;
        return result;
    }
    int full = int(modulus.size);
    int n = full;
    while (n > 0 && modulus[n - 1] == 0) --n;
    if (!result.setSizeZ(unsigned(full))) return result;
    if (n == 0 || !(modulus[0] & 1)) return result;  // no odd modulus: zeros

    int bl = int(base.size);
    mstl::vector<unsigned int> work;
    if (!work.setSizeZ(unsigned(16 * n + n + (2 * n + 1) + (n + bl + 1)))) return result;
    PowState s{};
    s.m = modulus.get();
    s.n = n;
    s.mPrime = montgomeryInverse(modulus[0]);
    s.table = work.get();
    s.acc = s.table + 16 * n;
    s.t = s.acc + n;
    unsigned int* b = s.t + 2 * n + 1;

    // place 1: base * R mod m
    for (int i = 0; i < bl; ++i) b[n + i] = base[i];
    xmod(b, s.m, n + bl + 1, n);
    s.store(1, b);

    const unsigned char* e = exponent.data + e0;
    long bits = long(exponent.size - e0) * 8;
    long pos = __builtin_clz(unsigned(e[0])) - 24;  // the leading one bit
    auto bit = [&](long i) { return (e[i >> 3] >> (7 - (i & 7))) & 1; };
    ++pos;
    for (int i = 0; i < n; ++i) s.acc[i] = s.entry(1)[i];
    unsigned prefix = 1;  // the exponent prefix handled so far, saturated above 15
    auto doubled = [&]() {
        s.mulMont(s.acc, s.acc, s.acc);
        if (prefix <= 15) prefix *= 2;
        if (prefix < 15) s.store(int(prefix), s.acc);
    };
    while (pos < bits) {
        if (!bit(pos)) {
            doubled();
            ++pos;
            continue;
        }
        int len = bits - pos < 4 ? int(bits - pos) : 4;
        int w = 0;
        for (int i = 0; i < len; ++i) w = (w << 1) | bit(pos + i);
        while (!(w & 1)) {
            w >>= 1;
            --len;
        }
        for (int i = 0; i < len; ++i) doubled();
        s.build(w);
        s.mulMont(s.acc, s.acc, s.entry(w));
        if (prefix <= 15) prefix += unsigned(w);
        if (prefix <= 15) s.store(int(prefix), s.acc);
        pos += len;
    }
    // out of Montgomery form
    for (int i = 0; i < n; ++i) s.t[i] = s.acc[i];
    for (int i = n; i <= 2 * n; ++i) s.t[i] = 0;
    montgomeryReduce(s.t, s.m, n, s.mPrime);
    for (int i = 0; i < n; ++i) result[i] = s.t[i];
    return result;
}

}  // namespace FastMath32
