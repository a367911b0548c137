// ChaCha20, RFC 8439 sections 2.1-2.4.
//
// state: words 0-3 the constant "expand 32-byte k", 4-11 the key, 12 the
// block counter, 13-15 the nonce. keystream[position, 64) are the unused
// bytes of the last block produced.
#include <cstring>

#include "cipher/chacha20_fast.h"
#include "cipher/chacha20_poly1305.h"
#include "platform/cpu_features.h"
#include "platform/wipe.h"
#include "cipher/load_store.h"

using cipherbytes::load32le;
using cipherbytes::load64;
using cipherbytes::store32le;
using cipherbytes::store64;

ChaCha20::~ChaCha20() {
    secureWipe(state, sizeof state);
    secureWipe(keystream, sizeof keystream);
}

bool ChaCha20::setKey(const void* key, unsigned int len) {
    static const unsigned char sigma[16] = {'e', 'x', 'p', 'a', 'n', 'd', ' ', '3',
                                            '2', '-', 'b', 'y', 't', 'e', ' ', 'k'};
    for (int n = 0; n < 4; ++n) state[n] = load32le(sigma + 4 * n);
    if (len != 32) return false;
    const unsigned char* k = static_cast<const unsigned char*>(key);
    for (int n = 0; n < 8; ++n) state[4 + n] = load32le(k + 4 * n);
    state[12] = state[13] = state[14] = state[15] = 0;
    position = 64;  // nothing buffered from an earlier key
    return true;
}

bool ChaCha20::setNonce(const void* nonce, unsigned int len) {
    if (len != 12) return false;
    const unsigned char* p = static_cast<const unsigned char*>(nonce);
    for (int n = 0; n < 3; ++n) state[13 + n] = load32le(p + 4 * n);
    position = 64;
    return true;
}

static inline uint32_t rotl(uint32_t v, int n) { return v << n | v >> (32 - n); }

#define CHACHA_QR(a, b, c, d)    \
    do {                         \
        a += b, d ^= a, d = rotl(d, 16); \
        c += d, b ^= c, b = rotl(b, 12); \
        a += b, d ^= a, d = rotl(d, 8);  \
        c += d, b ^= c, b = rotl(b, 7);  \
    } while (0)

void ChaCha20::nextBlock() {
    ++state[12];  // 32 bits, wrapping; no carry into the nonce
    uint32_t x0 = state[0], x1 = state[1], x2 = state[2], x3 = state[3];
    uint32_t x4 = state[4], x5 = state[5], x6 = state[6], x7 = state[7];
    uint32_t x8 = state[8], x9 = state[9], x10 = state[10], x11 = state[11];
    uint32_t x12 = state[12], x13 = state[13], x14 = state[14], x15 = state[15];
    for (int n = 0; n < 10; ++n) {
        CHACHA_QR(x0, x4, x8, x12);
        CHACHA_QR(x1, x5, x9, x13);
        CHACHA_QR(x2, x6, x10, x14);
        CHACHA_QR(x3, x7, x11, x15);
        CHACHA_QR(x0, x5, x10, x15);
        CHACHA_QR(x1, x6, x11, x12);
        CHACHA_QR(x2, x7, x8, x13);
        CHACHA_QR(x3, x4, x9, x14);
    }
    const uint32_t x[16] = {x0, x1, x2, x3, x4, x5, x6, x7, x8, x9, x10, x11, x12, x13, x14, x15};
    for (int n = 0; n < 16; ++n) store32le(keystream + 4 * n, x[n] + state[n]);
    position = 0;
}

// L consecutive blocks at once, block l of them under counter + 1 + l (each
// wrapping at 2^32 like nextBlock). Every state word is a vector of L lanes,
// one lane per block; the lanes never mix, so the compiler keeps them in
// SIMD registers where the target has them and the rounds run once for L
// blocks. XORs the 64 L keystream bytes into in, writing out; the last block
// becomes the buffered one, all of it used, and the counter moves on by L.
#if defined(__GNUC__)
typedef uint32_t Lanes __attribute__((vector_size(16)));
#define CHACHA_INLINE inline __attribute__((always_inline))
#else
struct Lanes {
    uint32_t v[4];
    uint32_t& operator[](int i) { return v[i]; }
    uint32_t operator[](int i) const { return v[i]; }
    Lanes& operator+=(const Lanes& o) { for (int i = 0; i < 4; ++i) v[i] += o.v[i]; return *this; }
    Lanes& operator^=(const Lanes& o) { for (int i = 0; i < 4; ++i) v[i] ^= o.v[i]; return *this; }
    Lanes operator<<(int n) const { Lanes r; for (int i = 0; i < 4; ++i) r.v[i] = v[i] << n; return r; }
    Lanes operator>>(int n) const { Lanes r; for (int i = 0; i < 4; ++i) r.v[i] = v[i] >> n; return r; }
    Lanes operator|(const Lanes& o) const { Lanes r; for (int i = 0; i < 4; ++i) r.v[i] = v[i] | o.v[i]; return r; }
};
#define CHACHA_INLINE inline
#endif

