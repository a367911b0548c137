// X25519 (RFC 7748) with sixteen 16-bit limbs.
//
// Invariant: every helper returns a value below 2^255 (not always below p);
// inputs may be anything up to 2^256 - 1 (a set bit 255 or a carry out of
// the top is folded back with 2^255 = 19 mod p). Folding is done a fixed
// number of times, so the running time never depends on the values.
#include "bignum/x25519.h"
#include "bignum/x25519_fast.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "digest/sha256.h"
#include "random/random.h"
#include "platform/wipe.h"

namespace {

// Inside the helpers a value is handled as four 64-bit words (w[0] least
// significant) plus a signed word T of the bits from 2^256 up.
__extension__ typedef unsigned __int128 u128;

// On a little-endian machine the 16 limbs are laid out as the 4 words.
inline void load(uint64_t w[4], const unsigned short* a) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(w, a, 32);
    } else {
        #pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            w[i] = uint64_t(a[4 * i]) | uint64_t(a[4 * i + 1]) << 16 | uint64_t(a[4 * i + 2]) << 32 |
                   uint64_t(a[4 * i + 3]) << 48;
    }
}

inline void store(unsigned short* out, const uint64_t w[4]) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, w, 32);
    } else {
        for (int i = 0; i < 16; ++i) out[i] = static_cast<unsigned short>(w[i >> 2] >> (16 * (i & 3)));
    }
}

// Folds the bits from 255 up (value = w + T 2^256, T possibly negative) back
// with 2^255 = 19 and returns the new T.
inline int64_t fold(uint64_t w[4], int64_t T) {
    int64_t s = 19 * (2 * T + int64_t(w[3] >> 63));
    uint64_t ext = uint64_t(s >> 63);  // sign extension of s
    w[3] &= 0x7FFFFFFFFFFFFFFFull;
    u128 c = u128(w[0]) + uint64_t(s);
    w[0] = uint64_t(c);
    #pragma GCC unroll 4
    for (int i = 1; i < 4; ++i) {
        c = (c >> 64) + w[i] + ext;
        w[i] = uint64_t(c);
    }
    return int64_t(uint64_t(c >> 64)) + int64_t(ext);
}

// Two folds bring any value in (-2^257, 2^300) below 2^255 (and T to 0).
inline void finish(unsigned short* out, uint64_t w[4], int64_t T) {
    fold(w, fold(w, T));
    store(out, w);
}

// The product's 512 bits r[0..8) with 2^256 = 38, then folded.
inline void reduce512(unsigned short* out, const uint64_t r[8]) {
    uint64_t w[4];
    u128 c = 0;
    #pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        c += u128(r[i + 4]) * 38 + r[i];
        w[i] = uint64_t(c);
        c >>= 64;
    }
    finish(out, w, int64_t(c));
}

// Reduces a value below 2^255 to [0, p): subtracts p when x + 19 reaches 2^255.
void fullyReduce(unsigned short* x) {
    unsigned short t[16];
    uint32_t c = 19;
    for (int i = 0; i < 16; ++i) {
        c += x[i];
        t[i] = static_cast<unsigned short>(c);
        c >>= 16;
    }
    unsigned short keep = static_cast<unsigned short>(-(t[15] >> 15));  // all ones when x >= p
    t[15] &= 0x7FFF;
    for (int i = 0; i < 16; ++i) x[i] = static_cast<unsigned short>(x[i] ^ ((x[i] ^ t[i]) & keep));
}

void squareTimes(unsigned short* out, const unsigned short* in, int n) {
    fe16 t;
    std::memcpy(t, in, sizeof t);
    for (int i = 0; i < n; ++i) {
        edsquare(out, t);
        std::memcpy(t, out, sizeof t);
    }
}

}  // namespace

// The limb results equal those of adding limb by limb and folding bit 255
// (and a carry out of limb 15) back while it is set.
void edadd(unsigned short* out, const unsigned short* a, const unsigned short* b) {
    uint64_t x[4], y[4];
    load(x, a);
    load(y, b);
    u128 c = 0;
    #pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        c += u128(x[i]) + y[i];
        x[i] = uint64_t(c);
        c >>= 64;
    }
    finish(out, x, int64_t(c));
}

