// A bounds-checked reader over a byte range, for every parse of server bytes.
//
// Invariant: pos <= size at all times; a read that does not fit fails, leaves
// pos unchanged and writes nothing, so no index can run past the message.
#pragma once

#include "platform/mstl.h"

class ByteReader {
public:
    explicit ByteReader(const mstl::__ptr_size& in, unsigned start = 0)
        : data(in.data), size(in.size), pos(start <= in.size ? start : in.size) {}

    unsigned position() const { return pos; }
    unsigned left() const { return size - pos; }
    bool u8(unsigned& v) { return number(v, 1); }
    bool u16(unsigned& v) { return number(v, 2); }
    bool u24(unsigned& v) { return number(v, 3); }
    // n bytes into out (replacing its contents).
    bool take(mstl::vector<unsigned char>& out, unsigned n) {
        if (n > left() || !out.assign(data + pos, n)) return false;
        pos += n;
        return true;
    }
    // A view of the next n bytes.
    bool view(mstl::__ptr_size& out, unsigned n) {
        if (n > left()) return false;
        out = mstl::__ptr_size(data + pos, n);
        pos += n;
        return true;
    }
    bool skip(unsigned n) {
        if (n > left()) return false;
        pos += n;
        return true;
    }

private:
    bool number(unsigned& v, unsigned n) {
        if (n > left()) return false;
        unsigned r = 0;
        for (unsigned i = 0; i < n; ++i) r = r << 8 | data[pos + i];
        v = r;
        pos += n;
        return true;
    }

    const unsigned char* data;
    unsigned size;
    unsigned pos;
};
