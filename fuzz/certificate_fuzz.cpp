// Certificate message parsing, TLS 1.3 form (context first) and the older form.
#include <cstdint>

#include "log/log.h"
#include "tls/ssl3_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (setLogLevel(0), true);
    (void)quiet;
    Ssl3Client c(Ssl3::CIPHERSUITES);
    mstl::vector<unsigned char> body;
    body.assign(data, unsigned(size));
    for (int start = 0; start < 2; ++start) {
        mstl::vector<mstl::vector<unsigned char>> chain = c.parseCertificate3(body, start);
        (void)chain;
    }
    return 0;
}
