// X.509 certificates: the parsed record, key extraction, chain signature
// checks, and the RSA public-key operation with its PKCS #1 v1.5 blocks.
//
// Certificates are DER byte strings; every field is read through the strict
// DER reader (x509/der.h, x509/parsed_cert.h) and every result is a new
// vector or heap string owned by the caller. Times are 64-bit seconds since
// 1970-01-01, UTC.
#pragma once

#include "platform/mstl.h"

// One certificate of a chain. A new record is all zero except `der`. The
// three texts are heap strings (malloc) released with free, see clearTexts.
struct CertificateInfo {
    char* issuer = nullptr;    // issuer name as text, or null
    char* owner = nullptr;     // subject name as text, or null
    char* dnsNames = nullptr;  // subjectAltName dNSNames, each followed by one blank, or null
    long long validFrom = 0;   // notBefore
    long long validTo = 0;     // notAfter
    int parsed = 0;            // issuer, subject and validity were read
    int verified = 0;          // signed by a CA key above it, installed, or accepted by the user
    int installed = 0;         // an identical copy is in the certificate store
    const mstl::bytes* der = nullptr;  // the certificate's DER bytes, not owned

    // Frees the three texts and sets them to null.
    void clearTexts();
};

// A modulus the exponentiation can take: non-empty and odd (so not zero).
bool usableModulus(const mstl::__ptr_size& m);
// RSAVP1 as a signature check starts it (RFC 8017 sections 8.1.2 and 8.2.2
// step 1): the signature has exactly k octets (k: the modulus length) and
// lies below the modulus. The k-octet representative; empty when refused.
mstl::bytes rsaSignatureRepresentative(const mstl::__ptr_size& signature, const mstl::__ptr_size& modulus,
                                       const mstl::__ptr_size& exponent);

class Pkcs6 {
public:
    // DigestInfo algorithm OIDs (content octets): SHA-1 and SHA-256.
    static mstl::bytes objectAlgorithmSHA;
    static mstl::bytes objectAlgorithmSHA256;
    // 05 00 (NULL) and 30 00 (empty SEQUENCE).
    static mstl::bytes nul;
    static mstl::bytes newSeq;

    // Fills the records from the last to the first. Mode 0 reads names, DNS
    // names and times; any other mode also checks each record that is not yet
    // verified against the key of the record after it, which counts only when
    // that certificate may sign certificates (RFC 5280 section 6.1.4 (k), (n))
    // and its subject is the record's issuer. (The chain check of
    // x509/verify.h builds and judges whole paths; this is the plain pass.)
    static void verifyCertificates(mstl::vector<CertificateInfo>& certs, int mode);

    // subjectPublicKey content: 0x00 (unused bits), then the key as stored
    // (04 X Y for the NIST curves); empty if absent.
    static mstl::bytes getX509EcPub(const mstl::__ptr_size& cert);
    // RSA modulus content (may start with 0x00); empty if absent.
    static mstl::bytes getX509Modulo(const mstl::__ptr_size& cert);
    // RSA public exponent content; empty if absent.
    static mstl::bytes getX509Exponent(const mstl::__ptr_size& cert);
    // The whole issuer or subject Name element.
    static mstl::bytes getCertificateIssuer(const mstl::__ptr_size& cert);
    static mstl::bytes getCertificateOwner(const mstl::__ptr_size& cert);
    // 1 when the certificate may sign certificates: version 1 or 2, or version
    // 3 with basicConstraints cA TRUE and, if keyUsage is present, keyCertSign.
    static int mayIssueCertificates(const mstl::__ptr_size& cert);

    // message^exponent mod modulus as big-endian bytes of the modulus's length
    // (less one when it starts with a 0x00 sign octet); a message that is not
    // below the modulus is reduced first. Empty when the modulus is empty,
    // zero or even.
    static mstl::bytes doRSA(const mstl::__ptr_size& message, const mstl::__ptr_size& modulus,
                             const mstl::__ptr_size& exponent);
    // k bytes: 00, type, FF filler, 00, content; empty when k < len + 3.
    static mstl::bytes padSignedContent(const mstl::__ptr_size& content, int k, int type);
    // EMSA-PKCS1-v1_5 block of k bytes over the data's hash: SHA-256 when
    // hashName is "SHA256", SHA-1 for any other name (RFC 8017 section 9.2).
    static mstl::bytes prepareSignedContent(const mstl::__ptr_size& data, const char* hashName, unsigned k);
    // RSASSA-PKCS1-v1_5 verification (RFC 8017 section 8.2.2): the decrypted
    // signature must equal, byte for byte, the EMSA-PKCS1-v1_5 encoding of
    // the data's hash under the algorithm the signature OID (content octets,
    // md5/sha1/sha256/sha384/sha512WithRSAEncryption) names; the DigestInfo
    // is accepted with and without its NULL parameters. 1 valid, 0 not.
    static int verifyRsaSignature(const mstl::__ptr_size& signature, const mstl::__ptr_size& modulus,
                                  const mstl::__ptr_size& exponent, const mstl::__ptr_size& signatureOid,
                                  const mstl::__ptr_size& data);
};

struct ParsedCert;

// Name element -> "CN, SN, O, OU, C, L, ST, street" as far as present (the
// first value of each); heap text or null, also for a malformed name.
char* readOids(const mstl::__ptr_size& name);
// GeneralNames content -> the dNSNames in reverse order, each followed by a
// blank; heap text or null.
char* readDns(const mstl::__ptr_size& names);
// Validity element -> validFrom and validTo (UTCTime or GeneralizedTime, UTC);
// unchanged when malformed.
void readTimes(CertificateInfo& info, const mstl::__ptr_size& validity);
// The record's texts and times from a parsed certificate (old texts freed); sets `parsed`.
void fillCertificateInfo(CertificateInfo& info, const ParsedCert& c);
