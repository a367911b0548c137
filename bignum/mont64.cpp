// Montgomery products by mulx, adcx and adox: every row of the product and
// of the reduction is one word times a run of words added into the
// accumulator, with the low halves on the CF chain and the high halves on
// the OF chain, so that the two carry chains run side by side.
#include "bignum/mont64.h"

#include "platform/cpu_features.h"

namespace FastMath32 {

#if defined(__GNUC__) && defined(__x86_64__)

namespace {

#define MONT64_TARGET __attribute__((target("bmi2,adx")))

// One step of a row: lo:hi = x * v[k]; t[k] += lo + the previous high half.
#define MONT64_STEP(off, hi, prev)          \
    "mulx " off "(%[v]), %[lo], %[" hi "]\n\t" \
    "adcx " off "(%[t]), %[lo]\n\t"         \
    "adox %[" prev "], %[lo]\n\t"           \
    "mov %[lo], " off "(%[t])\n\t"

// t[0, n) += x * v[0, n); returns the word that belongs at t[n] (n >= 1).
// The loops count with lea and leave by jrcxz, which keep both flags.
MONT64_TARGET inline u64 mulAddRow(u64* t, const u64* v, u64 x, long n) {
    u64 lo, hi, prev;
    long count = n & 3;
    long blocks = n >> 2;
    __asm__(
        "xor %k[prev], %k[prev]\n\t"  // also clears CF and OF
        "jrcxz 2f\n"
        "1:\n\t" MONT64_STEP("0", "hi", "prev")
        "mov %[hi], %[prev]\n\t"
        "lea 8(%[v]), %[v]\n\t"
        "lea 8(%[t]), %[t]\n\t"
        "lea -1(%%rcx), %%rcx\n\t"
        "jrcxz 2f\n\t"
        "jmp 1b\n"
        "2:\n\t"
        "mov %[blocks], %%rcx\n\t"
        "jrcxz 4f\n"
        "3:\n\t" MONT64_STEP("0", "hi", "prev") MONT64_STEP("8", "prev", "hi") MONT64_STEP("16", "hi", "prev")
            MONT64_STEP("24", "prev", "hi")
        "lea 32(%[v]), %[v]\n\t"
        "lea 32(%[t]), %[t]\n\t"
        "lea -1(%%rcx), %%rcx\n\t"
        "jrcxz 4f\n\t"
        "jmp 3b\n"
        "4:\n\t"
        "mov $0, %k[lo]\n\t"
        "adcx %[lo], %[prev]\n\t"
        "adox %[lo], %[prev]\n\t"
        : [t] "+r"(t), [v] "+r"(v), [lo] "=&r"(lo), [hi] "=&r"(hi), [prev] "=&r"(prev), "+c"(count)
        : "d"(x), [blocks] "r"(blocks)
        : "cc", "memory");
    return prev;
}

#undef MONT64_STEP

// out[0, 2n) = a * b; out must not overlap a or b.
MONT64_TARGET void mulRows(u64* out, const u64* a, const u64* b, int n) {
    for (int i = 0; i < n; ++i) out[i] = 0;
    for (int j = 0; j < n; ++j) out[j + n] = mulAddRow(out + j, b, a[j], n);
}

// out[0, 2n) = a * a: the cross products once, then doubled with the squares
// added.
MONT64_TARGET void squareRows(u64* out, const u64* a, int n) {
    for (int i = 0; i < n; ++i) out[i] = 0;
    out[2 * n - 1] = 0;
    for (int i = 0; i + 1 < n; ++i) out[i + n] = mulAddRow(out + 2 * i + 1, a + i + 1, a[i], n - 1 - i);
    u64 top = 0, carry = 0;
    for (int i = 0; i < n; ++i) {
        u64 lo = out[2 * i], hi = out[2 * i + 1];
        u128 sq = u128(a[i]) * a[i];
        u128 s = u128((lo << 1) | top) + u64(sq) + carry;
        out[2 * i] = u64(s);
        s = u128((hi << 1) | (lo >> 63)) + u64(sq >> 64) + u64(s >> 64);
        out[2 * i + 1] = u64(s);
        carry = u64(s >> 64);
        top = hi >> 63;
    }
}

MONT64_TARGET void reduceRowsX(u64* t, const u64* m, int w, u64 mp) {
    u64 hi = 0;  // the carry into t[j + w], deferred to the next row
    for (int j = 0; j < w; ++j) {
        u64 c = mulAddRow(t + j, m, t[j] * mp, w);
        u128 s = u128(t[j + w]) + c + hi;
        t[j + w] = u64(s);
        hi = u64(s >> 64);
    }
    subtractBelow(t, t + w, m, w, hi);
}

MONT64_TARGET void mulMontX(u64* t, const u64* a, const u64* b, const u64* m, int w, u64 mp) {
    if (a == b) squareRows(t, a, w);
    else mulRows(t, a, b, w);
    reduceRowsX(t, m, w, mp);
}

// a << s (0 <= s < 64) into n words from a's n words, with in as the word
// below a (0 for none).
inline void shiftWords(u64* out, const u64* a, int n, int s, u64 in) {
    for (int i = n - 1; i >= 0; --i) {
        u64 below = i ? a[i - 1] : in;
        out[i] = s ? (a[i] << s) | (below >> (64 - s)) : a[i];
    }
}

// Long division on 64-bit words (Knuth, TAOCP vol. 2, 4.3.1, Algorithm D):
// the divisor v = m << s has its top bit set, each quotient word is estimated
// from the window's top two words and corrected by v's second word, and
// q * v is subtracted as the addition of q * (2^(64w) - v), so that the row
// is mulAddRow again; a window that went negative gets v added back.
MONT64_TARGET void toMontX(u64* out, const u64* x, int xw, const u64* m, int w, u64* scratch) {
    int s = __builtin_clzll(m[w - 1]);
    u64* v = scratch;
    u64* vneg = v + w;
    u64* u = vneg + w;  // x * R << s: w + xw + 1 words
    shiftWords(v, m, w, s, 0);
    u64 c = 1;
    for (int i = 0; i < w; ++i) {
        u128 z = u128(~v[i]) + c;
        vneg[i] = u64(z);
        c = u64(z >> 64);
    }
    for (int i = 0; i < w; ++i) u[i] = 0;
    shiftWords(u + w, x, xw, s, 0);
    u[w + xw] = s && xw ? x[xw - 1] >> (64 - s) : 0;
    u64 v1 = v[w - 1], v2 = w >= 2 ? v[w - 2] : 0;
    for (int j = xw; j >= 0; --j) {
        u64* win = u + j;
        u64 top = win[w];
        u128 num = (u128(top) << 64) | win[w - 1];
        u128 qhat = top >= v1 ? ~u64(0) : num / v1;  // top > v1 never: the window's top w words are below v
        u128 rhat = num - qhat * v1;
        u64 below = w >= 2 ? win[w - 2] : 0;
        while (rhat >> 64 == 0 && qhat * v2 > ((rhat << 64) | below)) {
            --qhat;
            rhat += v1;
        }
        u64 q = u64(qhat);
        if (top + mulAddRow(win, vneg, q, w) - q != 0) {
            u64 carry = 0;
            for (int i = 0; i < w; ++i) {
                u128 z = u128(win[i]) + v[i] + carry;
                win[i] = u64(z);
                carry = u64(z >> 64);
            }
        }
        win[w] = 0;
    }
    for (int i = 0; i < w; ++i) out[i] = s ? (u[i] >> s) | (i + 1 < w ? u[i + 1] << (64 - s) : 0) : u[i];
}

const MontWords kMulx = {mulMontX, reduceRowsX, toMontX};

#undef MONT64_TARGET

}  // namespace

const MontWords* fastMontWords() {
    return cpu::has(cpu::kBmi2) && cpu::has(cpu::kAdx) ? &kMulx : nullptr;
}

#else

const MontWords* fastMontWords() { return nullptr; }

#endif

}  // namespace FastMath32
