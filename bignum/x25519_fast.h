// The CPU-specific X25519 ladder (x25519_64.cpp).
#pragma once

// out = X25519(scalar, u) as fe_scalarmult_x25519 gives it, on 64-bit limbs;
// false, and nothing written, when the CPU lacks mulx or extensions are
// forbidden.
bool x25519Fast(unsigned char* out, const unsigned char* scalar, const unsigned char* u);
