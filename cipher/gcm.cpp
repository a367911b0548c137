// GCM, NIST SP 800-38D: CTR keystream and GHASH (PCLMULQDQ or constant-time multiplications).
#include "cipher/gcm.h"

#include <cstring>

#include "cipher/aes.h"
#include "cipher/gcm_fast.h"
#include "cipher/ghash_clmul.h"
#include "platform/cpu_features.h"
#include "platform/wipe.h"
#include "cipher/load_store.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define GCM_CLMUL 1
#endif

using cipherbytes::load64;
using cipherbytes::store64;
using cipherbytes::xorInto;

const unsigned char GCM::R[256][2] = {
    {0x00, 0x00}, {0x01, 0xC2}, {0x03, 0x84}, {0x02, 0x46}, {0x07, 0x08}, {0x06, 0xCA}, {0x04, 0x8C}, {0x05, 0x4E},
    {0x0E, 0x10}, {0x0F, 0xD2}, {0x0D, 0x94}, {0x0C, 0x56}, {0x09, 0x18}, {0x08, 0xDA}, {0x0A, 0x9C}, {0x0B, 0x5E},
    {0x1C, 0x20}, {0x1D, 0xE2}, {0x1F, 0xA4}, {0x1E, 0x66}, {0x1B, 0x28}, {0x1A, 0xEA}, {0x18, 0xAC}, {0x19, 0x6E},
    {0x12, 0x30}, {0x13, 0xF2}, {0x11, 0xB4}, {0x10, 0x76}, {0x15, 0x38}, {0x14, 0xFA}, {0x16, 0xBC}, {0x17, 0x7E},
    {0x38, 0x40}, {0x39, 0x82}, {0x3B, 0xC4}, {0x3A, 0x06}, {0x3F, 0x48}, {0x3E, 0x8A}, {0x3C, 0xCC}, {0x3D, 0x0E},
    {0x36, 0x50}, {0x37, 0x92}, {0x35, 0xD4}, {0x34, 0x16}, {0x31, 0x58}, {0x30, 0x9A}, {0x32, 0xDC}, {0x33, 0x1E},
    {0x24, 0x60}, {0x25, 0xA2}, {0x27, 0xE4}, {0x26, 0x26}, {0x23, 0x68}, {0x22, 0xAA}, {0x20, 0xEC}, {0x21, 0x2E},
    {0x2A, 0x70}, {0x2B, 0xB2}, {0x29, 0xF4}, {0x28, 0x36}, {0x2D, 0x78}, {0x2C, 0xBA}, {0x2E, 0xFC}, {0x2F, 0x3E},
    {0x70, 0x80}, {0x71, 0x42}, {0x73, 0x04}, {0x72, 0xC6}, {0x77, 0x88}, {0x76, 0x4A}, {0x74, 0x0C}, {0x75, 0xCE},
    {0x7E, 0x90}, {0x7F, 0x52}, {0x7D, 0x14}, {0x7C, 0xD6}, {0x79, 0x98}, {0x78, 0x5A}, {0x7A, 0x1C}, {0x7B, 0xDE},
    {0x6C, 0xA0}, {0x6D, 0x62}, {0x6F, 0x24}, {0x6E, 0xE6}, {0x6B, 0xA8}, {0x6A, 0x6A}, {0x68, 0x2C}, {0x69, 0xEE},
    {0x62, 0xB0}, {0x63, 0x72}, {0x61, 0x34}, {0x60, 0xF6}, {0x65, 0xB8}, {0x64, 0x7A}, {0x66, 0x3C}, {0x67, 0xFE},
    {0x48, 0xC0}, {0x49, 0x02}, {0x4B, 0x44}, {0x4A, 0x86}, {0x4F, 0xC8}, {0x4E, 0x0A}, {0x4C, 0x4C}, {0x4D, 0x8E},
    {0x46, 0xD0}, {0x47, 0x12}, {0x45, 0x54}, {0x44, 0x96}, {0x41, 0xD8}, {0x40, 0x1A}, {0x42, 0x5C}, {0x43, 0x9E},
    {0x54, 0xE0}, {0x55, 0x22}, {0x57, 0x64}, {0x56, 0xA6}, {0x53, 0xE8}, {0x52, 0x2A}, {0x50, 0x6C}, {0x51, 0xAE},
    {0x5A, 0xF0}, {0x5B, 0x32}, {0x59, 0x74}, {0x58, 0xB6}, {0x5D, 0xF8}, {0x5C, 0x3A}, {0x5E, 0x7C}, {0x5F, 0xBE},
    {0xE1, 0x00}, {0xE0, 0xC2}, {0xE2, 0x84}, {0xE3, 0x46}, {0xE6, 0x08}, {0xE7, 0xCA}, {0xE5, 0x8C}, {0xE4, 0x4E},
    {0xEF, 0x10}, {0xEE, 0xD2}, {0xEC, 0x94}, {0xED, 0x56}, {0xE8, 0x18}, {0xE9, 0xDA}, {0xEB, 0x9C}, {0xEA, 0x5E},
    {0xFD, 0x20}, {0xFC, 0xE2}, {0xFE, 0xA4}, {0xFF, 0x66}, {0xFA, 0x28}, {0xFB, 0xEA}, {0xF9, 0xAC}, {0xF8, 0x6E},
    {0xF3, 0x30}, {0xF2, 0xF2}, {0xF0, 0xB4}, {0xF1, 0x76}, {0xF4, 0x38}, {0xF5, 0xFA}, {0xF7, 0xBC}, {0xF6, 0x7E},
    {0xD9, 0x40}, {0xD8, 0x82}, {0xDA, 0xC4}, {0xDB, 0x06}, {0xDE, 0x48}, {0xDF, 0x8A}, {0xDD, 0xCC}, {0xDC, 0x0E},
    {0xD7, 0x50}, {0xD6, 0x92}, {0xD4, 0xD4}, {0xD5, 0x16}, {0xD0, 0x58}, {0xD1, 0x9A}, {0xD3, 0xDC}, {0xD2, 0x1E},
    {0xC5, 0x60}, {0xC4, 0xA2}, {0xC6, 0xE4}, {0xC7, 0x26}, {0xC2, 0x68}, {0xC3, 0xAA}, {0xC1, 0xEC}, {0xC0, 0x2E},
    {0xCB, 0x70}, {0xCA, 0xB2}, {0xC8, 0xF4}, {0xC9, 0x36}, {0xCC, 0x78}, {0xCD, 0xBA}, {0xCF, 0xFC}, {0xCE, 0x3E},
    {0x91, 0x80}, {0x90, 0x42}, {0x92, 0x04}, {0x93, 0xC6}, {0x96, 0x88}, {0x97, 0x4A}, {0x95, 0x0C}, {0x94, 0xCE},
    {0x9F, 0x90}, {0x9E, 0x52}, {0x9C, 0x14}, {0x9D, 0xD6}, {0x98, 0x98}, {0x99, 0x5A}, {0x9B, 0x1C}, {0x9A, 0xDE},
    {0x8D, 0xA0}, {0x8C, 0x62}, {0x8E, 0x24}, {0x8F, 0xE6}, {0x8A, 0xA8}, {0x8B, 0x6A}, {0x89, 0x2C}, {0x88, 0xEE},
    {0x83, 0xB0}, {0x82, 0x72}, {0x80, 0x34}, {0x81, 0xF6}, {0x84, 0xB8}, {0x85, 0x7A}, {0x87, 0x3C}, {0x86, 0xFE},
    {0xA9, 0xC0}, {0xA8, 0x02}, {0xAA, 0x44}, {0xAB, 0x86}, {0xAE, 0xC8}, {0xAF, 0x0A}, {0xAD, 0x4C}, {0xAC, 0x8E},
    {0xA7, 0xD0}, {0xA6, 0x12}, {0xA4, 0x54}, {0xA5, 0x96}, {0xA0, 0xD8}, {0xA1, 0x1A}, {0xA3, 0x5C}, {0xA2, 0x9E},
    {0xB5, 0xE0}, {0xB4, 0x22}, {0xB6, 0x64}, {0xB7, 0xA6}, {0xB2, 0xE8}, {0xB3, 0x2A}, {0xB1, 0x6C}, {0xB0, 0xAE},
    {0xBB, 0xF0}, {0xBA, 0x32}, {0xB8, 0x74}, {0xB9, 0xB6}, {0xBC, 0xF8}, {0xBD, 0x3A}, {0xBF, 0x7C}, {0xBE, 0xBE},
};

