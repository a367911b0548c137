// Constant-time arithmetic modulo an odd prime of N 64-bit words, in
// Montgomery form (a value a is held as a * 2^(64 N) mod p).
//
// Invariants: numbers are N words, least significant first; every result of
// add, sub and mul lies in [0, p) when the inputs do. No branch and no memory
// access depends on the values; only inv's exponent (p - 2) steers its loop.
// Outputs may alias inputs. FieldP256Adx (x86-64, for CPUs with BMI2 and
// ADX) does P-256's sums, products and squares in assembly; FieldP256 is its
// portable twin.
#pragma once

#include <cstdint>

namespace ct {

__extension__ typedef unsigned __int128 u128;

#define CT_INLINE inline __attribute__((always_inline))

// All ones when x is zero, else zero.
inline uint64_t zeroMask(uint64_t x) { return uint64_t(0) - (((x | (uint64_t(0) - x)) >> 63) ^ 1); }

template <int N>
struct Field {
    uint64_t p[N];
    uint64_t pinv;   // -p^(-1) mod 2^64
    uint64_t r2[N];  // 2^(128 N) mod p
    uint64_t one[N];  // 1 in Montgomery form

    // From the big-endian 8N-byte prime.
    void init(const unsigned char* be) {
        fromBytes(p, be);
        uint64_t inv = p[0];
        for (int i = 0; i < 5; ++i) inv *= 2 - p[0] * inv;  // Newton: 3 -> 96 correct bits
        pinv = uint64_t(0) - inv;
        uint64_t r[N] = {1};
        for (int i = 0; i < 128 * N; ++i) add(r, r, r);
        for (int i = 0; i < N; ++i) r2[i] = r[i];
        uint64_t plainOne[N] = {1};
        mul(one, plainOne, r2);
    }

    static void fromBytes(uint64_t* w, const unsigned char* be) {
        for (int i = 0; i < N; ++i) {
            uint64_t v = 0;
            for (int j = 0; j < 8; ++j) v = v << 8 | be[8 * (N - 1 - i) + j];
            w[i] = v;
        }
    }
    static void toBytes(unsigned char* be, const uint64_t* w) {
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < 8; ++j) be[8 * (N - 1 - i) + j] = static_cast<unsigned char>(w[i] >> (56 - 8 * j));
    }

