// CPU feature look-up, once per process.
#include "platform/cpu_features.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <cpuid.h>
#endif

namespace cpu {

namespace {

bool allowed = true;

struct Found {
    bool aesni = false, clmul = false, avx2 = false, sha = false;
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
        sha = base && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b >> 29 & 1);
#endif
    }
};

const Found& found() {
    static const Found f;
    return f;
}

}  // namespace

bool has(Feature f) {
    if (!allowed) return false;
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
    }
    return false;
}

void allowExtensions(bool on) { allowed = on; }

}  // namespace cpu
