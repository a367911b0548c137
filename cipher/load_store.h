// Byte-order helpers shared by the cipher implementations.
#pragma once
#include <cstdint>
#include <cstring>

namespace cipherbytes {

inline uint32_t load32le(const unsigned char* p) {
    // Widening each byte to uint32_t before shifting keeps a p[3] of 0x80 or more out of the sign
    // bit of int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void store32le(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

// Host byte order, at any alignment; xorInto stores back with the same order, so its result is the
// same on either endianness.
inline uint64_t load64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store64(unsigned char* p, uint64_t v) { std::memcpy(p, &v, 8); }

// dst[0..n) ^= src[0..n); whole 8-byte words first.
inline void xorInto(unsigned char* dst, const unsigned char* src, unsigned n) {
    unsigned k = 0;
    for (; k + 8 <= n; k += 8) store64(dst + k, load64(dst + k) ^ load64(src + k));
    // The tail: for n = 20, bytes 16 to 19.
    for (; k < n; ++k) dst[k] ^= src[k];
}

}  // namespace cipherbytes
