// Name comparison for chaining and directory-name constraints.
#include "x509/name_compare.h"

#include <string>
#include <vector>

#include "x509/der.h"
#include "x509/parsed_cert.h"

namespace {

bool stringType(unsigned char tag) { return tag == 0x0C || tag == 0x13 || tag == 0x16; }

// The value prepared for comparison; false when it is not plain ASCII.
bool prepared(const mstl::__ptr_size& v, std::string& out) {
    // Leaves out partly filled on failure, so a caller must not use it unless the result is true.
    out.clear();
    bool blank = false;
    for (unsigned i = 0; i < v.size; ++i) {
        unsigned char c = v[i];
        if (c >= 0x80 || c == 0) return false;
        if (c == ' ') {
            // A blank is only noted here and written before the next other character, so "  Foo
            // Bar " becomes "foo bar": the leading and trailing blanks have no character to attach
            // to.
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return true;
}

struct Attribute {
    mstl::__ptr_size type, value;
    unsigned char tag;
};

bool attributes(const mstl::__ptr_size& rdn, std::vector<Attribute>& out) {
    Der set(rdn), atvs;
    if (!set.enter(der::kSet, atvs) || !set.done()) return false;
    while (!atvs.done()) {
        Der atv, v;
        Attribute a;
        if (!atvs.enter(der::kSequence, atv) || !atv.oid(a.type) || !atv.any(a.tag, v) || !atv.done()) return false;
        a.value = v.rest();
        out.push_back(a);
    }
    return true;
}

bool sameAttribute(const Attribute& a, const Attribute& b) {
    if (!sameBytes(a.type, b.type)) return false;
    // Tried first because it also covers tags that are not string types and values that prepared
    // refuses, such as non-ASCII UTF-8, which match on identical bytes alone.
    if (a.tag == b.tag && sameBytes(a.value, b.value)) return true;
    std::string x, y;
    return stringType(a.tag) && stringType(b.tag) && prepared(a.value, x) && prepared(b.value, y) && x == y;
}

}  // namespace

bool sameRdn(const mstl::__ptr_size& a, const mstl::__ptr_size& b) {
    if (sameBytes(a, b)) return true;
    std::vector<Attribute> x, y;
    if (!attributes(a, x) || !attributes(b, y) || x.size() != y.size()) return false;
    // A multi-valued RDN is a set: each attribute of one matches its own attribute of the other.
    std::vector<bool> used(y.size());
    for (const Attribute& p : x) {
        // Taking the first free match is enough: sameAttribute is an equivalence, so equal
        // candidates are interchangeable. The used flags stop one attribute of b from answering
        // for two of a.
        size_t k = 0;
        while (k < y.size() && (used[k] || !sameAttribute(p, y[k]))) ++k;
        if (k == y.size()) return false;
        used[k] = true;
    }
    return true;
}

bool sameName(const mstl::__ptr_size& a, const mstl::__ptr_size& b) {
    if (sameBytes(a, b)) return true;
    std::vector<mstl::__ptr_size> x, y;
    if (!parseName(a, x) || !parseName(b, y) || x.size() != y.size()) return false;
    // RDN order counts here, unlike the order of attributes inside one RDN.
    for (size_t i = 0; i < x.size(); ++i)
        if (!sameRdn(x[i], y[i])) return false;
    return true;
}
