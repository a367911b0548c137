// CPU feature look-up, once per process.
#include "platform/cpu_features.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace cpu {

namespace {

bool allowed = true;
unsigned masked = 0;  // features forbidden one by one

struct Found {
    bool aesni = false, clmul = false, avx2 = false, sha = false, bmi2 = false, adx = false, avx512 = false,
         vaes = false, vclmul = false;
    Found() {
#if defined(__GNUC__) && defined(__x86_64__)
        __builtin_cpu_init();
        // SSSE3 and SSE4.1 come with every CPU that has AES-NI and PCLMULQDQ;
        // checked anyway, since the fast paths use byte shuffles too.
        bool base = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
        aesni = base && __builtin_cpu_supports("aes");
        clmul = base && __builtin_cpu_supports("pclmul");
        avx2 = __builtin_cpu_supports("avx2");
        // CPUID leaf 7, EBX bit 29: the SHA extensions (not every compiler's
        // __builtin_cpu_supports knows them)
        unsigned a = 0, b = 0, c = 0, d = 0;
        bool leaf7 = __get_cpuid_count(7, 0, &a, &b, &c, &d);
        sha = base && leaf7 && (b >> 29 & 1);
        // EBX bits 8 and 19: BMI2 (mulx) and ADX (adcx, adox)
        bmi2 = leaf7 && (b >> 8 & 1);
        adx = bmi2 && (b >> 19 & 1);
        // AVX-512 F, BW and VL, which the compiler's avx512 checks also take
        // as saved by the operating system
        avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                 __builtin_cpu_supports("avx512vl");
        // ECX bits 9 and 10: VAES and VPCLMULQDQ on 256-bit vectors (AVX2 state)
        vaes = avx2 && aesni && leaf7 && (c >> 9 & 1);
        vclmul = avx2 && clmul && leaf7 && (c >> 10 & 1);
#endif
    }
};

const Found& found() {
    static const Found f;
    return f;
}

}  // namespace

bool has(Feature f) {
    if (!allowed || (masked >> f & 1)) return false;
    const Found& c = found();
    switch (f) {
    case kAesNi:
        return c.aesni;
    case kClmul:
        return c.clmul;
    case kAvx2:
        return c.avx2;
    case kSha:
        return c.sha;
    case kBmi2:
        return c.bmi2;
    case kAdx:
        return c.adx;
    case kAvx512:
        return c.avx512;
    case kVaes:
        return c.vaes;
    case kVclmul:
        return c.vclmul;
    }
    return false;
}

void allowExtensions(bool on) { allowed = on; }

#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target("avx"))) static void zeroUpper() { _mm256_zeroupper(); }
#endif

void clearUpperHalves() {
#if defined(__GNUC__) && defined(__x86_64__)
    if (found().avx2) zeroUpper();
#endif
}

void allowFeature(Feature f, bool on) {
    if (on) masked &= ~(1u << f);
    else masked |= 1u << f;
}

}  // namespace cpu
