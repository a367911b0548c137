// The plain chain pass of Pkcs6::verifyCertificates: each record is read
// and, in checking mode, its signature is checked with the key of the record
// after it when that one may sign certificates and is named as its issuer.
#include <memory>

#include "log/log.h"
#include "x509/name_compare.h"
#include "x509/parsed_cert.h"
#include "x509/pkcs6.h"
#include "x509/signature_check.h"

void Pkcs6::verifyCertificates(mstl::vector<CertificateInfo>& certs, int mode) {
    if (!certs.size) return;
    const char* what = mode ? "verifying" : "reading";
    logme(5, "%s certificates START", what);
    std::unique_ptr<ParsedCert> above;  // the record after this one, when it may vouch
    for (unsigned i = certs.size; i-- > 0;) {
        CertificateInfo& ci = certs[i];
        std::unique_ptr<ParsedCert> c(new ParsedCert());
        if (!ci.der || !parseCertificate(*ci.der, *c)) {
            above.reset();
            continue;
        }
        fillCertificateInfo(ci, *c);
        if (mode && !ci.verified && above && sameName(above->subject, c->issuer)) {
            const char* why = nullptr;
            ci.verified = checkSignature(*c, *above, &why);
        }
        if (c->maySignCertificates()) above = std::move(c);
        else above.reset();
    }
    logme(5, "%s certificates STOP", what);
}
