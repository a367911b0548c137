// BigInteger: signed arithmetic over FastMath32, one pooled block per number.
//
// Invariants: see big_integer.h. Results are computed straight into a fresh
// block; a result wider than BLOCK_LIMBS keeps its low BLOCK_LIMBS limbs.
#include "bignum/big_integer.h"

#include <cstdlib>
#include <cstring>

#include "log/log.h"
#include "bignum/fast_math32.h"

// 38 limbs are 1216 bits or 152 bytes; the product of two P-384 values takes 24.
static const int MAXL = BigInteger::BLOCK_LIMBS;

// Built before every other static object (the curve constants among them)
// and destroyed after them.
__attribute__((init_priority(101))) const BigInteger BigInteger::ZERO(0u);
__attribute__((init_priority(101))) const BigInteger BigInteger::ONE(1u);
__attribute__((init_priority(101))) const BigInteger BigInteger::THREE(3u);

// Leaves the limbs unset: the caller must fill limbs[0, length) before trim or any other use. The
// length is clamped to 1..MAXL.
BigInteger::BigInteger(Uninit, int len, short s)
    : length(len < 1 ? 1 : (len > MAXL ? MAXL : len)), limbs(takeBlock()), sign(s) {}

BigInteger::BigInteger(unsigned int value) : length(1), limbs(takeBlock()), sign(1) { limbs[0] = value; }

// Null bytes or a negative length give zero. The bytes 01 02 03 04 05 become limbs[0] = 0x02030405
// and limbs[1] = 0x01, length 2.
BigInteger::BigInteger(short s, const unsigned char* bytes, int len) : length(1), limbs(takeBlock()), sign(s) {
    if (len < 0 || !bytes) len = 0;
    if (len > 4 * MAXL) {
        bytes += len - 4 * MAXL;
        len = 4 * MAXL;
    }
    length = (len + 3) / 4;
    if (length < 1) length = 1;
    // The bytes are ORed in and a pooled block may hold old data, so the limbs must be cleared
    // first.
    std::memset(limbs, 0, size_t(length) * 4);
    for (int i = 0; i < len; ++i) {
        int pos = len - 1 - i;
        limbs[pos / 4] |= unsigned(bytes[i]) << (8 * (pos % 4));
    }
    trim();
}

BigInteger::BigInteger(short s, const mstl::vector<unsigned int>& v) : length(1), limbs(takeBlock()), sign(s) {
    int n = int(v.size) > MAXL ? MAXL : int(v.size);
    limbs[0] = 0;
    for (int i = 0; i < n; ++i) limbs[i] = v[i];
    length = n < 1 ? 1 : n;
    trim();
}

// Takes over the block without copying; the destructor hands it to giveBlock, so the caller must
// not return it as well.
BigInteger::BigInteger(short s, unsigned int* block, int count)
    : length(count < 1 ? 1 : (count > MAXL ? MAXL : count)), limbs(block), sign(s) {
    if (count < 1) limbs[0] = 0;
    trim();
}

BigInteger::BigInteger(const BigInteger& o) : length(o.length), limbs(takeBlock()), sign(o.sign) {
    std::memcpy(limbs, o.limbs, size_t(length) * 4);
}

BigInteger::BigInteger(BigInteger&& o) noexcept : length(o.length), limbs(o.limbs), sign(o.sign) {
    // The source keeps no block, so it may only be destroyed or assigned to. Its destructor passes
    // null to giveBlock.
    o.limbs = nullptr;
    o.length = 0;
}

BigInteger& BigInteger::operator=(const BigInteger& o) {
    if (this == &o) return *this;
    // A moved-from target has no block and needs a new one before the copy.
    if (!limbs) limbs = takeBlock();
    length = o.length;
    sign = o.sign;
    std::memcpy(limbs, o.limbs, size_t(length) * 4);
    return *this;
}

BigInteger& BigInteger::operator=(BigInteger&& o) noexcept {
    // Without this test a self-move would return the block and then lose it.
    if (this == &o) return *this;
    giveBlock(limbs);
    limbs = o.limbs;
    length = o.length;
    sign = o.sign;
    o.limbs = nullptr;
    o.length = 0;
    return *this;
}

BigInteger::~BigInteger() { giveBlock(limbs); }

