// AES, FIPS 197, with four 32-bit tables per direction.
//
// State words are columns, little-endian (row 0 in the low byte). Tk[x] is
// the MixColumns contribution of S[x] arriving in row k-1, so one full round
// of column j is T1[row 0 of column j] ^ T2[row 1 of column j+1] ^
// T3[row 2 of column j+2] ^ T4[row 3 of column j+3] ^ round key (ShiftRows);
// decryption uses j-1, j-2, j-3 (InvShiftRows) with the Tinv tables.
#include "cipher/aes.h"

#include <cstring>

#include "cipher/aes_bitsliced.h"
#include "platform/cpu_features.h"
#include "platform/wipe.h"
#include "cipher/load_store.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define AES_NI 1
#endif

using cipherbytes::load32le;
using cipherbytes::store32le;

uint32_t AES::T1[256], AES::T2[256], AES::T3[256], AES::T4[256];
uint32_t AES::Tinv1[256], AES::Tinv2[256], AES::Tinv3[256], AES::Tinv4[256];

const unsigned char AES::SBOX[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

const unsigned char AES::SBOXINV[256] = {
    0x52, 0x09, 0x6a, 0xd5, 0x30, 0x36, 0xa5, 0x38, 0xbf, 0x40, 0xa3, 0x9e, 0x81, 0xf3, 0xd7, 0xfb,
    0x7c, 0xe3, 0x39, 0x82, 0x9b, 0x2f, 0xff, 0x87, 0x34, 0x8e, 0x43, 0x44, 0xc4, 0xde, 0xe9, 0xcb,
    0x54, 0x7b, 0x94, 0x32, 0xa6, 0xc2, 0x23, 0x3d, 0xee, 0x4c, 0x95, 0x0b, 0x42, 0xfa, 0xc3, 0x4e,
    0x08, 0x2e, 0xa1, 0x66, 0x28, 0xd9, 0x24, 0xb2, 0x76, 0x5b, 0xa2, 0x49, 0x6d, 0x8b, 0xd1, 0x25,
    0x72, 0xf8, 0xf6, 0x64, 0x86, 0x68, 0x98, 0x16, 0xd4, 0xa4, 0x5c, 0xcc, 0x5d, 0x65, 0xb6, 0x92,
    0x6c, 0x70, 0x48, 0x50, 0xfd, 0xed, 0xb9, 0xda, 0x5e, 0x15, 0x46, 0x57, 0xa7, 0x8d, 0x9d, 0x84,
    0x90, 0xd8, 0xab, 0x00, 0x8c, 0xbc, 0xd3, 0x0a, 0xf7, 0xe4, 0x58, 0x05, 0xb8, 0xb3, 0x45, 0x06,
    0xd0, 0x2c, 0x1e, 0x8f, 0xca, 0x3f, 0x0f, 0x02, 0xc1, 0xaf, 0xbd, 0x03, 0x01, 0x13, 0x8a, 0x6b,
    0x3a, 0x91, 0x11, 0x41, 0x4f, 0x67, 0xdc, 0xea, 0x97, 0xf2, 0xcf, 0xce, 0xf0, 0xb4, 0xe6, 0x73,
    0x96, 0xac, 0x74, 0x22, 0xe7, 0xad, 0x35, 0x85, 0xe2, 0xf9, 0x37, 0xe8, 0x1c, 0x75, 0xdf, 0x6e,
    0x47, 0xf1, 0x1a, 0x71, 0x1d, 0x29, 0xc5, 0x89, 0x6f, 0xb7, 0x62, 0x0e, 0xaa, 0x18, 0xbe, 0x1b,
    0xfc, 0x56, 0x3e, 0x4b, 0xc6, 0xd2, 0x79, 0x20, 0x9a, 0xdb, 0xc0, 0xfe, 0x78, 0xcd, 0x5a, 0xf4,
    0x1f, 0xdd, 0xa8, 0x33, 0x88, 0x07, 0xc7, 0x31, 0xb1, 0x12, 0x10, 0x59, 0x27, 0x80, 0xec, 0x5f,
    0x60, 0x51, 0x7f, 0xa9, 0x19, 0xb5, 0x4a, 0x0d, 0x2d, 0xe5, 0x7a, 0x9f, 0x93, 0xc9, 0x9c, 0xef,
    0xa0, 0xe0, 0x3b, 0x4d, 0xae, 0x2a, 0xf5, 0xb0, 0xc8, 0xeb, 0xbb, 0x3c, 0x83, 0x53, 0x99, 0x61,
    0x17, 0x2b, 0x04, 0x7e, 0xba, 0x77, 0xd6, 0x26, 0xe1, 0x69, 0x14, 0x63, 0x55, 0x21, 0x0c, 0x7d,
};

const unsigned char AES::RCON[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

// Product in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1, by shift-and-add with
// masks: the key schedule feeds it key bytes, so nothing branches on a.
static unsigned gmul(unsigned a, unsigned b) {
    unsigned p = 0;
    for (int i = 0; i < 8; ++i, b >>= 1) {
        p ^= a & (0u - (b & 1));
        a <<= 1;
        a ^= 0x11b & (0u - (a >> 8 & 1));
    }
    return p;
}

static inline uint32_t rotl(uint32_t v, int n) { return v << n | v >> (32 - n); }

void AES::initMixTables() {
    for (unsigned x = 0; x < 256; ++x) {
        unsigned s = SBOX[x], si = SBOXINV[x];
        uint32_t t = gmul(s, 2) | s << 8 | s << 16 | gmul(s, 3) << 24;
        T1[x] = t;
        T2[x] = rotl(t, 8);
        T3[x] = rotl(t, 16);
        T4[x] = rotl(t, 24);
        uint32_t ti = gmul(si, 14) | gmul(si, 9) << 8 | gmul(si, 13) << 16 | gmul(si, 11) << 24;
        Tinv2[x] = rotl(ti, 8);
        Tinv3[x] = rotl(ti, 16);
        Tinv4[x] = rotl(ti, 24);
        Tinv1[x] = ti;  // last: a non-zero Tinv1[0] marks the tables as built
    }
}

AES::AES(int) {}

AES::~AES() {
    secureWipe(keys, sizeof keys);
    secureWipe(planes, sizeof planes);
}

#ifdef AES_NI
// SubWord and InvMixColumns of the key schedules by AESKEYGENASSIST and
// AESIMC: a word in lane 1 comes back substituted in lane 0.
__attribute__((target("aes,sse4.1"))) static uint32_t subWordNi(uint32_t w) {
    return uint32_t(_mm_cvtsi128_si32(_mm_aeskeygenassist_si128(_mm_set_epi32(0, 0, int(w), 0), 0)));
}
__attribute__((target("aes,sse4.1"))) static uint32_t invMixColumnNi(uint32_t w) {
    return uint32_t(_mm_cvtsi128_si32(_mm_aesimc_si128(_mm_cvtsi32_si128(int(w)))));
}
#endif

// SubWord of the key schedule: every S-box entry is read for each byte and
// the one wanted kept by a mask, so no address depends on the key.
static uint32_t subWordPortable(uint32_t w) {
    uint32_t out = 0;
    for (unsigned x = 0; x < 256; ++x) {
        uint32_t sx = AES::SBOX[x];
        for (int k = 0; k < 4; ++k) {
            uint32_t d = ((w >> (8 * k)) & 0xff) ^ x;
            uint32_t hit = 0u - ((d - 1) >> 31);  // all-ones when byte k is x
            out |= (sx << (8 * k)) & hit;
        }
    }
    return out;
}

bool AES::setKey(const void* key, unsigned int len) {
    if (len != 16 && len != 24 && len != 32) return false;
    const unsigned char* k = static_cast<const unsigned char*>(key);
    int nk = int(len / 4), nr = nk + 6, total = 4 * (nr + 1);
    // a shorter key fills less of the storage: nothing of the old one may stay
    secureWipe(keys, sizeof keys);
    hardware = cpu::has(cpu::kAesNi);
    uint32_t (*subWord)(uint32_t) = subWordPortable;
#ifdef AES_NI
    if (hardware) subWord = subWordNi;
#endif
    uint32_t* w = keys;
    for (int i = 0; i < nk; ++i) w[i] = load32le(k + 4 * i);
    // FIPS 197 section 5.2; RotWord on a little-endian word is a right rotation.
    for (int i = nk; i < total; ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0)
            t = subWord(t >> 8 | t << 24) ^ RCON[i / nk - 1];
        else if (nk == 8 && i % nk == 4)
            t = subWord(t);
        w[i] = w[i - nk] ^ t;
    }
    encKey = w;
    decKey = nullptr;
    rounds = short(nr / 2 - 1);
#ifdef AES_NI
    if (hardware) {
        // Equivalent inverse cipher (FIPS 197 section 5.3.5): round key 0 is
        // the last encryption round key, shared in place; then InvMixColumns
        // of encryption round keys Nr-1 .. 1; last, encryption round key 0.
        uint32_t* d = keys + 4 * nr;
        for (int i = 1; i < nr; ++i)
            for (int c = 0; c < 4; ++c) d[4 * i + c] = invMixColumnNi(w[4 * (nr - i) + c]);
        for (int c = 0; c < 4; ++c) d[4 * nr + c] = w[c];
        decKey = d;
    }
#endif
    // the bitsliced rounds decrypt by the encryption round keys
    secureWipe(planes, sizeof planes);
    if (!hardware) aesbits::roundKeyPlanes(planes, encKey, nr);
    return true;
}

#ifdef AES_NI
// The same rounds by the AES-NI instructions over the same schedules: the
// words are little-endian, so in memory each round key is its 16 bytes in
// FIPS 197 order, and the decryption schedule is already the one of the
// equivalent inverse cipher that AESDEC expects.
__attribute__((target("aes,sse4.1"))) static void encryptNi(const uint32_t* rk, int nr, void* out, const void* in) {
    const __m128i* k = reinterpret_cast<const __m128i*>(rk);
    __m128i s = _mm_xor_si128(_mm_loadu_si128(static_cast<const __m128i*>(in)), _mm_loadu_si128(k));
    for (int i = 1; i < nr; ++i) s = _mm_aesenc_si128(s, _mm_loadu_si128(k + i));
    _mm_storeu_si128(static_cast<__m128i*>(out), _mm_aesenclast_si128(s, _mm_loadu_si128(k + nr)));
}

// Eight blocks side by side, so that each round key is loaded once for all
// of them and the rounds of different blocks overlap in the pipeline.
__attribute__((target("aes,sse4.1"))) static void encryptBlocksNi(const uint32_t* rk, int nr, unsigned char* out,
                                                                   const unsigned char* in, unsigned n) {
    const __m128i* k = reinterpret_cast<const __m128i*>(rk);
    for (; n >= 8; n -= 8, in += 128, out += 128) {
        __m128i s[8], key = _mm_loadu_si128(k);
        #pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) s[j] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in) + j), key);
        for (int i = 1; i < nr; ++i) {
            key = _mm_loadu_si128(k + i);
        #pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) s[j] = _mm_aesenc_si128(s[j], key);
        }
        key = _mm_loadu_si128(k + nr);
        #pragma GCC unroll 8
        for (int j = 0; j < 8; ++j)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + j, _mm_aesenclast_si128(s[j], key));
    }
    for (; n; --n, in += 16, out += 16) encryptNi(rk, nr, out, in);
}

