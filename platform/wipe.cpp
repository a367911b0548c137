#include "platform/wipe.h"

#include <cstring>

// A plain memset (word-wide, unlike stores through a volatile byte pointer),
// followed by a compiler barrier that claims to read the block, so the stores
// cannot be dropped as dead before the memory is freed.
void secureWipe(void* p, size_t n) {
    if (!p || !n) return;
    std::memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

__attribute__((weak)) void declassify(const void*, size_t) {}

int equalBytes(const void* a, const void* b, size_t n) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    unsigned char d = 0;
    for (size_t i = 0; i < n; ++i) d |= x[i] ^ y[i];
    return d == 0;
}
