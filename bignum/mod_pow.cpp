// Montgomery reduction and modular exponentiation with an odd modulus.
//
// Invariants: limbs least significant first. Inside oddModPow every value is
// in Montgomery form (x * R mod m, R = 2^(64w), w = ceil(n / 2) words for a
// modulus of n significant limbs) and has w 64-bit words. The window table holds base^i * R mod m at
// place i; odd places are built on first use, even places are the
// accumulator's own prefixes stored as the exponent is read.
#include "bignum/fast_math32.h"

#include <cstdint>

#include "bignum/mont64.h"
#include "bignum/words64.h"
#include "platform/wipe.h"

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

// The exponentiation itself runs on 64-bit words (two limbs each) with
// 128-bit products: the same Montgomery arithmetic with R = 2^(64w), a
// quarter of the word products of the 32-bit form.
// t[0, n) = t[0, 2n) * 2^(-64n) mod m, below m; mp = -m^-1 mod 2^64.
// The n rows of the reduction: afterwards t[n, 2n) plus the returned top
// bit times 2^(64n) is t * 2^(-64n) mod m, below 2m.
u64 reduceRows(u64* t, const u64* m, int n, u64 mp) {
    u64 hi = 0;  // the carry into t[j + n], deferred to the next row
    for (int j = 0; j < n; ++j) {
        u64 q = t[j] * mp;
        u64* row = t + j;
        u64 carry = 0;
        for (int i = 0; i < n; ++i) {
            u128 x = u128(q) * m[i] + row[i] + carry;
            row[i] = u64(x);
            carry = u64(x >> 64);
        }
        u128 s = u128(row[n]) + carry + hi;
        row[n] = u64(s);
        hi = u64(s >> 64);
    }
    return hi;
}

void reduceWords(u64* t, const u64* m, int n, u64 mp) {
    u64 hi = reduceRows(t, m, n, mp);
    u64* r = t + n;
    bool ge = hi != 0;
    if (!ge) {
        ge = true;  // r >= m unless a word from the top says otherwise
        for (int i = n - 1; i >= 0; --i)
            if (r[i] != m[i]) {
                ge = r[i] > m[i];
                break;
            }
    }
    if (ge) {
        u64 borrow = 0;
        for (int i = 0; i < n; ++i) {
            u128 d = u128(r[i]) - m[i] - borrow;
            r[i] = u64(d);
            borrow = u64(d >> 64) & 1;
        }
    }
    for (int i = 0; i < n; ++i) t[i] = r[i];
}

// Working state of one exponentiation; values are w words.
struct PowState {
    const u64* m;
    int w;
    u64 mPrime;
    u64* table;  // 16 places of w words
    bool have[16];
    u64* acc;    // w words
    u64* t;      // 2w words
    const MontWords* fast;  // the CPU's own products, or null for the portable ones

    u64* entry(int i) { return table + i * w; }

    // dst = a * b * R^-1 mod m (dst may be a or b)
    void mulMont(u64* dst, const u64* a, const u64* b) {
        if (fast) {
            fast->mul(t, a, b, m, w, mPrime);
        } else {
            if (a == b) squareWords(t, a, w);
            else mulWords(t, a, b, w);
            reduceWords(t, m, w, mPrime);
        }
        for (int i = 0; i < w; ++i) dst[i] = t[i];
    }

    void store(int i, const u64* v) {
        if (have[i]) return;
        for (int k = 0; k < w; ++k) entry(i)[k] = v[k];
        have[i] = true;
    }

    // Builds place w from two others; first form when both exist, else the second.
    void build(int e) {
        static const signed char recipe[16][4] = {
            {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {1, 2, 1, 2},
            {2, 2, 2, 2}, {1, 4, 2, 3}, {3, 3, 3, 3}, {6, 1, 4, 3},
            {4, 4, 4, 4}, {8, 1, 7, 2}, {5, 5, 5, 5}, {7, 4, 9, 2},
            {6, 6, 6, 6}, {12, 1, 4, 9}, {7, 7, 7, 7}, {3, 12, 2, 13},
        };
        if (have[e] || e < 2) return;  // place 1 is always present
        const signed char* r = recipe[e];
        int a = r[0], b = r[1];
        if (!have[a] || !have[b]) {
            a = r[2];
            b = r[3];
            build(a);
            build(b);
        }
        mulMont(entry(e), entry(a), entry(b));
        have[e] = true;
    }
};

// x (xn words) < m (w words, xn >= w), by the borrow of x - m over every
// word: x may be a padded secret.
bool isBelow(const u64* x, int xn, const u64* m, int w) {
    u64 borrow = 0, above = 0;
    for (int i = 0; i < w; ++i) borrow = u64((u128(x[i]) - m[i] - borrow) >> 64) & 1;
    for (int i = w; i < xn; ++i) above |= x[i];
    return borrow && !above;
}

// x * R mod m into w words, for x of xl limbs (m has n limbs); the time of
// the remainder follows x. scratch has 2w + xl + 1 limbs.
void toMontgomery(u64* out, const unsigned int* x, int xl, const mstl::vector<unsigned int>& m, int n, int w,
                  unsigned int* scratch) {
    for (int i = 0; i < 2 * w + xl + 1; ++i) scratch[i] = 0;
    for (int i = 0; i < xl; ++i) scratch[2 * w + i] = x[i];
    xmod(scratch, m.get(), 2 * w + xl + 1, n);
    for (int i = 0; i < w; ++i) out[i] = 0;
    for (int i = 0; i < n; ++i) out[i / 2] |= u64(scratch[i]) << (32 * (i % 2));
}

u64 wordInverse(u64 m0) {
    u64 y = m0;  // right to 3 bits for odd m0
    for (int i = 0; i < 5; ++i) y *= 2 - m0 * y;
    return 0 - y;
}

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

