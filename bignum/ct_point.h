// Constant-time points on a short Weierstrass curve y^2 = x^3 - 3x + b of
// prime order, for ECDH with a secret scalar.
//
// Invariants: points are homogeneous projective (x = X/Z, y = Y/Z) with every
// coordinate in Montgomery form; the point at infinity is (0 : 1 : 0). The
// complete formulas of Renes, Costello and Batina ("Complete addition
// formulas for prime order elliptic curves", 2016, algorithms 4 and 6 for
// a = -3) have no exceptional cases, so the ladder needs no branch on the
// point or on the scalar; the window entry is picked by masking all entries.
#pragma once

#include "bignum/ct_field.h"
#include "platform/wipe.h"

namespace ct {

template <int N>
struct Point {
    uint64_t x[N], y[N], z[N];
};

// F is Field<N> or a field with the same operations (FieldP256).
template <int N, class F = Field<N>>
struct Curve {
    F f;
    uint64_t b[N];  // Montgomery form
    uint64_t n[N];  // the group order, plain
    Point<N> g;     // the base point, Montgomery form, Z = 1
    int bytes;      // 8 N
    // Comb table for k G (Lim and Lee): entry j = sum of the bits i of j
    // times 2^(i D) G, with D = 16 N (a quarter of the scalar's bits).
    Point<N> comb[16];

