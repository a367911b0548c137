// ECDHE on secp256r1 and secp384r1 (RFC 8422, SEC 1 section 3.3.1) over the
// constant-time field and point code of ct_field.h / ct_point.h. The peer's
// point is validated before use (SP 800-56A section 5.6.2.3.4: coordinates
// below p, on the curve; infinity has no encoding here).
#include "bignum/ec_math.h"

#include "bignum/ct_point.h"
#include "bignum/ec_vartime.h"
#include "random/random.h"
#include "platform/cpu_features.h"
#include "platform/wipe.h"

namespace {

// SEC 2 version 2, sections 2.4.2 and 2.5.1: p, n, b, Gx, Gy, big-endian.
const unsigned char P256[5][32] = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
     0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51},
    {0x5A, 0xC6, 0x35, 0xD8, 0xAA, 0x3A, 0x93, 0xE7, 0xB3, 0xEB, 0xBD, 0x55, 0x76, 0x98, 0x86, 0xBC,
     0x65, 0x1D, 0x06, 0xB0, 0xCC, 0x53, 0xB0, 0xF6, 0x3B, 0xCE, 0x3C, 0x3E, 0x27, 0xD2, 0x60, 0x4B},
    {0x6B, 0x17, 0xD1, 0xF2, 0xE1, 0x2C, 0x42, 0x47, 0xF8, 0xBC, 0xE6, 0xE5, 0x63, 0xA4, 0x40, 0xF2,
     0x77, 0x03, 0x7D, 0x81, 0x2D, 0xEB, 0x33, 0xA0, 0xF4, 0xA1, 0x39, 0x45, 0xD8, 0x98, 0xC2, 0x96},
    {0x4F, 0xE3, 0x42, 0xE2, 0xFE, 0x1A, 0x7F, 0x9B, 0x8E, 0xE7, 0xEB, 0x4A, 0x7C, 0x0F, 0x9E, 0x16,
     0x2B, 0xCE, 0x33, 0x57, 0x6B, 0x31, 0x5E, 0xCE, 0xCB, 0xB6, 0x40, 0x68, 0x37, 0xBF, 0x51, 0xF5},
};

const unsigned char P384[5][48] = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,
     0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC7, 0x63, 0x4D, 0x81, 0xF4, 0x37, 0x2D, 0xDF,
     0x58, 0x1A, 0x0D, 0xB2, 0x48, 0xB0, 0xA7, 0x7A, 0xEC, 0xEC, 0x19, 0x6A, 0xCC, 0xC5, 0x29, 0x73},
    {0xB3, 0x31, 0x2F, 0xA7, 0xE2, 0x3E, 0xE7, 0xE4, 0x98, 0x8E, 0x05, 0x6B, 0xE3, 0xF8, 0x2D, 0x19,
     0x18, 0x1D, 0x9C, 0x6E, 0xFE, 0x81, 0x41, 0x12, 0x03, 0x14, 0x08, 0x8F, 0x50, 0x13, 0x87, 0x5A,
     0xC6, 0x56, 0x39, 0x8D, 0x8A, 0x2E, 0xD1, 0x9D, 0x2A, 0x85, 0xC8, 0xED, 0xD3, 0xEC, 0x2A, 0xEF},
    {0xAA, 0x87, 0xCA, 0x22, 0xBE, 0x8B, 0x05, 0x37, 0x8E, 0xB1, 0xC7, 0x1E, 0xF3, 0x20, 0xAD, 0x74,
     0x6E, 0x1D, 0x3B, 0x62, 0x8B, 0xA7, 0x9B, 0x98, 0x59, 0xF7, 0x41, 0xE0, 0x82, 0x54, 0x2A, 0x38,
     0x55, 0x02, 0xF2, 0x5D, 0xBF, 0x55, 0x29, 0x6C, 0x3A, 0x54, 0x5E, 0x38, 0x72, 0x76, 0x0A, 0xB7},
    {0x36, 0x17, 0xDE, 0x4A, 0x96, 0x26, 0x2C, 0x6F, 0x5D, 0x9E, 0x98, 0xBF, 0x92, 0x92, 0xDC, 0x29,
     0xF8, 0xF4, 0x1D, 0xBD, 0x28, 0x9A, 0x14, 0x7C, 0xE9, 0xDA, 0x31, 0x13, 0xB5, 0xF0, 0xB8, 0xC0,
     0x0A, 0x60, 0xB1, 0xCE, 0x1D, 0x7E, 0x81, 0x9D, 0x7A, 0x43, 0x1D, 0x7C, 0x90, 0xEA, 0x0E, 0x5F},
};

