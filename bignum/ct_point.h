// Constant-time points on a short Weierstrass curve y^2 = x^3 - 3x + b of
// prime order, for ECDH with a secret scalar.
//
// Invariants: every coordinate is in Montgomery form. Point<N> holds either
// homogeneous projective coordinates (x = X/Z, y = Y/Z; infinity (0 : 1 : 0)),
// used by add, dbl and the comb for k G, or Jacobian ones (x = X/Z^2,
// y = Y/Z^3; infinity has Z = 0), used by mulX for k Q. The projective
// formulas are the complete ones of Renes, Costello and Batina ("Complete
// addition formulas for prime order elliptic curves", 2016, algorithms 4 and
// 6 for a = -3): no exceptional cases. The Jacobian addition masks in the
// other operand when one side is infinity; its remaining exceptions (P = Q,
// P = -Q) cannot arise in the window ladder. No branch or memory access
// depends on the scalar: table entries are picked by masking all of them.
#pragma once

#include "bignum/ct_field.h"
#include "platform/wipe.h"

namespace ct {

template <int N>
struct Point {
    uint64_t x[N], y[N], z[N];
};

// F is Field<N> or a field with the same operations (FieldP256, FieldP384).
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

    // x of k p for a point p of the group with Z = 1 and k in [1, n - 1]:
    // Jacobian coordinates (x = X/Z^2, y = Y/Z^3), fixed 4-bit windows.
    // Returns 0 (nothing written) when the product is the point at infinity.
    int mulX(uint64_t* x, const Point<N>& p, const unsigned char* k) const {
        Point<N> table[16], q, r;
        setJacobianInfinity(table[0]);
        table[1] = p;
        jacobianDouble(table[2], p);
        for (int i = 3; i < 16; ++i) jacobianAdd(table[i], table[i - 1], p);
        setJacobianInfinity(r);
        for (int i = 0; i < 2 * bytes; ++i) {
            unsigned nibble = (k[i >> 1] >> ((i & 1) ? 0 : 4)) & 15;
            for (int d = 0; d < 4; ++d) jacobianDouble(r, r);
            select(q, table, nibble);
            jacobianAdd(r, r, q);
        }
        int ok = !Field<N>::isZero(r.z);
        declassify(&ok, sizeof ok);  // infinity ends the exchange openly
        if (ok) {
            uint64_t zi[N], t[N];
            f.inv(zi, r.z);
            f.sqr(t, zi);
            f.mul(t, r.x, t);
            f.fromMont(x, t);
        }
        secureWipe(table, sizeof table);
        secureWipe(&q, sizeof q);
        secureWipe(&r, sizeof r);
        return ok;
    }

    // Affine coordinates of a projective point as plain numbers; 0 for the
    // point at infinity.
    int affine(uint64_t* x, uint64_t* y, const Point<N>& p) const {
        uint64_t infinity = Field<N>::isZero(p.z);
        declassify(&infinity, sizeof infinity);
        if (infinity) return 0;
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

    // The helpers below are also used by the variable-time code of
    // ec_vartime.h.
    void copy(Point<N>& r, const uint64_t* X, const uint64_t* Y, const uint64_t* Z) const {
        for (int i = 0; i < N; ++i) {
            r.x[i] = X[i];
            r.y[i] = Y[i];
            r.z[i] = Z[i];
        }
    }

    void setJacobianInfinity(Point<N>& r) const {
        for (int i = 0; i < N; ++i) {
            r.x[i] = r.y[i] = f.one[i];
            r.z[i] = 0;
        }
    }

    // r = 2p in Jacobian coordinates, dbl-2001-b for a = -3 (Bernstein and
    // Lange, Explicit-Formulas Database). Infinity (Z = 0) stays infinity;
    // a prime-order curve has no point with Y = 0. r may alias p.
    void jacobianDouble(Point<N>& r, const Point<N>& p) const {
        uint64_t delta[N], gamma[N], beta[N], alpha[N], t[N], u[N];
        f.sqr(delta, p.z);
        f.sqr(gamma, p.y);
        f.mul(beta, p.x, gamma);
        f.sub(t, p.x, delta);
        f.add(u, p.x, delta);
        f.mul(alpha, t, u);
        f.add(t, alpha, alpha);
        f.add(alpha, t, alpha);  // 3 (X - delta)(X + delta)
        f.add(t, p.y, p.z);
        f.sqr(t, t);
        f.sub(t, t, gamma);
        f.sub(r.z, t, delta);    // (Y + Z)^2 - gamma - delta; p is not read below
        f.add(beta, beta, beta);
        f.add(beta, beta, beta); // 4 beta
        f.sqr(t, alpha);
        f.sub(t, t, beta);
        f.sub(r.x, t, beta);     // alpha^2 - 8 beta
        f.sub(t, beta, r.x);
        f.mul(t, alpha, t);
        f.sqr(u, gamma);
        f.add(u, u, u);
        f.add(u, u, u);
        f.add(u, u, u);          // 8 gamma^2
        f.sub(r.y, t, u);
    }

    // r = p + q in Jacobian coordinates, add-2007-bl. Not complete: p = q
    // and p = -q must not occur (the window ladder never meets them for a
    // scalar below n). Infinity on either side is handled by masking in the
    // other operand. r may alias p or q.
    void jacobianAdd(Point<N>& r, const Point<N>& p, const Point<N>& q) const {
        uint64_t z1z1[N], z2z2[N], u1[N], u2[N], s1[N], s2[N], h[N], i4[N], j[N], rr[N], v[N], t[N];
        uint64_t X3[N], Y3[N], Z3[N];
        f.sqr(z1z1, p.z);
        f.sqr(z2z2, q.z);
        f.mul(u1, p.x, z2z2);
        f.mul(u2, q.x, z1z1);
        f.mul(s1, p.y, q.z);
        f.mul(s1, s1, z2z2);
        f.mul(s2, q.y, p.z);
        f.mul(s2, s2, z1z1);
        f.sub(h, u2, u1);
        f.add(t, h, h);
        f.sqr(i4, t);            // (2H)^2
        f.mul(j, h, i4);
        f.sub(rr, s2, s1);
        f.add(rr, rr, rr);
        f.mul(v, u1, i4);
        f.sqr(X3, rr);
        f.sub(X3, X3, j);
        f.sub(X3, X3, v);
        f.sub(X3, X3, v);
        f.sub(t, v, X3);
        f.mul(Y3, rr, t);
        f.mul(t, s1, j);
        f.add(t, t, t);
        f.sub(Y3, Y3, t);
        f.add(t, p.z, q.z);
        f.sqr(t, t);
        f.sub(t, t, z1z1);
        f.sub(t, t, z2z2);
        f.mul(Z3, t, h);
        uint64_t pInf = Field<N>::isZero(p.z), qInf = Field<N>::isZero(q.z) & ~pInf, sum = ~(pInf | qInf);
        for (int i = 0; i < N; ++i) {
            uint64_t x = (X3[i] & sum) | (q.x[i] & pInf) | (p.x[i] & qInf);
            uint64_t y = (Y3[i] & sum) | (q.y[i] & pInf) | (p.y[i] & qInf);
            uint64_t z = (Z3[i] & sum) | (q.z[i] & pInf) | (p.z[i] & qInf);
            r.x[i] = x;
            r.y[i] = y;
            r.z[i] = z;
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
