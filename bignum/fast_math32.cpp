// Limb arithmetic: conversions, add/sub, schoolbook products, shifts.
//
// Invariants: limbs least significant first, lengths passed separately; the
// functions hold no state. Intermediate products are 64-bit.
#include "bignum/fast_math32.h"

#include <cstdint>

#include "bignum/words64.h"

namespace FastMath32 {

// Five bytes 01 02 03 04 05 need (5 + 3) / 4 = 2 limbs: 01 has pos 4 and lands in out[1], the
// other four make out[0] = 0x02030405. A minLimbs of zero or less asks for no padding.
mstl::vector<unsigned int> byte2Int(const mstl::__ptr_size& bytes, int minLimbs) {
    unsigned limbs = (bytes.size + 3) / 4;
    if (minLimbs > 0 && limbs < unsigned(minLimbs)) limbs = unsigned(minLimbs);
    mstl::vector<unsigned int> v;
    if (!v.setSizeZ(limbs)) return v;
    unsigned int* out = v.get();
    for (unsigned i = 0; i < bytes.size; ++i) {
        unsigned pos = bytes.size - 1 - i;  // byte index counted from the least significant end
        // Bytes are merged by OR, so the limbs have to start at zero.
        out[pos / 4] |= unsigned(bytes.data[i]) << (8 * (pos % 4));
    }
    return v;
}

// The loop fills from the last byte towards the front and stops at whichever ends first, bytes or
// limbs. The limb 0x01020304 gives 03 04 for byteCount 2, and 00 00 01 02 03 04 for byteCount 6.
mstl::vector<unsigned char> int2Byte(const unsigned int* a, int count, int byteCount) {
    mstl::vector<unsigned char> v;
    if (byteCount <= 0 || !v.setSizeZ(unsigned(byteCount))) return v;
    unsigned char* out = v.get();
    for (int pos = 0; pos < byteCount && pos / 4 < count; ++pos)
        out[byteCount - 1 - pos] = static_cast<unsigned char>(a[pos / 4] >> (8 * (pos % 4)));
    return v;
}

int bitLength(const unsigned int* a, int count) {
    for (int i = count - 1; i >= 0; --i)
        if (a[i]) return 32 * i + 32 - __builtin_clz(a[i]);
    return 0;
}

void neg(unsigned int* a, int count) {
    // Two's complement, inverting each limb and adding one. The carry passes a limb only when that
    // limb is zero, so zero stays zero.
    uint64_t carry = 1;
    for (int i = 0; i < count; ++i) {
        carry += uint64_t(~a[i]);
        a[i] = static_cast<unsigned int>(carry);
        carry >>= 32;
    }
}

bool isLessThan(const unsigned int* a, const unsigned int* b, int count) {
    for (int i = count - 1; i >= 0; --i)
        if (a[i] != b[i]) return a[i] < b[i];
    // Callers that need a strict comparison swap the operands and negate the result, as below() in
    // ecdsa_verify.cpp does.
    return true;
}

unsigned int add(unsigned int* out, const unsigned int* a, int aLen, const unsigned int* b, int bLen) {
    // After the swap a is the longer operand, so the second loop only has to run the carry through
    // its upper limbs.
    if (aLen < bLen) {
        std::swap(a, b);
        std::swap(aLen, bLen);
    }
    uint64_t carry = 0;
    int i = 0;
    for (; i < bLen; ++i) {
        carry += uint64_t(a[i]) + b[i];
        out[i] = static_cast<unsigned int>(carry);
        carry >>= 32;
    }
    for (; i < aLen; ++i) {
        carry += a[i];
        out[i] = static_cast<unsigned int>(carry);
        carry >>= 32;
    }
    return static_cast<unsigned int>(carry);
}

unsigned int sub(unsigned int* out, const unsigned int* a, int aLen, const unsigned int* b, int bLen) {
    int common = aLen < bLen ? aLen : bLen;
    int64_t borrow = 0;  // 0 or -1
    int i = 0;
    for (; i < common; ++i) {
        borrow += int64_t(a[i]) - b[i];
        out[i] = static_cast<unsigned int>(borrow);
        // The right shift keeps the sign, leaving 0 or -1 for the next limb. {0, 1} - {1} gives
        // 0xFFFFFFFF with borrow -1, then 1 - 1 = 0 and no final borrow.
        borrow >>= 32;
    }
    for (; i < aLen; ++i) {
        borrow += a[i];
        out[i] = static_cast<unsigned int>(borrow);
        borrow >>= 32;
    }
    // Here b is longer and a counts as zero above its top limb.
    for (; i < bLen; ++i) {
        borrow -= b[i];
        out[i] = static_cast<unsigned int>(borrow);
        borrow >>= 32;
    }
    return borrow ? 1 : 0;
}

// Up to this many limbs, products run on 64-bit words in stack buffers.
static const int WORD_LIMIT = 64;

static void toWords(u64* w, const unsigned int* a, int count) {
    for (int i = 0; i < count / 2; ++i) w[i] = u64(a[2 * i]) | (u64(a[2 * i + 1]) << 32);
    // An odd last limb fills the low half of its word and the high half becomes zero.
    if (count % 2) w[count / 2] = a[count - 1];
}

// out[0, 2 * count) from the words of a product of two count-limb numbers
static void fromWords(unsigned int* out, const u64* w, int count) {
    for (int i = 0; i < count; ++i) {
        out[2 * i] = static_cast<unsigned int>(w[i]);
        out[2 * i + 1] = static_cast<unsigned int>(w[i] >> 32);
    }
}

// Schoolbook product row by row with a 64-bit carry, for long operands.
static void mulLimbs(unsigned int* out, const unsigned int* a, const unsigned int* b, int count) {
    // The first row assigns out[0, count], so out needs no clearing beforehand.
    uint64_t carry = 0;
    for (int j = 0; j < count; ++j) {
        carry += uint64_t(a[0]) * b[j];
        out[j] = static_cast<unsigned int>(carry);
        carry >>= 32;
    }
    out[count] = static_cast<unsigned int>(carry);
    for (int i = 1; i < count; ++i) {
        uint64_t ai = a[i];
        carry = 0;
        unsigned int* row = out + i;
        for (int j = 0; j < count; ++j) {
            // This cannot overflow: (2^32 - 1)^2 + 2 (2^32 - 1) = 2^64 - 1.
            carry += ai * b[j] + row[j];
            row[j] = static_cast<unsigned int>(carry);
            carry >>= 32;
        }
        // Earlier rows end one limb below this one, so the carry is stored, not added.
        row[count] = static_cast<unsigned int>(carry);
    }
}

void mul(unsigned int* out, const unsigned int* a, const unsigned int* b, int count) {
    if (count <= 0) return;
    if (count > WORD_LIMIT) return mulLimbs(out, a, b, count);
    // Rounded up: 3 limbs take 2 words, and the product fills 4 words, of which fromWords copies 3
    // to make the 6 result limbs.
    int w = (count + 1) / 2;
    u64 x[WORD_LIMIT / 2], y[WORD_LIMIT / 2], p[WORD_LIMIT];
    toWords(x, a, count);
    toWords(y, b, count);
    mulWords(p, x, y, w);
    fromWords(out, p, count);  // the top word of an odd count's padding is zero
}

void square(unsigned int* out, const unsigned int* a, short count) {
    int n = count;
    if (n <= 0) return;
    if (n > WORD_LIMIT) return mulLimbs(out, a, a, n);
    int w = (n + 1) / 2;
    u64 x[WORD_LIMIT / 2], p[WORD_LIMIT];
    toWords(x, a, n);
    squareWords(p, x, w);
    fromWords(out, p, n);
}

unsigned int shiftLeft(unsigned int* out, const unsigned int* a, int count, int bits) {
    int w = bits / 32, s = bits % 32;
    // Handled apart because the general path would shift by 32 - s = 32, which is undefined for a
    // 32-bit limb.
    if (s == 0) {
        for (int i = count - 1; i >= 0; --i) out[i + w] = a[i];
        return 0;
    }
    unsigned int top = a[count - 1] >> (32 - s);
    out[w + count] = top;
    // Going from the top limb down reads each source limb before it is overwritten, so out may be
    // a.
    for (int i = count - 1; i > 0; --i) out[i + w] = (a[i] << s) | (a[i - 1] >> (32 - s));
    out[w] = a[0] << s;
    return top;
}

void shiftRight(unsigned int* out, const unsigned int* a, int count, int bits) {
    int w = bits / 32, s = bits % 32;
    int n = count - w;
    // A shift by count limbs or more writes nothing, so out keeps its former content.
    if (n <= 0) return;
    if (s == 0) {
        for (int i = 0; i < n; ++i) out[i] = a[i + w];
        return;
    }
    // Going upward lets out be a, since the limbs read are never below the one written. The n - 1
    // bound keeps a[i + w + 1] inside the array; the top limb below takes zeros from above.
    for (int i = 0; i < n - 1; ++i) out[i] = (a[i + w] >> s) | (a[i + w + 1] << (32 - s));
    out[n - 1] = a[count - 1] >> s;
}

}  // namespace FastMath32

unsigned int xsub(unsigned int* out, const unsigned int* a, int aLen, const unsigned int* b, short bLen) {
    return FastMath32::sub(out, a, aLen, b, bLen);
}