// Restores the invariant that equals and isZero rely on: no zero limb on top, but at least one
// limb.
void BigInteger::trim() {
    while (length > 1 && limbs[length - 1] == 0) --length;
}

// Keeps the low len limbs. A len above the current length would bring in limbs that are not part
// of the value.
void BigInteger::shrink(int len) {
    length = len < 1 ? 1 : (len > MAXL ? MAXL : len);
    trim();
}

BigInteger BigInteger::addMagnitudes(const BigInteger& a, const BigInteger& b, short s) {
    int n = a.length > b.length ? a.length : b.length;
    BigInteger r(Uninit{}, n, s);
    unsigned int carry = FastMath32::add(r.limbs, a.limbs, a.length, b.limbs, b.length);
    // The carry becomes a new top limb: 0xFFFFFFFF + 1 gives limbs {0, 1}. At full width it is
    // dropped.
    if (carry && n < MAXL) {
        r.limbs[n] = carry;
        r.length = n + 1;
    }
    r.trim();
    return r;
}

BigInteger BigInteger::subMagnitudes(const BigInteger& a, const BigInteger& b, short s) {
    int n = a.length > b.length ? a.length : b.length;
    BigInteger r(Uninit{}, n, s);
    // A borrow means |a| < |b| and leaves the two's complement, so it is negated and the sign
    // flipped: for 3 - 5 the limb 0xFFFFFFFE becomes 2 with sign -s. Equal magnitudes give zero
    // with sign s, so a zero can carry sign -1.
    if (FastMath32::sub(r.limbs, a.limbs, a.length, b.limbs, b.length)) {
        FastMath32::neg(r.limbs, n);
        r.sign = short(-s);
    }
    r.trim();
    return r;
}

BigInteger BigInteger::add(const BigInteger& b, short s) const {
    if (s == 0) s = b.sign;
    // Equal signs add magnitudes, others subtract them: -3 plus 5 becomes 3 - 5 under sign -1,
    // which flips to +2.
    return sign == s ? addMagnitudes(*this, b, sign) : subMagnitudes(*this, b, sign);
}

BigInteger BigInteger::subtract(const BigInteger& b, short s) const {
    if (s == 0) s = b.sign;
    return sign != s ? addMagnitudes(*this, b, sign) : subMagnitudes(*this, b, sign);
}

// a and b hold n limbs each (n <= MAXL).
BigInteger BigInteger::product(const unsigned int* a, const unsigned int* b, int n, short s, bool sq) {
    // Up to 19 limbs each, the double-width product fits the block and is written there directly.
    // Longer operands go through a stack buffer of 76 limbs, of which the low 38 are kept.
    if (2 * n <= MAXL) {
        BigInteger r(Uninit{}, 2 * n, s);
        if (sq) FastMath32::square(r.limbs, a, short(n));
        else FastMath32::mul(r.limbs, a, b, n);
        r.trim();
        return r;
    }
    unsigned int wide[2 * MAXL];
    if (sq) FastMath32::square(wide, a, short(n));
    else FastMath32::mul(wide, a, b, n);
    BigInteger r(Uninit{}, MAXL, s);
    std::memcpy(r.limbs, wide, sizeof(unsigned int) * MAXL);
    r.trim();
    return r;
}

BigInteger BigInteger::multiply(const BigInteger& b) const {
    short s = short(sign * b.sign);
    if (length == b.length) return product(limbs, b.limbs, length, s, false);
    // the shorter operand zero-extended to the longer length
    const BigInteger& lo = length < b.length ? *this : b;
    // FastMath32::mul takes a single length for both operands, hence the zero-extended copy.
    const BigInteger& hi = length < b.length ? b : *this;
    unsigned int x[MAXL];
    std::memcpy(x, lo.limbs, size_t(lo.length) * 4);
    std::memset(x + lo.length, 0, size_t(hi.length - lo.length) * 4);
    return lo.limbs == limbs ? product(x, hi.limbs, hi.length, s, false) : product(hi.limbs, x, hi.length, s, false);
}

BigInteger BigInteger::square() const { return product(limbs, limbs, length, 1, true); }

