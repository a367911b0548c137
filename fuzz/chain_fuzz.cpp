// Chain reading and signature checks over fuzzed certificate lists.
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "x509/pkcs6.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<mstl::bytes> ders = splitPieces(data, size, 4);
    if (ders.empty()) return 0;
    for (int mode = 0; mode < 2; ++mode) {
        mstl::vector<CertificateInfo> certs;
        for (auto& d : ders) {
            CertificateInfo ci;
            ci.der = &d;
            certs.push_back(ci);
        }
        Pkcs6::verifyCertificates(certs, mode);
        for (auto& c : certs) c.clearTexts();
    }
    return 0;
}
