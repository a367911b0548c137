// X25519 key agreement (RFC 7748) over GF(2^255 - 19).
//
// Field elements are arrays of 16 unsigned 16-bit limbs, least significant
// first (value = sum limb[i] * 2^(16 i)). Results of the arithmetic helpers
// are below 2^255 but not necessarily below p; values in [p, 2^255) stand for
// their residue. Scalars, u-coordinates, keys and shared secrets are 32-byte
// little-endian strings. Nothing here branches on or indexes by secret data.
#pragma once

typedef unsigned short fe16[16];

void edadd(unsigned short* out, const unsigned short* a, const unsigned short* b);
void edsub(unsigned short* out, const unsigned short* a, const unsigned short* b);
// out must be neither a nor b (a and b may be the same).
void edmul(unsigned short* out, const unsigned short* a, const unsigned short* b);
void edsquare(unsigned short* out, const unsigned short* a);
void edmul121665(unsigned short* out, const unsigned short* a);

// 32 little-endian bytes to limbs, bit 255 cleared; and back.
void unpack16(unsigned short* out, const unsigned char* in);
void pack16(unsigned char* out, const unsigned short* in);

// out1 = z^(2^252 - 4), out2 = z^11.
void pow252_2_2(unsigned short* out1, unsigned short* out2, const unsigned short* z);
// out = z^(p - 2), the inverse of z (0 for 0); out may be z.
void recip16(unsigned short* out, const unsigned short* z);

// out = X25519(scalar, u), fully reduced. The scalar is clamped on a copy;
// bit 255 of u is ignored. Every input is accepted; an all-zero result (a
// low-order u) is left for the caller to reject.
void fe_scalarmult_x25519(unsigned char* out, const unsigned char* scalar, const unsigned char* u);

// A new key pair: priv = clamp(SHA-256(32 random bytes)), pub = X25519(priv, 9).
void fe_new_key_pair(unsigned char* pub, unsigned char* priv);