void mulHInplace(unsigned char* x, const GcmTable& table) {
    uint64_t z0 = 0, z1 = 0;
    for (int k = 0; k < 16; ++k) {
        const unsigned char* lo = table[2 * k][x[k] & 15];
        const unsigned char* hi = table[2 * k + 1][x[k] >> 4];
        z0 ^= load64(lo) ^ load64(hi);
        z1 ^= load64(lo + 8) ^ load64(hi + 8);
    }
    store64(x, z0);
    store64(x + 8, z1);
}

#ifdef GCM_CLMUL
// GHASH by carry-less multiplication, after Gueron and Kounavis, "Intel
// Carry-Less Multiplication Instruction and its Usage for Computing the GCM
// Mode" (algorithms 1, 4 and 5): operands byte-reversed, 256-bit products
// of the four 64-bit halves, shifted left by one bit for GCM's reflected bit
// order and reduced modulo x^128 + x^7 + x^2 + x + 1. Since all of it is
// linear, four products are summed before one reduction (the aggregated
// form: X' = (X + C1) H^4 + C2 H^3 + C3 H^2 + C4 H).
#define GCM_TARGET __attribute__((target("pclmul,sse4.1")))

struct Wide {
    __m128i lo, mid, hi;
};

GCM_TARGET static inline __m128i reversed(const unsigned char* p) {
    const __m128i rev = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), rev);
}

