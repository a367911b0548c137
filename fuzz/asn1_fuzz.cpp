// DER path search and element reads over arbitrary bytes.
#include <cstdint>
#include <cstring>

#include "x509/asn1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
    mstl::bytes a = Asn1::getSeq(in, Asn1::PK_PATH, 0);
    mstl::bytes m = Asn1::getSeq(in, Asn1::MODULO_PATH, 0);
    mstl::bytes e = Asn1::getSeq(in, Asn1::EXPONENT_PATH, 0);
    return 0;
}
