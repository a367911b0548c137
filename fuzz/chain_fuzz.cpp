// The chain check over fuzzed certificate lists: path building, the path
// rules and host matching against a scratch store, and the plain pass.
#include <cstdint>

#include "log/log.h"
#include "fuzz/fuzz_home.h"
#include "fuzz/fuzz_input.h"
#include "x509/pkcs6.h"
#include "x509/verify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = (setLogLevel(0), useScratchHome(), true);
    (void)once;
    std::vector<mstl::bytes> ders = splitPieces(data, size, 6);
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
    // The last piece serves as an anchor given beside the store.
    mstl::vector<mstl::bytes> chain, anchors;
    for (size_t i = 0; i < ders.size(); ++i) {
        mstl::bytes copy;
        copy.assign(ders[i]);
        if (i + 1 == ders.size() && i > 0) anchors.push_back(std::move(copy));
        else chain.push_back(std::move(copy));
    }
    for (const char* host : {"leaf.example", "127.0.0.1"}) {
        ChainVerdict v = checkChain(host, chain, 1780272000LL, &anchors);
        (void)v.accepted();
        (void)v.reason(host);
    }
    return 0;
}
