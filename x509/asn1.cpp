// DER path reading and element writing.
//
// Invariants: positions are 64-bit and every read of input[p] is preceded by
// a check p < N; lengths read from long-form headers saturate above N, so an
// element that claims more than the input has simply runs to its end.
#include "x509/asn1.h"

#include <cstdlib>

// The version and serial number have no path byte of their own: their tag numbers match no step,
// so getSeq passes over them until the first 0x10 meets the signature algorithm.
const unsigned char Asn1::PK_PATH[] = {0x90, 0x90, 0x10, 0x10, 0x10, 0x10, 0x90, 0x83, 0x00};
const unsigned char Asn1::MODULO_PATH[] = {0x90, 0x82, 0x00};
// 0x02 steps over the modulus so that 0x82 enters the second INTEGER. In 30 06 02 01 05 02 01 03
// the result is 03, where MODULO_PATH gives 05.
const unsigned char Asn1::EXPONENT_PATH[] = {0x90, 0x02, 0x82, 0x00};

namespace {

struct Header {
    long long content;  // first content octet
    long long length;   // content length; negative: indefinite (runs to the limit)
};

// Reads the header at p (p + 1 < n). False when long-form length octets run
// past the input.
bool readHeader(const mstl::__ptr_size& in, long long p, Header& h) {
    long long n = in.size;
    unsigned b = in.data[p + 1];
    h.content = p + 2;
    if (b < 0x80) {
        h.length = b;
        return true;
    }
    h.length = -1;
    if (b == 0x80) return true;
    long long k = b - 0x80;
    // All k length octets must lie inside the input before the loop reads them.
    if (p + 2 + k > n) return false;
    unsigned long long v = 0;
    for (long long i = 0; i < k; ++i) {
        v = (v << 8) | in.data[p + 2 + i];
        // Clamping in each round keeps v small enough that the next shift cannot overflow, however
        // many octets follow. With n = 100, the octets 01 00 give 1, then 256, which becomes 101.
        if (v > (unsigned long long)n) v = (unsigned long long)n + 1;  // saturate
    }
    h.content = p + 2 + k;
    // A long form whose octets are all zero keeps -1 and is handled like the indefinite form.
    if (v) h.length = (long long)v;
    return true;
}

mstl::bytes copyRange(const mstl::__ptr_size& in, long long from, long long to) {
    mstl::bytes out;
    // Ends computed from saturated lengths are cut here; a start at or behind the end gives an
    // empty result.
    if (to > (long long)in.size) to = in.size;
    if (from < to) out.assign(in.data + from, unsigned(to - from));
    return out;
}

}  // namespace

mstl::bytes Asn1::getSeq(const mstl::__ptr_size& in, const unsigned char* path, int start) {
    long long n = in.size;
    long long p = start;
    // At least three bytes must remain at p, here and after every step, so an empty element in the
    // last two bytes is not found.
    if (!path || !path[0] || n == 0 || p < 0 || p + 2 >= n) return mstl::bytes();
    unsigned i = 0;
    long long limit = n;
    for (;;) {
        Header h;
        if (!readHeader(in, p, h)) return mstl::bytes();
        // An indefinite length runs to the end of the element last entered. This is the one use of
        // limit; definite lengths are not held against it.
        long long len = h.length >= 0 ? h.length : (limit > h.content ? limit - h.content : 0);
        long long end = h.content + len;
        unsigned t = in.data[p] & 0x1f;
        unsigned w = path[i];
        if (w == t) {
            // The path index advances only on a match, so elements the path does not name are
            // passed over without using up a step.
            if (path[++i] == 0) return copyRange(in, p, end);
            p = end;
        } else if ((w & 0x7f) == t) {
            limit = end;
            if (path[++i] == 0) return copyRange(in, h.content, end);
            p = h.content;
        } else {
            // The end may lie beyond the input after a saturated length; the check below then
            // stops the search.
            p = end;
        }
        if (p + 2 >= n) return mstl::bytes();
    }
}

