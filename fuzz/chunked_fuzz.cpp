// The chunked transfer decoder over arbitrary bodies, fed in pieces whose
// sizes come from the first byte, so that every split point is tried.
#include <cstddef>
#include <cstdint>

#include "app/chunked.h"

static int sink(void* context, const unsigned char*, unsigned n) {
    *static_cast<unsigned long long*>(context) += n;
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    unsigned step = data[0] % 17 + 1;
    ChunkedDecoder d;
    unsigned long long got = 0;
    for (size_t i = 1; i < size; i += step) {
        unsigned n = unsigned(size - i < step ? size - i : step);
        ChunkedDecoder::Result r = d.feed(data + i, n, sink, &got);
        if (r != ChunkedDecoder::MORE) break;
    }
    // what was handed on never exceeds what the sizes announced
    if (got > d.announced()) __builtin_trap();
    return 0;
}
