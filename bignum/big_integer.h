// Signed integers for the elliptic-curve code, each in a pooled limb block.
//
// Invariants: the magnitude is in limbs[0, length), least significant first,
// with length >= 1 and no zero top limb above limb 0 (zero has length 1);
// limbs at and above length are not part of the value. sign is +1 or -1.
// Every number owns one block of BLOCK_LIMBS limbs from a process-wide free
// list (slabs of 16 blocks, never returned); a moved-from number owns none.
// Values never exceed BLOCK_LIMBS limbs: a result that would is cut to its
// low BLOCK_LIMBS limbs rather than written past its block.
#pragma once

#include "platform/mstl.h"

class BigInteger {
public:
    static constexpr int BLOCK_LIMBS = 38;
    static constexpr int SLAB_BLOCKS = 16;

    static const BigInteger ZERO;
    static const BigInteger ONE;
    static const BigInteger THREE;

    int length;
    unsigned int* limbs;
    short sign;

    BigInteger(unsigned int value);
    // From big-endian bytes; at most 4 * BLOCK_LIMBS bytes are read (the last ones).
    BigInteger(short sign, const unsigned char* bytes, int len);
    BigInteger(short sign, const mstl::vector<unsigned int>& limbs);
    // Adopts a block taken with takeBlock() holding count limbs.
    BigInteger(short sign, unsigned int* block, int count);
    BigInteger(const BigInteger& o);
    BigInteger(BigInteger&& o) noexcept;
    BigInteger& operator=(const BigInteger& o);
    BigInteger& operator=(BigInteger&& o) noexcept;
    ~BigInteger();

    void shrink(int len);

    // this + s*|b|, s = sign or b's own sign when sign is 0.
    BigInteger add(const BigInteger& b, short sign = 0) const;
    // this - s*|b|, s as for add.
    BigInteger subtract(const BigInteger& b, short sign = 0) const;
    BigInteger multiply(const BigInteger& b) const;
    BigInteger square() const;
    BigInteger shiftLeft(int bits) const;
    BigInteger shiftRight(int bits) const;
    // Least non-negative residue modulo m (m not zero).
    BigInteger mod(const BigInteger& m) const;
    // Least non-negative residue modulo the P-256 (8 limbs) or P-384 prime.
    BigInteger modSecP(const BigInteger& p) const;
    // this^-1 mod m for odd m and this invertible; sign copied from this.
    BigInteger modInverse(const BigInteger& m) const;
    // Same magnitude (the sign is not compared).
    bool equals(const BigInteger& b) const;
    bool isZero() const { return length == 1 && limbs[0] == 0; }
    // 4 * length bytes, big-endian.
    mstl::vector<unsigned char> toByteArray() const;
    // Upper-case hex of the magnitude, "0" for zero; free() it.
    char* toString() const;

    // The block pool.
    static unsigned int* takeBlock();
    static void giveBlock(unsigned int* block);
    static unsigned slabsObtained();  // slabs taken from malloc so far
    static unsigned freeBlocks();     // blocks now on the free list

private:
    struct Uninit {};
    BigInteger(Uninit, int len, short sign);
    void trim();
    static BigInteger addMagnitudes(const BigInteger& a, const BigInteger& b, short sign);
    static BigInteger subMagnitudes(const BigInteger& a, const BigInteger& b, short sign);
    static BigInteger product(const unsigned int* a, const unsigned int* b, int n, short sign, bool sq);
};
