// ECDSA signature verification (FIPS 186-4 section 6.4) on P-256 and P-384.
//
// Every check on the signature, the key and the DER framing happens before a
// value reaches a BigInteger, so nothing wider than a coordinate is ever
// converted.
#include <cstring>

#include "log/log.h"
#include "bignum/ec_math.h"
#include "bignum/fast_math32.h"
#include "bignum/secp_r1.h"

namespace {

// a < b for trimmed values.
bool below(const BigInteger& a, const BigInteger& b) {
    if (a.length != b.length) return a.length < b.length;
    return !FastMath32::isLessThan(b.limbs, a.limbs, a.length);
}

// A big-endian integer without its leading zero bytes.
mstl::__ptr_size stripZeros(const mstl::__ptr_size& v) {
    unsigned i = 0;
    while (i < v.size && v.data[i] == 0) ++i;
    return mstl::__ptr_size(v.data + i, v.size - i);
}

// 1 if v is an integer in [1, n - 1] of at most `size` significant bytes.
bool inRange(const mstl::__ptr_size& v, const Curve& c) {
    if (v.size == 0 || v.size > unsigned(c.size)) return false;
    BigInteger x(1, v.data, int(v.size));
    return below(x, c.n);
}

// v (below n) as `size` big-endian bytes.
void fixedBytes(unsigned char* out, const BigInteger& v, int size) {
    mstl::vector<unsigned char> b = v.toByteArray();
    std::memset(out, 0, size_t(size));
    int n = int(b.size);
    for (int i = 0; i < n && i < size; ++i) out[size - 1 - i] = b[unsigned(n - 1 - i)];
}

// The scalars u1 = e w and u2 = r w (w = s^-1 mod n) by BigInteger, the
// points on the 64-bit Montgomery field (ECMath::ecdsaCheck), which also
// checks that the key lies on y^2 = x^3 - 3x + b with coordinates below p
// (SEC 1 section 3.2.2.1, steps 2 and 3).
int verifyOn(const Curve& c, int group, const mstl::__ptr_size& hash, const mstl::__ptr_size& r,
             const mstl::__ptr_size& s, const unsigned char* key) {
    if (!inRange(r, c) || !inRange(s, c)) return 0;
    BigInteger rr(1, r.data, int(r.size)), ss(1, s.data, int(s.size));
    BigInteger w = ss.modInverse(c.n);
    int elen = hash.size < unsigned(c.size) ? int(hash.size) : c.size;  // leftmost bits of the hash
    BigInteger e(1, hash.data, elen);
    BigInteger u1 = e.multiply(w).mod(c.n);
    BigInteger u2 = rr.multiply(w).mod(c.n);
    unsigned char b1[48], b2[48], br[48];
    fixedBytes(b1, u1, c.size);
    fixedBytes(b2, u2, c.size);
    fixedBytes(br, rr, c.size);
    return ECMath::ecdsaCheck(group, b1, b2, key + 1, key + 1 + c.size, br);
}

}  // namespace

namespace SecpR1 {

int verify(const mstl::__ptr_size& hash, const mstl::__ptr_size& r, const mstl::__ptr_size& s,
           const mstl::__ptr_size& publicKey) {
    const unsigned char* key = publicKey.data;
    unsigned len = publicKey.size;
    if (len && key[0] == 0x00) {  // the unused-bits octet of a BIT STRING
        ++key;
        --len;
    }
    if (len <= 64) return 0;
    const Curve& c = len > 96 ? SECP384R1 : SECP256R1;
    const char* name = len > 96 ? "secp384r1" : "secp256r1";
    logme(5, "verify %s START", name);
    int ok = 0;
    if (key[0] == 0x04 && len >= 1 + 2 * unsigned(c.size))
        ok = verifyOn(c, len > 96 ? 24 : 23, hash, stripZeros(r), stripZeros(s), key);
    logme(5, "verify %s STOP", name);
    return ok;
}

// DER INTEGER at sig[pos] holding a non-negative value in minimal form
// (X.690 section 8.3); sets v to its content and pos past it.
static bool derInteger(const unsigned char* sig, unsigned len, unsigned& pos, mstl::__ptr_size& v) {
    if (pos + 2 > len || sig[pos] != 0x02) return false;
    unsigned n = sig[pos + 1];
    pos += 2;
    if (n == 0 || n >= 0x80 || n > len - pos) return false;
    const unsigned char* d = sig + pos;
    if (d[0] & 0x80) return false;                              // negative
    if (n > 1 && d[0] == 0x00 && !(d[1] & 0x80)) return false;  // not minimal
    v = mstl::__ptr_size(d, n);
    pos += n;
    return true;
}

int verify(const mstl::__ptr_size& hash, const unsigned char* signature, int signatureLen,
           const mstl::__ptr_size& publicKey) {
    logme(5, "verify %s START", hash.size == 32 ? "secp256r1" : "secp384r1");
    if (!signature || signatureLen < 2) return 0;
    unsigned len = unsigned(signatureLen);
    // DER: SEQUENCE { INTEGER r, INTEGER s } with short-form lengths
    if (signature[0] != 0x30 || signature[1] >= 0x80 || unsigned(signature[1]) + 2 != len) return 0;
    if (publicKey.size == 0) return 0;
    unsigned k = publicKey.data[0] == 0x00 ? 1 : 0;
    if (k >= publicKey.size || publicKey.data[k] != 0x04) return 0;
    unsigned pos = 2;
    mstl::__ptr_size r, s;
    if (!derInteger(signature, len, pos, r) || !derInteger(signature, len, pos, s) || pos != len) return 0;
    return verify(hash, r, s, publicKey);
}

}  // namespace SecpR1