GCM_TARGET static inline void storeReversed(unsigned char* p, __m128i v) {
    const __m128i rev = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(v, rev));
}

// w += a b, unreduced
GCM_TARGET static inline void clmulAdd(Wide& w, __m128i a, __m128i b) {
    w.lo = _mm_xor_si128(w.lo, _mm_clmulepi64_si128(a, b, 0x00));
    w.mid = _mm_xor_si128(w.mid, _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x10), _mm_clmulepi64_si128(a, b, 0x01)));
    w.hi = _mm_xor_si128(w.hi, _mm_clmulepi64_si128(a, b, 0x11));
}

GCM_TARGET static inline __m128i reduce(const Wide& w) { return ghashReduce(w.lo, w.mid, w.hi); }

// x = x h
GCM_TARGET static void mulHClmul(unsigned char* x, const unsigned char* h) {
    Wide w = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    clmulAdd(w, reversed(x), reversed(h));
    storeReversed(x, reduce(w));
}

// x = GHASH update of x over n whole blocks; hp holds H, H^2, H^3, H^4.
GCM_TARGET static void ghashClmul(unsigned char* x, const unsigned char (*hp)[16], const unsigned char* d, unsigned n) {
    __m128i h1 = reversed(hp[0]), h2 = reversed(hp[1]), h3 = reversed(hp[2]), h4 = reversed(hp[3]);
    __m128i acc = reversed(x);
    for (; n >= 4; n -= 4, d += 64) {
        Wide w = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
        clmulAdd(w, _mm_xor_si128(acc, reversed(d)), h4);
        clmulAdd(w, reversed(d + 16), h3);
        clmulAdd(w, reversed(d + 32), h2);
        clmulAdd(w, reversed(d + 48), h1);
        acc = reduce(w);
    }
    for (; n; --n, d += 16) {
        Wide w = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
        clmulAdd(w, _mm_xor_si128(acc, reversed(d)), h1);
        acc = reduce(w);
    }
    storeReversed(x, acc);
}
#endif

// x = x H, by carry-less or by holed integer multiplication.
inline void GCM::mulH(unsigned char* x) {
#ifdef GCM_CLMUL
    if (hardware) return mulHClmul(x, hPowers[0]);
#endif
    static const unsigned char zero[16] = {};
    ghashCtmul(x, hPowers[0], zero, 1);  // (x + 0) H, in place: no copy of the hash is left behind
}