    // From big-endian constants of 8N bytes each.
    void init(const unsigned char* p, const unsigned char* nBe, const unsigned char* bBe, const unsigned char* gx,
              const unsigned char* gy) {
        bytes = 8 * N;
        f.init(p);
        Field<N>::fromBytes(n, nBe);
        uint64_t t[N];
        Field<N>::fromBytes(t, bBe);
        f.toMont(b, t);
        Field<N>::fromBytes(t, gx);
        f.toMont(g.x, t);
        Field<N>::fromBytes(t, gy);
        f.toMont(g.y, t);
        for (int i = 0; i < N; ++i) g.z[i] = f.one[i];
        Point<N> tooth = g;
        setInfinity(comb[0]);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < (1 << i); ++j) add(comb[(1 << i) + j], comb[j], tooth);
            for (int d = 0; d < 16 * N; ++d) dbl(tooth, tooth);
        }
    }

    void setInfinity(Point<N>& r) const {
        for (int i = 0; i < N; ++i) {
            r.x[i] = 0;
            r.y[i] = f.one[i];
            r.z[i] = 0;
        }
    }

    // r = p + q for any two points (algorithm 4). r may alias p or q.
    void add(Point<N>& r, const Point<N>& p, const Point<N>& q) const {
        uint64_t t0[N], t1[N], t2[N], t3[N], t4[N], X3[N], Y3[N], Z3[N];
        f.mul(t0, p.x, q.x);
        f.mul(t1, p.y, q.y);
        f.mul(t2, p.z, q.z);
        f.add(t3, p.x, p.y);
        f.add(t4, q.x, q.y);
        f.mul(t3, t3, t4);
        f.add(t4, t0, t1);
        f.sub(t3, t3, t4);
        f.add(t4, p.y, p.z);
        f.add(X3, q.y, q.z);
        f.mul(t4, t4, X3);
        f.add(X3, t1, t2);
        f.sub(t4, t4, X3);
        f.add(X3, p.x, p.z);
        f.add(Y3, q.x, q.z);
        f.mul(X3, X3, Y3);
        f.add(Y3, t0, t2);
        f.sub(Y3, X3, Y3);
        f.mul(Z3, b, t2);
        f.sub(X3, Y3, Z3);
        f.add(Z3, X3, X3);
        f.add(X3, X3, Z3);
        f.sub(Z3, t1, X3);
        f.add(X3, t1, X3);
        f.mul(Y3, b, Y3);
        f.add(t1, t2, t2);
        f.add(t2, t1, t2);
        f.sub(Y3, Y3, t2);
        f.sub(Y3, Y3, t0);
        f.add(t1, Y3, Y3);
        f.add(Y3, t1, Y3);
        f.add(t1, t0, t0);
        f.add(t0, t1, t0);
        f.sub(t0, t0, t2);
        f.mul(t1, t4, Y3);
        f.mul(t2, t0, Y3);
        f.mul(Y3, X3, Z3);
        f.add(Y3, Y3, t2);
        f.mul(X3, t3, X3);
        f.sub(X3, X3, t1);
        f.mul(Z3, t4, Z3);
        f.mul(t1, t3, t0);
        f.add(Z3, Z3, t1);
        copy(r, X3, Y3, Z3);
    }

    // r = 2p (algorithm 6). r may alias p.
    void dbl(Point<N>& r, const Point<N>& p) const {
        uint64_t t0[N], t1[N], t2[N], t3[N], X3[N], Y3[N], Z3[N];
        f.sqr(t0, p.x);
        f.sqr(t1, p.y);
        f.sqr(t2, p.z);
        f.mul(t3, p.x, p.y);
        f.add(t3, t3, t3);
        f.mul(Z3, p.x, p.z);
        f.add(Z3, Z3, Z3);
        f.mul(Y3, b, t2);
        f.sub(Y3, Y3, Z3);
        f.add(X3, Y3, Y3);
        f.add(Y3, X3, Y3);
        f.sub(X3, t1, Y3);
        f.add(Y3, t1, Y3);
        f.mul(Y3, X3, Y3);
        f.mul(X3, X3, t3);
        f.add(t3, t2, t2);
        f.add(t2, t2, t3);
        f.mul(Z3, b, Z3);
        f.sub(Z3, Z3, t2);
        f.sub(Z3, Z3, t0);
        f.add(t3, Z3, Z3);
        f.add(Z3, Z3, t3);
        f.add(t3, t0, t0);
        f.add(t0, t3, t0);
        f.sub(t0, t0, t2);
        f.mul(t0, t0, Z3);
        f.add(Y3, Y3, t0);
        f.mul(t0, p.y, p.z);
        f.add(t0, t0, t0);
        f.mul(Z3, t0, Z3);
        f.sub(X3, X3, Z3);
        f.mul(Z3, t0, t1);
        f.add(Z3, Z3, Z3);
        f.add(Z3, Z3, Z3);
        copy(r, X3, Y3, Z3);
    }

    // r = k p, k big-endian of `bytes` bytes; fixed 4-bit windows, every
    // window does four doublings and one addition of a masked table entry.
    void mul(Point<N>& r, const Point<N>& p, const unsigned char* k) const {
        Point<N> table[16], q;
        setInfinity(table[0]);
        table[1] = p;
        for (int i = 2; i < 16; ++i) {
            if (i & 1)
                add(table[i], table[i - 1], p);
            else
                dbl(table[i], table[i / 2]);
        }
        setInfinity(r);
        for (int i = 0; i < 2 * bytes; ++i) {
            unsigned nibble = (k[i >> 1] >> ((i & 1) ? 0 : 4)) & 15;
            for (int d = 0; d < 4; ++d) dbl(r, r);
            select(q, table, nibble);
            add(r, r, q);
        }
        secureWipe(table, sizeof table);
        secureWipe(&q, sizeof q);
    }

    // r = k G with the comb: D doublings and D additions of a masked entry
    // whose index gathers bits i, i + D, i + 2D, i + 3D of k.
    void mulBase(Point<N>& r, const unsigned char* k) const {
        const int D = 16 * N;
        Point<N> q;
        setInfinity(r);
        for (int i = D - 1; i >= 0; --i) {
            unsigned index = 0;
            for (int j = 0; j < 4; ++j) {
                int bit = i + j * D;
                index |= ((k[bytes - 1 - (bit >> 3)] >> (bit & 7)) & 1u) << j;
            }
            dbl(r, r);
            select(q, comb, index);
            add(r, r, q);
        }
        secureWipe(&q, sizeof q);
    }

    // Affine coordinates as plain numbers; 0 for the point at infinity.
    int affine(uint64_t* x, uint64_t* y, const Point<N>& p) const {
        if (Field<N>::isZero(p.z)) return 0;
        uint64_t zi[N], t[N];
        f.inv(zi, p.z);
        f.mul(t, p.x, zi);
        f.fromMont(x, t);
        f.mul(t, p.y, zi);
        f.fromMont(y, t);
        return 1;
    }

    // 1 when the plain numbers x, y are below p and satisfy the curve
    // equation; then q holds the point (Montgomery form, Z = 1).
    int fromAffine(Point<N>& q, const uint64_t* x, const uint64_t* y) const {
        if (!Field<N>::isLess(x, f.p) || !Field<N>::isLess(y, f.p)) return 0;
        uint64_t lhs[N], rhs[N], t[N];
        f.toMont(q.x, x);
        f.toMont(q.y, y);
        for (int i = 0; i < N; ++i) q.z[i] = f.one[i];
        f.sqr(rhs, q.x);
        f.mul(rhs, rhs, q.x);
        f.add(t, q.x, q.x);
        f.add(t, t, q.x);
        f.sub(rhs, rhs, t);
        f.add(rhs, rhs, b);
        f.sqr(lhs, q.y);
        return Field<N>::isEqual(lhs, rhs) ? 1 : 0;
    }

    // 1 when the big-endian scalar is in [1, n - 1]; no early exit on its bits.
    int scalarInRange(const unsigned char* k) const {
        uint64_t w[N];
        Field<N>::fromBytes(w, k);
        uint64_t ok = Field<N>::isLess(w, n) & ~Field<N>::isZero(w) & 1;
        secureWipe(w, sizeof w);
        return static_cast<int>(ok);
    }

private:
    void copy(Point<N>& r, const uint64_t* X, const uint64_t* Y, const uint64_t* Z) const {
        for (int i = 0; i < N; ++i) {
            r.x[i] = X[i];
            r.y[i] = Y[i];
            r.z[i] = Z[i];
        }
    }

    static void select(Point<N>& q, const Point<N>* table, unsigned index) {
        for (int i = 0; i < N; ++i) q.x[i] = q.y[i] = q.z[i] = 0;
        for (unsigned j = 0; j < 16; ++j) {
            uint64_t m = zeroMask(j ^ index);
            for (int i = 0; i < N; ++i) {
                q.x[i] |= table[j].x[i] & m;
                q.y[i] |= table[j].y[i] & m;
                q.z[i] |= table[j].z[i] & m;
            }
        }
    }
};

}  // namespace ct