    // r = t + hi 2^(64 N) - p when that is not negative, else t.
    CT_INLINE static void reduceOnceWith(const uint64_t* p, uint64_t* r, const uint64_t* t, uint64_t hi) {
        uint64_t s[N], borrow = 0;
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i) {
            uint64_t d = t[i] - p[i];
            uint64_t b1 = t[i] < p[i];
            s[i] = d - borrow;
            borrow = b1 | (d < borrow);
        }
        uint64_t keep = uint64_t(0) - ((hi - borrow) >> 63);
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i) r[i] = (t[i] & keep) | (s[i] & ~keep);
    }

    CT_INLINE static void addWith(const uint64_t* p, uint64_t* r, const uint64_t* a, const uint64_t* b) {
        uint64_t t[N], carry = 0;
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i) {
            uint64_t s = a[i] + carry;
            uint64_t c1 = s < carry;
            t[i] = s + b[i];
            carry = c1 | (t[i] < s);
        }
        reduceOnceWith(p, r, t, carry);
    }

    CT_INLINE static void subWith(const uint64_t* p, uint64_t* r, const uint64_t* a, const uint64_t* b) {
        uint64_t t[N], borrow = 0;
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i) {
            uint64_t d = a[i] - b[i];
            uint64_t b1 = a[i] < b[i];
            t[i] = d - borrow;
            borrow = b1 | (d < borrow);
        }
        uint64_t mask = uint64_t(0) - borrow;  // add p back after a borrow
        uint64_t carry = 0;
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i) {
            uint64_t s = t[i] + carry;
            uint64_t c1 = s < carry;
            r[i] = s + (p[i] & mask);
            carry = c1 | (r[i] < s);
        }
    }

    // Montgomery product a b 2^(-64 N) mod p (CIOS).
    CT_INLINE static void mulWith(const uint64_t* p, uint64_t pinv, uint64_t* r, const uint64_t* a,
                                    const uint64_t* b) {
        uint64_t t[N + 2] = {0};
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i) {
            u128 c = 0;
#pragma GCC unroll 8
            for (int j = 0; j < N; ++j) {
                c += u128(a[j]) * b[i] + t[j];
                t[j] = uint64_t(c);
                c >>= 64;
            }
            c += t[N];
            t[N] = uint64_t(c);
            t[N + 1] = uint64_t(c >> 64);
            uint64_t m = t[0] * pinv;
            c = (u128(m) * p[0] + t[0]) >> 64;
#pragma GCC unroll 8
            for (int j = 1; j < N; ++j) {
                c += u128(m) * p[j] + t[j];
                t[j - 1] = uint64_t(c);
                c >>= 64;
            }
            c += t[N];
            t[N - 1] = uint64_t(c);
            t[N] = t[N + 1] + uint64_t(c >> 64);
        }
        reduceOnceWith(p, r, t, t[N]);
    }

    void add(uint64_t* r, const uint64_t* a, const uint64_t* b) const { addWith(p, r, a, b); }
    void sub(uint64_t* r, const uint64_t* a, const uint64_t* b) const { subWith(p, r, a, b); }
    void mul(uint64_t* r, const uint64_t* a, const uint64_t* b) const { mulWith(p, pinv, r, a, b); }

    void sqr(uint64_t* r, const uint64_t* a) const { mul(r, a, a); }

    // a^(p - 2) = a^(-1) (0 for 0), left to right over the public exponent.
    void inv(uint64_t* r, const uint64_t* a) const {
        uint64_t e[N], x[N], acc[N];
        u128 d = u128(p[0]) - 2;
        e[0] = uint64_t(d);
        uint64_t borrow = uint64_t(d >> 64) & 1;
        for (int i = 1; i < N; ++i) {
            d = u128(p[i]) - borrow;
            e[i] = uint64_t(d);
            borrow = uint64_t(d >> 64) & 1;
        }
        for (int i = 0; i < N; ++i) {
            x[i] = a[i];
            acc[i] = one[i];
        }
        for (int bit = 64 * N - 1; bit >= 0; --bit) {
            sqr(acc, acc);
            if ((e[bit >> 6] >> (bit & 63)) & 1) mul(acc, acc, x);
        }
        for (int i = 0; i < N; ++i) r[i] = acc[i];
    }

    void toMont(uint64_t* r, const uint64_t* a) const { mul(r, a, r2); }
    void fromMont(uint64_t* r, const uint64_t* a) const {
        uint64_t plainOne[N] = {1};
        mul(r, a, plainOne);
    }

    // All ones when a is zero.
    static uint64_t isZero(const uint64_t* a) {
        uint64_t o = 0;
        for (int i = 0; i < N; ++i) o |= a[i];
        return zeroMask(o);
    }
    static uint64_t isEqual(const uint64_t* a, const uint64_t* b) {
        uint64_t o = 0;
        for (int i = 0; i < N; ++i) o |= a[i] ^ b[i];
        return zeroMask(o);
    }
    // 1 when a < b (a, b plain numbers).
    static uint64_t isLess(const uint64_t* a, const uint64_t* b) {
        uint64_t borrow = 0;
        for (int i = 0; i < N; ++i) borrow = uint64_t((u128(a[i]) - b[i] - borrow) >> 64) & 1;
        return borrow;
    }
};

