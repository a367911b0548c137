// Variable-time u1 G + u2 Q for public scalars and points (the ECDSA
// verification equation): Jacobian coordinates on the Montgomery field of
// ct_field.h, both scalars in width-w NAF and one shared run of doublings;
// G's odd multiples are affine (made once, mixed additions), Q's Jacobian
// (made per call). Branches and table indices follow the scalars' digits and
// the points: never use this with a secret.
//
// Invariants: infinity has Z = 0; every coordinate is in Montgomery form.
#pragma once

#include <cstdint>

#include "bignum/ct_point.h"

namespace ct {

// Width-w NAF of the big-endian scalar k (8N bytes): digits[i] is zero or odd
// in (-2^(w-1), 2^(w-1)), k = sum digits[i] 2^i. Returns the number of digits
// up to the last nonzero one (0 for k = 0); digits has room for 64N + 1.
template <int N>
int wnaf(int8_t* digits, const unsigned char* k, int w) {
    uint64_t d[N + 1];
    Field<N>::fromBytes(d, k);
    d[N] = 0;
    const int64_t full = int64_t(1) << w, half = full >> 1;
    int len = 0;
    for (int i = 0; i <= 64 * N; ++i) {
        int64_t v = 0;
        if (d[0] & 1) {
            v = int64_t(d[0] & uint64_t(full - 1));
            if (v >= half) v -= full;
            // d -= v: the low w bits become zero, the carry or borrow runs on
            uint64_t c = v > 0 ? uint64_t(v) : uint64_t(-v);
            for (int j = 0; j <= N && c; ++j) {
                uint64_t old = d[j];
                d[j] = v > 0 ? old - c : old + c;
                c = v > 0 ? (old < c) : (d[j] < old);
            }
            len = i + 1;
        }
        digits[i] = int8_t(v);
        for (int j = 0; j < N; ++j) d[j] = d[j] >> 1 | d[j + 1] << 63;
        d[N] >>= 1;
    }
    return len;
}

template <int N, class F>
struct VarTimeMul {
    static const int kBaseWidth = 7;  // 32 affine multiples of G
    static const int kPointWidth = 5;  // 8 Jacobian multiples of Q
    const Curve<N, F>& c;
    uint64_t gx[1 << (kBaseWidth - 2)][N], gy[1 << (kBaseWidth - 2)][N];  // (2i + 1) G

    explicit VarTimeMul(const Curve<N, F>& curve) : c(curve) {
        const int count = 1 << (kBaseWidth - 2);
        Point<N> odd[1 << (kBaseWidth - 2)], twice;
        odd[0] = c.g;
        c.jacobianDouble(twice, c.g);
        for (int i = 1; i < count; ++i) add(odd[i], odd[i - 1], twice);
        // one inversion for all: prefix products of the Z, then back
        uint64_t prefix[1 << (kBaseWidth - 2)][N], inv[N], zi[N], zi2[N], t[N];
        copyWords(prefix[0], odd[0].z);
        for (int i = 1; i < count; ++i) c.f.mul(prefix[i], prefix[i - 1], odd[i].z);
        c.f.inv(inv, prefix[count - 1]);
        for (int i = count - 1; i >= 0; --i) {
            if (i) {
                c.f.mul(zi, inv, prefix[i - 1]);
                c.f.mul(inv, inv, odd[i].z);
            } else {
                copyWords(zi, inv);
            }
            c.f.sqr(zi2, zi);
            c.f.mul(gx[i], odd[i].x, zi2);
            c.f.mul(t, zi2, zi);
            c.f.mul(gy[i], odd[i].y, t);
        }
    }

    static void copyWords(uint64_t* r, const uint64_t* a) {
        for (int i = 0; i < N; ++i) r[i] = a[i];
    }

    // r = p + q for any two Jacobian points. r may alias p or q.
    void add(Point<N>& r, const Point<N>& p, const Point<N>& q) const {
        Point<N> s;
        c.jacobianAdd(s, p, q);
        // H = 0 with both finite makes Z3 = 0; then X3 = (2 (S2 - S1))^2 is
        // zero for p = q (double it) and not for p = -q (infinity).
        if (Field<N>::isZero(s.z) && !Field<N>::isZero(p.z) && !Field<N>::isZero(q.z) && Field<N>::isZero(s.x))
            c.jacobianDouble(s, p);
        r = s;
    }

