// Unsigned multi-precision arithmetic on arrays of 32-bit limbs.
//
// Invariants: a number is an array of unsigned 32-bit limbs, least
// significant limb first, its length in limbs passed separately; zero limbs
// above the highest non-zero limb are allowed everywhere. Byte strings are
// big-endian. The functions hold no state; output arrays are the caller's and
// must be large enough for the stated result length.
#pragma once

#include "platform/mstl.h"

namespace FastMath32 {

// Big-endian bytes to max(ceil(len/4), minLimbs) limbs, zero-extended.
mstl::vector<unsigned int> byte2Int(const mstl::__ptr_size& bytes, int minLimbs);
// Exactly byteCount big-endian bytes: zero-padded in front, top limbs dropped.
mstl::vector<unsigned char> int2Byte(const unsigned int* a, int count, int byteCount);

// Position of the highest set bit plus one; 0 for zero.
int bitLength(const unsigned int* a, int count);
// In place: 2^(32*count) - a.
void neg(unsigned int* a, int count);
// True if a <= b (equal values give true).
bool isLessThan(const unsigned int* a, const unsigned int* b, int count);

// out = a + b over max(aLen, bLen) limbs; returns the carry out (0 or 1).
// out may be a or b.
unsigned int add(unsigned int* out, const unsigned int* a, int aLen, const unsigned int* b, int bLen);
// out = a - b over max(aLen, bLen) limbs, two's complement when negative;
// returns 1 on borrow, else 0. out may be a or b.
unsigned int sub(unsigned int* out, const unsigned int* a, int aLen, const unsigned int* b, int bLen);

// out[0, 2*count) = a * b; out must not overlap a or b.
void mul(unsigned int* out, const unsigned int* a, const unsigned int* b, int count);
// out[0, 2*count) = a * a; out must not overlap a.
void square(unsigned int* out, const unsigned int* a, short count);

// Writes a * 2^bits into out from limb bits/32 upward: count limbs, plus one
// more when bits % 32 != 0. Limbs below bits/32 are not written. Returns the
// bits shifted out of the top limb.
unsigned int shiftLeft(unsigned int* out, const unsigned int* a, int count, int bits);
// out[0, count - bits/32) = a >> bits.
void shiftRight(unsigned int* out, const unsigned int* a, int count, int bits);

// In place: x[0, xLen) becomes x mod m followed by zero limbs (m not zero).
void xmod(unsigned int* x, const unsigned int* m, int xLen, int mLen);
// out = a^-1 mod m, all of count limbs; m odd, gcd(a, m) = 1, a not zero.
void modInverse(unsigned int* out, const unsigned int* a, const unsigned int* m, int count);

// Montgomery reduction: t holds 2n limbs plus one spare limb, m has n limbs,
// mPrime = -m^-1 mod 2^32. Afterwards t[0, n) = t * 2^(-32n) mod m and
// t[n, 2n] is zero.
void montgomeryReduce(unsigned int* t, const unsigned int* m, int n, unsigned int mPrime);
// -m0^-1 mod 2^32 for odd m0.
unsigned int montgomeryInverse(unsigned int m0);

// base^exponent mod modulus in the low limbs of the result (as many limbs as
// the modulus), zero limbs above; the modulus must be odd. An empty or
// all-zero exponent gives the one-limb vector [1].
mstl::vector<unsigned int> oddModPow(const mstl::vector<unsigned int>& base, const mstl::__ptr_size& exponent,
                                     const mstl::vector<unsigned int>& modulus);

// base^exponent mod modulus for a secret exponent (a DHE private value), in
// constant time: all exponent.size * 8 bits are used in fixed 4-bit windows
// (leading zeros too), the table of base^0..15 is built in full first and
// read whole for every window with the entry picked by masks, and every
// Montgomery step subtracts by mask. Big-endian bytes in and out; the result
// has the modulus's length (less one when it starts with a 0x00 octet), the
// base may be any length. Empty when the modulus is empty, zero or even.
// Only the exponent is secret: base and modulus may steer the work.
mstl::vector<unsigned char> modPowSecretExponent(const mstl::__ptr_size& base, const mstl::__ptr_size& exponent,
                                                 const mstl::__ptr_size& modulus);

}  // namespace FastMath32

// The same as FastMath32::sub.
unsigned int xsub(unsigned int* out, const unsigned int* a, int aLen, const unsigned int* b, short bLen);
