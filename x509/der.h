// The one strict DER reader every certificate field is read through.
//
// Invariant: a Der is a view of the content of the element last entered;
// nothing is read outside it. Every element read has a single-octet
// identifier (tag numbers below 31), a definite length in its minimal
// form (short form below 128, long form without leading zero octets, at
// most four length octets) that fits inside the view; a reader that fails
// leaves the view where it was. Callers check done() after the last field,
// so no element carries trailing bytes.
#pragma once

#include "platform/mstl.h"

namespace der {

constexpr unsigned char kBoolean = 0x01;
constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kBitString = 0x03;
constexpr unsigned char kOctetString = 0x04;
constexpr unsigned char kNull = 0x05;
constexpr unsigned char kOid = 0x06;
constexpr unsigned char kUtcTime = 0x17;
constexpr unsigned char kGeneralizedTime = 0x18;
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kSet = 0x31;
// Context-specific tags: [n] constructed and [n] primitive.
constexpr unsigned char context(unsigned n) { return (unsigned char)(0xA0 | n); }
constexpr unsigned char implicit(unsigned n) { return (unsigned char)(0x80 | n); }

}  // namespace der

class Der {
public:
    Der() = default;
    explicit Der(const mstl::__ptr_size& in) : p(in.data), n(in.size) {}

    // No bytes left in the view.
    bool done() const { return n == 0; }
    // The identifier of the next element (0 when none is left).
    unsigned char peekTag() const { return n ? p[0] : 0; }
    bool next(unsigned char tag) const { return n && p[0] == tag; }

    // Reads the next element: its identifier, its content as a new view and
    // (when asked) the whole element with its header.
    bool any(unsigned char& tag, Der& content, mstl::__ptr_size* whole = nullptr);
    // The next element, which must carry this tag.
    bool enter(unsigned char tag, Der& content, mstl::__ptr_size* whole = nullptr);
    bool element(unsigned char tag, mstl::__ptr_size& whole);
    // An element that may be absent: true when it is absent (present = false)
    // or read; false only when it is present and malformed.
    bool optional(unsigned char tag, Der& content, bool& present);

    // Content of a primitive of this tag.
    bool primitive(unsigned char tag, mstl::__ptr_size& value);
    // INTEGER in minimal two's complement form (content octets).
    bool integer(mstl::__ptr_size& value);
    // A non-negative INTEGER as bytes without the sign octet.
    bool unsignedInteger(mstl::__ptr_size& value);
    // A small non-negative INTEGER.
    bool smallInteger(long long& value);
    // BOOLEAN: DER allows only 00 and FF.
    bool boolean(bool& value);
    // OBJECT IDENTIFIER content, well formed (arcs minimally encoded, last octet ends an arc).
    bool oid(mstl::__ptr_size& value);
    // BIT STRING: the unused-bit count and the bits (unused bits zero).
    bool bitString(unsigned& unusedBits, mstl::__ptr_size& bits);
    // BIT STRING with no unused bits.
    bool octetAlignedBits(mstl::__ptr_size& bits);
    bool null();

    // The remaining bytes of the view.
    mstl::__ptr_size rest() const { return mstl::__ptr_size(p, unsigned(n)); }

private:
    const unsigned char* p = nullptr;
    size_t n = 0;
};

// True when the two views hold the same bytes (OIDs are compared so too).
bool sameBytes(const mstl::__ptr_size& a, const mstl::__ptr_size& b);