    // r = p + (x, y, 1), madd-2007-bl (Bernstein and Lange, Explicit-Formulas
    // Database). r may alias p.
    void addAffine(Point<N>& r, const Point<N>& p, const uint64_t* x, const uint64_t* y) const {
        if (Field<N>::isZero(p.z)) {
            copyWords(r.x, x);
            copyWords(r.y, y);
            copyWords(r.z, c.f.one);
            return;
        }
        const F& f = c.f;
        uint64_t z1z1[N], u2[N], s2[N], h[N], hh[N], i4[N], j[N], rr[N], v[N], t[N];
        f.sqr(z1z1, p.z);
        f.mul(u2, x, z1z1);
        f.mul(s2, y, p.z);
        f.mul(s2, s2, z1z1);
        f.sub(h, u2, p.x);
        f.sub(rr, s2, p.y);
        if (Field<N>::isZero(h)) {
            if (Field<N>::isZero(rr)) {
                c.jacobianDouble(r, p);
            } else {
                for (int i = 0; i < N; ++i) r.z[i] = 0;
            }
            return;
        }
        f.add(rr, rr, rr);
        f.sqr(hh, h);
        f.add(i4, hh, hh);
        f.add(i4, i4, i4);
        f.mul(j, h, i4);
        f.mul(v, p.x, i4);
        f.add(t, p.z, h);
        f.sqr(t, t);
        f.sub(t, t, z1z1);
        f.sub(r.z, t, hh);  // p.z is not read below
        f.sqr(t, rr);
        f.sub(t, t, j);
        f.sub(t, t, v);
        f.sub(t, t, v);     // X3
        f.sub(v, v, t);
        copyWords(r.x, t);
        f.mul(v, rr, v);
        f.mul(t, p.y, j);
        f.add(t, t, t);
        f.sub(r.y, v, t);
    }

    // 1 when u1 G + u2 q is a finite point whose x-coordinate mod n is r;
    // u1, u2 and r big-endian 8N bytes below n, q on the curve (Z = 1).
    int check(const unsigned char* u1, const unsigned char* u2, const Point<N>& q, const unsigned char* r) const {
        const F& f = c.f;
        int8_t d1[64 * N + 1], d2[64 * N + 1];
        int len1 = wnaf<N>(d1, u1, kBaseWidth), len2 = wnaf<N>(d2, u2, kPointWidth);
        Point<N> odd[1 << (kPointWidth - 2)], twice, acc;
        odd[0] = q;
        c.jacobianDouble(twice, q);
        for (int i = 1; i < (1 << (kPointWidth - 2)); ++i) add(odd[i], odd[i - 1], twice);
        c.setJacobianInfinity(acc);
        const uint64_t zero[N] = {0};
        uint64_t ny[N];
        for (int i = (len1 > len2 ? len1 : len2) - 1; i >= 0; --i) {
            if (!Field<N>::isZero(acc.z)) c.jacobianDouble(acc, acc);
            if (int v = d2[i]) {
                const Point<N>& m = odd[(v < 0 ? -v : v) >> 1];
                if (v > 0) {
                    add(acc, acc, m);
                } else {
                    Point<N> neg = m;
                    f.sub(neg.y, zero, m.y);
                    add(acc, acc, neg);
                }
            }
            if (int v = d1[i]) {
                int k = (v < 0 ? -v : v) >> 1;
                if (v < 0) f.sub(ny, zero, gy[k]);
                addAffine(acc, acc, gx[k], v < 0 ? ny : gy[k]);
            }
        }
        if (Field<N>::isZero(acc.z)) return 0;
        // x = X / Z^2 equals r or r + n (when below p): X = r Z^2, no inversion
        uint64_t rr[N], z2[N], t[N];
        Field<N>::fromBytes(rr, r);
        f.sqr(z2, acc.z);
        for (int pass = 0; pass < 2; ++pass) {
            if (pass) {
                uint64_t carry = 0;
                for (int i = 0; i < N; ++i) {
                    u128 s = u128(rr[i]) + c.n[i] + carry;
                    rr[i] = uint64_t(s);
                    carry = uint64_t(s >> 64);
                }
                if (carry || !Field<N>::isLess(rr, f.p)) return 0;
            }
            f.toMont(t, rr);
            f.mul(t, t, z2);
            if (Field<N>::isEqual(t, acc.x)) return 1;
        }
        return 0;
    }
};

}  // namespace ct