BigInteger BigInteger::shiftLeft(int bits) const {
    if (bits == 0) return *this;
    if (bits < 0) return shiftRight(-bits);
    // The cap bounds the stack buffer: 38 limbs moved by 38, plus one for spilled bits, is 77 of
    // its 78. A shift this large leaves only zeros in the limbs kept.
    if (bits > 32 * MAXL) bits = 32 * MAXL;
    unsigned int wide[2 * MAXL + 2];
    std::memset(wide, 0, sizeof wide);
    FastMath32::shiftLeft(wide, limbs, length, bits);
    // One limb more than the whole-limb shift, for bits crossing the top; 1 << 33 gives {0, 2, 0},
    // trimmed to two limbs.
    int n = length + bits / 32 + 1;
    BigInteger r(Uninit{}, n, sign);
    std::memcpy(r.limbs, wide, size_t(r.length) * 4);
    r.trim();
    return r;
}

BigInteger BigInteger::shiftRight(int bits) const {
    if (bits == 0) return *this;
    if (bits < 0) return shiftLeft(-bits);
    BigInteger r(Uninit{}, length, sign);
    // Every limb is shifted out. The shift works on the magnitude, so negatives round toward zero:
    // -3 >> 1 is -1.
    if (bits / 32 >= length) {
        r.limbs[0] = 0;
        r.length = 1;
        return r;
    }
    FastMath32::shiftRight(r.limbs, limbs, length, bits);
    r.length = length - bits / 32;
    r.trim();
    return r;
}

BigInteger BigInteger::mod(const BigInteger& m) const {
    BigInteger r(Uninit{}, m.length, 1);
    // A zero modulus gives zero and never reaches the division.
    if (m.isZero()) {
        r.limbs[0] = 0;
        r.length = 1;
        return r;
    }
    if (length < m.length) {
        std::memcpy(r.limbs, limbs, size_t(length) * 4);
        r.length = length;
    } else {
        // The division gets one extra zero limb on top of the dividend and leaves the remainder in
        // the low m.length limbs.
        unsigned int work[MAXL + 1];
        std::memcpy(work, limbs, size_t(length) * 4);
        work[length] = 0;
        FastMath32::xmod(work, m.limbs, length + 1, m.length);
        std::memcpy(r.limbs, work, size_t(m.length) * 4);
    }
    r.trim();
    // Maps a negative number's remainder into [0, m): for -3 mod 7 the remainder 3 becomes 4. A
    // zero remainder is left out, or -7 mod 7 would give 7.
    if (sign < 0 && !r.isZero()) {
        FastMath32::sub(r.limbs, m.limbs, m.length, r.limbs, r.length);
        r.length = m.length;
        r.trim();
    }
    return r;
}

BigInteger BigInteger::modInverse(const BigInteger& m) const {
    BigInteger r(Uninit{}, m.length, sign);
    unsigned int a[MAXL];
    // The inversion is given only m's length, so a shorter value needs zeros above it.
    std::memset(a, 0, sizeof a);
    if (length > m.length) {
        BigInteger red = mod(m);
        std::memcpy(a, red.limbs, size_t(red.length) * 4);
    } else {
        std::memcpy(a, limbs, size_t(length) * 4);
    }
    FastMath32::modInverse(r.limbs, a, m.limbs, m.length);
    r.trim();
    return r;
}

bool BigInteger::equals(const BigInteger& b) const {
    // Comparing lengths first is sound because every value is trimmed. Zeros of either sign are
    // equal.
    return length == b.length && std::memcmp(limbs, b.limbs, size_t(length) * 4) == 0;
}

mstl::vector<unsigned char> BigInteger::toByteArray() const {
    return FastMath32::int2Byte(limbs, length, 4 * length);
}

char* BigInteger::toString() const {
    mstl::vector<unsigned char> b = toByteArray();
    unsigned i = 0;
    while (i + 1 < b.size && b[i] == 0) ++i;
    // Leading zero bytes are skipped except the last byte, so zero still prints. 0xABC has the
    // bytes 00 00 0A BC, giving "0ABC" and then "ABC" once the odd zero digit is dropped; the move
    // includes the terminator.
    char* hex = hexlify(b.get() + i, int(b.size - i));
    if (hex && hex[0] == '0' && hex[1]) std::memmove(hex, hex + 1, std::strlen(hex));  // one nibble of zero
    return hex;
}
