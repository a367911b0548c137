// X25519 (RFC 7748) with sixteen 16-bit limbs.
//
// Invariant: every helper returns limbs below 2^16 and a value below 2^255;
// inputs may be anything up to 2^256 - 1 (a set bit 255 or a carry out of
// limb 15 is folded back with 2^255 = 19 mod p). Folding is done a fixed
// number of times, so the running time never depends on the values.
#include "bignum/x25519.h"

#include <cstdint>
#include <cstring>

#include "digest/sha256.h"
#include "platform/random.h"
#include "platform/wipe.h"

namespace {

// Carries every limb into the next; limb 15 keeps the bits above it.
inline void propagate(int64_t t[16]) {
    for (int i = 0; i < 15; ++i) {
        t[i + 1] += t[i] >> 16;
        t[i] &= 0xFFFF;
    }
}

// Folds bits 255 and up (possibly negative) back into limb 0.
inline void fold(int64_t t[16]) {
    int64_t h = t[15] >> 15;
    t[15] &= 0x7FFF;
    t[0] += 19 * h;
}

// Two folds bring any sum or difference of two 256-bit values below 2^255.
inline void normalize(unsigned short* out, int64_t t[16]) {
    propagate(t);
    fold(t);
    propagate(t);
    fold(t);
    propagate(t);
    for (int i = 0; i < 16; ++i) out[i] = static_cast<unsigned short>(t[i]);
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

void edadd(unsigned short* out, const unsigned short* a, const unsigned short* b) {
    int64_t t[16];
    for (int i = 0; i < 16; ++i) t[i] = int64_t(a[i]) + b[i];
    normalize(out, t);
}

void edsub(unsigned short* out, const unsigned short* a, const unsigned short* b) {
    int64_t t[16];
    for (int i = 0; i < 16; ++i) t[i] = int64_t(a[i]) - b[i];
    normalize(out, t);
}

// Schoolbook product with 2^256 = 38: each output limb sums at most 16
// products below 2^32 (times 38), which a 64-bit accumulator holds.
void edmul(unsigned short* out, const unsigned short* a, const unsigned short* b) {
    uint64_t acc = 0;
    for (int i = 0; i < 16; ++i) {
        uint64_t lo = 0, hi = 0;
        for (int j = 0; j <= i; ++j) lo += uint32_t(a[j]) * b[i - j];
        for (int j = i + 1; j < 16; ++j) hi += uint32_t(a[j]) * b[16 + i - j];
        acc += lo + 38 * hi;
        out[i] = static_cast<unsigned short>(acc);
        if (i < 15) acc >>= 16;
    }
    // Bits from 255 up: times 19 into limb 0. A carry can run into bit 255
    // once more; the second pass folds it (then limbs 0..14 are small).
    uint64_t c = (acc >> 15) * 19;
    out[15] &= 0x7FFF;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 16; ++i) {
            c += out[i];
            out[i] = static_cast<unsigned short>(c);
            c >>= 16;
        }
        c = uint64_t(out[15] >> 15) * 19;
        out[15] &= 0x7FFF;
    }
}

void edsquare(unsigned short* out, const unsigned short* a) { edmul(out, a, a); }

void edmul121665(unsigned short* out, const unsigned short* a) {
    static const fe16 A24 = {0xDB41, 1};
    edmul(out, a, A24);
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

// RFC 7748 section 5: the Montgomery ladder over x-only projective points.
// The two points stay in place; which one is doubled is chosen by masking
// their addresses with the scalar bit, never by a branch.
void fe_scalarmult_x25519(unsigned char* out, const unsigned char* scalar, const unsigned char* u) {
    unsigned char k[32];
    std::memcpy(k, scalar, 32);
    k[0] &= 0xF8;
    k[31] = static_cast<unsigned char>((k[31] & 0x7F) | 0x40);

    fe16 x1, pts[4];  // lo = (pts[0] : pts[1]), hi = (pts[2] : pts[3])
    fe16 A, B, C, D, AA, BB, E, CB, DA, t, t2;
    unpack16(x1, u);
    std::memset(pts, 0, sizeof pts);
    pts[0][0] = 1;
    std::memcpy(pts[2], x1, sizeof x1);
    pts[3][0] = 1;
    const uintptr_t lo = reinterpret_cast<uintptr_t>(&pts[0]);
    const uintptr_t diff = lo ^ reinterpret_cast<uintptr_t>(&pts[2]);

    for (int i = 254; i >= 0; --i) {
        uintptr_t mask = -uintptr_t((k[i >> 3] >> (i & 7)) & 1);
        unsigned short* x2 = reinterpret_cast<unsigned short*>(lo ^ (diff & mask));
        unsigned short* z2 = x2 + 16;
        unsigned short* x3 = reinterpret_cast<unsigned short*>(lo ^ (diff & ~mask));
        unsigned short* z3 = x3 + 16;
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
    recip16(t, pts[1]);
    edmul(t2, pts[0], t);
    fullyReduce(t2);
    pack16(out, t2);

    secureWipe(k, sizeof k);
    secureWipe(pts, sizeof pts);
    secureWipe(A, sizeof A);
    secureWipe(B, sizeof B);
    secureWipe(AA, sizeof AA);
    secureWipe(BB, sizeof BB);
    secureWipe(E, sizeof E);
    secureWipe(t, sizeof t);
    secureWipe(t2, sizeof t2);
}

void fe_new_key_pair(unsigned char* pub, unsigned char* priv) {
    static const unsigned char BASE[32] = {9};
    static const unsigned char ZEROS[64] = {0};
    randfill(priv, 32);
    SHA256 h;
    h.update(priv, 32);
    h.digest(priv);
    h.update(ZEROS, 64);  // overwrites the schedule and block that held the random input
    priv[0] &= 0xF8;
    priv[31] = static_cast<unsigned char>((priv[31] & 0x3F) | 0x40);
    fe_scalarmult_x25519(pub, priv, BASE);
}