__attribute__((target("aes,sse4.1"))) static void decryptNi(const uint32_t* rk, int nr, void* out, const void* in) {
    const __m128i* k = reinterpret_cast<const __m128i*>(rk);
    __m128i s = _mm_xor_si128(_mm_loadu_si128(static_cast<const __m128i*>(in)), _mm_loadu_si128(k));
    for (int i = 1; i < nr; ++i) s = _mm_aesdec_si128(s, _mm_loadu_si128(k + i));
    _mm_storeu_si128(static_cast<__m128i*>(out), _mm_aesdeclast_si128(s, _mm_loadu_si128(k + nr)));
}

// CBC encryption: each block waits on the one before, so the chaining value
// stays in a register and only the round keys are loaded (from the schedule,
// not copied: no key material is left on the stack).
__attribute__((target("aes,sse4.1"))) static void encryptCbcNi(const uint32_t* rk, int nr, unsigned char* iv,
                                                                unsigned char* out, const unsigned char* in,
                                                                unsigned long len) {
    const __m128i* k = reinterpret_cast<const __m128i*>(rk);
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
    for (unsigned long done = 0; done + 16 <= len; done += 16) {
        c = _mm_xor_si128(c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done)));
        c = _mm_xor_si128(c, _mm_loadu_si128(k));
        for (int i = 1; i < nr; ++i) c = _mm_aesenc_si128(c, _mm_loadu_si128(k + i));
        c = _mm_aesenclast_si128(c, _mm_loadu_si128(k + nr));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), c);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), c);
}

