// Certificate message parsing, TLS 1.3 form (context first) and the older
// form, and every certificate it yields read by the certificate reader.
#include <cstdint>
#include <cstdlib>

#include "log/log.h"
#include "tls/ssl3_client.h"
#include "x509/parsed_cert.h"
#include "x509/pkcs6.h"
#include "x509/spki_kind.h"

namespace {

// Treats the fuzz input first as a Certificate message, in both forms, and then as a bare
// certificate, running the certificate readers on each result. Return values are ignored, since a
// run only looks for crashes and the like.
void readCertificate(const mstl::__ptr_size& der) {
    ParsedCert c;
    if (parseCertificate(der, c)) {
        CertificateInfo info;
        fillCertificateInfo(info, c);
        info.clearTexts();
    }
    spkiKind(der);
    mstl::bytes m = Pkcs6::getX509Modulo(der), e = Pkcs6::getX509Exponent(der), p = Pkcs6::getX509EcPub(der);
    Pkcs6::mayIssueCertificates(der);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static initialiser runs once per process, so logging is silenced only on the first input.
    static const bool quiet = (setLogLevel(0), true);
    (void)quiet;
    Ssl3Client c(Ssl3::CIPHERSUITES);
    mstl::vector<unsigned char> body;
    body.assign(data, unsigned(size));
    for (int start = 0; start < 2; ++start) {
        mstl::vector<mstl::vector<unsigned char>> chain = c.parseCertificate3(body, start);
        for (const mstl::bytes& der : chain) readCertificate(der);
    }
    // Reaches the certificate readers even when the message parser yields no certificates.
    readCertificate(mstl::__ptr_size(data, unsigned(size)));
    return 0;
}
