// Name, subjectAltName and validity readers over arbitrary bytes.
#include <cstdint>
#include <cstdlib>

#include "x509/pkcs6.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mstl::__ptr_size in(data, unsigned(size));
    free(readOids(in));
    free(readDns(in));
    CertificateInfo ci;
    readTimes(ci, in);
    return 0;
}