// A macro rather than a function: vectors are never passed by value.
#define CHACHA_ROTLV(v, n) (((v) << (n)) | ((v) >> (32 - (n))))
#define CHACHA_QRV(a, b, c, d)                                         \
    do {                                                               \
        x[a] += x[b], x[d] ^= x[a], R::rot16(x[d]);                   \
        x[c] += x[d], x[b] ^= x[c], x[b] = CHACHA_ROTLV(x[b], 12);     \
        x[a] += x[b], x[d] ^= x[a], R::rot8(x[d]);                    \
        x[c] += x[d], x[b] ^= x[c], x[b] = CHACHA_ROTLV(x[b], 7);      \
    } while (0)

template <class V, int L, class R>
static CHACHA_INLINE void laneBlocks(uint32_t* state, unsigned char* keystream, unsigned char* out,
                                     const unsigned char* in) {
    V x[16], start[16];
    for (int n = 0; n < 16; ++n)
        for (int l = 0; l < L; ++l) start[n][l] = state[n];
    for (int l = 0; l < L; ++l) start[12][l] = state[12] + uint32_t(l + 1);
    for (int n = 0; n < 16; ++n) x[n] = start[n];
    for (int n = 0; n < 10; ++n) {
        CHACHA_QRV(0, 4, 8, 12);
        CHACHA_QRV(1, 5, 9, 13);
        CHACHA_QRV(2, 6, 10, 14);
        CHACHA_QRV(3, 7, 11, 15);
        CHACHA_QRV(0, 5, 10, 15);
        CHACHA_QRV(1, 6, 11, 12);
        CHACHA_QRV(2, 7, 8, 13);
        CHACHA_QRV(3, 4, 9, 14);
    }
    for (int n = 0; n < 16; ++n) x[n] += start[n];
    R::emit(x, keystream, out, in);
    state[12] += L;
}

// Block l is lane l of the sixteen words: XORed into in word by word.
template <class V, int L>
static CHACHA_INLINE void emitByWords(V* x, unsigned char* keystream, unsigned char* out, const unsigned char* in) {
    for (int l = 0; l < L; ++l)
        for (int n = 0; n < 16; ++n) {
            unsigned k = 64 * unsigned(l) + 4 * unsigned(n);
            store32le(out + k, load32le(in + k) ^ x[n][l]);
        }
    for (int n = 0; n < 16; ++n) store32le(keystream + 4 * n, x[n][L - 1]);
}

// Rotations by 16 and 8 bits, by shifts; the wide lanes below move bytes instead.
struct ShiftRotations {
    static CHACHA_INLINE void emit(Lanes* x, unsigned char* keystream, unsigned char* out, const unsigned char* in) {
        emitByWords<Lanes, 4>(x, keystream, out, in);
    }
    template <class V>
    static CHACHA_INLINE void rot16(V& v) {
        v = CHACHA_ROTLV(v, 16);
    }
    template <class V>
    static CHACHA_INLINE void rot8(V& v) {
        v = CHACHA_ROTLV(v, 8);
    }
};

void ChaCha20::fourBlocks(unsigned char* out, const unsigned char* in) {
    laneBlocks<Lanes, 4, ShiftRotations>(state, keystream, out, in);
    position = 64;
}

// On x86-64 CPUs with AVX2, eight blocks in 256-bit vectors; the same code,
// compiled a second time for that instruction set and chosen at run time.
#if defined(__GNUC__) && defined(__x86_64__)
typedef uint32_t Lanes8 __attribute__((vector_size(32)));
typedef unsigned char Bytes32 __attribute__((vector_size(32)));

