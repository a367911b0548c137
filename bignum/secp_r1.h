// The NIST curves secp256r1 and secp384r1 (SEC 2, FIPS 186-4 D.1.2) and
// ECDSA signature verification on them (FIPS 186-4 section 6.4).
//
// Invariants: points are Jacobian (affine x = X/Z^2, y = Y/Z^3); a point
// with Y = 0 is the point at infinity (doubling yields (0, 0, 0), addition
// (0, 0, 1)). Every stored coordinate is reduced to [0, p) with modSecP.
// The curve objects are built at start-up and read-only afterwards.
#pragma once

#include "bignum/big_integer.h"
#include "bignum/nist_reduce.h"
#include "platform/mstl.h"

struct JPoint {
    BigInteger x;
    BigInteger y;
    BigInteger z;

    JPoint(const BigInteger& x0, const BigInteger& y0, const BigInteger& z0) : x(x0), y(y0), z(z0) {}
    JPoint(BigInteger&& x0, BigInteger&& y0, BigInteger&& z0) : x(std::move(x0)), y(std::move(y0)), z(std::move(z0)) {}

    bool isInfinity() const { return y.isZero(); }
    // The affine form (x, y, 1); Z must not be zero.
    JPoint normalize(const BigInteger& p) const;
};

class Curve {
public:
    BigInteger p;  // the field prime
    BigInteger n;  // the order of G
    JPoint g;      // the base point, Z = 1
    BigInteger a;  // p - 3
    BigInteger b;  // the coefficient b of y^2 = x^3 - 3x + b
    int size;      // bytes per coordinate: 32 or 48

    // From big-endian constants of `bytes` bytes each.
    Curve(const unsigned char* p, const unsigned char* n, const unsigned char* gx, const unsigned char* gy,
          const unsigned char* b, int bytes);

    JPoint jacobianDouble(const JPoint& P) const;
    // Mixed addition: Q's Z is taken as 1 and not read.
    JPoint jacobianAdd(const JPoint& P, const JPoint& Q) const;
    // k1 * P + k2 * Q for affine P and Q (Shamir's simultaneous method).
    JPoint jacobianMulAdd(const JPoint& P, const BigInteger& k1, const JPoint& Q, const BigInteger& k2) const;
};

namespace SecpR1 {

extern const Curve SECP256R1;
extern const Curve SECP384R1;

// ECDSA verification: 1 for a valid signature, else 0. r and s are big-endian
// integers; publicKey is 0x04 || X || Y, optionally after one 0x00 byte. The
// curve follows from the key's length (65 to 96 bytes P-256, above P-384).
int verify(const mstl::__ptr_size& hash, const mstl::__ptr_size& r, const mstl::__ptr_size& s,
           const mstl::__ptr_size& publicKey);
// The same with the signature as DER SEQUENCE { INTEGER r, INTEGER s }.
int verify(const mstl::__ptr_size& hash, const unsigned char* signature, int signatureLen,
           const mstl::__ptr_size& publicKey);

}  // namespace SecpR1
