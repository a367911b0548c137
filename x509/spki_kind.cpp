// The subject key's kind for the TLS layer, read by the certificate reader
// (x509/parsed_cert.h), so that there is one way to read a key.
#include "x509/spki_kind.h"

#include "x509/parsed_cert.h"

namespace {

// A digest length as a TLS HashAlgorithm code (RFC 5246 section 7.4.1.4.1).
int tlsHashCode(unsigned length) {
    switch (length) {
        case 20: return 2;
        case 32: return 4;
        case 48: return 5;
        case 64: return 6;
        default: return 0;
    }
}

}  // namespace

SpkiKind spkiKind(const mstl::__ptr_size& cert) {
    SpkiKind k;
    ParsedCert c;
    if (!parseCertificate(cert, c)) return k;
    switch (c.keyKind) {
        case KeyKind::kRsa: k.kind = SpkiKind::kRsa; break;
        case KeyKind::kRsaPss:
            k.kind = SpkiKind::kRsaPss;
            k.pssRestricted = c.keyPssRestricted;
            if (k.pssRestricted) {
                k.pssHash = tlsHashCode(c.keyPss.hash);
                k.pssMgfHash = tlsHashCode(c.keyPss.mgfHash);
                k.pssSaltLength = c.keyPss.saltLength;
            }
            break;
        case KeyKind::kEcP256: k.kind = SpkiKind::kEcP256; break;
        case KeyKind::kEcP384: k.kind = SpkiKind::kEcP384; break;
        case KeyKind::kEcOtherCurve: k.kind = SpkiKind::kEcOther; break;
        default: break;
    }
    return k;
}