    int w = (n + 1) / 2;
    int bl = int(base.size);
    int xw = (bl + 1) / 2;
    const MontWords* fast = fastMontWords();
    int xSpan = xw > w ? xw : w;
    int spare = fast ? xSpan + 3 * w + xw + 1 : 0;  // the base's words and the fast long division
    mstl::vector<u64> words;
    mstl::vector<unsigned int> limbs;
    if (!words.setSizeZ(unsigned(w + 16 * w + w + 2 * w + spare)) ||
        (!fast && !limbs.setSizeZ(unsigned(2 * w + bl + 1))))
        return result;
    u64* m = words.get();
    for (int i = 0; i < n; ++i) m[i / 2] |= u64(modulus[i]) << (32 * (i % 2));
    PowState s{};
    s.m = m;
    s.w = w;
    s.mPrime = wordInverse(m[0]);
    s.table = m + w;
    s.acc = s.table + 16 * w;
    s.t = s.acc + w;
    s.fast = fast;

    // place 1: base * R mod m, R = 2^(64w)
    u64* x = s.t + 2 * w;  // the base in xSpan words (fast products only)
    if (fast) {
        for (int i = 0; i < bl; ++i) x[i / 2] |= u64(base[unsigned(i)]) << (32 * (i % 2));
        fast->toMont(s.entry(1), x, xw, m, w, x + xSpan);
    } else {
        toMontgomery(s.entry(1), base.get(), bl, modulus, n, w, limbs.get());
    }
    s.have[1] = true;

    const unsigned char* e = exponent.data + e0;
    long bits = long(exponent.size - e0) * 8;
    long pos = __builtin_clz(unsigned(e[0])) - 24 + 1;  // just past the leading one bit
    auto bit = [&](long i) { return (e[i >> 3] >> (7 - (i & 7))) & 1; };
    // With the fast products and a base below m, a last bit of one is a
    // product by the base itself instead of its Montgomery form: the result
    // comes out of Montgomery form without a reduction of its own (a third of
    // the work for e = 3).
    bool plainLast = fast && pos < bits && bit(bits - 1) && isBelow(x, xSpan, m, w);
    if (plainLast) --bits;
    for (int i = 0; i < w; ++i) s.acc[i] = s.entry(1)[i];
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
        int v = 0;
        for (int i = 0; i < len; ++i) v = (v << 1) | bit(pos + i);
        while (!(v & 1)) {
            v >>= 1;
            --len;
        }
        for (int i = 0; i < len; ++i) doubled();
        s.build(v);
        s.mulMont(s.acc, s.acc, s.entry(v));
        if (prefix <= 15) prefix += unsigned(v);
        if (prefix <= 15) s.store(int(prefix), s.acc);
        pos += len;
    }
    if (plainLast) {
        doubled();
        s.mulMont(s.acc, s.acc, x);  // t[0, w) = base^exponent
    } else {
        // out of Montgomery form
        for (int i = 0; i < w; ++i) {
            s.t[i] = s.acc[i];
            s.t[w + i] = 0;
        }
        if (s.fast) s.fast->reduce(s.t, m, w, s.mPrime);
        else reduceWords(s.t, m, w, s.mPrime);
    }
    for (int i = 0; i < n; ++i) result[i] = static_cast<unsigned int>(s.t[i / 2] >> (32 * (i % 2)));
    // the base may be a padded secret (RSA encryption of the premaster)
    secureWipe(words.data, size_t(words.size) * sizeof(u64));
    secureWipe(limbs.data, size_t(limbs.size) * sizeof(unsigned int));
    return result;
}

