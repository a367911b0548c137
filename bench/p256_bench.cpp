// Parts of the P-256 operations alone (no OpenSSL twin, so not in the ratio
// table): field product, square and inverse, the scalar inverse mod n, and
// the double-scalar multiplication of the ECDSA check.
#include <benchmark/benchmark.h>

#include "bignum/big_integer.h"
#include "bignum/ct_field.h"
#include "bignum/ec_math.h"

namespace {

// Big-endian values. GX and GY double as field elements, scalars and check inputs. Both lie below
// the field prime and below N256 (leading bytes 6B and 4F against FF), so no operand needs
// reducing first.
const unsigned char GX[32] = {0x6B, 0x17, 0xD1, 0xF2, 0xE1, 0x2C, 0x42, 0x47, 0xF8, 0xBC, 0xE6,
                              0xE5, 0x63, 0xA4, 0x40, 0xF2, 0x77, 0x03, 0x7D, 0x81, 0x2D, 0xEB,
                              0x33, 0xA0, 0xF4, 0xA1, 0x39, 0x45, 0xD8, 0x98, 0xC2, 0x96};
const unsigned char GY[32] = {0x4F, 0xE3, 0x42, 0xE2, 0xFE, 0x1A, 0x7F, 0x9B, 0x8E, 0xE7, 0xEB,
                              0x4A, 0x7C, 0x0F, 0x9E, 0x16, 0x2B, 0xCE, 0x33, 0x57, 0x6B, 0x31,
                              0x5E, 0xCE, 0xCB, 0xB6, 0x40, 0x68, 0x37, 0xBF, 0x51, 0xF5};
const unsigned char N256[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                                0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

// F is FieldP256 (portable) or FieldP256Adx (mulx/adx).
template <class F>
void fieldMul(benchmark::State& st) {
    // fromBytes only reorders the bytes into words; nothing is converted to Montgomery form. The
    // timing does not suffer, since the field code takes the same steps whatever the values.
    uint64_t a[4], b[4];
    ct::Field<4>::fromBytes(a, GX);
    ct::Field<4>::fromBytes(b, GY);
    for (auto _ : st) {
        // The product goes back into a, so each multiplication waits for the one before: this
        // measures latency, not throughput.
        F::mul(a, a, b);
        benchmark::DoNotOptimize(a);
    }
}

template <class F>
void fieldSqr(benchmark::State& st) {
    uint64_t a[4];
    ct::Field<4>::fromBytes(a, GX);
    for (auto _ : st) {
        F::sqr(a, a);
        benchmark::DoNotOptimize(a);
    }
}

template <class F>
void fieldInv(benchmark::State& st) {
    uint64_t a[4];
    ct::Field<4>::fromBytes(a, GX);
    for (auto _ : st) {
        // Inverting in place makes a alternate between two values, the start value and its
        // inverse.
        F::inv(a, a);
        benchmark::DoNotOptimize(a);
    }
}

void scalarInverse(benchmark::State& st) {
    BigInteger n(1, N256, 32), s(1, GX, 32);
    for (auto _ : st) {
        // The result is a new BigInteger, so taking and returning its pooled block is timed too.
        BigInteger w = s.modInverse(n);
        benchmark::DoNotOptimize(w);
    }
}

void scalarMul(benchmark::State& st) {
    BigInteger n(1, N256, 32), s(1, GX, 32), e(1, GY, 32);
    for (auto _ : st) {
        // Two 8-limb factors give at most 16 limbs, well within BLOCK_LIMBS (38), so mod receives
        // the whole product.
        BigInteger w = s.multiply(e).mod(n);
        benchmark::DoNotOptimize(w);
    }
}

void doubleMul(benchmark::State& st) {
    for (auto _ : st) {
        // The answer is only kept alive for the optimizer; no iteration tests it.
        int ok = ECMath::ecdsaCheck(23, GY, GX, GX, GY, GX);
        benchmark::DoNotOptimize(ok);
    }
}

}  // namespace

// On x86-64 the Adx rows execute mulx, adcx and adox and need a CPU with BMI2 and ADX. On other
// targets FieldP256Adx inherits everything from FieldP256, so both rows of a pair time the same
// code.
BENCHMARK(fieldMul<ct::FieldP256>)->Name("p256_field_mul");
BENCHMARK(fieldMul<ct::FieldP256Adx>)->Name("p256_field_mul_adx");
BENCHMARK(fieldSqr<ct::FieldP256>)->Name("p256_field_sqr");
BENCHMARK(fieldSqr<ct::FieldP256Adx>)->Name("p256_field_sqr_adx");
BENCHMARK(fieldInv<ct::FieldP256>)->Name("p256_field_inv");
BENCHMARK(fieldInv<ct::FieldP256Adx>)->Name("p256_field_inv_adx");
BENCHMARK(scalarInverse)->Name("p256_scalar_inverse");
BENCHMARK(scalarMul)->Name("p256_scalar_mul");
BENCHMARK(doubleMul)->Name("p256_ecdsa_check");