// a^(p - 2) = a^(-1) (0 for 0) modulo the P-256 prime by a fixed addition
// chain (F::mul and F::sqr): x_k = a^(2^k - 1) up to x32, then the words of
// p - 2 = ffffffff 00000001 0 0 0 ffffffff ffffffff fffffffd (32-bit words),
// 255 squarings and 12 products.
template <class F>
void invP256(uint64_t* r, const uint64_t* a) {
    uint64_t x2[4], x3[4], x6[4], x12[4], x15[4], x30[4], x32[4], t[4];
    auto sqrn = [](uint64_t* z, const uint64_t* x, int n) {
        F::sqr(z, x);
        for (int i = 1; i < n; ++i) F::sqr(z, z);
    };
    F::sqr(x2, a);
    F::mul(x2, x2, a);
    F::sqr(x3, x2);
    F::mul(x3, x3, a);
    sqrn(x6, x3, 3);
    F::mul(x6, x6, x3);
    sqrn(x12, x6, 6);
    F::mul(x12, x12, x6);
    sqrn(x15, x12, 3);
    F::mul(x15, x15, x3);
    sqrn(x30, x15, 15);
    F::mul(x30, x30, x15);
    sqrn(x32, x30, 2);
    F::mul(x32, x32, x2);
    sqrn(t, x32, 32);
    F::mul(t, t, a);       // ffffffff 00000001
    sqrn(t, t, 96 + 32);
    F::mul(t, t, x32);     // ... 0 0 0 ffffffff
    sqrn(t, t, 32);
    F::mul(t, t, x32);
    sqrn(t, t, 30);
    F::mul(t, t, x30);
    sqrn(t, t, 2);
    F::mul(r, t, a);       // fffffffd
}

// The secp256r1 field with its prime as compile-time words (and -p^(-1) = 1
// mod 2^64), so that the products by p become shifts and subtractions.
struct FieldP256 : Field<4> {
    static constexpr uint64_t P[4] = {0xFFFFFFFFFFFFFFFFull, 0x00000000FFFFFFFFull, 0, 0xFFFFFFFF00000001ull};
    void add(uint64_t* r, const uint64_t* a, const uint64_t* b) const { addWith(P, r, a, b); }
    void sub(uint64_t* r, const uint64_t* a, const uint64_t* b) const { subWith(P, r, a, b); }
    // The whole 512-bit product first, then four Montgomery steps that use
    // the prime's shape: m = t[i] (since -p^(-1) = 1), m p0 = m 2^64 - m
    // cancels t[i] and carries m, p2 = 0, so each step takes two products
    // (m p1, m p3) instead of four.
    static void mul(uint64_t* r, const uint64_t* a, const uint64_t* b) {
        uint64_t t[8];
        u128 c = 0;
        uint64_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            uint64_t bi = b[i];
            u128 x = u128(a0) * bi + (i ? t[i] : 0);
            t[i] = uint64_t(x);
            x = u128(a1) * bi + (i ? t[i + 1] : 0) + uint64_t(x >> 64);
            t[i + 1] = uint64_t(x);
            x = u128(a2) * bi + (i ? t[i + 2] : 0) + uint64_t(x >> 64);
            t[i + 2] = uint64_t(x);
            x = u128(a3) * bi + (i ? t[i + 3] : 0) + uint64_t(x >> 64);
            t[i + 3] = uint64_t(x);
            t[i + 4] = uint64_t(x >> 64);
        }
        uint64_t top = 0;  // the carry out of t[7]
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            uint64_t m = t[i];
            c = u128(m) + t[i + 1] + u128(m) * P[1];
            t[i + 1] = uint64_t(c);
            c = (c >> 64) + t[i + 2];
            t[i + 2] = uint64_t(c);
            c = (c >> 64) + t[i + 3] + u128(m) * P[3];
            t[i + 3] = uint64_t(c);
            c = (c >> 64) + t[i + 4];
            t[i + 4] = uint64_t(c);
            // the carry runs on to the top word; it is at most 1 from here
            uint64_t k = uint64_t(c >> 64);
#pragma GCC unroll 4
            for (int j = i + 5; j < 8; ++j) {
                u128 d = u128(t[j]) + k;
                t[j] = uint64_t(d);
                k = uint64_t(d >> 64);
            }
            top += k;
        }
        reduceOnceWith(P, r, t + 4, top);
    }
    static void sqr(uint64_t* r, const uint64_t* a) { mul(r, a, a); }
    static void inv(uint64_t* r, const uint64_t* a) { invP256<FieldP256>(r, a); }
};

