#include "platform/mstl.h"

namespace mstl {

__vector::__vector(unsigned elemSize, unsigned count) : elementSize(elemSize) {
    if (count == 0) return;
    data = static_cast<unsigned char*>(std::malloc(size_t(count) * elemSize));
    if (data) size = capacity = count;
}

__vector::~__vector() { freeBlock(); }

void __vector::freeBlock() {
    std::free(data);
    data = nullptr;
}

__vector::__vector(__vector&& o) noexcept : __ptr_size(o.data, o.size), capacity(o.capacity), elementSize(o.elementSize) {
    o.data = nullptr;
    o.size = o.capacity = 0;
}

__vector& __vector::operator=(__vector&& o) noexcept {
    if (this == &o) return *this;
    freeBlock();
    data = o.data;
    size = o.size;
    capacity = o.capacity;
    o.data = nullptr;
    o.size = o.capacity = 0;
    return *this;
}

int __vector::reserve(unsigned n) {
    if (capacity < n) {
        void* p = std::realloc(data, size_t(n) * elementSize);
        if (!p) return 0;
        data = static_cast<unsigned char*>(p);
    }
    capacity = n;
    return 1;
}

int __vector::setSize(unsigned n) {
    if (!reserve(n)) return 0;
    size = n;
    return 1;
}

int __vector::setSizeZ(unsigned n) {
    unsigned old = size;
    if (!setSize(n)) return 0;
    if (n > old) std::memset(data + size_t(old) * elementSize, 0, size_t(n - old) * elementSize);
    return 1;
}

}  // namespace mstl
