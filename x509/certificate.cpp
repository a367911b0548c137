// The CertificateInfo texts and the key accessors, all read through the
// strict DER reader (x509/der.h, x509/parsed_cert.h).
//
// Texts: a name lists its common name, surname, organization, unit,
// country, locality, state and street attributes (the first of each), as
// far as present, separated by ", "; dnsNames lists the subjectAltName
// dNSNames last first, each followed by a blank. A 0x00 inside a value
// becomes '?' so that a name cannot end early.
#include <cstdlib>
#include <cstring>
#include <string>

#include "x509/der.h"
#include "x509/oids.h"
#include "x509/parsed_cert.h"
#include "x509/pkcs6.h"

namespace {

void appendText(std::string& s, const mstl::__ptr_size& v) {
    for (unsigned i = 0; i < v.size; ++i) s += v[i] ? char(v[i]) : '?';
}

char* heapText(const std::string& s) { return strdup(s.c_str()); }

// The value of the first attribute of this type in the RDNs, if any.
bool firstValue(const std::vector<mstl::__ptr_size>& rdns, const mstl::bytes& type, mstl::__ptr_size& value) {
    bool found = false;
    forEachAttribute(rdns, [&](const mstl::__ptr_size& t, const mstl::__ptr_size& v) {
        if (sameBytes(t, type)) {
            value = v;
            found = true;
        }
        return found;
    });
    return found;
}

mstl::bytes copyOf(const mstl::__ptr_size& v) {
    mstl::bytes out;
    out.assign(v);
    return out;
}

bool parsed(const mstl::__ptr_size& der, ParsedCert& c) { return der.size && parseCertificate(der, c); }

}  // namespace

void CertificateInfo::clearTexts() {
    free(issuer);
    free(owner);
    free(dnsNames);
    issuer = owner = dnsNames = nullptr;
}

char* readOids(const mstl::__ptr_size& name) {
    std::vector<mstl::__ptr_size> rdns;
    if (!parseName(name, rdns)) return nullptr;
    std::string text;
    bool any = false;
    // Looked up street first and each put in front, so the common name leads.
    for (const mstl::bytes& attribute : oid::NAME_ATTRIBUTES) {
        mstl::__ptr_size v;
        if (!firstValue(rdns, attribute, v)) continue;
        std::string piece;
        appendText(piece, v);
        text = any ? piece + ", " + text : piece;
        any = true;
    }
    return any ? heapText(text) : nullptr;
}

namespace {

// The dNSNames last first, each followed by a blank; null for none.
char* dnsText(const NameList& list) {
    if (list.dns.empty()) return nullptr;
    std::string text;
    for (size_t i = list.dns.size(); i-- > 0;) {
        appendText(text, list.dns[i]);
        text += ' ';
    }
    return heapText(text);
}

}  // namespace

char* readDns(const mstl::__ptr_size& names) {
    NameList list;
    return parseGeneralNames(names, list) ? dnsText(list) : nullptr;
}

void readTimes(CertificateInfo& info, const mstl::__ptr_size& validity) {
    Der in(validity);
    long long from, to;
    if (!parseValidity(in, from, to) || !in.done()) return;
    info.validFrom = from;
    info.validTo = to;
}

void fillCertificateInfo(CertificateInfo& info, const ParsedCert& c) {
    info.clearTexts();
    info.owner = readOids(c.subject);
    info.issuer = readOids(c.issuer);
    info.dnsNames = dnsText(c.san);
    info.validFrom = c.notBefore;
    info.validTo = c.notAfter;
    info.parsed = 1;
}

mstl::bytes Pkcs6::getX509EcPub(const mstl::__ptr_size& cert) {
    ParsedCert c;
    return parsed(cert, c) ? copyOf(c.subjectPublicKey) : mstl::bytes();
}

mstl::bytes Pkcs6::getX509Modulo(const mstl::__ptr_size& cert) {
    ParsedCert c;
    return parsed(cert, c) ? copyOf(c.rsaModulus) : mstl::bytes();
}

mstl::bytes Pkcs6::getX509Exponent(const mstl::__ptr_size& cert) {
    ParsedCert c;
    return parsed(cert, c) ? copyOf(c.rsaExponent) : mstl::bytes();
}

mstl::bytes Pkcs6::getCertificateIssuer(const mstl::__ptr_size& cert) {
    ParsedCert c;
    return parsed(cert, c) ? copyOf(c.issuer) : mstl::bytes();
}

mstl::bytes Pkcs6::getCertificateOwner(const mstl::__ptr_size& cert) {
    ParsedCert c;
    return parsed(cert, c) ? copyOf(c.subject) : mstl::bytes();
}

int Pkcs6::mayIssueCertificates(const mstl::__ptr_size& cert) {
    ParsedCert c;
    return parsed(cert, c) && c.maySignCertificates() ? 1 : 0;
}