// Rotating a little-endian word by 16 or 8 bits only moves its bytes: one
// byte shuffle instead of two shifts and an OR. The output is an 8 x 8
// transpose of each half of the words, so that every block leaves as two
// 32-byte vectors.
struct ByteRotations {
    static CHACHA_INLINE void emit(Lanes8* x, unsigned char* keystream, unsigned char* out, const unsigned char* in) {
        for (int g = 0; g < 2; ++g) {
            Lanes8* X = x + 8 * g;
            Lanes8 t[8], u[8], y[8];
            for (int k = 0; k < 4; ++k) {
                t[2 * k] = __builtin_shufflevector(X[2 * k], X[2 * k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
                t[2 * k + 1] = __builtin_shufflevector(X[2 * k], X[2 * k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
            }
            for (int k = 0; k < 2; ++k)
                for (int h = 0; h < 2; ++h) {
                    // lanes 2h and 2h + 1 (and 4 more) of words 4k .. 4k + 3
                    u[4 * k + 2 * h] = __builtin_shufflevector(t[4 * k + h], t[4 * k + 2 + h], 0, 1, 8, 9, 4, 5, 12, 13);
                    u[4 * k + 2 * h + 1] = __builtin_shufflevector(t[4 * k + h], t[4 * k + 2 + h], 2, 3, 10, 11, 6, 7, 14, 15);
                }
            for (int l = 0; l < 4; ++l) {
                y[l] = __builtin_shufflevector(u[l], u[4 + l], 0, 1, 2, 3, 8, 9, 10, 11);
                y[4 + l] = __builtin_shufflevector(u[l], u[4 + l], 4, 5, 6, 7, 12, 13, 14, 15);
            }
            for (int l = 0; l < 8; ++l) {
                Lanes8 v;
                std::memcpy(&v, in + 64 * l + 32 * g, 32);
                v ^= y[l];
                std::memcpy(out + 64 * l + 32 * g, &v, 32);
            }
            std::memcpy(keystream + 32 * g, &y[7], 32);
        }
    }
    static CHACHA_INLINE void rot16(Lanes8& v) {
        Bytes32 b = reinterpret_cast<Bytes32&>(v);
        b = __builtin_shufflevector(b, b, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 18, 19, 16, 17, 22, 23,
                                    20, 21, 26, 27, 24, 25, 30, 31, 28, 29);
        v = reinterpret_cast<Lanes8&>(b);
    }
    static CHACHA_INLINE void rot8(Lanes8& v) {
        Bytes32 b = reinterpret_cast<Bytes32&>(v);
        b = __builtin_shufflevector(b, b, 3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14, 19, 16, 17, 18, 23, 20,
                                    21, 22, 27, 24, 25, 26, 31, 28, 29, 30);
        v = reinterpret_cast<Lanes8&>(b);
    }
};

__attribute__((target("avx2"))) static void eightBlocks(uint32_t* state, unsigned char* keystream,
                                                          unsigned char* out, const unsigned char* in) {
    laneBlocks<Lanes8, 8, ByteRotations>(state, keystream, out, in);
}

static bool wideLanes() { return cpu::has(cpu::kAvx2); }
#endif

void ChaCha20::chacha(void* out, const void* in, int len) {
    unsigned char* o = static_cast<unsigned char*>(out);
    const unsigned char* p = static_cast<const unsigned char*>(in);
    while (len > 0) {
        if (position == 64) {
#if defined(__GNUC__) && defined(__x86_64__)
            int wide = chacha20FastBlocks(state, o, p, len);
            o += wide, p += wide, len -= wide;
            if (len >= 512 && wideLanes()) {
                for (; len >= 512; o += 512, p += 512, len -= 512) eightBlocks(state, keystream, o, p);
                position = 64;
            }
#endif
            for (; len >= 256; o += 256, p += 256, len -= 256) fourBlocks(o, p);
            if (len == 0) break;
            nextBlock();
        }
        int n = 64 - position < len ? 64 - position : len;
        const unsigned char* ks = keystream + position;
        int k = 0;
        for (; k + 8 <= n; k += 8) store64(o + k, load64(p + k) ^ load64(ks + k));
        for (; k < n; ++k) o[k] = p[k] ^ ks[k];
        position += n;
        o += n, p += n, len -= n;
    }
}
