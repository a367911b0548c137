// Certificate fields through the strict DER reader: the TBSCertificate in
// order (RFC 5280 section 4.1), the algorithm identifiers (RFC 3279, 4055,
// 5758), the subject key and the extensions this system processes.
#include "x509/parsed_cert.h"

#include <cstring>

#include "x509/der.h"
#include "x509/name_compare.h"

namespace {

// Variadic because the octets are separated by commas; sizeof takes the length from the list
// itself, so the two cannot disagree.
#define OID(name, ...)                                         \
    const unsigned char name##_BYTES[] = {__VA_ARGS__};        \
    const mstl::__ptr_size name(name##_BYTES, sizeof name##_BYTES)

// The first octet joins two arcs, 1 * 40 + 2 = 0x2A. Later arcs are base 128 with the top bit set
// on all but the last octet: 840 = 6 * 128 + 72 gives 86 48, and 113549 gives 86 F7 0D.
OID(RSA_ENCRYPTION, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01);
OID(RSA_MD5, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x04);
OID(RSA_SHA1, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x05);
OID(RSA_MGF1, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x08);
OID(RSA_PSS, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0A);
OID(RSA_SHA256, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B);
OID(RSA_SHA384, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0C);
OID(RSA_SHA512, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0D);
OID(EC_PUBLIC_KEY, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01);
OID(P256, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07);
// 1.3.132.0.34: 1 * 40 + 3 = 0x2B, then 132 = 1 * 128 + 4 as 81 04, then 0 and 34.
OID(P384, 0x2B, 0x81, 0x04, 0x00, 0x22);
OID(ECDSA_SHA1, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x01);
OID(ECDSA_SHA256, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02);
OID(ECDSA_SHA384, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x03);
OID(ECDSA_SHA512, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x04);
OID(DSA, 0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x01);
OID(SHA1, 0x2B, 0x0E, 0x03, 0x02, 0x1A);
OID(SHA256, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01);
OID(SHA384, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02);
OID(SHA512, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03);
OID(COMMON_NAME, 0x55, 0x04, 0x03);
OID(EMAIL_ADDRESS, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01);
OID(SERVER_AUTH, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x01);
OID(ANY_EKU, 0x55, 0x1D, 0x25, 0x00);
OID(ANY_POLICY, 0x55, 0x1D, 0x20, 0x00);
OID(AUTHORITY_INFO_ACCESS, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x01, 0x01);

// Extensions by the last octet of id-ce (2.5.29.n).
enum : unsigned char {
    // The values stay below 64, so each has its own bit in seenIdCe, and none is 0, which the
    // switch in extension uses for identifiers outside this arc.
    kSubjectKeyId = 14,
    kKeyUsage = 15,
    kSubjectAltName = 17,
    kIssuerAltName = 18,
    kBasicConstraints = 19,
    kNameConstraints = 30,
    kCertificatePolicies = 32,
    kPolicyMappings = 33,
    kAuthorityKeyId = 35,
    kPolicyConstraints = 36,
    kExtKeyUsage = 37,
    kInhibitAnyPolicy = 54,
};

bool is(const mstl::__ptr_size& a, const mstl::__ptr_size& b) { return sameBytes(a, b); }

// Digest length for a hash AlgorithmIdentifier's OID; 0 for another.
unsigned hashLength(const mstl::__ptr_size& o) {
    if (is(o, SHA1)) return 20;
    if (is(o, SHA256)) return 32;
    if (is(o, SHA384)) return 48;
    if (is(o, SHA512)) return 64;
    return 0;
}

// A hash AlgorithmIdentifier: OID with absent or NULL parameters.
bool hashAlgorithm(Der& in, unsigned& length) {
    Der alg;
    mstl::__ptr_size o;
    if (!in.enter(der::kSequence, alg) || !alg.oid(o)) return false;
    // NULL is consumed if it is there; other parameters stay unread and make the final done()
    // fail.
    if (alg.next(der::kNull) && !alg.null()) return false;
    // An unknown hash is no parse error: it gives length 0 and the certificate stays readable.
    length = hashLength(o);
    return alg.done();
}

// RSASSA-PSS-params (RFC 4055 section 3.1), the content of the SEQUENCE.
bool pssParams(Der p, PssParams& out) {
    Der field;
    bool present;
    // Starts from the defaults, so an absent field keeps its default instead of a value from an
    // earlier use of the record. The fields are read in ascending tag order; one out of order is
    // left over and fails p.done() at the end.
    out = PssParams();
    if (!p.optional(der::context(0), field, present)) return false;
    if (present && (!hashAlgorithm(field, out.hash) || !field.done())) return false;
    // 20 is the SHA-1 length, the default hash of MGF1 when field [1] is absent.
    out.mgfHash = 20;
    if (!p.optional(der::context(1), field, present)) return false;
    if (present) {
        Der mgf;
        mstl::__ptr_size o;
        // MGF1 is the one mask function accepted, and its own parameter is again a hash
        // AlgorithmIdentifier, read next.
        if (!field.enter(der::kSequence, mgf) || !field.done() || !mgf.oid(o) || !is(o, RSA_MGF1)) return false;
        if (!hashAlgorithm(mgf, out.mgfHash) || !mgf.done()) return false;
    }
    if (!p.optional(der::context(2), field, present)) return false;
    if (present) {
        long long salt;
        // The bound is applied before the value is narrowed to unsigned.
        if (!field.smallInteger(salt) || !field.done() || salt > 1024) return false;
        out.saltLength = unsigned(salt);
    }
    if (!p.optional(der::context(3), field, present)) return false;
    if (present) {
        long long trailer;
        // 1 is the one trailer value RFC 4055 defines, so it is checked but not stored.
        if (!field.smallInteger(trailer) || !field.done() || trailer != 1) return false;
    }
    return p.done();  // a hash we lack stays 0: such a signature is never verified
}

// A signature AlgorithmIdentifier (whole element) -> the algorithm.
bool signatureAlgorithm(const mstl::__ptr_size& whole, SigAlg& alg, PssParams& pss) {
    Der in(whole), a;
    mstl::__ptr_size o;
    if (!in.enter(der::kSequence, a) || !in.done() || !a.oid(o)) return false;
    struct Entry {
        const mstl::__ptr_size* oid;
        SigAlg alg;
        bool rsa;
    };
    // The rsa flag selects the parameter rule: a NULL is consumed for RSA, while for ECDSA it
    // stays unread and a.done() refuses it.
    static const Entry table[] = {
        {&RSA_MD5, SigAlg::kRsaMd5, true},           {&RSA_SHA1, SigAlg::kRsaSha1, true},
        {&RSA_SHA256, SigAlg::kRsaSha256, true},     {&RSA_SHA384, SigAlg::kRsaSha384, true},
        {&RSA_SHA512, SigAlg::kRsaSha512, true},     {&ECDSA_SHA1, SigAlg::kEcdsaSha1, false},
        {&ECDSA_SHA256, SigAlg::kEcdsaSha256, false}, {&ECDSA_SHA384, SigAlg::kEcdsaSha384, false},
        {&ECDSA_SHA512, SigAlg::kEcdsaSha512, false},
    };
    alg = SigAlg::kUnknown;
    if (is(o, RSA_PSS)) {
        Der params;
        // In a signature the PSS parameters must be present, even if the SEQUENCE is empty; in a
        // key, subjectKey lets them be absent.
        if (!a.enter(der::kSequence, params) || !a.done() || !pssParams(params, pss)) return false;
        alg = SigAlg::kRsaPss;
        return true;
    }
    for (const Entry& e : table) {
        if (!is(o, *e.oid)) continue;
        // RFC 3279 section 2.2.1: NULL parameters (tolerated absent); RFC 5758 section 3.2: absent.
        if (e.rsa && a.next(der::kNull) && !a.null()) return false;
        if (!a.done()) return false;
        alg = e.alg;
        return true;
    }
    return true;  // an algorithm we do not know: read, never verified
}

// Bit length of a big-endian unsigned number.
unsigned bitLength(const mstl::__ptr_size& v) {
    unsigned i = 0;
    while (i < v.size && !v[i]) ++i;
    // Zero or an empty number has no top bit, and the loop below would read past the end.
    if (i == v.size) return 0;
    unsigned bits = (v.size - i) * 8;
    // For 00 01 00 01 the leading zero byte is skipped, leaving 3 * 8 = 24 bits; 0x01 needs seven
    // shifts to bring its one to the top, so the result is 17.
    for (unsigned top = v[i]; !(top & 0x80); top <<= 1) --bits;
    return bits;
}

// SubjectPublicKeyInfo (RFC 5280 section 4.1.2.7).
bool subjectKey(Der& tbs, ParsedCert& c) {
    Der spki, alg;
    mstl::__ptr_size o, bits;
    if (!tbs.enter(der::kSequence, spki) || !spki.enter(der::kSequence, alg) || !alg.oid(o)) return false;
    // Works on a copy so that spki still stands before the BIT STRING, which the block below reads
    // a second time in raw form.
    Der key = spki;
    unsigned unused;
    if (!key.bitString(unused, bits) || !key.done()) return false;
    {
        Der raw(spki.rest()), content;
        unsigned char t;
        if (!raw.any(t, content)) return false;
        // Keeps the whole content of the BIT STRING, including the leading octet that counts
        // unused bits; bits above holds the key without it.
        c.subjectPublicKey = content.rest();
    }
    if (is(o, RSA_ENCRYPTION) || is(o, RSA_PSS)) {
        if (is(o, RSA_ENCRYPTION)) {
            if (alg.next(der::kNull) && !alg.null()) return false;
            if (!alg.done()) return false;
            c.keyKind = KeyKind::kRsa;
        } else {
            Der params;
            if (alg.next(der::kSequence)) {
                if (!alg.enter(der::kSequence, params) || !pssParams(params, c.keyPss)) return false;
                // Set only when parameters are present. Without them the key is not tied to one
                // hash, mask hash and salt length.
                c.keyPssRestricted = true;
            }
            if (!alg.done()) return false;
            c.keyKind = KeyKind::kRsaPss;
        }
        Der rsaKey(bits), seq;
        mstl::__ptr_size modulus, exponent;
        // An RSA key is itself DER in whole octets, so unused bits in the last one are refused.
        if (unused || !rsaKey.enter(der::kSequence, seq) || !rsaKey.done()) return false;
        Der ints = seq;
        if (!ints.unsignedInteger(modulus) || !ints.unsignedInteger(exponent) || !ints.done()) return false;
        // The pass above proves that there are exactly two unsigned INTEGERs. This second pass
        // takes their content octets as encoded, and its results need no test because the same
        // elements were just read.
        Der raw = seq;
        raw.primitive(der::kInteger, c.rsaModulus);
        raw.primitive(der::kInteger, c.rsaExponent);
        c.rsaBits = bitLength(modulus);
        return true;
    }
    if (is(o, EC_PUBLIC_KEY)) {
        mstl::__ptr_size curve;
        if (alg.next(der::kOid)) {
            if (!alg.oid(curve) || !alg.done()) return false;
            if (is(curve, P256)) c.keyKind = KeyKind::kEcP256;
            else if (is(curve, P384)) c.keyKind = KeyKind::kEcP384;
            else c.keyKind = KeyKind::kEcOtherCurve;
        } else {
            c.keyKind = KeyKind::kEcExplicit;  // specified or implicit parameters
        }
        // An uncompressed point is 0x04 and two coordinates: 1 + 2 * 32 = 65 bytes for P-256 and 1
        // + 2 * 48 = 97 for P-384. The value 0 means there is no form to check.
        unsigned want = c.keyKind == KeyKind::kEcP256 ? 65 : c.keyKind == KeyKind::kEcP384 ? 97 : 0;
        // A point of another form does not fail the parse; the key is only moved out of the two
        // named curve kinds.
        if (want && (unused || bits.size != want || bits[0] != 0x04)) c.keyKind = KeyKind::kEcOtherCurve;
        return true;
    }
    if (is(o, DSA)) c.keyKind = KeyKind::kDsa;
    // For an algorithm not listed, keyKind keeps the value set by the reset in parseCertificate,
    // and the certificate still parses.
    return true;
}

// The subject's attributes this system uses: common names and emailAddress.
bool subjectAttributes(const mstl::__ptr_size& name, ParsedCert& c) {
    std::vector<mstl::__ptr_size> rdns;
    if (!parseName(name, rdns)) return false;
    forEachAttribute(rdns, [&](const mstl::__ptr_size& type, const mstl::__ptr_size& value) {
        // Values are appended in the order of the name, which is why constrainedNames can take the
        // last with back().
        if (is(type, COMMON_NAME)) c.commonNames.push_back(value);
        if (is(type, EMAIL_ADDRESS)) c.subjectHasEmail = true;
        return false;
    });
    return true;
}

// basicConstraints (RFC 5280 section 4.2.1.9).
bool basicConstraints(Der v, ParsedCert& c) {
    Der seq;
    if (!v.enter(der::kSequence, seq) || !v.done()) return false;
    c.hasBasicConstraints = true;
    // Both fields are optional: an empty SEQUENCE is valid and leaves ca and pathLen at their
    // initial values.
    if (seq.next(der::kBoolean) && !seq.boolean(c.ca)) return false;
    if (seq.next(der::kInteger)) {
        if (!seq.smallInteger(c.pathLen)) return false;
    }
    return seq.done();
}

// keyUsage (RFC 5280 section 4.2.1.3): at least one bit set.
bool keyUsage(Der v, ParsedCert& c) {
    unsigned unused;
    mstl::__ptr_size bits;
    // RFC 5280 defines nine bits, so two octets are enough.
    if (!v.bitString(unused, bits) || !v.done() || bits.size == 0 || bits.size > 2) return false;
    c.keyUsage = 0;
    // Named bit 0 is the top bit of the first octet but becomes bit 0 of the mask. The octet 0x06
    // sets named bits 5 and 6, giving 0x60; a second octet of 0x80 sets bit 8, giving 0x100.
    for (unsigned i = 0; i < bits.size; ++i)
        for (unsigned b = 0; b < 8; ++b)
            if (bits[i] & (0x80 >> b)) c.keyUsage |= 1u << (8 * i + b);
    c.hasKeyUsage = true;
    return c.keyUsage != 0;
}

// extKeyUsage (RFC 5280 section 4.2.1.12): a non-empty list of OIDs.
bool extKeyUsage(Der v, ParsedCert& c) {
    Der seq;
    if (!v.enter(der::kSequence, seq) || !v.done() || seq.done()) return false;
    c.hasEku = true;
    // Every OID is read, so a bad one fails the extension, but only the two usages below leave a
    // mark.
    while (!seq.done()) {
        mstl::__ptr_size o;
        if (!seq.oid(o)) return false;
        if (is(o, SERVER_AUTH)) c.ekuServerAuth = true;
        if (is(o, ANY_EKU)) c.ekuAny = true;
    }
    return true;
}

// A GeneralName identifier (RFC 5280 section 4.2.1.6): [0] to [8], otherName
// [0], x400Address [3], directoryName [4] and ediPartyName [5] constructed,
// the others primitive. `kind` gets the tag number.
bool generalNameKind(unsigned char tag, unsigned& kind) {
    kind = tag & 0x1f;
    // The class bits must say context-specific. 0x82 passes as kind 2, primitive, and 0xA4 as kind
    // 4, constructed; 0xA2 fails because a dNSName is primitive.
    if ((tag & 0xc0) != 0x80 || kind > 8) return false;
    bool constructed = tag & 0x20;
    return constructed == (kind == 0 || kind == 3 || kind == 4 || kind == 5);
}

// GeneralSubtrees (RFC 5280 section 4.2.1.10): non-empty, minimum 0, no maximum.
bool subtrees(Der list, std::vector<Subtree>& out) {
    if (list.done()) return false;
    while (!list.done()) {
        Der tree, base;
        unsigned char tag;
        unsigned kind;
        if (!list.enter(der::kSequence, tree) || !tree.any(tag, base)) return false;
        if (!tree.done()) return false;  // a minimum or maximum: not for this profile
        if (!generalNameKind(tag, kind)) return false;
        Subtree s{kind, base.rest()};
        // A directoryName is wrapped in its [4] tag, so the whole inner SEQUENCE is stored instead
        // of the wrapper's content; dirMatches hands it to parseName, which expects that form.
        if (kind == 4) {
            Der name = base;
            if (!name.element(der::kSequence, s.value) || !name.done()) return false;
        }
        out.push_back(s);
    }
    return true;
}

bool nameConstraints(Der v, ParsedCert& c) {
    Der seq, list;
    bool present;
    if (!v.enter(der::kSequence, seq) || !v.done()) return false;
    if (!seq.optional(der::context(0), list, present) || (present && !subtrees(list, c.permitted))) return false;
    // Saved because the next optional() overwrites present; the last line needs both to refuse an
    // extension with neither list.
    bool any = present;
    if (!seq.optional(der::context(1), list, present) || (present && !subtrees(list, c.excluded))) return false;
    c.hasNameConstraints = true;
    return seq.done() && (any || present);
}

// The bytes are exactly one DER element whose constructed parts are all
// well formed too (X.690 section 10), to a bounded depth.
bool wellFormed(Der in, int depth) {
    // Bounds the recursion, since the nesting depth comes from the input.
    if (depth > 16) return false;
    while (!in.done()) {
        unsigned char tag;
        Der content;
        if (!in.any(tag, content)) return false;
        // Bit 0x20 marks a constructed element, whose content is again a run of elements;
        // primitive content is not looked into.
        if ((tag & 0x20) && !wellFormed(content, depth + 1)) return false;
    }
    return true;
}

bool oneElement(const mstl::__ptr_size& value) {
    Der in(value);
    unsigned char tag;
    Der content;
    // The first two tests allow exactly one outer element; wellFormed alone would accept several
    // in a row. It gets a fresh reader because in has already moved past the element.
    return in.any(tag, content) && in.done() && wellFormed(Der(value), 0);
}

// authorityInfoAccess (RFC 5280 section 4.2.2.1): a non-empty SEQUENCE OF
// AccessDescription { accessMethod OID, accessLocation GeneralName }.
bool authorityInfoAccess(Der v) {
    Der seq;
    if (!v.enter(der::kSequence, seq) || !v.done() || seq.done()) return false;
    while (!seq.done()) {
        Der ad;
        mstl::__ptr_size method;
        NameList location;
        // parseGeneralNames works on ad.rest() and does not advance ad. It would also accept
        // several names, so the any() and done() below insist on exactly one.
        if (!seq.enter(der::kSequence, ad) || !ad.oid(method) || !parseGeneralNames(ad.rest(), location)) return false;
        unsigned char tag;
        Der name;
        if (!ad.any(tag, name) || !ad.done()) return false;
    }
    return true;
}

// certificatePolicies: a non-empty SEQUENCE OF PolicyInformation, each policy once.
bool certificatePolicies(Der v, ParsedCert& c) {
    Der seq;
    if (!v.enter(der::kSequence, seq) || !v.done() || seq.done()) return false;
    while (!seq.done()) {
        Der info, qualifiers;
        mstl::__ptr_size id;
        bool present;
        if (!seq.enter(der::kSequence, info) || !info.oid(id)) return false;
        // Qualifiers may be absent, but a list that is present must not be empty.
        if (!info.optional(der::kSequence, qualifiers, present) || !info.done() || (present && qualifiers.done()))
            return false;
        // Compares with the policies gathered so far. They all come from this extension, because
        // parseCertificate resets the record and extension refuses a second one with the same
        // identifier.
        for (const mstl::__ptr_size& p : c.policies)
            if (is(p, id)) return false;
        c.policies.push_back(id);
    }
    c.hasPolicies = true;
    return true;
}

// policyMappings: a non-empty SEQUENCE OF { issuerDomainPolicy, subjectDomainPolicy }.
bool policyMappings(Der v, ParsedCert& c) {
    Der seq;
    if (!v.enter(der::kSequence, seq) || !v.done() || seq.done()) return false;
    while (!seq.done()) {
        Der pair;
        mstl::__ptr_size from, to;
        if (!seq.enter(der::kSequence, pair) || !pair.oid(from) || !pair.oid(to) || !pair.done()) return false;
        // Pairs keep their order, and repeated ones are kept too.
        c.policyMappings.push_back({from, to});
    }
    return true;
}

// A [n] IMPLICIT INTEGER that is small and not negative.
bool implicitCount(Der& in, unsigned n, long long& out) {
    mstl::__ptr_size v;
    // Four octets with the sign bit clear hold at most 0x7FFFFFFF, so the shifts below cannot
    // overflow out.
    if (!in.primitive(der::implicit(n), v) || v.size == 0 || v.size > 4 || (v[0] & 0x80)) return false;
    // DER wants the shortest form: 00 05 is refused, while 00 80 is kept as 128 because its zero
    // octet holds the sign.
    if (v.size > 1 && v[0] == 0 && !(v[1] & 0x80)) return false;
    out = 0;
    for (unsigned i = 0; i < v.size; ++i) out = (out << 8) | v[i];
    return true;
}

// policyConstraints: at least one of requireExplicitPolicy [0], inhibitPolicyMapping [1].
bool policyConstraints(Der v, ParsedCert& c) {
    Der seq;
    if (!v.enter(der::kSequence, seq) || !v.done() || seq.done()) return false;
    // The SEQUENCE is known not to be empty, so when both tests skip, something else is inside and
    // the final done() fails. The same happens when [1] comes before [0].
    if (seq.next(der::implicit(0)) && !implicitCount(seq, 0, c.requireExplicitPolicy)) return false;
    if (seq.next(der::implicit(1)) && !implicitCount(seq, 1, c.inhibitPolicyMapping)) return false;
    return seq.done();
}

// One Extension (RFC 5280 section 4.1.2.9) into the record.
bool extension(Der ext, ParsedCert& c, unsigned long long& seenIdCe, std::vector<mstl::__ptr_size>& seenOther) {
    mstl::__ptr_size id, value;
    bool critical = false;
    if (!ext.oid(id)) return false;
    if (ext.next(der::kBoolean) && !ext.boolean(critical)) return false;
    if (!ext.primitive(der::kOctetString, value) || !ext.done()) return false;
    // id-ce is encoded as 55 1D n. The limit of 64 keeps the shift below within the 64-bit mask; a
    // larger n goes into seenOther like a foreign identifier.
    bool idCe = id.size == 3 && id[0] == 0x55 && id[1] == 0x1D && id[2] < 64;
    if (idCe) {
        if (seenIdCe & (1ull << id[2])) return false;  // RFC 5280 section 4.2: at most one of each
        seenIdCe |= 1ull << id[2];
    } else {
        for (const mstl::__ptr_size& o : seenOther)
            if (is(o, id)) return false;
        seenOther.push_back(id);
    }
    // Every extnValue holds one DER value, whatever the extension.
    if (!oneElement(value)) return false;
    Der v(value);
    if (is(id, AUTHORITY_INFO_ACCESS)) {
        if (!authorityInfoAccess(v)) return false;
        if (critical) c.unknownCritical = true;  // nothing here needs it to judge a chain
        return true;
    }
    // Identifiers outside the id-ce range map to 0 and so reach the default branch.
    switch (idCe ? id[2] : 0) {
        case kBasicConstraints: return basicConstraints(v, c);
        case kKeyUsage: return keyUsage(v, c);
        case kExtKeyUsage: return extKeyUsage(v, c);
        case kSubjectAltName: {
            Der seq;
            // Set whatever names the extension holds, because its mere presence switches off the
            // common name fallback in constrainedNames.
            c.hasSan = true;
            c.sanCritical = critical;
            return v.enter(der::kSequence, seq) && v.done() && parseGeneralNames(seq.rest(), c.san);
        }
        case kNameConstraints: return nameConstraints(v, c);
        case kCertificatePolicies: return certificatePolicies(v, c);
        case kPolicyMappings: return policyMappings(v, c);
        case kPolicyConstraints: return policyConstraints(v, c);
        case kInhibitAnyPolicy: return v.smallInteger(c.inhibitAnyPolicy) && v.done();
        // Not needed to judge a server chain (their value is one well-formed DER value).
        case kSubjectKeyId:
        case kAuthorityKeyId:
        // Accepted even when critical, without setting unknownCritical.
        case kIssuerAltName: return true;
        default:
            // Recorded instead of failing the parse, so the certificate stays readable.
            if (critical) c.unknownCritical = true;
            return true;
    }
}

bool extensions(Der list, ParsedCert& c) {
    Der seq;
    if (!list.enter(der::kSequence, seq) || !list.done() || seq.done()) return false;
    // Both records of seen identifiers span the whole list, because a repeated extension need not
    // follow its twin directly.
    unsigned long long seenIdCe = 0;
    std::vector<mstl::__ptr_size> seenOther;
    while (!seq.done()) {
        Der ext;
        if (!seq.enter(der::kSequence, ext) || !extension(ext, c, seenIdCe, seenOther)) return false;
    }
    return true;
}

bool tbsCertificate(Der tbs, ParsedCert& c) {
    Der field;
    bool present;
    // Version 1 is the DER default and is expressed by leaving field [0] out.
    c.version = 1;
    if (!tbs.optional(der::context(0), field, present)) return false;
    if (present) {
        long long v;
        if (!field.smallInteger(v) || !field.done() || v > 2) return false;
        // The encoded number is one less than the version: 2 stands for version 3.
        c.version = int(v) + 1;
    }
    mstl::__ptr_size serial;
    // RFC 5280 section 4.1.2.2: at most 20 octets.
    if (!tbs.integer(serial) || serial.size > 20 || !tbs.element(der::kSequence, c.tbsSigAlg)) return false;
    if (!tbs.element(der::kSequence, c.issuer) || !parseValidity(tbs, c.notBefore, c.notAfter) ||
        !tbs.element(der::kSequence, c.subject))
        return false;
    // The issuer's RDNs are parsed only to check their form; the record keeps the whole encoded
    // name. subjectKey must come after the subject because it reads the next element of tbs.
    std::vector<mstl::__ptr_size> rdns;
    if (!parseName(c.issuer, rdns) || !subjectAttributes(c.subject, c) || !subjectKey(tbs, c)) return false;
    // issuerUniqueID [1], subjectUniqueID [2]: IMPLICIT BIT STRING, from version 2 on.
    for (unsigned n : {1u, 2u}) {
        if (!tbs.next(der::implicit(n))) continue;
        if (c.version < 2) return false;
        Der id;
        // The content of a BIT STRING starts with its count of unused bits, 0 to 7. The id.done()
        // test comes first so that this octet exists when it is read.
        if (!tbs.enter(der::implicit(n), id) || id.done() || id.rest()[0] >= 8) return false;
    }
    if (!tbs.optional(der::context(3), field, present)) return false;
    if (present && (c.version < 3 || !extensions(field, c))) return false;
    return tbs.done();
}

}  // namespace

const mstl::__ptr_size kAnyPolicy = ANY_POLICY;

// Compares names, not keys, and through sameName, so a difference in string type or letter case
// does not matter.
bool ParsedCert::selfIssued() const { return sameName(issuer, subject); }

bool ParsedCert::maySignCertificates() const {
    return version < 3 || (ca && (!hasKeyUsage || (keyUsage & kKeyCertSign)));
}

bool parseName(const mstl::__ptr_size& name, std::vector<mstl::__ptr_size>& rdns) {
    Der in(name), seq;
    // An empty SEQUENCE is a valid name with no RDNs and returns true, whereas an empty SET inside
    // it is refused. RDNs are appended to the caller's list, which may be partly filled when the
    // result is false.
    if (!in.enter(der::kSequence, seq) || !in.done()) return false;
    while (!seq.done()) {
        Der set;
        mstl::__ptr_size whole;
        if (!seq.enter(der::kSet, set, &whole) || set.done()) return false;
        while (!set.done()) {
            Der atv, value;
            mstl::__ptr_size type;
            unsigned char tag;
            // Type, tag and value are dropped here; the loop only proves that each attribute is
            // well formed, which readAttribute relies on.
            if (!set.enter(der::kSequence, atv) || !atv.oid(type) || !atv.any(tag, value) || !atv.done())
                return false;
        }
        rdns.push_back(whole);
    }
    return true;
}

void readAttribute(Der& atvs, mstl::__ptr_size& type, mstl::__ptr_size& value) {
    Der atv, v;
    unsigned char tag;
    // The results are not tested, so atvs must stand at an attribute inside an RDN that parseName
    // has accepted. One call takes one attribute.
    atvs.enter(der::kSequence, atv);
    atv.oid(type);
    atv.any(tag, v);
    value = v.rest();
}

bool parseGeneralNames(const mstl::__ptr_size& seqContent, NameList& out) {
    Der names(seqContent);
    if (names.done()) return false;  // RFC 5280 section 4.2.1.6: at least one name
    while (!names.done()) {
        unsigned char tag;
        unsigned kind;
        Der value;
        if (!names.any(tag, value) || !generalNameKind(tag, kind)) return false;
        // Marked for every kind, including those whose values are not stored, so that
        // checkNameConstraints can refuse a kind it cannot compare.
        out.kinds |= 1u << kind;
        if (kind == 2) {
            out.dns.push_back(value.rest());
        } else if (kind == 7) {
            // Here an address stands alone, 4 or 16 bytes; the doubled form with a mask occurs
            // only in constraints, which subtrees reads.
            if (value.rest().size != 4 && value.rest().size != 16) return false;
            out.ip.push_back(value.rest());
        } else if (kind == 4) {
            mstl::__ptr_size name;
            std::vector<mstl::__ptr_size> rdns;
            if (!value.element(der::kSequence, name) || !value.done() || !parseName(name, rdns)) return false;
            out.dirNames.push_back(name);
        }
    }
    return true;
}

bool parseValidity(Der& in, long long& notBefore, long long& notAfter) {
    Der v;
    if (!in.enter(der::kSequence, v)) return false;
    // Reads the two times in their encoded order with the same steps. Each has its own tag, so one
    // may be UTCTime and the other GeneralizedTime.
    for (long long* t : {&notBefore, &notAfter}) {
        unsigned char tag = v.peekTag();
        mstl::__ptr_size text;
        if ((tag != der::kUtcTime && tag != der::kGeneralizedTime) || !v.primitive(tag, text)) return false;
        if (!parseTime(tag, text, *t)) return false;
    }
    return v.done();
}

bool parseTime(unsigned char tag, const mstl::__ptr_size& text, long long& seconds) {
    unsigned yearDigits = tag == der::kUtcTime ? 2 : 4;
    // Eleven more characters are two each for month, day, hour, minute and second, and the Z: 13
    // in total for UTCTime, 15 for GeneralizedTime. Fractions, zone offsets and missing seconds
    // fail on length or on the digit test below.
    if (text.size != yearDigits + 11 || text[text.size - 1] != 'Z') return false;
    for (unsigned i = 0; i + 1 < text.size; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    auto num = [&](unsigned at, unsigned n) {
        long long v = 0;
        for (unsigned i = 0; i < n; ++i) v = v * 10 + (text[at + i] - '0');
        return v;
    };
    long long year = num(0, yearDigits);
    if (yearDigits == 2) year += year < 50 ? 2000 : 1900;  // RFC 5280 section 4.1.2.5.1
    unsigned p = yearDigits;
    long long month = num(p, 2), day = num(p + 2, 2), hour = num(p + 4, 2), minute = num(p + 6, 2),
              second = num(p + 8, 2);
    static const int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month must be checked before it indexes DAYS in the next test. A leap second, written as
    // 60, is refused.
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return false;
    if (day > DAYS[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
    // Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
    long long y = year - (month <= 2 ? 1 : 0);
    // Years are counted from March, so a leap day falls at the end of its year. An era is 400
    // years, the period after which the calendar repeats, and yoe is the year within it.
    long long era = y / 400, yoe = y - era * 400;
    // March becomes month 0 and February 11. The factor 153 / 5 follows the run of 31 and 30 day
    // months: January is month 10, and (1530 + 2) / 5 = 306 days after 1 March.
    long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in an era, and 719468 the days from 1 March of year 0 to
    // 1970-01-01. For 2024-03-01, era is 5, yoe 24, doy 0 and doe 8760 + 6 - 0 = 8766, so days is
    // 730485 + 8766 - 719468 = 19783.
    long long days = era * 146097 + doe - 719468;
    seconds = days * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

bool parseCertificate(const mstl::__ptr_size& derBytes, ParsedCert& c) {
    // Clears what an earlier parse left, which the lists and the duplicate checks depend on. After
    // a false result the record may be partly filled.
    c = ParsedCert();
    Der in(derBytes), cert, tbs;
    if (!in.enter(der::kSequence, cert) || !in.done()) return false;
    // c.tbs receives the whole element, header included, because those are the bytes the signature
    // covers.
    if (!cert.enter(der::kSequence, tbs, &c.tbs) || !cert.element(der::kSequence, c.outerSigAlg)) return false;
    if (!cert.octetAlignedBits(c.signature) || !cert.done()) return false;
    if (!tbsCertificate(tbs, c)) return false;
    // The algorithm is decoded from the copy inside the signed part. An unknown one still gives
    // true, with sigAlg set to kUnknown.
    return signatureAlgorithm(c.tbsSigAlg, c.sigAlg, c.sigPss);
}