// CBC decryption, eight blocks side by side: every ciphertext block is read
// before the plaintext is written (in may equal out), and the last one is
// the next chaining value.
__attribute__((target("aes,sse4.1"))) static void decryptCbcNi(const uint32_t* rk, int nr, unsigned char* iv,
                                                                unsigned char* out, const unsigned char* in,
                                                                unsigned long len) {
    const __m128i* k = reinterpret_cast<const __m128i*>(rk);
    __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
    unsigned long blocks = len / 16;
    for (; blocks >= 8; blocks -= 8, in += 128, out += 128) {
        __m128i c[8], s[8], key = _mm_loadu_si128(k);
        #pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            c[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in) + j);
            s[j] = _mm_xor_si128(c[j], key);
        }
        for (int i = 1; i < nr; ++i) {
            key = _mm_loadu_si128(k + i);
        #pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) s[j] = _mm_aesdec_si128(s[j], key);
        }
        key = _mm_loadu_si128(k + nr);
        #pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            __m128i p = _mm_xor_si128(_mm_aesdeclast_si128(s[j], key), j ? c[j - 1] : prev);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + j, p);
        }
        prev = c[7];
    }
    for (; blocks; --blocks, in += 16, out += 16) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        decryptNi(rk, nr, out, in);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out)), prev));
        prev = c;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), prev);
}
#endif

