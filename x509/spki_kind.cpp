// The subject public key's algorithm and, for id-RSASSA-PSS, its
// RSASSA-PSS-params (RFC 4055 section 3.1):
//   SEQUENCE { hashAlgorithm [0] DEFAULT sha1, maskGenAlgorithm [1] DEFAULT
//              mgf1SHA1, saltLength [2] DEFAULT 20, trailerField [3] DEFAULT 1 }
#include "x509/spki_kind.h"

#include "x509/der.h"

namespace {

// Content octets of the object identifiers.
const unsigned char RSA_ENCRYPTION[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
const unsigned char RSASSA_PSS[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0A};
const unsigned char MGF1[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x08};
const unsigned char EC_PUBLIC_KEY[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
const unsigned char PRIME256V1[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
const unsigned char SECP384R1[] = {0x2B, 0x81, 0x04, 0x00, 0x22};
const unsigned char SHA1[] = {0x2B, 0x0E, 0x03, 0x02, 0x1A};
const unsigned char SHA2_PREFIX[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02};  // then 1, 2, 3

template <unsigned N>
bool is(const mstl::__ptr_size& oid, const unsigned char (&octets)[N]) {
    return oidEquals(oid, mstl::__ptr_size(octets, N));
}

// A hash AlgorithmIdentifier (parameters absent or NULL) as a TLS HashAlgorithm code, 0 for others.
bool hashAlgorithm(Der& in, int& code) {
    Der alg;
    mstl::__ptr_size oid;
    if (!in.enter(der::kSequence, alg) || !alg.oid(oid)) return false;
    if (!alg.done() && (!alg.null() || !alg.done())) return false;
    code = 0;
    if (is(oid, SHA1)) code = 2;
    if (oid.size == sizeof SHA2_PREFIX + 1 && oidEquals(mstl::__ptr_size(oid.data, sizeof SHA2_PREFIX),
                                                         mstl::__ptr_size(SHA2_PREFIX, sizeof SHA2_PREFIX))) {
        unsigned char last = oid[sizeof SHA2_PREFIX];
        code = last == 1 ? 4 : last == 2 ? 5 : last == 3 ? 6 : 0;
    }
    return true;
}

bool pssParams(Der params, SpkiKind& k) {
    Der seq, field;
    if (!params.enter(der::kSequence, seq) || !params.done()) return false;
    k.pssRestricted = true;
    k.pssHash = k.pssMgfHash = 2;
    k.pssSaltLength = 20;
    bool present = false;
    if (!seq.optional(der::context(0), field, present)) return false;
    if (present && (!hashAlgorithm(field, k.pssHash) || !field.done())) return false;
    if (!seq.optional(der::context(1), field, present)) return false;
    if (present) {
        Der mgf;
        mstl::__ptr_size oid;
        if (!field.enter(der::kSequence, mgf) || !field.done() || !mgf.oid(oid) || !is(oid, MGF1) ||
            !hashAlgorithm(mgf, k.pssMgfHash) || !mgf.done())
            return false;
    }
    if (!seq.optional(der::context(2), field, present)) return false;
    if (present && (!field.smallInteger(k.pssSaltLength) || !field.done())) return false;
    if (!seq.optional(der::context(3), field, present)) return false;
    long long trailer = 1;
    if (present && (!field.smallInteger(trailer) || !field.done())) return false;
    return trailer == 1 && seq.done();
}

}  // namespace

SpkiKind spkiKind(const mstl::__ptr_size& cert) {
    SpkiKind k;
    Der in(cert), c, tbs, spki, alg, version;
    mstl::__ptr_size serial, oid;
    bool present = false;
    if (!in.enter(der::kSequence, c) || !c.enter(der::kSequence, tbs) ||
        !tbs.optional(der::context(0), version, present) || !tbs.integer(serial) || !tbs.skip(der::kSequence) ||
        !tbs.skip(der::kSequence) || !tbs.skip(der::kSequence) || !tbs.skip(der::kSequence) ||
        !tbs.enter(der::kSequence, spki) || !spki.enter(der::kSequence, alg) || !alg.oid(oid))
        return k;
    if (is(oid, RSA_ENCRYPTION)) {
        k.kind = SpkiKind::kRsa;
    } else if (is(oid, RSASSA_PSS)) {
        if (!alg.done() && !pssParams(alg, k)) return SpkiKind();
        k.kind = SpkiKind::kRsaPss;
    } else if (is(oid, EC_PUBLIC_KEY)) {
        mstl::__ptr_size curve;
        if (!alg.oid(curve) || !alg.done()) return k;
        k.kind = is(curve, PRIME256V1) ? SpkiKind::kEcP256 : is(curve, SECP384R1) ? SpkiKind::kEcP384 : SpkiKind::kEcOther;
    }
    return k;
}
