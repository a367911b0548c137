// X.509 certificate reading (RFC 5280 section 4.1) and the chain signature checks.
//
// Fields are fetched with Asn1 paths on the DER bytes; names and DNS names
// are located by a byte search for their OID octets. The chain is walked from
// the top down: the key of each certificate that may sign certificates
// becomes the issuer key of the one below it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "log/log.h"
#include "x509/asn1.h"
#include "x509/oids.h"
#include "x509/pkcs6.h"

namespace {

const unsigned char SUBJECT_PATH[] = {0x90, 0x90, 0x10, 0x10, 0x10, 0x10, 0};
const unsigned char ISSUER_PATH[] = {0x90, 0x90, 0x10, 0x10, 0};
const unsigned char PK_FALLBACK_PATH[] = {0x90, 0x90, 0x10, 0x90, 0x83, 0};

// A heap string of the bytes; a 0x00 inside becomes '?' so that a name
// cannot end early (the NUL-prefix trick against host-name matching).
char* textOf(const mstl::__ptr_size& v, const char* before, const char* after) {
    size_t a = strlen(after), b = strlen(before);
    char* s = static_cast<char*>(malloc(b + v.size + a + 1));
    if (!s) return nullptr;
    memcpy(s, before, b);
    for (unsigned i = 0; i < v.size; ++i) s[b + i] = v.data[i] ? char(v.data[i]) : '?';
    memcpy(s + b + v.size, after, a + 1);
    return s;
}

// text = piece + sep + text (text may be null); frees the old text.
char* prepend(char* text, const mstl::__ptr_size& piece, const char* sep) {
    char* s = textOf(piece, "", text ? sep : "");
    if (!s) return text;
    if (!text) return s;
    size_t n = strlen(s), m = strlen(text);
    char* joined = static_cast<char*>(realloc(s, n + m + 1));
    if (joined) memcpy(joined + n, text, m + 1);
    else free(s);
    free(text);
    return joined;
}

mstl::bytes subjectPublicKey(const mstl::__ptr_size& cert) {
    mstl::bytes pk = Asn1::getSeq(cert, Asn1::PK_PATH, 0);
    if (!pk.size) pk = Asn1::getSeq(cert, PK_FALLBACK_PATH, 0);
    return pk;
}

mstl::bytes rsaPart(const mstl::__ptr_size& cert, const unsigned char* path) {
    mstl::bytes pk = subjectPublicKey(cert);
    if (!pk.size) return pk;
    return Asn1::getSeq(pk, path, pk.data[0] == 0 ? 1 : 0);
}

// A minimal bounded DER reader for the extension checks.
struct Der {
    const unsigned char* p;
    size_t n;

    // Reads one element with a definite length that fits; false otherwise.
    bool next(unsigned char& tag, Der& content) {
        if (n < 2) return false;
        tag = p[0];
        size_t len = p[1], head = 2;
        if (len & 0x80) {
            size_t k = len & 0x7f;
            if (k == 0 || k > 4 || n < 2 + k) return false;
            len = 0;
            for (size_t i = 0; i < k; ++i) len = (len << 8) | p[2 + i];
            head += k;
        }
        if (len > n - head) return false;
        content = Der{p + head, len};
        p += head + len;
        n -= head + len;
        return true;
    }
};

bool oidIs(const Der& d, const mstl::bytes& o) { return d.n == o.size && !memcmp(d.p, o.data, d.n); }

// basicConstraints (RFC 5280 section 4.2.1.9): SEQUENCE { BOOLEAN cA DEFAULT FALSE, ... }.
bool isCa(Der value) {
    unsigned char tag;
    Der seq, flag;
    if (!value.next(tag, seq) || tag != 0x30) return false;
    return seq.next(tag, flag) && tag == 0x01 && flag.n == 1 && flag.p[0] != 0;
}

// keyUsage (RFC 5280 section 4.2.1.3): BIT STRING, keyCertSign is bit 5.
bool allowsCertSign(Der value) {
    unsigned char tag;
    Der bits;
    if (!value.next(tag, bits) || tag != 0x03 || bits.n < 2) return false;
    return (bits.p[1] & 0x04) != 0;
}

}  // namespace

void CertificateInfo::clearTexts() {
    free(issuer);
    free(owner);
    free(dnsNames);
    issuer = owner = dnsNames = nullptr;
}

