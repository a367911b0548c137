// Montgomery products on 64-bit words by mulx and the two carry chains of
// adcx and adox, for the power with a public exponent (oddModPow), whose
// 128-bit-product loops stay as the portable twin. Chosen at run time by
// CPUID; x86-64 with a GNU-compatible compiler only.
//
// Invariants: words least significant first; m is odd and has w words (zero
// words on top allowed), R = 2^(64w), mp = -m^-1 mod 2^64; inputs below m.
// In mul and reduce only w steers the work: the final subtraction is kept by
// a mask, so a secret base (an RSA-padded premaster) does not show in their
// timing. toMont's long division does follow the value (its quotient
// estimates and corrections), as the portable remainder it replaces does.
#pragma once

#include "bignum/words64.h"

namespace FastMath32 {

struct MontWords {
    // t[0, w) = a * b * R^-1 mod m; t has 2w words; a may be b (a square).
    void (*mul)(u64* t, const u64* a, const u64* b, const u64* m, int w, u64 mp);
    // t[0, w) = t[0, 2w) * R^-1 mod m, for t below m * R.
    void (*reduce)(u64* t, const u64* m, int w, u64 mp);
    // out[0, w) = x * R mod m for x of xw words (any value); m[w - 1] is not
    // zero; scratch has 3w + xw + 1 words.
    void (*toMont)(u64* out, const u64* x, int xw, const u64* m, int w, u64* scratch);
};

// The mulx/adx forms where the CPU has BMI2 and ADX and extensions are
// allowed; null otherwise.
const MontWords* fastMontWords();

}  // namespace FastMath32
