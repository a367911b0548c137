// A certificate read field by field (RFC 5280 section 4.1) through the
// strict DER reader. Every view points into the DER bytes given to
// parseCertificate, which must outlive the record.
#pragma once

#include <vector>

#include "platform/mstl.h"
#include "x509/der.h"

// Signature algorithms a certificate may be signed with.
enum class SigAlg {
    kUnknown,
    kRsaMd5,
    kRsaSha1,
    kRsaSha256,
    kRsaSha384,
    kRsaSha512,
    kRsaPss,
    kEcdsaSha1,
    kEcdsaSha256,
    kEcdsaSha384,
    kEcdsaSha512,
};

// The kinds of subject key.
enum class KeyKind { kUnknown, kRsa, kRsaPss, kEcP256, kEcP384, kEcOtherCurve, kEcExplicit, kDsa };

// RSASSA-PSS parameters (RFC 4055 section 3.1); hashes as digest lengths
// in bytes (20 SHA-1, 32 SHA-256, 48 SHA-384, 64 SHA-512), 0 for one we lack.
struct PssParams {
    unsigned hash = 20;
    unsigned mgfHash = 20;
    unsigned saltLength = 20;
};

// The names of a GeneralNames (RFC 5280 section 4.2.1.6) by kind.
struct NameList {
    std::vector<mstl::__ptr_size> dns;       // dNSName text
    std::vector<mstl::__ptr_size> ip;        // iPAddress octets (4 or 16)
    std::vector<mstl::__ptr_size> dirNames;  // directoryName: whole Name elements
    unsigned kinds = 0;                      // bit n set: a name of tag [n] is present
};

// One GeneralSubtree: its name kind (the GeneralName tag number) and value
// (dNSName text, iPAddress address and mask, or a whole Name element).
struct Subtree {
    unsigned kind;
    mstl::__ptr_size value;
};

struct ParsedCert {
    mstl::__ptr_size tbs;                  // the whole TBSCertificate element
    mstl::__ptr_size tbsSigAlg, outerSigAlg;  // whole AlgorithmIdentifier elements
    mstl::__ptr_size signature;            // signatureValue bits
    mstl::__ptr_size issuer, subject;      // whole Name elements
    mstl::__ptr_size subjectPublicKey;     // BIT STRING content, unused-bits octet first (00 04 X Y on P-256, P-384)
    int version = 1;
    long long notBefore = 0, notAfter = 0;

    SigAlg sigAlg = SigAlg::kUnknown;
    PssParams sigPss;

    KeyKind keyKind = KeyKind::kUnknown;
    mstl::__ptr_size rsaModulus, rsaExponent;  // INTEGER contents (the modulus may start with 0x00)
    unsigned rsaBits = 0;
    bool keyPssRestricted = false;  // an id-RSASSA-PSS key with parameters
    PssParams keyPss;

    bool hasBasicConstraints = false, ca = false;
    long long pathLen = -1;  // -1: no pathLenConstraint
    bool hasKeyUsage = false;
    unsigned keyUsage = 0;  // bit n: KeyUsage bit n (0 digitalSignature, 5 keyCertSign)
    bool hasEku = false, ekuServerAuth = false, ekuAny = false;
    bool hasSan = false, sanCritical = false;
    NameList san;
    bool hasNameConstraints = false;
    std::vector<Subtree> permitted, excluded;
    bool unknownCritical = false;  // a critical extension this reader does not process

    // Certificate policies (RFC 5280 sections 4.2.1.4, 4.2.1.5, 4.2.1.11, 4.2.1.14).
    bool hasPolicies = false;
    std::vector<mstl::__ptr_size> policies;  // policy OIDs; anyPolicy among them as its OID
    std::vector<std::pair<mstl::__ptr_size, mstl::__ptr_size>> policyMappings;  // issuer, subject domain
    long long requireExplicitPolicy = -1, inhibitPolicyMapping = -1, inhibitAnyPolicy = -1;  // -1: absent

    std::vector<mstl::__ptr_size> commonNames;  // subject CN values, in order
    bool subjectHasEmail = false;               // an emailAddress attribute in the subject

    bool selfIssued() const;
    // Version 1 or 2, or cA TRUE without a keyUsage that leaves out keyCertSign.
    bool maySignCertificates() const;
};

constexpr unsigned kKeyCertSign = 1u << 5;

// anyPolicy (2.5.29.32.0) as content octets.
extern const mstl::__ptr_size kAnyPolicy;

// Reads the whole certificate; false when any field is malformed, a known
// extension is malformed or appears twice, or bytes trail.
bool parseCertificate(const mstl::__ptr_size& der, ParsedCert& out);
// Reads one Name into its RDNs (each a whole SET element); false when malformed.
bool parseName(const mstl::__ptr_size& name, std::vector<mstl::__ptr_size>& rdns);
// Calls visit(type, value) for each AttributeTypeAndValue of RDNs that
// parseName accepted, in order (value: the content of the value element);
// stops when visit returns true.
template <class Visit>
void forEachAttribute(const std::vector<mstl::__ptr_size>& rdns, Visit visit);
// Reads a GeneralNames SEQUENCE (non-empty); false when malformed.
bool parseGeneralNames(const mstl::__ptr_size& seqContent, NameList& out);
// One AttributeTypeAndValue of an accepted RDN: type and value content.
void readAttribute(Der& atvs, mstl::__ptr_size& type, mstl::__ptr_size& value);

template <class Visit>
void forEachAttribute(const std::vector<mstl::__ptr_size>& rdns, Visit visit) {
    for (const mstl::__ptr_size& rdn : rdns) {
        Der set(rdn), atvs;
        set.enter(der::kSet, atvs);
        while (!atvs.done()) {
            mstl::__ptr_size type, value;
            readAttribute(atvs, type, value);
            if (visit(type, value)) return;
        }
    }
}

// The Validity SEQUENCE (RFC 5280 section 4.1.2.5), the next element of `in`:
// notBefore and notAfter; false when malformed.
bool parseValidity(Der& in, long long& notBefore, long long& notAfter);
// YYMMDDHHMMSSZ (UTCTime, 1950..2049) or YYYYMMDDHHMMSSZ as seconds since 1970.
bool parseTime(unsigned char tag, const mstl::__ptr_size& text, long long& seconds);
