// The strict DER reader over arbitrary bytes: a walk of the whole element
// tree, the typed primitives, names, GeneralNames and times; and the DER
// path search of Asn1, which the system still offers.
#include <cstdint>
#include <cstring>
#include <vector>

#include "x509/asn1.h"
#include "x509/der.h"
#include "x509/parsed_cert.h"

namespace {

// Every element, typed reads at each level; nothing may leave the view.
void walk(Der in, int depth) {
    if (depth > 24) return;
    while (!in.done()) {
        Der probe = in;
        mstl::__ptr_size v;
        long long n;
        bool b;
        unsigned unused;
        probe.integer(v);
        probe = in;
        probe.smallInteger(n);
        probe = in;
        probe.boolean(b);
        probe = in;
        probe.oid(v);
        probe = in;
        probe.bitString(unused, v);
        unsigned char tag;
        Der content;
        if (!in.any(tag, content)) return;
        if (tag & 0x20) walk(content, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mstl::__ptr_size all(data, unsigned(size));
    walk(Der(all), 0);
    std::vector<mstl::__ptr_size> rdns;
    parseName(all, rdns);
    NameList names;
    parseGeneralNames(all, names);
    long long t;
    parseTime(der::kUtcTime, all, t);
    parseTime(der::kGeneralizedTime, all, t);
    if (size < 2) return 0;
    // the first byte picks a path length, the next bytes are the path
    size_t plen = data[0] % 6 + 1;
    if (size < 1 + plen) return 0;
    unsigned char path[8] = {0};
    for (size_t i = 0; i < plen; ++i) path[i] = data[1 + i] ? data[1 + i] : 0x90;
    mstl::__ptr_size in(data + 1 + plen, unsigned(size - 1 - plen));
    for (int start = 0; start < 3; ++start) {
        mstl::bytes r = Asn1::getSeq(in, path, start);
        (void)r;
    }
    for (unsigned off = 0; off < in.size && off < 64; ++off) {
        mstl::bytes d = Asn1::getData(in, int(off));
        (void)d;
    }
    return 0;
}