mstl::bytes Asn1::getData(const mstl::__ptr_size& in, int offset) {
    long long p = offset;
    if (p < 0 || p + 1 >= (long long)in.size) return mstl::bytes();
    Header h;
    if (!readHeader(in, p, h)) return mstl::bytes();
    if (h.length < 0) return copyRange(in, h.content, in.size);
    return copyRange(in, h.content, h.content + h.length);
}

mstl::bytes Asn1::makeASN1(const mstl::__ptr_size& content, int identifier) {
    mstl::bytes out;
    bool bitString = identifier == 3;
    // The length counts the unused-bits octet too, so it must be added before the short or long
    // form is chosen.
    unsigned long long n = (unsigned long long)content.size + (bitString ? 1 : 0);
    unsigned char head[2 + 8];
    unsigned h = 0;
    head[h++] = (unsigned char)identifier;
    if (n < 0x80) {
        head[h++] = (unsigned char)n;
    } else {
        unsigned k = 0;
        // k is the number of octets n needs: 300 is 0x012C, so k = 2 and the header continues 82
        // 01 2C.
        for (unsigned long long v = n; v; v >>= 8) ++k;
        head[h++] = (unsigned char)(0x80 + k);
        for (unsigned j = k; j-- > 0;) head[h++] = (unsigned char)(n >> (8 * j));
    }
    if (bitString) head[h++] = 0;
    if (!out.reserve(h + content.size)) return out;
    out.append(head, h);
    out.append(content);
    return out;
}

mstl::bytes Asn1::addTo(const mstl::__ptr_size& element, const mstl::__ptr_size& more) {
    if (element.size < 2) return mstl::bytes();
    Header h;
    if (!readHeader(element, 0, h)) return mstl::bytes();
    // Only a positive length contributes content of its own; the end is then cut to the input.
    long long end = h.content + (h.length > 0 ? h.length : 0);
    if (end > (long long)element.size) end = element.size;
    mstl::bytes content;
    long long own = end > h.content ? end - h.content : 0;
    if (!content.reserve(unsigned(own) + more.size)) return content;
    content.append(element.data + h.content, unsigned(own));
    content.append(more);
    // The header is rebuilt because the length changes: 30 03 02 01 05 with 05 00 appended becomes
    // 30 05 02 01 05 05 00.
    return makeASN1(content, element.data[0]);
}

mstl::bytes Asn1::encodeOIDInteger(unsigned int value) {
    unsigned char groups[5];
    unsigned k = 0;
    // Groups come out lowest first; running the body once before the test gives 0 its single octet
    // 00. Five groups hold 35 bits, enough for a 32-bit value.
    do {
        groups[k++] = value & 0x7f;
        value >>= 7;
    } while (value);
    mstl::bytes out;
    if (!out.setSize(k)) return out;
    // The order is reversed and every octet but the last gets bit 7: 840 splits into 0x48 and 6
    // and is written 86 48.
    for (unsigned j = 0; j < k; ++j) out[j] = groups[k - 1 - j] | (j + 1 < k ? 0x80 : 0);
    return out;
}

mstl::bytes Asn1::string2Oid(const char* text) {
    mstl::bytes out;
    if (!text) return out;
    unsigned arcs = 1;
    for (const char* c = text; *c; ++c) arcs += *c == '.';
    // Three arcs mean at least two dots, so the strchr below cannot return null.
    if (arcs < 3) return out;
    const char* c = text;
    int first = atoi(c);
    c = strchr(c, '.') + 1;
    int second = atoi(c);
    // The first two arcs share one octet: "1.2.840" starts with 40 * 1 + 2 = 0x2A, and the loop
    // adds 86 48.
    unsigned char lead = (unsigned char)(40 * first + second);
    if (!out.push_back(lead)) return mstl::bytes();
    while ((c = strchr(c, '.'))) {
        ++c;
        mstl::bytes arc = encodeOIDInteger((unsigned)atoi(c));
        if (!arc.size || !out.append(arc)) return mstl::bytes();
    }
    return out;
}