// A borrow out of the top makes T = -1: the folds then add p back.
void edsub(unsigned short* out, const unsigned short* a, const unsigned short* b) {
    uint64_t x[4], y[4];
    load(x, a);
    load(y, b);
    uint64_t borrow = 0;
    #pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        u128 d = u128(x[i]) - y[i] - borrow;
        x[i] = uint64_t(d);
        borrow = uint64_t(d >> 64) & 1;
    }
    finish(out, x, -int64_t(borrow));
}

// Schoolbook product, then the upper 256 bits times 38 (2^256 = 38) added
// to the lower, then bits 255 and up times 19 (2^255 = 19). A carry can run
// into bit 255 once more; the second fold removes it, so the result is
// always below 2^255.
void edmul(unsigned short* out, const unsigned short* a, const unsigned short* b) {
    uint64_t x[4], y[4], r[8] = {0};
    load(x, a);
    load(y, b);
    #pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        uint64_t carry = 0;
        #pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            u128 t = u128(x[i]) * y[j] + r[i + j] + carry;
            r[i + j] = uint64_t(t);
            carry = uint64_t(t >> 64);
        }
        r[i + 4] = carry;
    }
    reduce512(out, r);
}

void edsquare(unsigned short* out, const unsigned short* a) { edmul(out, a, a); }

void edmul121665(unsigned short* out, const unsigned short* a) {
    uint64_t x[4], r[8] = {0};
    load(x, a);
    u128 c = 0;
    #pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        c += u128(x[i]) * 121665;
        r[i] = uint64_t(c);
        c >>= 64;
    }
    r[4] = uint64_t(c);
    reduce512(out, r);
}

void unpack16(unsigned short* out, const unsigned char* in) {
    for (int i = 0; i < 16; ++i) out[i] = static_cast<unsigned short>(in[2 * i] | (in[2 * i + 1] << 8));
    out[15] &= 0x7FFF;
}

void pack16(unsigned char* out, const unsigned short* in) {
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = static_cast<unsigned char>(in[i]);
        out[2 * i + 1] = static_cast<unsigned char>(in[i] >> 8);
    }
}

void pow252_2_2(unsigned short* out1, unsigned short* out2, const unsigned short* z) {
    fe16 z2, z4, z8, z9, z22, t, t2, z5_0, z10_0, z20_0, z50_0, z100_0;
    edsquare(z2, z);
    edsquare(z4, z2);
    edsquare(z8, z4);
    edmul(z9, z8, z);
    edmul(out2, z9, z2);                           // z^11
    edsquare(z22, out2);
    edmul(z5_0, z22, z9);                          // z^(2^5 - 1)
    squareTimes(t, z5_0, 5);
    edmul(z10_0, t, z5_0);                         // z^(2^10 - 1)
    squareTimes(t, z10_0, 10);
    edmul(z20_0, t, z10_0);                        // z^(2^20 - 1)
    squareTimes(t, z20_0, 20);
    edmul(t2, t, z20_0);                           // z^(2^40 - 1)
    squareTimes(t, t2, 10);
    edmul(z50_0, t, z10_0);                        // z^(2^50 - 1)
    squareTimes(t, z50_0, 50);
    edmul(z100_0, t, z50_0);                       // z^(2^100 - 1)
    squareTimes(t, z100_0, 100);
    edmul(t2, t, z100_0);                          // z^(2^200 - 1)
    squareTimes(t, t2, 50);
    edmul(t2, t, z50_0);                           // z^(2^250 - 1)
    squareTimes(out1, t2, 2);                      // z^(2^252 - 4)
}

void recip16(unsigned short* out, const unsigned short* z) {
    fe16 a, z11, t;
    pow252_2_2(a, z11, z);
    squareTimes(t, a, 3);                          // z^(2^255 - 32)
    edmul(out, t, z11);                            // z^(2^255 - 21) = z^(p - 2)
}

