// ChaCha20 on AVX-512: sixteen blocks at once (chacha20_avx512.h), and
// thirty-two as two interleaved sets where there are that many: one set
// alone leaves most of each step waiting on the one before.
#include "cipher/chacha20_fast.h"

#include <cstring>

#include "platform/cpu_features.h"

#if defined(__GNUC__) && defined(__x86_64__)
// GCC 12's AVX-512 intrinsics start from an undefined vector, which
// -Wuninitialized reports at every use
#pragma GCC diagnostic ignored "-Wuninitialized"
#include "cipher/chacha20_avx512.h"

__attribute__((target("avx512f"))) static void sixteenBlocks(uint32_t* state, unsigned char* out,
                                                             const unsigned char* in) {
    __m512i x[16];
    chacha16Start(state, x);
    for (int n = 0; n < 10; ++n) chacha16DoubleRound(x);
    chacha16Finish(state, x, out, in);
}

__attribute__((target("avx512f"))) static void thirtyTwoBlocks(uint32_t* state, unsigned char* out,
                                                               const unsigned char* in) {
    __m512i x[16], y[16];
    chacha32Start(state, x, y);
    for (int n = 0; n < 10; ++n) chacha32DoubleRound(x, y);
    chacha16Finish(state, x, out, in);
    chacha16Finish(state, y, out + 1024, in + 1024);
}

__attribute__((target("avx512f"))) static int steps(uint32_t* state, unsigned char* out, const unsigned char* in,
                                                    int len) {
    int done = 0;
    for (; len - done >= 2048; done += 2048) thirtyTwoBlocks(state, out + done, in + done);
    for (; len - done >= 1024; done += 1024) sixteenBlocks(state, out + done, in + done);
    clearVectors();  // the keystream left in the vector registers
    return done;
}

int chacha20FastBlocks(uint32_t* state, unsigned char* out, const unsigned char* in, int len) {
    if (len < 1024 || !cpu::has(cpu::kAvx512)) return 0;
    return steps(state, out, in, len);
}

#else

int chacha20FastBlocks(uint32_t*, unsigned char*, const unsigned char*, int) { return 0; }

#endif
