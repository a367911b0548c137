// Fast reduction modulo the NIST primes P-256 and P-384 (FIPS 186-4 D.2,
// the word-rearranging routines for generalized-Mersenne primes).
#pragma once

// out = in mod p for a 16-limb input and the 8-limb P-256 prime.
void fastSecp256Mod(const unsigned int in[16], unsigned int out[8], const unsigned int p[8]);
// out = in mod p for a 24-limb input and the 12-limb P-384 prime.
void fastSecp384Mod(const unsigned int in[24], unsigned int out[12], const unsigned int p[12]);
