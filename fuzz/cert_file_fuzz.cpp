// Certificate files (PEM or DER, as --import and --verify read them) over
// arbitrary bytes: every certificate handed on is one whole DER SEQUENCE.
#include <cstdint>
#include <vector>

#include "app/cert_file.h"

static bool wholeSequence(const mstl::bytes& b) {
    if (b.size < 2 || b.data[0] != 0x30) return false;
    size_t len = b.data[1], head = 2;
    if (len & 0x80) {
        unsigned k = len & 0x7F;
        if (k == 0 || k > 4 || b.size < 2 + k) return false;
        len = 0;
        for (unsigned i = 0; i < k; ++i) len = len << 8 | b.data[2 + i];
        head += k;
    }
    return head + len == b.size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<mstl::bytes> certs;
    CertFileResult r = splitCertificates(data, size, certs);
    if (r != CERT_FILE_OK && !certs.empty()) __builtin_trap();
    for (const mstl::bytes& c : certs)
        if (!wholeSequence(c)) __builtin_trap();
    return 0;
}
