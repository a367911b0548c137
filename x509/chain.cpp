// The chain pass of Pkcs6::verifyCertificates: each record is read and, in
// checking mode, its signature is checked with the key of the record after it.
//
// The key handed down is empty unless that certificate may sign certificates
// (RFC 5280 section 6.1.4 (k) and (n)); a valid leaf cannot vouch for another.
#include <cstring>
#include <memory>

#include "log/log.h"
#include "bignum/secp_r1.h"
#include "digest/sha256.h"
#include "digest/sha512.h"
#include "x509/asn1.h"
#include "x509/oids.h"
#include "x509/pkcs6.h"

namespace {

const unsigned char SIG_OID_PATH[] = {0x90, 0x90, 0x90, 0x86, 0};
const unsigned char EXTENSIONS_PATH[] = {0x90, 0x90, 0x10, 0x10, 0x10, 0x10, 0x10, 0x83, 0};
const unsigned char VALIDITY_PATH[] = {0x90, 0x90, 0x10, 0x10, 0x10, 0};
const unsigned char SIGNATURE_PATH[] = {0x90, 0x10, 0x10, 0x83, 0};
const unsigned char TBS_PATH[] = {0x90, 0x10, 0};
const unsigned char ALG_PATH[] = {0x90, 0x90, 0x06, 0};
const unsigned char ALG_FALLBACK_PATH[] = {0x90, 0x10, 0x90, 0x06, 0};

struct Key {
    mstl::bytes modulus, exponent, ecPoint;
};

// ECDSA-Sig-Value (RFC 5758 section 3.2) as the signature BIT STRING holds
// it; one-byte lengths, s ending exactly at the end.
int checkEcdsa(const mstl::bytes& sigOid, const mstl::bytes& sig, const mstl::bytes& tbs, const Key& key) {
    if (!key.ecPoint.size) return 0;
    std::unique_ptr<MessageDigest> md;
    switch (sigOid[sigOid.size - 1]) {
        case 2: md.reset(new SHA256()); break;
        case 3: md.reset(new SHA384()); break;
        case 4: md.reset(new SHA512()); break;
        default: return 0;
    }
    unsigned i = 0;
    while (i < sig.size && sig[i] != 0x02) ++i;
    if (i + 2 > sig.size) return 0;
    unsigned rLen = sig[i + 1], r = i + 2;
    if (r + rLen + 2 > sig.size || sig[r + rLen] != 0x02) return 0;
    unsigned sLen = sig[r + rLen + 1], s = r + rLen + 2;
    if (s + sLen != sig.size) return 0;
    unsigned char hash[64];
    md->update(tbs.data, tbs.size);
    md->digest(hash);
    return SecpR1::verify(mstl::__ptr_size(hash, unsigned(md->len())), mstl::__ptr_size(sig.data + r, rLen),
                          mstl::__ptr_size(sig.data + s, sLen), key.ecPoint);
}

int checkRsa(const mstl::__ptr_size& cert, const mstl::bytes& sig, const mstl::bytes& tbs, const Key& key) {
    if (!key.modulus.size || !key.exponent.size) return 0;
    mstl::bytes alg = Asn1::getSeq(tbs, ALG_PATH, 0);
    if (!alg.size) alg = Asn1::getSeq(cert, ALG_FALLBACK_PATH, 0);
    if (!alg.size) return 0;
    mstl::bytes sigOid = Asn1::getData(alg, 0);
    // The BIT STRING content starts with its unused-bits count, which must be 0.
    if (!sig.size || sig[0] != 0) return 0;
    return Pkcs6::verifyRsaSignature(mstl::__ptr_size(sig.data + 1, sig.size - 1), key.modulus, key.exponent, sigOid,
                                     tbs);
}

void replace(char*& field, char* text) {
    free(field);
    field = text;
}

// Reads one record; in checking mode also checks it and fills `own` with
// the key it may hand down.
void processOne(CertificateInfo& ci, int mode, const Key& issuerKey, Key& own) {
    if (!ci.der) return;
    const mstl::bytes& c = *ci.der;
    mstl::bytes sigOid = Asn1::getSeq(c, SIG_OID_PATH, 0);
    if (!sigOid.size) return;
    const mstl::bytes& ec = oid::ECDSA_WITH_SHA2;
    bool isEcdsa = sigOid.size == ec.size + 1 && !memcmp(sigOid.data, ec.data, ec.size);
    mstl::bytes subject = Pkcs6::getCertificateOwner(c);
    if (!subject.size) return;
    replace(ci.owner, readOids(subject));
    mstl::bytes extensions = Asn1::getSeq(c, EXTENSIONS_PATH, 0);
    if (extensions.size) replace(ci.dnsNames, readDns(extensions));
    mstl::bytes issuer = Pkcs6::getCertificateIssuer(c);
    if (!issuer.size) return;
    replace(ci.issuer, readOids(issuer));
    mstl::bytes validity = Asn1::getSeq(c, VALIDITY_PATH, 0);
    if (!validity.size) return;
    readTimes(ci, validity);
    ci.parsed = 1;
    if (mode == 0) return;
    mstl::bytes sig = Asn1::getSeq(c, SIGNATURE_PATH, 0);
    if (!sig.size) return;
    if (Pkcs6::mayIssueCertificates(c)) {
        own.modulus = Pkcs6::getX509Modulo(c);
        own.exponent = Pkcs6::getX509Exponent(c);
        own.ecPoint = Pkcs6::getX509EcPub(c);
    }
    if (ci.verified) return;
    mstl::bytes tbs = Asn1::getSeq(c, TBS_PATH, 0);
    ci.verified = isEcdsa ? checkEcdsa(sigOid, sig, tbs, issuerKey) : checkRsa(c, sig, tbs, issuerKey);
}

}  // namespace

void Pkcs6::verifyCertificates(mstl::vector<CertificateInfo>& certs, int mode) {
    if (!certs.size) return;
    const char* what = mode ? "verifying" : "reading";
    logme(5, "%s certificates START", what);
    Key issuerKey;
    for (unsigned i = certs.size; i-- > 0;) {
        Key own;
        processOne(certs[i], mode, issuerKey, own);
        issuerKey = std::move(own);
    }
    logme(5, "%s certificates STOP", what);
}
