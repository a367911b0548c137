// The curve objects and the Jacobian point formulas.
//
// Invariants: see secp_r1.h. Formulas reduce every stored value with
// modSecP; sums, differences and products in between stay unreduced and
// may be negative (modSecP takes their residue).
#include "bignum/secp_r1.h"

namespace {

// Decodes a hex constant into `out` (2 * bytes digits).
void fromHex(const char* hex, unsigned char* out, int bytes) {
    // OR-ing in 0x20 folds upper case to lower before the letter offset, so 'B' and 'b' both give
    // 98 - 97 + 10 = 11. The characters must be hex digits, as no other input is detected.
    auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(nib(hex[2 * i]) << 4 | nib(hex[2 * i + 1]));
}

struct CurveHex {
    const char *p, *n, *gx, *gy, *b;
    int bytes;
};

Curve makeCurve(const CurveHex& h) {
    // Sized for the larger curve; with bytes = 32 the last 16 bytes of each buffer stay unset and
    // unread.
    unsigned char p[48], n[48], gx[48], gy[48], b[48];
    fromHex(h.p, p, h.bytes);
    fromHex(h.n, n, h.bytes);
    fromHex(h.gx, gx, h.bytes);
    fromHex(h.gy, gy, h.bytes);
    fromHex(h.b, b, h.bytes);
    return Curve(p, n, gx, gy, b, h.bytes);
}

// SEC 2 version 2.0, sections 2.4.2 (secp256r1) and 2.5.1 (secp384r1).
const CurveHex P256_HEX = {
    "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff",
    "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551",
    "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296",
    "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5",
    "5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b",
    32,
};
const CurveHex P384_HEX = {
    "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000ffffffff",
    "ffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196accc52973",
    "aa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e3872760ab7",
    "3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b5f0b8c00a60b1ce1d7e819d7a431d7c90ea0e5f",
    "b3312fa7e23ee7e4988e056be3f82d19181d9c6efe8141120314088f5013875ac656398d8a2ed19d2a85c8edd3ec2aef",
    48,
};

const unsigned char Z_ONE[1] = {0x01};  // the Z coordinate of affine points

}  // namespace

namespace SecpR1 {
// After BigInteger's constants, before any default-priority static object.
__attribute__((init_priority(102))) const Curve SECP256R1 = makeCurve(P256_HEX);
__attribute__((init_priority(102))) const Curve SECP384R1 = makeCurve(P384_HEX);
}  // namespace SecpR1

// Members initialise in declaration order, so p is ready when a = p - 3 is computed from it.
Curve::Curve(const unsigned char* pb, const unsigned char* nb, const unsigned char* gx, const unsigned char* gy,
             const unsigned char* bb, int bytes)
    : p(1, pb, bytes),
      n(1, nb, bytes),
      g(BigInteger(1, gx, bytes), BigInteger(1, gy, bytes), BigInteger(1, Z_ONE, 1)),
      a(p.subtract(BigInteger(3u))),
      b(1, bb, bytes),
      size(bytes) {}

// Inverts Z once and derives both powers from it: x = X * Z^-2, y = Y * Z^-3.
JPoint JPoint::normalize(const BigInteger& p) const {
    BigInteger zinv = z.modInverse(p);
    BigInteger zinv2 = zinv.square().modSecP(p);
    BigInteger zinv3 = zinv2.multiply(zinv).modSecP(p);
    return JPoint(x.multiply(zinv2).modSecP(p), y.multiply(zinv3).modSecP(p), BigInteger(1u));
}

JPoint Curve::jacobianDouble(const JPoint& P) const {
    // Infinity doubles to infinity, which lets jacobianMulAdd start from it and double
    // unconditionally.
    if (P.y.isZero()) return JPoint(BigInteger(0u), BigInteger(0u), BigInteger(0u));
    BigInteger z2 = P.z.square().modSecP(p);
    BigInteger z4 = z2.square().modSecP(p);
    BigInteger y2 = P.y.square().modSecP(p);
    // The shift by 2 is the factor 4 in S = 4 * X * Y^2.
    BigInteger s = P.x.multiply(y2).shiftLeft(2).modSecP(p);
    BigInteger x2 = P.x.square();
    // M = 3 * X^2 + a * Z^4. The unreduced sum stays below 4p^2, so it spills at most the value 3
    // into limb 2L, within the 16 that reduceWide folds.
    BigInteger m = x2.add(x2).add(x2).add(a.multiply(z4)).modSecP(p);
    BigInteger x3 = m.square().subtract(s.shiftLeft(1)).modSecP(p);
    // Y3 = M * (S - X3) - 8 * Y^4 can be negative; its magnitude stays below 9p^2, again within
    // the folding range.
    BigInteger y3 = m.multiply(s.subtract(x3)).subtract(y2.square().shiftLeft(3)).modSecP(p);
    BigInteger z3 = P.y.multiply(P.z).shiftLeft(1).modSecP(p);
    return JPoint(std::move(x3), std::move(y3), std::move(z3));
}