// The hash over len bytes, a short last block zero-padded.
void GCM::hashData(const unsigned char* p, unsigned len) {
    unsigned whole = len / 16;
#ifdef GCM_CLMUL
    if (hardware) ghashClmul(hash, hPowers, p, whole);
    else
#endif
    ghashCtmul(hash, hPowers[0], p, whole);
    p += 16 * whole;
    if (len % 16) {
        xorInto(hash, p, len % 16);
        mulH(hash);
    }
}

GCM::GCM(BlockCipher* c) : cipher(c) {}

GCM::~GCM() {
    delete cipher;
    wipeState();
}

void GCM::wipeState() {
    secureWipe(hPowers, sizeof hPowers);
    secureWipe(counter, sizeof counter);
    secureWipe(tagMask, sizeof tagMask);
    secureWipe(hash, sizeof hash);
}

bool GCM::setKey(const void* key, unsigned int len) {
    if (!cipher->setKey(key, len)) return false;
    wipeState();
    aes = dynamic_cast<AES*>(cipher);
    return initM();
}

// Multiplication by x in GCM's reflected bit order: a right shift, with the
// bit that falls off folded back as x^128 = x^7 + x^2 + x + 1 (0xE1).
static void mulX(unsigned char* dst, const unsigned char* src) {
    unsigned carry = src[15] & 1;
    for (int k = 15; k > 0; --k) dst[k] = (unsigned char)(src[k] >> 1 | src[k - 1] << 7);
    dst[0] = (unsigned char)(src[0] >> 1);
    if (carry) dst[0] ^= 0xE1;
}

// Multiplication by x^8: one byte to the right, the dropped byte folded back.
static void mulX8(unsigned char* dst, const unsigned char* src) {
    unsigned char dropped = src[15];
    std::memmove(dst + 1, src, 15);
    dst[0] = GCM::R[dropped][0];
    dst[1] ^= GCM::R[dropped][1];
}

void gcmTable(GcmTable& t, const unsigned char* h) {
    std::memcpy(t[1][8], h, 16);  // H, the element 1 of byte 0
    mulX(t[1][4], t[1][8]);
    mulX(t[1][2], t[1][4]);
    mulX(t[1][1], t[1][2]);
    mulX(t[0][8], t[1][1]);
    mulX(t[0][4], t[0][8]);
    mulX(t[0][2], t[0][4]);
    mulX(t[0][1], t[0][2]);
    for (int j = 0; j < 32; ++j) {
        std::memset(t[j][0], 0, 16);
        for (int e = 2; e <= 8; e <<= 1)
            for (int i = 1; i < e; ++i) {
                std::memcpy(t[j][e + i], t[j][e], 16);
                xorInto(t[j][e + i], t[j][i], 16);
            }
        if (j + 2 <= 31)
            for (int e = 1; e <= 8; e <<= 1) mulX8(t[j + 2][e], t[j][e]);
    }
}

// Low 64 bits of the carry-less product x y: each operand split into four
// words holding every fourth bit, so that in the sixteen integer products
// a carry only reaches bits that the final masks drop.
static inline uint64_t bmul64(uint64_t x, uint64_t y) {
    const uint64_t m0 = 0x1111111111111111ull, m1 = 0x2222222222222222ull, m2 = 0x4444444444444444ull,
                   m3 = 0x8888888888888888ull;
    uint64_t x0 = x & m0, x1 = x & m1, x2 = x & m2, x3 = x & m3;
    uint64_t y0 = y & m0, y1 = y & m1, y2 = y & m2, y3 = y & m3;
    uint64_t z0 = (x0 * y0) ^ (x1 * y3) ^ (x2 * y2) ^ (x3 * y1);
    uint64_t z1 = (x0 * y1) ^ (x1 * y0) ^ (x2 * y3) ^ (x3 * y2);
    uint64_t z2 = (x0 * y2) ^ (x1 * y1) ^ (x2 * y0) ^ (x3 * y3);
    uint64_t z3 = (x0 * y3) ^ (x1 * y2) ^ (x2 * y1) ^ (x3 * y0);
    return (z0 & m0) | (z1 & m1) | (z2 & m2) | (z3 & m3);
}

