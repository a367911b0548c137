#!/usr/bin/env python3
"""Writes tests/data/bignum/fastmath_cases.txt: limb-arithmetic cases checked
against Python's integers. Fixed seed; run by hand, never at test time:

    python3 tests/bignum/gen_fastmath_cases.py > tests/data/bignum/fastmath_cases.txt

Blocks of "Key = hex" lines separated by blank lines; hex is big-endian and
its digit count fixes the limb count (8 digits a limb), so leading zero
limbs are part of a case.
"""
import math
import random

rng = random.Random(20261222)
P256 = 2**256 - 2**224 + 2**192 + 2**96 - 1
P384 = 2**384 - 2**128 - 2**96 + 2**32 - 1


def hx(v, limbs):
    return format(v, "0%dx" % (8 * limbs))


def limbs_of(v):
    return max(1, (v.bit_length() + 31) // 32)


def block(title, **kv):
    print("# " + title)
    for k, v in kv.items():
        print("%s = %s" % (k, v))
    print()


def modulus(limbs, top):
    """An odd number of `limbs` limbs whose top limb has bit 31 set, bit 30 set, or neither."""
    m = rng.getrandbits(32 * limbs) | 1
    t = m >> (32 * (limbs - 1))
    if top == "bit31":
        t |= 1 << 31
    elif top == "bit30":
        t = (t & 0x3FFFFFFF) | (1 << 30)
    else:
        t = (t & 0x0FFFFFFF) | 1
    return (m & ((1 << (32 * (limbs - 1))) - 1)) | (t << (32 * (limbs - 1)))


# xmod: divisor top limbs of every kind, dividends longer and shorter
for top in ("bit31", "bit30", "neither"):
    for ml in (1, 2, 3, 8, 17, 64):
        for xl in (ml, ml + 1, 2 * ml + 1):
            m = modulus(ml, top)
            x = rng.getrandbits(32 * xl)
            block("xmod %s" % top, A=hx(x, xl), M=hx(m, ml), Remainder=hx(x % m, xl))
# xmod where the quotient digit estimate needs the add-back step: x just below a multiple
for ml in (2, 4, 9):
    m = modulus(ml, "bit30")
    x = m * (2**64 - 1) - 1
    block("xmod add-back", A=hx(x, ml + 2), M=hx(m, ml), Remainder=hx(x % m, ml + 2))

# oddModPow: exponents 0, 1, 3, 65537 and random 2048-bit ones
for bits in (64, 521, 1024, 2048):
    ml = (bits + 31) // 32
    for e in (0, 1, 3, 65537, rng.getrandbits(bits), rng.getrandbits(bits) | (1 << (bits - 1))):
        m = modulus(ml, rng.choice(("bit31", "bit30", "neither")))
        a = rng.getrandbits(32 * ml) % m
        el = max(1, (e.bit_length() + 7) // 8)
        block("oddModPow %d-bit e=%s" % (bits, "random" if e > 65537 else e),
              A=hx(a, ml), E=format(e, "0%dx" % (2 * el)), M=hx(m, ml), ModExp=hx(pow(a, e, m), ml))
# bases above the modulus, and moduli with a leading zero limb
for ml in (4, 32, 64):
    m = modulus(ml, "bit31")
    a = rng.getrandbits(32 * (ml + 3))
    e = rng.getrandbits(256)
    block("oddModPow base above modulus", A=hx(a, ml + 3), E=hx(e, 8), M=hx(m, ml), ModExp=hx(pow(a, e, m), ml))
    block("oddModPow leading zero limb", A=hx(a % m, ml), E=hx(e, 8), M=hx(m, ml + 1), ModExp=hx(pow(a, e, m), ml + 1))
    block("oddModPow e=65537 leading zero limb", A=hx(a % m, ml), E="010001", M=hx(m, ml + 1),
          ModExp=hx(pow(a, 65537, m), ml + 1))
block("oddModPow zero exponent bytes", A="00000005", E="0000", M="00000007", ModExp="00000001")

# modInverse for odd moduli
for ml in (1, 8, 12, 33):
    for _ in range(3):
        m = modulus(ml, rng.choice(("bit31", "bit30", "neither")))
        while True:
            a = rng.getrandbits(32 * ml) % m
            if a and math.gcd(a, m) == 1:
                break
        block("modInverse", A=hx(a, ml), M=hx(m, ml), ModInv=hx(pow(a, -1, m), ml))
block("modInverse of one", A=hx(1, 8), M=hx(P256, 8), ModInv=hx(1, 8))

# add and sub with carries and borrows, operands of different lengths
for al, bl in ((1, 1), (4, 4), (8, 3), (3, 8), (12, 12)):
    n = max(al, bl)
    for kind in ("random", "all ones", "borrow"):
        if kind == "all ones":
            a, b = 2**(32 * al) - 1, 2**(32 * bl) - 1
        else:
            a, b = rng.getrandbits(32 * al), rng.getrandbits(32 * bl)
        if kind == "borrow" and a >= b:
            a, b = (b, a) if al == bl else (a, b)
        s = a + b
        d = (a - b) % 2**(32 * n)
        block("add/sub %s" % kind, A=hx(a, al), B=hx(b, bl), Sum=hx(s % 2**(32 * n), n), Carry=str(s >> (32 * n)),
              Diff=hx(d, n), Borrow="1" if a < b else "0")

# mul and square
for n in (1, 2, 5, 8, 12, 19, 64, 65):
    for kind in ("random", "all ones"):
        a = rng.getrandbits(32 * n) if kind == "random" else 2**(32 * n) - 1
        b = rng.getrandbits(32 * n) if kind == "random" else 2**(32 * n) - 1
        block("mul %s" % kind, A=hx(a, n), B=hx(b, n), Product=hx(a * b, 2 * n), Square=hx(a * a, 2 * n))

# modSecP against plain remainders: signed operands of every length the curve code makes
for p, L in ((P256, 8), (P384, 12)):
    for xl in (1, L - 1, L, L + 1, 2 * L - 1, 2 * L, 2 * L + 1):
        for sign in (1, -1):
            x = rng.getrandbits(32 * xl)
            if xl == 2 * L + 1:
                x = (x % 2**(64 * L)) + (rng.randrange(1, 9) << (64 * L))
            block("modSecP %d-bit %d limbs" % (L * 32, xl), A=("-" if sign < 0 else "") + hx(x, xl), P=hx(p, L),
                  Residue=hx((sign * x) % p, L))
    block("modSecP of p", A=hx(p, L), P=hx(p, L), Residue=hx(0, L))
    block("modSecP of -1", A="-" + hx(1, 1), P=hx(p, L), Residue=hx(p - 1, L))
    block("modSecP of (p-1)^2", A=hx((p - 1)**2, 2 * L), P=hx(p, L), Residue=hx(1, L))
    block("modSecP of 2^(64L)-1", A=hx(2**(64 * L) - 1, 2 * L), P=hx(p, L), Residue=hx((2**(64 * L) - 1) % p, L))
    # a top fold limb beyond what the formulas make takes the general path
    x = 2**(64 * L + 31) + 12345
    block("modSecP of a large top limb", A=hx(x, 2 * L + 1), P=hx(p, L), Residue=hx(x % p, L))