typedef ct::Curve<4, ct::FieldP256> Secp256r1;
typedef ct::Curve<4, ct::FieldP256Adx> Secp256r1Adx;  // the same curve, products by mulx/adx

template <class C>
const C& secp256r1() {
    static const C c = [] {
        C k;
        k.init(P256[0], P256[1], P256[2], P256[3], P256[4]);
        return k;
    }();
    return c;
}

// The mulx/adx products where the CPU has them (looked up per call, so that
// tests can switch to the portable ones).
bool adxP256() { return ct::FieldP256Adx::kFast && cpu::has(cpu::kBmi2) && cpu::has(cpu::kAdx); }

typedef ct::Curve<6, ct::FieldP384> Secp384r1;

const Secp384r1& secp384r1() {
    static const Secp384r1 c = [] {
        Secp384r1 k;
        k.init(P384[0], P384[1], P384[2], P384[3], P384[4]);
        return k;
    }();
    return c;
}

// The private key left-padded to the coordinate size in `k`; 0 when it is
// longer than that or not in [1, n - 1].
template <int N, class F>
int loadScalar(unsigned char* k, const ct::Curve<N, F>& c, const mstl::__ptr_size& privateKey) {
    if (privateKey.size == 0 || privateKey.size > unsigned(8 * N)) return 0;
    unsigned pad = 8 * N - privateKey.size;
    for (unsigned i = 0; i < pad; ++i) k[i] = 0;
    for (unsigned i = 0; i < privateKey.size; ++i) k[pad + i] = privateKey.data[i];
    int ok = c.scalarInRange(k);
    declassify(&ok, sizeof ok);  // a key out of range is refused openly
    return ok;
}

template <int N, class F>
mstl::bytes genPrivateKeyOn(const ct::Curve<N, F>& c) {
    mstl::bytes k;
    if (!k.setSize(8 * N)) return k;
    // n is within 2^-32 of 2^(64 N), so a draw is rejected almost never.
    for (int attempt = 0; attempt < 64; ++attempt) {
        randfill(k.get(), 8 * N);
        if (c.scalarInRange(k.get())) return k;
    }
    secureWipe(k.get(), k.size);
    k.setSize(0);
    return k;
}

template <int N, class F>
void pubOn(mstl::bytes& x, mstl::bytes& y, const ct::Curve<N, F>& c, const mstl::__ptr_size& privateKey) {
    unsigned char k[8 * N];
    uint64_t ax[N], ay[N];
    ct::Point<N> r;
    int ok = loadScalar(k, c, privateKey);
    if (ok) {
        c.mulBase(r, k);
        ok = c.affine(ax, ay, r);  // its infinity test is declassified there
    }
    if (ok && x.setSize(8 * N) && y.setSize(8 * N)) {
        ct::Field<N>::toBytes(x.get(), ax);
        ct::Field<N>::toBytes(y.get(), ay);
    } else if (ok) {  // no memory: both empty rather than one of them half made
        x.setSize(0);
        y.setSize(0);
    }
    secureWipe(k, sizeof k);
    secureWipe(&r, sizeof r);
}