void AES::encryptCBC(void* iv, void* out, const void* in, unsigned long len) {
#ifdef AES_NI
    if (hardware)
        return encryptCbcNi(encKey, 2 * rounds + 2, static_cast<unsigned char*>(iv), static_cast<unsigned char*>(out),
                            static_cast<const unsigned char*>(in), len);
#endif
    BlockCipher::encryptCBC(iv, out, in, len);
}

void AES::decryptCBC(void* iv, void* out, const void* in, unsigned long len) {
#ifdef AES_NI
    if (hardware)
        return decryptCbcNi(decKey, 2 * rounds + 2, static_cast<unsigned char*>(iv), static_cast<unsigned char*>(out),
                            static_cast<const unsigned char*>(in), len);
#endif
    // four blocks per bitsliced call; the ciphertext is kept before it is
    // overwritten (in may equal out)
    unsigned char* chain = static_cast<unsigned char*>(iv);
    unsigned char* o = static_cast<unsigned char*>(out);
    const unsigned char* p = static_cast<const unsigned char*>(in);
    unsigned char saved[64];
    for (unsigned long blocks = len / 16; blocks;) {
        unsigned n = blocks < 4 ? unsigned(blocks) : 4;
        std::memcpy(saved, p, 16 * n);
        aesbits::decrypt(planes, 2 * rounds + 2, o, p, n);
        for (unsigned k = 0; k < 16; ++k) o[k] ^= chain[k];
        for (unsigned k = 16; k < 16 * n; ++k) o[k] ^= saved[k - 16];
        std::memcpy(chain, saved + 16 * (n - 1), 16);
        blocks -= n, p += 16 * n, o += 16 * n;
    }
}

