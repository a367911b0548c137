// Certificate signature checks: the algorithm must fit the issuer's key, MD5
// and short RSA keys are refused, and the signature value is read strictly
// (the ECDSA-Sig-Value of RFC 5758 section 3.2 through the DER reader).
#include "x509/signature_check.h"

#include <memory>

#include "bignum/secp_r1.h"
#include "digest/sha1.h"
#include "digest/sha256.h"
#include "digest/sha512.h"
#include "x509/der.h"
#include "x509/oids.h"
#include "x509/pkcs6.h"

namespace {

// Decides whether one certificate's signature verifies under another certificate's key.
// checkSignature first requires the two algorithm fields to agree, then branches: ECDSA goes
// straight to checkEcdsa, while the accepted RSA kinds pass the key tests before checkPss or
// checkPkcs1. A refusal sets *why and returns 0; on success *why is left as it was. Names, dates
// and the issuer's right to sign are not examined here.
MessageDigest* digestOfLength(unsigned len) {
    switch (len) {
        case 20: return new SHA();
        case 32: return new SHA256();
        case 48: return new SHA384();
        case 64: return new SHA512();
        default: return nullptr;
    }
}

int checkEcdsa(const ParsedCert& cert, const ParsedCert& issuer, unsigned hashLen, const char** why) {
    if (issuer.keyKind != KeyKind::kEcP256 && issuer.keyKind != KeyKind::kEcP384) {
        *why = "the issuer's key is no P-256 or P-384 key";
        return 0;
    }
    // r and s become views into cert.signature. The two done() tests refuse octets after the
    // SEQUENCE and after s.
    Der sig(cert.signature), seq;
    mstl::__ptr_size r, s;
    if (!sig.enter(der::kSequence, seq) || !sig.done() || !seq.unsignedInteger(r) || !seq.unsignedInteger(s) ||
        !seq.done()) {
        *why = "malformed ECDSA signature";
        return 0;
    }
    // checkSignature passes 20, 32, 48 or 64, so md is not null and the buffer holds the longest
    // digest. Either curve may go with any of these lengths.
    std::unique_ptr<MessageDigest> md(digestOfLength(hashLen));
    unsigned char hash[64];
    md->update(cert.tbs.data, cert.tbs.size);
    md->digest(hash);
    // The key as SecpR1 takes it: 04 X Y, after the BIT STRING's unused-bits octet.
    int ok = SecpR1::verify(mstl::__ptr_size(hash, unsigned(md->len())), r, s, issuer.subjectPublicKey);
    if (!ok) *why = "bad signature";
    return ok;
}

int checkPss(const ParsedCert& cert, const ParsedCert& issuer, const char** why) {
    const PssParams& p = cert.sigPss;
    // A restricted key fixes both hashes but sets only a minimum for the salt: with 32 in the key,
    // 32 and 64 pass and 20 is refused.
    if (issuer.keyPssRestricted && (p.hash != issuer.keyPss.hash || p.mgfHash != issuer.keyPss.mgfHash ||
                                    p.saltLength < issuer.keyPss.saltLength)) {
        *why = "the signature's parameters are outside those of the issuer's key";
        return 0;
    }
    std::unique_ptr<MessageDigest> md(digestOfLength(p.hash));
    // md is null when hash is 0. Only this one digest object goes into the PSS check, so a
    // different MGF hash is refused.
    if (!md || p.mgfHash != p.hash) {
        *why = "unsupported RSASSA-PSS parameters";
        return 0;
    }
    mstl::bytes em = rsaSignatureRepresentative(cert.signature, issuer.rsaModulus, issuer.rsaExponent);
    // RFC 8017 section 8.1.2: emBits = modBits - 1.
    int emBits = int(issuer.rsaBits) - 1;
    int ok = em.size &&
             md->emsaPssVerify(cert.tbs.data, int(cert.tbs.size), emBits, int(p.saltLength), em.get(), int(em.size));
    if (!ok) *why = "bad signature";
    return ok;
}

int checkPkcs1(const ParsedCert& cert, const ParsedCert& issuer, const mstl::bytes& oid, const char** why) {
    int ok = Pkcs6::verifyRsaSignature(cert.signature, issuer.rsaModulus, issuer.rsaExponent, oid, cert.tbs);
    if (!ok) *why = "bad signature";
    return ok;
}

}  // namespace

int checkSignature(const ParsedCert& cert, const ParsedCert& issuer, const char** why) {
    // RFC 5280 section 4.1.1.2: the outer algorithm is the one inside the signed part.
    if (!sameBytes(cert.outerSigAlg, cert.tbsSigAlg)) {
        *why = "the signature algorithm differs from the one in the signed part";
        return 0;
    }
    bool rsaKey = issuer.keyKind == KeyKind::kRsa || issuer.keyKind == KeyKind::kRsaPss;
    switch (cert.sigAlg) {
        case SigAlg::kEcdsaSha1: return checkEcdsa(cert, issuer, 20, why);
        case SigAlg::kEcdsaSha256: return checkEcdsa(cert, issuer, 32, why);
        case SigAlg::kEcdsaSha384: return checkEcdsa(cert, issuer, 48, why);
        case SigAlg::kEcdsaSha512: return checkEcdsa(cert, issuer, 64, why);
        case SigAlg::kRsaMd5: *why = "MD5 signatures are not accepted"; return 0;
        case SigAlg::kUnknown: *why = "unsupported signature algorithm"; return 0;
        default: break;
    }
    if (!rsaKey) {
        *why = "the issuer's key is no RSA key";
        return 0;
    }
    if (issuer.rsaBits < kMinRsaBits) {
        *why = "the issuer's RSA key is shorter than 1024 bits";
        return 0;
    }
    // Tested here to give its own reason; rsaSignatureRepresentative would also refuse such a
    // modulus, but that would be reported as a bad signature.
    if (!usableModulus(issuer.rsaModulus)) {
        *why = "the issuer's RSA modulus is unusable";
        return 0;
    }
    // Has to precede the PSS-only test, which would otherwise turn away PSS signatures by a
    // kRsaPss key. A plain kRsa key may sign with PSS too.
    if (cert.sigAlg == SigAlg::kRsaPss) return checkPss(cert, issuer, why);
    // RFC 4055 section 1.2: a key restricted to RSASSA-PSS signs nothing else.
    if (issuer.keyKind == KeyKind::kRsaPss) {
        *why = "the issuer's key is for RSASSA-PSS only";
        return 0;
    }
    switch (cert.sigAlg) {
        case SigAlg::kRsaSha1: return checkPkcs1(cert, issuer, oid::RSA_WITH_SHA1, why);
        case SigAlg::kRsaSha256: return checkPkcs1(cert, issuer, oid::RSA_WITH_SHA256, why);
        case SigAlg::kRsaSha384: return checkPkcs1(cert, issuer, oid::RSA_WITH_SHA384, why);
        // Only kRsaSha512 is left at this point. A value added to SigAlg needs its own case, or it
        // would be checked as SHA-512.
        default: return checkPkcs1(cert, issuer, oid::RSA_WITH_SHA512, why);
    }
}