template <int N, class F>
mstl::bytes multXOn(const ct::Curve<N, F>& c, const mstl::__ptr_size& x, const mstl::__ptr_size& y,
                    const mstl::__ptr_size& privateKey) {
    mstl::bytes out;
    if (x.size != unsigned(8 * N) || y.size != unsigned(8 * N)) return out;
    uint64_t px[N], py[N];
    ct::Point<N> q;
    ct::Field<N>::fromBytes(px, x.data);
    ct::Field<N>::fromBytes(py, y.data);
    if (!c.fromAffine(q, px, py)) return out;
    unsigned char k[8 * N];
    // A prime-order curve has no small subgroup: infinity comes only from a
    // scalar that is a multiple of n, which loadScalar refuses.
    if (loadScalar(k, c, privateKey) && c.mulX(px, q, k) && out.setSize(8 * N))
        ct::Field<N>::toBytes(out.get(), px);
    secureWipe(k, sizeof k);
    secureWipe(px, sizeof px);
    return out;
}

// The ECDSA check on public values: R = u1 G + u2 Q, then x(R) mod n == r
// (variable time: the signature, the key and the hash are public). G's
// table is made on the first check.
template <int N, class F>
int ecdsaCheckOn(const ct::Curve<N, F>& c, const unsigned char* u1, const unsigned char* u2, const unsigned char* qx,
                 const unsigned char* qy, const unsigned char* r) {
    static const ct::VarTimeMul<N, F> vt(c);
    uint64_t x[N], y[N];
    ct::Point<N> q;
    ct::Field<N>::fromBytes(x, qx);
    ct::Field<N>::fromBytes(y, qy);
    if (!c.fromAffine(q, x, y)) return 0;
    return vt.check(u1, u2, q, r);
}

}  // namespace

namespace ECMath {

int ecdsaCheck(int group, const unsigned char* u1, const unsigned char* u2, const unsigned char* qx,
               const unsigned char* qy, const unsigned char* r) {
    switch (group) {
        case 23:
            return adxP256() ? ecdsaCheckOn(secp256r1<Secp256r1Adx>(), u1, u2, qx, qy, r)
                             : ecdsaCheckOn(secp256r1<Secp256r1>(), u1, u2, qx, qy, r);
        case 24: return ecdsaCheckOn(secp384r1(), u1, u2, qx, qy, r);
        default: return 0;
    }
}

int byteLength(int group) {
    switch (group) {
        case 23: return 32;
        case 24: return 48;
        default: return 0;
    }
}

mstl::bytes genPrivateKey(int group) {
    switch (group) {
        case 23:
            return adxP256() ? genPrivateKeyOn(secp256r1<Secp256r1Adx>()) : genPrivateKeyOn(secp256r1<Secp256r1>());
        case 24: return genPrivateKeyOn(secp384r1());
        default: return mstl::bytes();
    }
}

void pub(mstl::bytes& x, mstl::bytes& y, int group, const mstl::__ptr_size& privateKey) {
    if (group == 23) {
        if (adxP256())
            pubOn(x, y, secp256r1<Secp256r1Adx>(), privateKey);
        else
            pubOn(x, y, secp256r1<Secp256r1>(), privateKey);
    }
    if (group == 24) pubOn(x, y, secp384r1(), privateKey);
}

mstl::bytes multX(int group, const mstl::__ptr_size& x, const mstl::__ptr_size& y,
                  const mstl::__ptr_size& privateKey) {
    switch (group) {
        case 23:
            return adxP256() ? multXOn(secp256r1<Secp256r1Adx>(), x, y, privateKey)
                             : multXOn(secp256r1<Secp256r1>(), x, y, privateKey);
        case 24: return multXOn(secp384r1(), x, y, privateKey);
        default: return mstl::bytes();
    }
}

mstl::bytes x448(unsigned char*, unsigned char*) { return mstl::bytes(); }
void x448Pub(unsigned char*, unsigned char*) {}
mstl::bytes x25519(unsigned char*, unsigned char*) { return mstl::bytes(); }
void x25519Pub(unsigned char*, unsigned char*) {}

}  // namespace ECMath
