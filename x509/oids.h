// The object identifiers the certificate code looks for, as content octets,
// built once at start-up from their dotted text.
#pragma once

#include "platform/mstl.h"

namespace oid {

extern const mstl::bytes ECDSA_WITH_SHA2;  // 1.2.840.10045.4.3, one more octet picks the hash
// Name attributes in the order readOids looks them up: street, state,
// locality, country, organizational unit, organization, surname, common name.
extern const mstl::bytes NAME_ATTRIBUTES[8];
extern const mstl::bytes SUBJECT_ALT_NAME;   // 2.5.29.17
extern const mstl::bytes BASIC_CONSTRAINTS;  // 2.5.29.19
extern const mstl::bytes KEY_USAGE;          // 2.5.29.15
// sha*WithRSAEncryption (RFC 8017 appendix A.2.4) and the DigestInfo hash OIDs.
extern const mstl::bytes RSA_WITH_MD5, RSA_WITH_SHA1, RSA_WITH_SHA256, RSA_WITH_SHA384, RSA_WITH_SHA512;
extern const mstl::bytes MD5, SHA384, SHA512;

}  // namespace oid
