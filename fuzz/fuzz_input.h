// Splitting one fuzz input into the pieces a target needs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/mstl.h"

// Reads length-prefixed pieces (2 bytes big-endian, then the bytes) until the
// input ends; a last piece whose length runs past the end takes what is left.
inline std::vector<mstl::bytes> splitPieces(const uint8_t* data, size_t size, size_t maxPieces) {
    std::vector<mstl::bytes> out;
    size_t i = 0;
    while (i + 2 <= size && out.size() < maxPieces) {
        size_t n = size_t(data[i]) << 8 | data[i + 1];
        i += 2;
        if (n > size - i) n = size - i;
        mstl::bytes b;
        b.assign(data + i, unsigned(n));
        out.push_back(std::move(b));
        i += n;
    }
    return out;
}