#if defined(__x86_64__) && defined(__GNUC__)
// Assembly text: c = w - p unless top 2^256 + w < p, else c = w (w, c four
// words, top the word above w; sbb and cmov, no branch). Needs the operands
// p1 and p3 (P[1], P[3] in memory).
#define CT_P256_MINUS_P(w0, w1, w2, w3, top, c0, c1, c2, c3)                                        \
    "movq %[" #w0 "], %[" #c0 "]\n\t"                                                              \
    "movq %[" #w1 "], %[" #c1 "]\n\t"                                                              \
    "movq %[" #w2 "], %[" #c2 "]\n\t"                                                              \
    "movq %[" #w3 "], %[" #c3 "]\n\t"                                                              \
    "subq $-1, %[" #c0 "]\n\t"                                                                     \
    "sbbq %[p1], %[" #c1 "]\n\t"                                                                   \
    "sbbq $0, %[" #c2 "]\n\t"                                                                      \
    "sbbq %[p3], %[" #c3 "]\n\t"                                                                   \
    "sbbq $0, %[" #top "]\n\t"                                                                     \
    "cmovcq %[" #w0 "], %[" #c0 "]\n\t"                                                            \
    "cmovcq %[" #w1 "], %[" #c1 "]\n\t"                                                            \
    "cmovcq %[" #w2 "], %[" #c2 "]\n\t"                                                            \
    "cmovcq %[" #w3 "], %[" #c3 "]\n\t"

// Assembly text: the window w0 .. w4, with c above it, gets a b[off / 8]
// added (a, b four words in memory), the low halves of the mulx products on
// the OF chain and the high ones on the CF chain; c must be zero and both
// flags clear on entry.
#define CT_P256_ROW(off, w0, w1, w2, w3, w4, c)                                                    \
    "movq " #off "(%[b]), %%rdx\n\t"                                                               \
    "mulxq 0(%[a]), %[lo], %[hi]\n\t"                                                              \
    "adoxq %[lo], %[" #w0 "]\n\t"                                                                  \
    "adcxq %[hi], %[" #w1 "]\n\t"                                                                  \
    "mulxq 8(%[a]), %[lo], %[hi]\n\t"                                                              \
    "adoxq %[lo], %[" #w1 "]\n\t"                                                                  \
    "adcxq %[hi], %[" #w2 "]\n\t"                                                                  \
    "mulxq 16(%[a]), %[lo], %[hi]\n\t"                                                             \
    "adoxq %[lo], %[" #w2 "]\n\t"                                                                  \
    "adcxq %[hi], %[" #w3 "]\n\t"                                                                  \
    "mulxq 24(%[a]), %[lo], %[hi]\n\t"                                                             \
    "adoxq %[lo], %[" #w3 "]\n\t"                                                                  \
    "adcxq %[hi], %[" #w4 "]\n\t"                                                                  \
    "adoxq %[zero], %[" #w4 "]\n\t"                                                                \
    "adcxq %[zero], %[" #c "]\n\t"                                                                 \
    "adoxq %[zero], %[" #c "]\n\t"

