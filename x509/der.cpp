// The strict DER reader (X.690 sections 8 and 10).
#include "x509/der.h"

#include <cstring>

// Works on copies of the header values and moves the view only after every check has passed, which
// is how a failure leaves it in place. content must be a different object from this view, because
// it is written before p and n advance.
bool Der::any(unsigned char& tag, Der& content, mstl::__ptr_size* whole) {
    if (n < 2) return false;
    unsigned char t = p[0];
    if ((t & 0x1f) == 0x1f) return false;  // high tag numbers never occur in a certificate
    size_t len = p[1], head = 2;
    if (len & 0x80) {
        size_t k = len & 0x7f;
        // Checking 2 + k against n comes first, since the next line and the loop read those
        // octets. Four octets at most keep len within 32 bits.
        if (k == 0 || k > 4 || n < 2 + k) return false;  // 0x80: indefinite, not DER
        if (p[2] == 0) return false;                       // leading zero octet
        len = 0;
        for (size_t i = 0; i < k; ++i) len = (len << 8) | p[2 + i];
        // For example, 81 7F is refused because 7F alone would do, while 81 80 is accepted.
        if (len < 0x80) return false;  // the short form was required
        head += k;
    }
    // head never exceeds n here, so the subtraction cannot wrap, whereas head + len could where
    // size_t has 32 bits.
    if (len > n - head) return false;
    tag = t;
    content.p = p + head;
    content.n = len;
    if (whole) *whole = mstl::__ptr_size(p, unsigned(head + len));
    p += head + len;
    n -= head + len;
    return true;
}

bool Der::enter(unsigned char tag, Der& content, mstl::__ptr_size* whole) {
    if (!next(tag)) return false;
    unsigned char t;
    return any(t, content, whole);
}

bool Der::element(unsigned char tag, mstl::__ptr_size& whole) {
    Der c;
    return enter(tag, c, &whole);
}

bool Der::optional(unsigned char tag, Der& content, bool& present) {
    present = next(tag);
    // An absent element leaves content untouched; a malformed one returns false with present
    // already true.
    return !present || enter(tag, content);
}

bool Der::primitive(unsigned char tag, mstl::__ptr_size& value) {
    Der c;
    if (!enter(tag, c)) return false;
    value = c.rest();
    return true;
}

bool Der::integer(mstl::__ptr_size& value) {
    // primitive moves past the element before its content is judged, so the saved view has to be
    // put back on a refusal. The readers below do the same.
    Der save = *this;
    if (!primitive(der::kInteger, value)) return false;
    // X.690 section 8.3.2: the first nine bits are never all 0 or all 1.
    bool ok = value.size > 0 && !(value.size > 1 && ((value[0] == 0 && !(value[1] & 0x80)) ||
                                                     (value[0] == 0xff && (value[1] & 0x80))));
    if (!ok) *this = save;
    return ok;
}

bool Der::unsignedInteger(mstl::__ptr_size& value) {
    Der save = *this;
    if (!integer(value)) return false;
    // integer guarantees at least one octet. A set top bit means a negative number.
    if (value[0] & 0x80) {
        *this = save;
        return false;
    }
    // 00 80 becomes 80, while a lone 00 stays, so zero is still one octet long.
    if (value[0] == 0 && value.size > 1) value = mstl::__ptr_size(value.data + 1, value.size - 1);
    return true;
}

bool Der::smallInteger(long long& value) {
    Der save = *this;
    mstl::__ptr_size v;
    if (!unsignedInteger(v)) return false;
    // Seven octets are 56 bits, which always fit a positive long long; eight could reach its sign
    // bit.
    if (v.size > 7) {
        *this = save;
        return false;
    }
    value = 0;
    for (unsigned i = 0; i < v.size; ++i) value = (value << 8) | v[i];
    return true;
}

bool Der::boolean(bool& value) {
    Der save = *this;
    mstl::__ptr_size v;
    if (!primitive(der::kBoolean, v)) return false;
    if (v.size != 1 || (v[0] != 0 && v[0] != 0xff)) {
        *this = save;
        return false;
    }
    value = v[0] == 0xff;
    return true;
}

bool Der::oid(mstl::__ptr_size& value) {
    Der save = *this;
    if (!primitive(der::kOid, value)) return false;
    // An octet 80 is a fault only where an arc begins. In 81 80 00, which is 16384, it follows an
    // octet with bit 7 set and so lies inside the arc.
    bool ok = value.size > 0 && !(value[value.size - 1] & 0x80);
    for (unsigned i = 0; ok && i < value.size; ++i)
        if (value[i] == 0x80 && (i == 0 || !(value[i - 1] & 0x80))) ok = false;  // an arc starting 0x80
    if (!ok) *this = save;
    return ok;
}

bool Der::bitString(unsigned& unusedBits, mstl::__ptr_size& bits) {
    Der save = *this;
    mstl::__ptr_size v;
    if (!primitive(der::kBitString, v)) return false;
    // The first octet counts the unused bits, 0 to 7; with no bits after it, the count must be 0.
    bool ok = v.size >= 1 && v[0] < 8 && !(v.size == 1 && v[0] != 0);
    // X.690 section 11.2.1: the unused bits are zero.
    if (ok && v.size > 1 && v[0]) ok = (v[v.size - 1] & ((1u << v[0]) - 1)) == 0;
    if (!ok) {
        *this = save;
        return false;
    }
    unusedBits = v[0];
    bits = mstl::__ptr_size(v.data + 1, v.size - 1);
    return true;
}

bool Der::octetAlignedBits(mstl::__ptr_size& bits) {
    Der save = *this;
    unsigned unused;
    if (!bitString(unused, bits)) return false;
    // bitString has already advanced the view and set bits, so a refusal restores the view, but
    // bits keeps its new value.
    if (unused) *this = save;
    return unused == 0;
}

bool Der::null() {
    Der save = *this;
    mstl::__ptr_size v;
    if (!primitive(der::kNull, v)) return false;
    if (v.size) *this = save;
    return v.size == 0;
}

bool sameBytes(const mstl::__ptr_size& a, const mstl::__ptr_size& b) {
    // Sizes are compared first, and two empty views are equal without calling memcmp, whose
    // pointers must not be null even for length 0.
    return a.size == b.size && (a.size == 0 || !memcmp(a.data, b.data, a.size));
}