namespace {

// reduceWords with the final subtraction always done and kept by a mask.
void reduceWordsCt(u64* t, const u64* m, int n, u64 mp) {
    u64 hi = reduceRows(t, m, n, mp);
    subtractBelow(t, t + n, m, n, hi);
}

// dst = a * b * R^-1 mod m; t has 2w words; dst may be a or b.
void mulMontCt(u64* dst, const u64* a, const u64* b, u64* t, const u64* m, int w, u64 mp) {
    mulWords(t, a, b, w);
    reduceWordsCt(t, m, w, mp);
    for (int i = 0; i < w; ++i) dst[i] = t[i];
}

void sqrMontCt(u64* dst, const u64* a, u64* t, const u64* m, int w, u64 mp) {
    squareWords(t, a, w);
    reduceWordsCt(t, m, w, mp);
    for (int i = 0; i < w; ++i) dst[i] = t[i];
}

}  // namespace

mstl::vector<unsigned char> modPowSecretExponent(const mstl::__ptr_size& base, const mstl::__ptr_size& exponent,
                                                 const mstl::__ptr_size& modulus) {
    mstl::vector<unsigned char> out;
    unsigned mz = 0;
    while (mz < modulus.size && modulus.data[mz] == 0) ++mz;
    if (mz == modulus.size || !(modulus.data[modulus.size - 1] & 1)) return out;
    int limbCount = int(modulus.size / 4) + 1;
    mstl::vector<unsigned int> mod = byte2Int(modulus, limbCount);
    mstl::vector<unsigned int> x = byte2Int(base, 1);
    int n = int(mod.size);
    while (n > 0 && mod[unsigned(n - 1)] == 0) --n;
    int w = (n + 1) / 2;
    int xl = int(x.size) > n ? int(x.size) : n;
    mstl::vector<u64> words;
    mstl::vector<unsigned int> scratch;
    // m, 16 table places, acc, the selected entry, t (2w + 1)
    if (!words.setSizeZ(unsigned(w + 16 * w + w + w + 2 * w + 1)) || !scratch.setSizeZ(unsigned(2 * w + xl + 1)))
        return out;
    u64* m = words.get();
    for (int i = 0; i < n; ++i) m[i / 2] |= u64(mod[unsigned(i)]) << (32 * (i % 2));
    u64 mp = wordInverse(m[0]);
    u64* table = m + w;
    u64* acc = table + 16 * w;
    u64* pick = acc + w;
    u64* t = pick + w;

    // place 0 is 1 (R mod m), place 1 the base, place i = place i-1 times the base
    const unsigned int one = 1;
    toMontgomery(table, &one, 1, mod, n, w, scratch.get());
    toMontgomery(table + w, x.get(), int(x.size), mod, n, w, scratch.get());
    for (int i = 2; i < 16; ++i) mulMontCt(table + i * w, table + (i - 1) * w, table + w, t, m, w, mp);
    for (int i = 0; i < w; ++i) acc[i] = table[i];

    for (unsigned byte = 0; byte < exponent.size; ++byte) {
        unsigned char eb = exponent.data[byte];
        for (int half = 1; half >= 0; --half) {
            unsigned v = (eb >> (4 * half)) & 15;
            for (int k = 0; k < 4; ++k) sqrMontCt(acc, acc, t, m, w, mp);
            for (int i = 0; i < w; ++i) pick[i] = 0;
            for (unsigned e = 0; e < 16; ++e) {
                u64 sel = 0 - u64(((e ^ v) - 1) >> 31 & 1);  // all-ones when e == v
                const u64* entry = table + e * w;
                for (int i = 0; i < w; ++i) pick[i] |= entry[i] & sel;
            }
            mulMontCt(acc, acc, pick, t, m, w, mp);
        }
    }
    // out of Montgomery form
    for (int i = 0; i < w; ++i) {
        t[i] = acc[i];
        t[w + i] = 0;
    }
    reduceWordsCt(t, m, w, mp);
    mstl::vector<unsigned int> r;
    if (r.setSizeZ(unsigned(mod.size)))
        for (int i = 0; i < n; ++i) r[unsigned(i)] = static_cast<unsigned int>(t[i / 2] >> (32 * (i % 2)));
    int outLen = int(modulus.size) - (modulus.data[0] == 0 ? 1 : 0);
    if (r.size) out = int2Byte(r.get(), int(r.size), outLen);
    secureWipe(words.data, size_t(words.size) * sizeof(u64));
    secureWipe(scratch.data, size_t(scratch.size) * sizeof(unsigned int));
    secureWipe(r.data, size_t(r.size) * sizeof(unsigned int));
    secureWipe(x.data, size_t(x.size) * sizeof(unsigned int));
    return out;
}

}  // namespace FastMath32
