// Elliptic-curve Diffie-Hellman entry points of the TLS 1.2 ECDHE key
// exchange for the named groups other than x25519 (RFC 8422).
//
// Groups 23 (secp256r1) and 24 (secp384r1) are computed; every other group
// (25 secp521r1, 30 x448, ...) yields empty results. Scalars and coordinates
// are big-endian byte strings of byteLength(group) bytes (a shorter private
// key is taken as left-padded with zeros). The scalar
// multiplications run in time independent of the private key.
#pragma once
#include "platform/mstl.h"

namespace ECMath {

// Coordinate length in bytes: 32 for group 23, 48 for group 24, else 0.
int byteLength(int group);

// A private key uniform in [1, n - 1] (rejection sampling over randfill),
// byteLength(group) bytes; empty for an unsupported group or no memory.
mstl::bytes genPrivateKey(int group);

// x, y = the affine coordinates of privateKey * G, each byteLength(group)
// bytes. Leaves both untouched for an unsupported group or a private key that
// is not in [1, n - 1].
void pub(mstl::bytes& x, mstl::bytes& y, int group, const mstl::__ptr_size& privateKey);

// The x-coordinate (byteLength(group) bytes) of privateKey * Q for the peer's
// point Q = (x, y). Empty when the group is unsupported, when Q is not a valid
// point (each coordinate exactly byteLength bytes and below p, on the curve
// y^2 = x^3 - 3x + b; SP 800-56A section 5.6.2.3.4), when the private key is
// not in [1, n - 1], or when the product is the point at infinity. The caller
// ends the handshake on an empty result.
mstl::bytes multX(int group, const mstl::__ptr_size& x, const mstl::__ptr_size& y,
                  const mstl::__ptr_size& privateKey);

// The ECDSA verification equation on public values, all big-endian
// byteLength(group) bytes: 1 when Q = (qx, qy) is a point of the curve and
// u1 G + u2 Q is a finite point whose x-coordinate mod n equals r. Runs in
// time that depends on its inputs. 0 for an unsupported group.
int ecdsaCheck(int group, const unsigned char* u1, const unsigned char* u2, const unsigned char* qx,
               const unsigned char* qy, const unsigned char* r);

// X448 and the x25519 aliases: not provided here (empty results, no output).
mstl::bytes x448(unsigned char* privateKey, unsigned char* peerPublicKey);
void x448Pub(unsigned char* out, unsigned char* privateKey);
mstl::bytes x25519(unsigned char* privateKey, unsigned char* peerPublicKey);
void x25519Pub(unsigned char* out, unsigned char* privateKey);

}  // namespace ECMath
