// AES without tables: four blocks at a time in eight 64-bit bit planes, the
// S-box as the Boyar-Peralta circuit of AND and XOR gates (as in BearSSL's
// constant-time AES). Nothing indexes memory by key or data, so this is the
// portable AES where the CPU has no AES-NI.
//
// Plane b holds bit b of each of the 64 state bytes; byte k of block j sits
// at bit 16 j + k, k in FIPS 197 order (4 column + row).
#pragma once
#include <cstdint>

namespace aesbits {

// The Nr + 1 round keys (little-endian column words, as AES keeps them) as
// planes, each replicated for the four blocks: 8 (Nr + 1) words.
void roundKeyPlanes(uint64_t* planes, const uint32_t* roundKeys, int nr);
// n (1 to 4) blocks; out may equal in.
void encrypt(const uint64_t* planes, int nr, unsigned char* out, const unsigned char* in, unsigned n);
void decrypt(const uint64_t* planes, int nr, unsigned char* out, const unsigned char* in, unsigned n);

}  // namespace aesbits