// Assembly text: one Montgomery step on the low word m (the multiplier
// itself, as -p^(-1) = 1): m (p0 + p1 2^64) = m 2^96 - m cancels m and adds
// m 2^96, as m << 32 into w1 and m >> 32 into w2 (s a scratch register);
// m p3 (lo, hi; needs the operand p3) goes into w3 and w4. The chain's carry
// is left in CF for the words above.
#define CT_P256_REDUCE(m, s, w1, w2, w3, w4)                                                       \
    "movq %[" #m "], %%rdx\n\t"                                                                    \
    "mulxq %[p3], %[lo], %[hi]\n\t"                                                                \
    "movq %%rdx, %[" #s "]\n\t"                                                                    \
    "shlq $32, %[" #s "]\n\t"                                                                      \
    "shrq $32, %[" #m "]\n\t"                                                                      \
    "addq %[" #s "], %[" #w1 "]\n\t"                                                               \
    "adcq %[" #m "], %[" #w2 "]\n\t"                                                               \
    "adcq %[lo], %[" #w3 "]\n\t"                                                                   \
    "adcq %[hi], %[" #w4 "]\n\t"

// FieldP256 with its product by mulx and the two carry chains of adcx/adox
// (for CPUs with BMI2 and ADX only; FieldP256 is its portable twin and gives
// the same numbers). One row of a b_i, then one reduction step in shifts and
// one product (m p3), four times; the physical registers rotate by one word
// per row, so the window's moves cost nothing. No branch, no table.
struct FieldP256Adx : FieldP256 {
    static constexpr bool kFast = true;
    static void mul(uint64_t* r, const uint64_t* a, const uint64_t* b) {
        static const uint64_t P3 = 0xFFFFFFFF00000001ull;
        uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0, t5 = 0, lo, hi, s;
        __asm__(
            "xorq %[t5], %[t5]\n\t"
            CT_P256_ROW(0, t0, t1, t2, t3, t4, t5)
            CT_P256_REDUCE(t0, s, t1, t2, t3, t4)
            "adcq %[zero], %[t5]\n\t"
            "xorq %[t0], %[t0]\n\t"
            CT_P256_ROW(8, t1, t2, t3, t4, t5, t0)
            CT_P256_REDUCE(t1, s, t2, t3, t4, t5)
            "adcq %[zero], %[t0]\n\t"
            "xorq %[t1], %[t1]\n\t"
            CT_P256_ROW(16, t2, t3, t4, t5, t0, t1)
            CT_P256_REDUCE(t2, s, t3, t4, t5, t0)
            "adcq %[zero], %[t1]\n\t"
            "xorq %[t2], %[t2]\n\t"
            CT_P256_ROW(24, t3, t4, t5, t0, t1, t2)
            CT_P256_REDUCE(t3, s, t4, t5, t0, t1)
            "adcq %[zero], %[t2]\n\t"
            CT_P256_MINUS_P(t4, t5, t0, t1, t2, t3, lo, hi, s)
            : [t0] "+&r"(t0), [t1] "+&r"(t1), [t2] "+&r"(t2), [t3] "+&r"(t3), [t4] "+&r"(t4), [t5] "+&r"(t5),
              [lo] "=&r"(lo), [hi] "=&r"(hi), [s] "=&r"(s)
            : [a] "r"(a), [b] "r"(b), [zero] "r"(uint64_t(0)), [p1] "m"(P[1]), [p3] "m"(P3)
            : "rdx", "cc", "memory");
        // the rows leave the result in t4 t5 t0 t1, its top word in t2; minus
        // p unless that borrows, in t3 lo hi s
        r[0] = t3;
        r[1] = lo;
        r[2] = hi;
        r[3] = s;
    }
    // a^2: the six cross products once, doubled, the four squares added,
    // then four reduction steps over the whole 512-bit square (the carries
    // run on to a ninth word, kept in t0's register once t0 is used).
    static void sqr(uint64_t* r, const uint64_t* a) {
        static const uint64_t P3 = 0xFFFFFFFF00000001ull;
        uint64_t t0, t1, t2, t3, t4, t5, t6, t7, lo, hi, lo2;
        const uint64_t* ap = a;
        __asm__(
            "movq 0(%[a]), %%rdx\n\t"
            "mulxq 8(%[a]), %[t1], %[t2]\n\t"
            "mulxq 16(%[a]), %[lo], %[t3]\n\t"
            "mulxq 24(%[a]), %[lo2], %[t4]\n\t"
            "addq %[lo], %[t2]\n\t"
            "adcq %[lo2], %[t3]\n\t"
            "adcq $0, %[t4]\n\t"
            "movq 8(%[a]), %%rdx\n\t"
            "mulxq 16(%[a]), %[lo], %[hi]\n\t"
            "mulxq 24(%[a]), %[lo2], %[t5]\n\t"
            "addq %[lo2], %[hi]\n\t"
            "adcq $0, %[t5]\n\t"
            "addq %[lo], %[t3]\n\t"
            "adcq %[hi], %[t4]\n\t"
            "adcq $0, %[t5]\n\t"
            "movq 16(%[a]), %%rdx\n\t"
            "mulxq 24(%[a]), %[lo], %[t6]\n\t"
            "addq %[lo], %[t5]\n\t"
            "adcq $0, %[t6]\n\t"
            "xorq %[t7], %[t7]\n\t"
            "addq %[t1], %[t1]\n\t"
            "adcq %[t2], %[t2]\n\t"
            "adcq %[t3], %[t3]\n\t"
            "adcq %[t4], %[t4]\n\t"
            "adcq %[t5], %[t5]\n\t"
            "adcq %[t6], %[t6]\n\t"
            "adcq %[t7], %[t7]\n\t"
            "movq 0(%[a]), %%rdx\n\t"
            "mulxq %%rdx, %[t0], %[hi]\n\t"
            "addq %[hi], %[t1]\n\t"
            "movq 8(%[a]), %%rdx\n\t"
            "mulxq %%rdx, %[lo], %[hi]\n\t"
            "adcq %[lo], %[t2]\n\t"
            "adcq %[hi], %[t3]\n\t"
            "movq 16(%[a]), %%rdx\n\t"
            "mulxq %%rdx, %[lo], %[hi]\n\t"
            "adcq %[lo], %[t4]\n\t"
            "adcq %[hi], %[t5]\n\t"
            "movq 24(%[a]), %%rdx\n\t"
            "mulxq %%rdx, %[lo], %[hi]\n\t"
            "adcq %[lo], %[t6]\n\t"
            "adcq %[hi], %[t7]\n\t"
            CT_P256_REDUCE(t0, a, t1, t2, t3, t4)
            "movl $0, %k[t0]\n\t"
            "adcq $0, %[t5]\n\t"
            "adcq $0, %[t6]\n\t"
            "adcq $0, %[t7]\n\t"
            "adcq $0, %[t0]\n\t"
            CT_P256_REDUCE(t1, a, t2, t3, t4, t5)
            "adcq $0, %[t6]\n\t"
            "adcq $0, %[t7]\n\t"
            "adcq $0, %[t0]\n\t"
            CT_P256_REDUCE(t2, a, t3, t4, t5, t6)
            "adcq $0, %[t7]\n\t"
            "adcq $0, %[t0]\n\t"
            CT_P256_REDUCE(t3, a, t4, t5, t6, t7)
            "adcq $0, %[t0]\n\t"
            CT_P256_MINUS_P(t4, t5, t6, t7, t0, t1, t2, t3, lo)
            : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
              [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi), [lo2] "=&r"(lo2), [a] "+&r"(ap)
            : [p1] "m"(P[1]), [p3] "m"(P3)
            : "rdx", "cc", "memory");
        // the square reduced is in t4 t5 t6 t7, its top word in t0; minus p
        // unless that borrows, in t1 t2 t3 lo
        (void)t4, (void)t5, (void)t6, (void)t7, (void)hi, (void)lo2;
        r[0] = t1;
        r[1] = t2;
        r[2] = t3;
        r[3] = lo;
    }
    static void inv(uint64_t* r, const uint64_t* a) { invP256<FieldP256Adx>(r, a); }
    // a + b, then minus p unless that borrows (sbb and cmov).
    static void add(uint64_t* r, const uint64_t* a, const uint64_t* b) {
        uint64_t t0, t1, t2, t3, top, c0, c1, c2, c3;
        __asm__(
            "movq 0(%[a]), %[t0]\n\t"
            "movq 8(%[a]), %[t1]\n\t"
            "movq 16(%[a]), %[t2]\n\t"
            "movq 24(%[a]), %[t3]\n\t"
            "addq 0(%[b]), %[t0]\n\t"
            "adcq 8(%[b]), %[t1]\n\t"
            "adcq 16(%[b]), %[t2]\n\t"
            "adcq 24(%[b]), %[t3]\n\t"
            "movl $0, %k[top]\n\t"
            "adcq $0, %[top]\n\t"
            CT_P256_MINUS_P(t0, t1, t2, t3, top, c0, c1, c2, c3)
            : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [top] "=&r"(top), [c0] "=&r"(c0),
              [c1] "=&r"(c1), [c2] "=&r"(c2), [c3] "=&r"(c3)
            : [a] "r"(a), [b] "r"(b), [p1] "m"(P[1]), [p3] "m"(P[3])
            : "cc", "memory");
        r[0] = c0;
        r[1] = c1;
        r[2] = c2;
        r[3] = c3;
    }
    // a - b, then plus p masked by the borrow.
    static void sub(uint64_t* r, const uint64_t* a, const uint64_t* b) {
        uint64_t t0, t1, t2, t3, mask, m1, m3;
        __asm__(
            "movq 0(%[a]), %[t0]\n\t"
            "movq 8(%[a]), %[t1]\n\t"
            "movq 16(%[a]), %[t2]\n\t"
            "movq 24(%[a]), %[t3]\n\t"
            "subq 0(%[b]), %[t0]\n\t"
            "sbbq 8(%[b]), %[t1]\n\t"
            "sbbq 16(%[b]), %[t2]\n\t"
            "sbbq 24(%[b]), %[t3]\n\t"
            "sbbq %[mask], %[mask]\n\t"
            "movl %k[mask], %k[m1]\n\t"
            "movq %[mask], %[m3]\n\t"
            "andq %[p3], %[m3]\n\t"
            "addq %[mask], %[t0]\n\t"
            "adcq %[m1], %[t1]\n\t"
            "adcq $0, %[t2]\n\t"
            "adcq %[m3], %[t3]\n\t"
            : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [mask] "=&r"(mask), [m1] "=&r"(m1),
              [m3] "=&r"(m3)
            : [a] "r"(a), [b] "r"(b), [p3] "m"(P[3])
            : "cc", "memory");
        r[0] = t0;
        r[1] = t1;
        r[2] = t2;
        r[3] = t3;
    }
};
#else
struct FieldP256Adx : FieldP256 {
    static constexpr bool kFast = false;
};
#endif

// The secp384r1 field likewise (-p^(-1) = 2^32 + 1 mod 2^64).
struct FieldP384 : Field<6> {
    static constexpr uint64_t P[6] = {0x00000000FFFFFFFFull, 0xFFFFFFFF00000000ull, 0xFFFFFFFFFFFFFFFEull,
                                      0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull};
    void add(uint64_t* r, const uint64_t* a, const uint64_t* b) const { addWith(P, r, a, b); }
    void sub(uint64_t* r, const uint64_t* a, const uint64_t* b) const { subWith(P, r, a, b); }
    void mul(uint64_t* r, const uint64_t* a, const uint64_t* b) const { mulWith(P, 0x100000001ull, r, a, b); }
    void sqr(uint64_t* r, const uint64_t* a) const { mul(r, a, a); }
};

}  // namespace ct
