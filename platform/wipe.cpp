#include "platform/wipe.h"

void secureWipe(void* p, size_t n) {
    volatile unsigned char* q = static_cast<volatile unsigned char*>(p);
    while (n--) *q++ = 0;
}

__attribute__((weak)) void declassify(const void*, size_t) {}

int equalBytes(const void* a, const void* b, size_t n) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    unsigned char d = 0;
    for (size_t i = 0; i < n; ++i) d |= x[i] ^ y[i];
    return d == 0;
}