// Swaps a and b when swap is 1, by masking their values (RFC 7748's cswap):
// no branch and no address depends on the bit.
static void cswap16(unsigned short* a, unsigned short* b, unsigned swap) {
    unsigned short mask = static_cast<unsigned short>(0u - swap);
    for (int i = 0; i < 16; ++i) {
        unsigned short x = static_cast<unsigned short>(mask & (a[i] ^ b[i]));
        a[i] = static_cast<unsigned short>(a[i] ^ x);
        b[i] = static_cast<unsigned short>(b[i] ^ x);
    }
}

// RFC 7748 section 5: the Montgomery ladder over x-only projective points.
// (x2 : z2) and (x3 : z3) trade places by a masked swap whenever the scalar
// bit changes, so the same code and addresses serve every bit.
void fe_scalarmult_x25519(unsigned char* out, const unsigned char* scalar, const unsigned char* u) {
    if (x25519Fast(out, scalar, u)) return;
    unsigned char k[32];
    std::memcpy(k, scalar, 32);
    k[0] &= 0xF8;
    k[31] = static_cast<unsigned char>((k[31] & 0x7F) | 0x40);

    fe16 x1, x2, z2, x3, z3;
    fe16 A, B, C, D, AA, BB, E, CB, DA, t, t2;
    unpack16(x1, u);
    std::memset(x2, 0, sizeof x2);
    std::memset(z2, 0, sizeof z2);
    std::memset(z3, 0, sizeof z3);
    x2[0] = 1;
    std::memcpy(x3, x1, sizeof x1);
    z3[0] = 1;

    unsigned swap = 0;
    for (int i = 254; i >= 0; --i) {
        unsigned bit = (k[i >> 3] >> (i & 7)) & 1;
        swap ^= bit;
        cswap16(x2, x3, swap);
        cswap16(z2, z3, swap);
        swap = bit;
        edadd(A, x2, z2);
        edsub(B, x2, z2);
        edadd(C, x3, z3);
        edsub(D, x3, z3);
        edsquare(AA, A);
        edsquare(BB, B);
        edsub(E, AA, BB);
        edmul(CB, C, B);
        edmul(DA, D, A);
        edadd(t, DA, CB);
        edsquare(x3, t);
        edsub(t, DA, CB);
        edsquare(t2, t);
        edmul(z3, x1, t2);
        edmul(x2, AA, BB);
        edmul121665(t, E);
        edadd(t2, AA, t);
        edmul(z2, E, t2);
    }
    cswap16(x2, x3, swap);
    cswap16(z2, z3, swap);
    recip16(t, z2);
    edmul(t2, x2, t);
    fullyReduce(t2);
    pack16(out, t2);

    secureWipe(k, sizeof k);
    secureWipe(x2, sizeof x2);
    secureWipe(z2, sizeof z2);
    secureWipe(x3, sizeof x3);
    secureWipe(z3, sizeof z3);
    secureWipe(A, sizeof A);
    secureWipe(B, sizeof B);
    secureWipe(C, sizeof C);
    secureWipe(D, sizeof D);
    secureWipe(AA, sizeof AA);
    secureWipe(BB, sizeof BB);
    secureWipe(E, sizeof E);
    secureWipe(CB, sizeof CB);
    secureWipe(DA, sizeof DA);
    secureWipe(t, sizeof t);
    secureWipe(t2, sizeof t2);
}

void fe_new_key_pair(unsigned char* pub, unsigned char* priv) {
    static const unsigned char BASE[32] = {9};
    randfill(priv, 32);
    SHA256 h;
    h.update(priv, 32);
    h.digest(priv);
    h.wipe();  // the block buffer still holds the random input
    priv[0] &= 0xF8;
    priv[31] = static_cast<unsigned char>((priv[31] & 0x3F) | 0x40);
    fe_scalarmult_x25519(pub, priv, BASE);
}