#define AES_ENC_ROUND(o, s, rk)                                                                                  \
    do {                                                                                                         \
        o##0 = T1[s##0 & 0xff] ^ T2[(s##1 >> 8) & 0xff] ^ T3[(s##2 >> 16) & 0xff] ^ T4[s##3 >> 24] ^ (rk)[0]; \
        o##1 = T1[s##1 & 0xff] ^ T2[(s##2 >> 8) & 0xff] ^ T3[(s##3 >> 16) & 0xff] ^ T4[s##0 >> 24] ^ (rk)[1]; \
        o##2 = T1[s##2 & 0xff] ^ T2[(s##3 >> 8) & 0xff] ^ T3[(s##0 >> 16) & 0xff] ^ T4[s##1 >> 24] ^ (rk)[2]; \
        o##3 = T1[s##3 & 0xff] ^ T2[(s##0 >> 8) & 0xff] ^ T3[(s##1 >> 16) & 0xff] ^ T4[s##2 >> 24] ^ (rk)[3]; \
    } while (0)

// Final round: SubBytes and ShiftRows (or their inverses) by the S-box alone.
static inline uint32_t lastColumn(const unsigned char* box, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return uint32_t(box[a & 0xff]) | uint32_t(box[(b >> 8) & 0xff]) << 8 | uint32_t(box[(c >> 16) & 0xff]) << 16 |
           uint32_t(box[d >> 24]) << 24;
}

void AES::encrypt(void* out, const void* in) {
#ifdef AES_NI
    if (hardware) return encryptNi(encKey, 2 * rounds + 2, out, in);
#endif
    aesbits::encrypt(planes, 2 * rounds + 2, static_cast<unsigned char*>(out), static_cast<const unsigned char*>(in), 1);
}

void AES::encryptByTables(void* out, const void* in) {
    if (Tinv1[0] == 0) initMixTables();  // built on first use: only the benchmark reads them
    const unsigned char* p = static_cast<const unsigned char*>(in);
    const uint32_t* rk = encKey;
    uint32_t s0 = load32le(p) ^ rk[0], s1 = load32le(p + 4) ^ rk[1];
    uint32_t s2 = load32le(p + 8) ^ rk[2], s3 = load32le(p + 12) ^ rk[3];
    uint32_t t0, t1, t2, t3;
    for (int n = rounds; n > 0; --n) {
        AES_ENC_ROUND(t, s, rk + 4);
        AES_ENC_ROUND(s, t, rk + 8);
        rk += 8;
    }
    AES_ENC_ROUND(t, s, rk + 4);
    rk += 8;
    unsigned char* o = static_cast<unsigned char*>(out);
    store32le(o, lastColumn(SBOX, t0, t1, t2, t3) ^ rk[0]);
    store32le(o + 4, lastColumn(SBOX, t1, t2, t3, t0) ^ rk[1]);
    store32le(o + 8, lastColumn(SBOX, t2, t3, t0, t1) ^ rk[2]);
    store32le(o + 12, lastColumn(SBOX, t3, t0, t1, t2) ^ rk[3]);
}

void AES::encryptBlocks(unsigned char* out, const unsigned char* in, unsigned n) {
#ifdef AES_NI
    if (hardware) return encryptBlocksNi(encKey, 2 * rounds + 2, out, in, n);
#endif
    for (; n >= 4; n -= 4, in += 64, out += 64) aesbits::encrypt(planes, 2 * rounds + 2, out, in, 4);
    if (n) aesbits::encrypt(planes, 2 * rounds + 2, out, in, n);
}

void AES::decrypt(void* out, const void* in) {
#ifdef AES_NI
    if (hardware) return decryptNi(decKey, 2 * rounds + 2, out, in);
#endif
    aesbits::decrypt(planes, 2 * rounds + 2, static_cast<unsigned char*>(out), static_cast<const unsigned char*>(in), 1);
}
