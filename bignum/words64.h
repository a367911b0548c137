// Products on 64-bit words (two 32-bit limbs each) with 128-bit
// intermediates, shared by the limb routines and the exponentiation.
//
// Invariants: words least significant first, counts passed separately.
#pragma once

namespace FastMath32 {

typedef unsigned long long u64;
typedef unsigned __int128 u128;

// out[0, na + nb) = a[0, na) * b[0, nb), row by row; out must not overlap a
// or b. Inline, so that callers with fixed small lengths (Poly1305's
// accumulator times its multiplier) get it unrolled.
inline void mulWords(u64* out, const u64* a, int na, const u64* b, int nb) {
    u64 carry = 0;
    for (int j = 0; j < nb; ++j) {
        u128 t = u128(a[0]) * b[j] + carry;
        out[j] = u64(t);
        carry = u64(t >> 64);
    }
    out[nb] = carry;
    for (int i = 1; i < na; ++i) {
        u64 ai = a[i];
        u64* row = out + i;
        carry = 0;
        for (int j = 0; j < nb; ++j) {
            u128 t = u128(ai) * b[j] + row[j] + carry;
            row[j] = u64(t);
            carry = u64(t >> 64);
        }
        row[nb] = carry;
    }
}

// out[0, 2n) = a * b; out must not overlap a or b.
inline void mulWords(u64* out, const u64* a, const u64* b, int n) { mulWords(out, a, n, b, n); }

// out[0, 2n) = a * a: the cross products once, doubled, plus the squares.
inline void squareWords(u64* out, const u64* a, int n) {
    out[0] = 0;
    out[2 * n - 1] = 0;
    for (int k = 1; k < n; ++k) out[k] = 0;
    for (int i = 0; i < n - 1; ++i) {
        u64 ai = a[i];
        u64* row = out + i;
        u64 carry = 0;
        for (int j = i + 1; j < n; ++j) {
            u128 t = u128(ai) * a[j] + row[j] + carry;
            row[j] = u64(t);
            carry = u64(t >> 64);
        }
        row[n] = carry;
    }
    u64 top = 0;
    for (int k = 0; k < 2 * n; ++k) {
        u64 v = out[k];
        out[k] = (v << 1) | top;
        top = v >> 63;
    }
    u64 carry = 0;
    for (int i = 0; i < n; ++i) {
        u128 sq = u128(a[i]) * a[i];
        u128 t = u128(out[2 * i]) + u64(sq) + carry;
        out[2 * i] = u64(t);
        t = u128(out[2 * i + 1]) + u64(sq >> 64) + u64(t >> 64);
        out[2 * i + 1] = u64(t);
        carry = u64(t >> 64);
    }
}

// out[0, n) = r - m when r + hi * 2^(64n) >= m, else r (hi is 0 or 1), kept
// by a mask: the same work either way. out must not overlap r.
inline void subtractBelow(u64* out, const u64* r, const u64* m, int n, u64 hi) {
    u64 borrow = 0;
    for (int i = 0; i < n; ++i) {
        u128 d = u128(r[i]) - m[i] - borrow;
        out[i] = u64(d);
        borrow = u64(d >> 64) & 1;
    }
    u64 keep = 0 - (hi | (borrow ^ 1));
    for (int i = 0; i < n; ++i) out[i] = (out[i] & keep) | (r[i] & ~keep);
}

}  // namespace FastMath32