JPoint Curve::jacobianAdd(const JPoint& P, const JPoint& Q) const {
    if (P.y.isZero()) return Q;
    if (Q.y.isZero()) return P;
    // Scales Q to P's denominator, so that u2 and s2 compare directly with P.x and P.y. The
    // comparison needs P's coordinates reduced to [0, p).
    BigInteger z2 = P.z.square().modSecP(p);
    BigInteger u2 = Q.x.multiply(z2).modSecP(p);
    BigInteger s2 = Q.y.multiply(z2.multiply(P.z).modSecP(p)).modSecP(p);
    // With equal x the general formula would have h = 0 and lose the point. Equal y then means
    // doubling, otherwise the points are opposite and sum to infinity.
    if (u2.equals(P.x)) {
        if (s2.equals(P.y)) return jacobianDouble(P);
        return JPoint(BigInteger(0u), BigInteger(0u), BigInteger(1u));
    }
    // h and r keep their signs; both lie strictly between -p and p, so their products stay below
    // p^2 in magnitude.
    BigInteger h = u2.subtract(P.x);
    BigInteger r = s2.subtract(P.y);
    BigInteger h2 = h.square().modSecP(p);
    BigInteger h3 = h2.multiply(h).modSecP(p);
    BigInteger xh2 = P.x.multiply(h2).modSecP(p);
    BigInteger x3 = r.square().subtract(h3).subtract(xh2.shiftLeft(1)).modSecP(p);
    BigInteger y3 = r.multiply(xh2.subtract(x3)).subtract(P.y.multiply(h3)).modSecP(p);
    BigInteger z3 = h.multiply(P.z).modSecP(p);
    return JPoint(std::move(x3), std::move(y3), std::move(z3));
}

JPoint Curve::jacobianMulAdd(const JPoint& P, const BigInteger& k1, const JPoint& Q, const BigInteger& k2) const {
    mstl::vector<unsigned char> e1 = k1.toByteArray(), e2 = k2.toByteArray();
    unsigned len = e1.size > e2.size ? e1.size : e2.size;
    // For lengths 32 and 30, pad is 2 for the shorter scalar: indices 0 and 1 read as 0 and index
    // 2 reads e[0].
    auto byteAt = [len](const mstl::vector<unsigned char>& e, unsigned i) -> unsigned {
        unsigned pad = len - e.size;  // the shorter scalar is zero-padded in front
        return i < pad ? 0 : e[i - pad];
    };
    // The sum must be made affine because jacobianAdd ignores Q's Z. Infinity has no affine form,
    // so it skips normalize.
    JPoint pq = jacobianAdd(P, Q);
    const JPoint* table[4] = {nullptr, &P, &Q, nullptr};
    JPoint sum = pq.isInfinity() ? JPoint(BigInteger(0u), BigInteger(0u), BigInteger(1u)) : pq.normalize(p);
    table[3] = &sum;
    unsigned i = 0;
    while (i < len && byteAt(e1, i) == 0 && byteAt(e2, i) == 0) ++i;
    JPoint R(BigInteger(0u), BigInteger(0u), BigInteger(1u));
    for (; i < len; ++i) {
        unsigned b1 = byteAt(e1, i), b2 = byteAt(e2, i);
        for (int bit = 7; bit >= 0; --bit) {
            // One doubling serves both scalars. For k1 = 5 (101) and k2 = 3 (011), R runs P, 2P +
            // Q, 5P + 3Q.
            R = jacobianDouble(R);
            // Bit 0 of sel comes from k1 and bit 1 from k2, so 3 picks P + Q; 0 skips the addition
            // and the null entry.
            unsigned sel = ((b1 >> bit) & 1) | (((b2 >> bit) & 1) << 1);
            if (sel) R = jacobianAdd(R, *table[sel]);
        }
    }
    // Still Jacobian, and infinity when both scalars are zero.
    return R;
}