mstl::bytes Pkcs6::getX509EcPub(const mstl::__ptr_size& cert) { return subjectPublicKey(cert); }
mstl::bytes Pkcs6::getX509Modulo(const mstl::__ptr_size& cert) { return rsaPart(cert, Asn1::MODULO_PATH); }
mstl::bytes Pkcs6::getX509Exponent(const mstl::__ptr_size& cert) { return rsaPart(cert, Asn1::EXPONENT_PATH); }
mstl::bytes Pkcs6::getCertificateIssuer(const mstl::__ptr_size& cert) { return Asn1::getSeq(cert, ISSUER_PATH, 0); }
mstl::bytes Pkcs6::getCertificateOwner(const mstl::__ptr_size& cert) { return Asn1::getSeq(cert, SUBJECT_PATH, 0); }

int Pkcs6::mayIssueCertificates(const mstl::__ptr_size& cert) {
    Der d{cert.data, cert.size}, c, tbs, e;
    unsigned char tag;
    if (!d.next(tag, c) || tag != 0x30 || !c.next(tag, tbs) || tag != 0x30) return 0;
    Der walk = tbs;
    if (!walk.next(tag, e)) return 0;
    if (tag != 0xA0) return 1;  // no version field: version 1
    unsigned char vt;
    Der v;
    if (!e.next(vt, v) || vt != 0x02 || v.n != 1) return 0;
    if (v.p[0] < 2) return 1;  // versions 1 and 2 carry no extensions
    Der extensions{nullptr, 0};
    while (walk.next(tag, e))
        if (tag == 0xA3) extensions = e;
    Der list;
    if (!extensions.p || !extensions.next(tag, list) || tag != 0x30) return 0;
    bool ca = false, usageOk = true;
    Der ext;
    while (list.next(tag, ext)) {
        Der id, field, value{nullptr, 0};
        if (tag != 0x30 || !ext.next(tag, id) || tag != 0x06) return 0;
        while (ext.next(tag, field))
            if (tag == 0x04) value = field;
        if (oidIs(id, oid::BASIC_CONSTRAINTS)) ca = isCa(value);
        else if (oidIs(id, oid::KEY_USAGE)) usageOk = allowsCertSign(value);
    }
    return ca && usageOk;
}

mstl::bytes getValueFor(const mstl::__ptr_size& der, const mstl::__ptr_size& oidOctets) {
    unsigned m = oidOctets.size, n = der.size;
    if (!m || m >= n) return mstl::bytes();
    for (unsigned i = 0; i + m < n; ++i)
        if (!memcmp(der.data + i, oidOctets.data, m)) return Asn1::getData(der, int(i + m));
    return mstl::bytes();
}

char* readOids(const mstl::__ptr_size& name) {
    char* text = nullptr;
    for (const mstl::bytes& attribute : oid::NAME_ATTRIBUTES) {
        mstl::bytes v = getValueFor(name, attribute);
        if (v.size) text = prepend(text, v, ", ");
    }
    return text;
}

char* readDns(const mstl::__ptr_size& extensions) {
    mstl::bytes v = getValueFor(extensions, oid::SUBJECT_ALT_NAME);
    char* text = nullptr;
    for (unsigned i = 0; i + 1 < v.size;) {
        if (v[i] != 0x82) {
            ++i;
            continue;
        }
        unsigned len = v[i + 1];
        if (i + 2 + len <= v.size) {
            char* s = textOf(mstl::__ptr_size(v.data + i + 2, len), "", " ");
            if (s) {
                text = prepend(text, mstl::__ptr_size(s, unsigned(strlen(s))), "");
                free(s);
            }
        }
        i += 3;
    }
    return text;
}

void readTimes(CertificateInfo& info, const mstl::__ptr_size& validity) {
    int found = 0;
    for (unsigned i = 0; i + 1 < validity.size && found < 2;) {
        unsigned char tag = validity[i];
        if (tag != 23 && tag != 24) {
            ++i;
            continue;
        }
        unsigned len = validity[i + 1];
        if (i + 2 + len > validity.size) return;
        if ((tag == 23 && len != 13) || (tag == 24 && len != 15)) return;
        char text[16];
        memcpy(text, validity.data + i + 2, len);
        text[len] = 0;
        struct tm t = {};
        int n = sscanf(text, tag == 23 ? "%2d%2d%2d%2d%2d%2d" : "%4d%2d%2d%2d%2d%2d", &t.tm_year, &t.tm_mon,
                       &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec);
        if (n < 6) return;
        if (tag == 23 && t.tm_year < 50) t.tm_year += 100;
        if (tag == 24) t.tm_year -= 1900;
        t.tm_mon -= 1;
        long long seconds = (long long)timegm(&t);
        if (found++ == 0) info.validFrom = seconds;
        else info.validTo = seconds;
        i += 2 + len;
    }
}