static inline uint64_t rev64(uint64_t x) {
    x = ((x & 0x5555555555555555ull) << 1) | ((x >> 1) & 0x5555555555555555ull);
    x = ((x & 0x3333333333333333ull) << 2) | ((x >> 2) & 0x3333333333333333ull);
    x = ((x & 0x0F0F0F0F0F0F0F0Full) << 4) | ((x >> 4) & 0x0F0F0F0F0F0F0F0Full);
    return __builtin_bswap64(x);
}

static inline uint64_t be64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    return v;
}

static inline void putBe64(unsigned char* p, uint64_t v) {
    for (int i = 7; i >= 0; --i, v >>= 8) p[i] = (unsigned char)v;
}

// Karatsuba over the two 64-bit halves; the high halves of the products come
// from the bit-reversed operands. Then the 256-bit product is shifted by one
// (GCM's reflected order) and reduced modulo x^128 + x^7 + x^2 + x + 1.
void ghashCtmul(unsigned char* y, const unsigned char* h, const unsigned char* data, size_t n) {
    uint64_t y1 = be64(y), y0 = be64(y + 8);
    uint64_t h1 = be64(h), h0 = be64(h + 8);
    uint64_t h0r = rev64(h0), h1r = rev64(h1), h2 = h0 ^ h1, h2r = h0r ^ h1r;
    for (; n; --n, data += 16) {
        y1 ^= be64(data);
        y0 ^= be64(data + 8);
        uint64_t y0r = rev64(y0), y1r = rev64(y1), y2 = y0 ^ y1, y2r = y0r ^ y1r;
        uint64_t z0 = bmul64(y0, h0), z1 = bmul64(y1, h1), z2 = bmul64(y2, h2);
        uint64_t z0h = bmul64(y0r, h0r), z1h = bmul64(y1r, h1r), z2h = bmul64(y2r, h2r);
        z2 ^= z0 ^ z1;
        z2h ^= z0h ^ z1h;
        z0h = rev64(z0h) >> 1;
        z1h = rev64(z1h) >> 1;
        z2h = rev64(z2h) >> 1;
        uint64_t v0 = z0, v1 = z0h ^ z2, v2 = z1 ^ z2h, v3 = z1h;
        v3 = (v3 << 1) | (v2 >> 63);
        v2 = (v2 << 1) | (v1 >> 63);
        v1 = (v1 << 1) | (v0 >> 63);
        v0 = v0 << 1;
        v2 ^= v0 ^ (v0 >> 1) ^ (v0 >> 2) ^ (v0 >> 7);
        v1 ^= (v0 << 63) ^ (v0 << 62) ^ (v0 << 57);
        v3 ^= v1 ^ (v1 >> 1) ^ (v1 >> 2) ^ (v1 >> 7);
        v2 ^= (v1 << 63) ^ (v1 << 62) ^ (v1 << 57);
        y0 = v2;
        y1 = v3;
    }
    putBe64(y, y1);
    putBe64(y + 8, y0);
}

bool GCM::initM() {
    std::memset(hPowers, 0, sizeof hPowers);
    cipher->encrypt(hPowers[0], hPowers[0]);  // H = E(K, 0^128)
    hardware = false;
#ifdef GCM_CLMUL
    if (cpu::has(cpu::kClmul)) {
        for (int k = 1; k < 4; ++k) {
            std::memcpy(hPowers[k], hPowers[k - 1], 16);
            mulHClmul(hPowers[k], hPowers[0]);
        }
        hardware = true;
    }
#endif
    return true;
}

void GCM::init(const void* iv, int len) {
    std::memset(hash, 0, 16);
    aadLen = dataLen = 0;
    if (len == 12) {
        std::memcpy(counter, iv, 12);
        counter[12] = counter[13] = counter[14] = 0;
        counter[15] = 1;
    } else {
        // J0 = GHASH(IV || pad || 0^64 || [bit length of IV]64)
        updateHash(iv, len);
        uint64_t bits = uint64_t(len > 0 ? len : 0) * 8;
        for (int k = 0; k < 8; ++k) hash[15 - k] ^= (unsigned char)(bits >> (8 * k));
        mulH(hash);
        std::memcpy(counter, hash, 16);
        std::memset(hash, 0, 16);
        aadLen = dataLen = 0;
    }
    cipher->encrypt(tagMask, counter);
}

