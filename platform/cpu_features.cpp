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
         vaes = false, vclmul = false, ifma = false;
    Found() {
#if defined(__GNUC__) && defined(__x86_64__)
        // Three CPUID leaves and XGETBV, read directly: the compiler's
        // __builtin_cpu_init asks a dozen leaves, and under a hypervisor each
        // one is a trap costing tens of microseconds at every program start.
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d)) return;
        unsigned ecx1 = c;
        // leaf 1 ECX: 9 SSSE3, 19 SSE4.1, 1 PCLMULQDQ, 25 AES, 27 OSXSAVE, 28 AVX
        bool base = (ecx1 >> 9 & 1) && (ecx1 >> 19 & 1);
        aesni = base && (ecx1 >> 25 & 1);
        clmul = base && (ecx1 >> 1 & 1);
        // the wide registers count only where the operating system saves
        // them: XCR0 bits 1-2 (SSE, AVX) and 5-7 (opmask, upper ZMM halves)
        unsigned long long xcr0 = 0;
        if (ecx1 >> 27 & 1) {
            unsigned lo, hi;
            __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
            xcr0 = (unsigned long long)hi << 32 | lo;
        }
        bool avxState = (ecx1 >> 28 & 1) && (xcr0 & 6) == 6;
        bool zmmState = avxState && (xcr0 & 0xe0) == 0xe0;
        bool leaf7 = __get_cpuid_count(7, 0, &a, &b, &c, &d);
        if (!leaf7) b = c = 0;
        // leaf 7 EBX: 5 AVX2, 8 BMI2 (mulx), 19 ADX (adcx, adox), 29 SHA,
        // 16 AVX-512F, 30 AVX-512BW, 31 AVX-512VL, 21 AVX-512 IFMA (vpmadd52)
        avx2 = avxState && (b >> 5 & 1);
        sha = base && (b >> 29 & 1);
        bmi2 = b >> 8 & 1;
        adx = bmi2 && (b >> 19 & 1);
        avx512 = avx2 && zmmState && (b >> 16 & 1) && (b >> 30 & 1) && (b >> 31 & 1);
        ifma = avx512 && (b >> 21 & 1);
        // ECX bits 9 and 10: VAES and VPCLMULQDQ on 256-bit vectors (AVX2 state)
        vaes = avx2 && aesni && (c >> 9 & 1);
        vclmul = avx2 && clmul && (c >> 10 & 1);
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
    case kIfma:
        return c.ifma;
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
