/*
 * Builds the shared algorithm and attribute identifiers, plus two ASN.1 elements with no content,
 * during static initialization, so initializers in other translation units cannot count on them
 * being ready.
 */
#include "x509/oids.h"

#include "x509/asn1.h"
#include "x509/pkcs6.h"

// Defined here, in one translation unit, so that the order of construction is fixed.
mstl::bytes Pkcs6::objectAlgorithmSHA = Asn1::string2Oid("1.3.14.3.2.26");
mstl::bytes Pkcs6::objectAlgorithmSHA256 = Asn1::string2Oid("2.16.840.1.101.3.4.2.1");
mstl::bytes Pkcs6::nul = Asn1::makeASN1(mstl::__ptr_size(), 5);
mstl::bytes Pkcs6::newSeq = Asn1::makeASN1(mstl::__ptr_size(), 0x30);

namespace oid {

const mstl::bytes NAME_ATTRIBUTES[8] = {
    Asn1::string2Oid("2.5.4.9"),  Asn1::string2Oid("2.5.4.8"),  Asn1::string2Oid("2.5.4.7"),
    Asn1::string2Oid("2.5.4.6"),  Asn1::string2Oid("2.5.4.11"), Asn1::string2Oid("2.5.4.10"),
    Asn1::string2Oid("2.5.4.4"),  Asn1::string2Oid("2.5.4.3"),
};
const mstl::bytes RSA_WITH_MD5 = Asn1::string2Oid("1.2.840.113549.1.1.4");
const mstl::bytes RSA_WITH_SHA1 = Asn1::string2Oid("1.2.840.113549.1.1.5");
const mstl::bytes RSA_WITH_SHA256 = Asn1::string2Oid("1.2.840.113549.1.1.11");
const mstl::bytes RSA_WITH_SHA384 = Asn1::string2Oid("1.2.840.113549.1.1.12");
const mstl::bytes RSA_WITH_SHA512 = Asn1::string2Oid("1.2.840.113549.1.1.13");
// SHA-1 and SHA-256 are absent here because the Pkcs6 members above hold them.
const mstl::bytes MD5 = Asn1::string2Oid("1.2.840.113549.2.5");
const mstl::bytes SHA384 = Asn1::string2Oid("2.16.840.1.101.3.4.2.2");
const mstl::bytes SHA512 = Asn1::string2Oid("2.16.840.1.101.3.4.2.3");

}  // namespace oid