void GCM::updateHash(const void* aad, int len) {
    if (len <= 0) return;
    aadLen += unsigned(len);
    hashData(static_cast<const unsigned char*>(aad), unsigned(len));
}

// The counter is the last four bytes of the counter block, big-endian,
// wrapping at 2^32 without touching bytes 0..11 (inc32 of SP 800-38D).
// Fills n (at most kBatch) keystream blocks, one counter step each.
void GCM::nextKeystream(unsigned char* ks, unsigned n) {
    unsigned char blocks[kBatch * 16];
    uint32_t c = uint32_t(counter[12]) << 24 | uint32_t(counter[13]) << 16 | uint32_t(counter[14]) << 8 | counter[15];
    for (unsigned b = 0; b < n; ++b) {
        unsigned char* blk = blocks + 16 * b;
        std::memcpy(blk, counter, 12);
        ++c;
        blk[12] = (unsigned char)(c >> 24);
        blk[13] = (unsigned char)(c >> 16);
        blk[14] = (unsigned char)(c >> 8);
        blk[15] = (unsigned char)c;
    }
    counter[12] = (unsigned char)(c >> 24);
    counter[13] = (unsigned char)(c >> 16);
    counter[14] = (unsigned char)(c >> 8);
    counter[15] = (unsigned char)c;
    if (aes)
        aes->encryptBlocks(ks, blocks, n);
    else
        for (unsigned b = 0; b < n; ++b) cipher->encrypt(ks + 16 * b, blocks + 16 * b);
    secureWipe(blocks, sizeof blocks);  // the counter blocks carry the nonce (the TLS 1.3 IV)
}

// A batch of keystream at a time; the ciphertext enters the hash before a
// decryption in place overwrites it.
void GCM::crypt(unsigned char* o, const unsigned char* p, unsigned left, bool decrypting) {
    unsigned char ks[kBatch * 16];
    dataLen += left;
    if (aes && hardware && left >= 256) {
        int nr = 0;
        const uint32_t* rk = aes->niSchedule(nr);
        size_t done = gcmFastCrypt(rk, nr, counter, hash, hPowers[0], o, p, left, decrypting);
        o += done, p += done, left -= unsigned(done);
    }
    while (left > 0) {
        unsigned n = left < 16 * kBatch ? left : 16 * kBatch;
        nextKeystream(ks, (n + 15) / 16);
        if (decrypting) hashData(p, n);
        unsigned k = 0;
        for (; k + 8 <= n; k += 8) store64(o + k, load64(p + k) ^ load64(ks + k));
        for (; k < n; ++k) o[k] = p[k] ^ ks[k];
        if (!decrypting) hashData(o, n);
        o += n, p += n, left -= n;
    }
    secureWipe(ks, sizeof ks);  // keystream: plaintext XOR ciphertext
}

void GCM::encrypt(void* out, const void* in, int len) {
    if (len > 0) crypt(static_cast<unsigned char*>(out), static_cast<const unsigned char*>(in), unsigned(len), false);
}

void GCM::decrypt(void* out, const void* in, int len) {
    if (len > 0) crypt(static_cast<unsigned char*>(out), static_cast<const unsigned char*>(in), unsigned(len), true);
}

void GCM::calcHash(void* tag) {
    uint64_t aadBits = aadLen * 8, dataBits = dataLen * 8;
    for (int k = 0; k < 8; ++k) {
        hash[7 - k] ^= (unsigned char)(aadBits >> (8 * k));
        hash[15 - k] ^= (unsigned char)(dataBits >> (8 * k));
    }
    mulH(hash);
    unsigned char t[16];
    std::memcpy(t, tagMask, 16);
    xorInto(t, hash, 16);
    std::memcpy(tag, t, 16);
}
