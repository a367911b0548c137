// Loads and stores of 32- and 64-bit words in fixed byte order, shared by the
// compression functions. Written as shifts so the compiler emits single
// (byte-swapping) moves.
#pragma once

#include <cstdint>

namespace digest_bytes {

inline uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint64_t be64(const unsigned char* p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }

inline void putLe32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}
inline void putBe32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}
inline void putBe64(unsigned char* p, uint64_t v) {
    putBe32(p, uint32_t(v >> 32));
    putBe32(p + 4, uint32_t(v));
}

}  // namespace digest_bytes

// Sixteen SHA-2 rounds (FIPS 180-4 section 6.2.2 and 6.4.2) with R(a..h, i):
// instead of moving the eight working variables, each round rotates their
// roles, so after sixteen rounds they are back in place.
#define SHA2_ROUNDS16(R, j)              \
    R(a, b, c, d, e, f, g, h, (j) + 0);  \
    R(h, a, b, c, d, e, f, g, (j) + 1);  \
    R(g, h, a, b, c, d, e, f, (j) + 2);  \
    R(f, g, h, a, b, c, d, e, (j) + 3);  \
    R(e, f, g, h, a, b, c, d, (j) + 4);  \
    R(d, e, f, g, h, a, b, c, (j) + 5);  \
    R(c, d, e, f, g, h, a, b, (j) + 6);  \
    R(b, c, d, e, f, g, h, a, (j) + 7);  \
    R(a, b, c, d, e, f, g, h, (j) + 8);  \
    R(h, a, b, c, d, e, f, g, (j) + 9);  \
    R(g, h, a, b, c, d, e, f, (j) + 10); \
    R(f, g, h, a, b, c, d, e, (j) + 11); \
    R(e, f, g, h, a, b, c, d, (j) + 12); \
    R(d, e, f, g, h, a, b, c, (j) + 13); \
    R(c, d, e, f, g, h, a, b, (j) + 14); \
    R(b, c, d, e, f, g, h, a, (j) + 15)
