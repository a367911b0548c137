// Byte ranges and the one growable array of the system.
//
// Invariants: a __ptr_size is a non-owning view (data, size in elements).
// A __vector owns its block (malloc'd, or null when there is none); elements
// [0, size) are live, the block has room for `capacity` elements. Growth is
// exact: reserve(n) reallocates to n elements when capacity < n, and then
// sets capacity to n even when that is smaller (the block is not shrunk);
// `allocated` is the number of elements the block really has room for.
// A secret vector (secret_bytes) zeroes every block it lets go: the old one
// when it grows (a fresh block is taken instead of realloc, which could free
// the old one unwiped), the elements past a smaller size, and the block
// when it is freed or replaced by a move.
// Vectors are moved, never copied.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace mstl {

struct __ptr_size {
    unsigned char* data = nullptr;
    unsigned size = 0;

    __ptr_size() = default;
    __ptr_size(const void* d, unsigned n) : data(static_cast<unsigned char*>(const_cast<void*>(d))), size(n) {}

    unsigned char operator[](unsigned i) const { return data[i]; }
    const unsigned char* begin() const { return data; }
    const unsigned char* end() const { return data + size; }
    bool empty() const { return size == 0; }
};

class __vector : public __ptr_size {
public:
    unsigned capacity = 0;
    unsigned elementSize;
    unsigned allocated = 0;
    bool secret = false;

    __vector(unsigned elemSize, unsigned count);
    virtual ~__vector();
    __vector(__vector&& o) noexcept;
    __vector& operator=(__vector&& o) noexcept;
    __vector(const __vector&) = delete;
    __vector& operator=(const __vector&) = delete;

    int reserve(unsigned n);
    int setSize(unsigned n);
    int setSizeZ(unsigned n);

protected:
    void freeBlock();
};

template <class T>
class vector : public __vector {
    static_assert(std::is_trivially_destructible_v<T> || std::is_base_of_v<__vector, T>,
                  "elements are relocated bitwise");
public:
    explicit vector(unsigned count = 0) : __vector(sizeof(T), count) {}
    vector(vector&&) noexcept = default;
    vector& operator=(vector&& o) noexcept {
        destroyElements();
        __vector::operator=(std::move(o));
        return *this;
    }
    ~vector() override { destroyElements(); }

    T* get() { return reinterpret_cast<T*>(data); }
    const T* get() const { return reinterpret_cast<const T*>(data); }
    T& operator[](unsigned i) { return get()[i]; }
    const T& operator[](unsigned i) const { return get()[i]; }
    T* begin() { return get(); }
    T* end() { return get() + size; }
    const T* begin() const { return get(); }
    const T* end() const { return get() + size; }
    T& back() { return get()[size - 1]; }

    // Appends one element; 0 when there was no memory (nothing appended).
    int push_back(T v) {
        if (!reserve(size + 1)) return 0;
        new (get() + size) T(std::move(v));
        ++size;
        return 1;
    }
    // Appends n elements (trivial element types only); 0 on failure.
    int append(const void* src, unsigned n) {
        static_assert(std::is_trivially_copyable_v<T>);
        unsigned old = size;
        if (n == 0) return 1;
        if (!setSize(old + n)) return 0;
        std::memcpy(get() + old, src, size_t(n) * sizeof(T));
        return 1;
    }
    int append(const __ptr_size& v) { return append(v.data, v.size); }
    // Replaces the contents with a copy of n elements; 0 on failure.
    int assign(const void* src, unsigned n) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!setSize(n)) return 0;
        if (n) std::memcpy(data, src, size_t(n) * sizeof(T));
        return 1;
    }
    int assign(const __ptr_size& v) { return assign(v.data, v.size); }

private:
    void destroyElements() {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (unsigned i = 0; i < size; ++i) get()[i].~T();
            size = 0;
        }
    }
};

typedef vector<unsigned char> bytes;

// A byte vector for keys and secrets: every block it gives up is zeroed
// first. A plain vector moved into it becomes secret from then on.
class secret_bytes : public vector<unsigned char> {
public:
    explicit secret_bytes(unsigned count = 0) : vector<unsigned char>(count) { secret = true; }
    secret_bytes(vector<unsigned char>&& o) noexcept : vector<unsigned char>(std::move(o)) { secret = true; }
    secret_bytes(secret_bytes&& o) noexcept : vector<unsigned char>(std::move(o)) { secret = true; }
    secret_bytes& operator=(vector<unsigned char>&& o) noexcept {
        vector<unsigned char>::operator=(std::move(o));
        secret = true;
        return *this;
    }
    secret_bytes& operator=(secret_bytes&& o) noexcept {
        vector<unsigned char>::operator=(std::move(o));
        secret = true;
        return *this;
    }
};

}  // namespace mstl
