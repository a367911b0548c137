/*
 * Manages one heap block of fixed-size elements; lengths count elements, and byte offsets are the
 * count times elementSize. Growth runs from setSizeZ through setSize to reserve, which returns 0
 * before any length changes. Moves empty the source, so the block is freed once.
 */
#include "platform/mstl.h"

#include "platform/wipe.h"

namespace mstl {

__vector::__vector(unsigned elemSize, unsigned count) : elementSize(elemSize) {
    if (count == 0) return;
    data = static_cast<unsigned char*>(std::malloc(size_t(count) * elemSize));
    // Without memory the vector stays empty, so size tells the caller.
    if (data) size = capacity = allocated = count;
}

__vector::~__vector() { freeBlock(); }

void __vector::freeBlock() {
    if (secret && data) secureWipe(data, size_t(allocated) * elementSize);
    std::free(data);
    data = nullptr;
    allocated = 0;
}

// A moved block keeps its wiping: a secret source makes the target secret.
__vector::__vector(__vector&& o) noexcept
    : __ptr_size(o.data, o.size), capacity(o.capacity), elementSize(o.elementSize), allocated(o.allocated),
      secret(o.secret) {
    o.data = nullptr;
    o.size = o.capacity = o.allocated = 0;
}

__vector& __vector::operator=(__vector&& o) noexcept {
    if (this == &o) return *this;
    // Comes first because freeBlock wipes by this vector's own secret and allocated, which are
    // overwritten below.
    freeBlock();
    data = o.data;
    size = o.size;
    capacity = o.capacity;
    allocated = o.allocated;
    secret = secret || o.secret;
    o.data = nullptr;
    o.size = o.capacity = o.allocated = 0;
    return *this;
}

int __vector::reserve(unsigned n) {
    if (secret) {
        // Tests allocated, not capacity: after 10 elements are cut to 4, growing to 6 reuses the
        // block, where the other branch would call realloc.
        if (allocated < n) {
            void* p = std::malloc(size_t(n) * elementSize);
            if (!p) return 0;
            if (data) {
                if (size) std::memcpy(p, data, size_t(size) * elementSize);
                secureWipe(data, size_t(allocated) * elementSize);
                std::free(data);
            }
            data = static_cast<unsigned char*>(p);
            allocated = n;
        }
    } else if (capacity < n) {
        void* p = std::realloc(data, size_t(n) * elementSize);
        if (!p) return 0;
        data = static_cast<unsigned char*>(p);
        allocated = n;
    }
    capacity = n;
    return 1;
}

int __vector::setSize(unsigned n) {
    // Needs the old size: going from 10 to 4 four-byte elements wipes bytes 16 to 39.
    if (secret && n < size) secureWipe(data + size_t(n) * elementSize, size_t(size - n) * elementSize);
    if (!reserve(n)) return 0;
    size = n;
    return 1;
}

int __vector::setSizeZ(unsigned n) {
    unsigned old = size;
    if (!setSize(n)) return 0;
    // Elements regained after a shrink may hold old values, so they are cleared too.
    if (n > old) std::memset(data + size_t(old) * elementSize, 0, size_t(n - old) * elementSize);
    return 1;
}

}  // namespace mstl
