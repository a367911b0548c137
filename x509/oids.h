// Object identifiers as content octets, built once at start-up from their
// dotted text: the name attributes of the owner and issuer texts and the
// PKCS #1 v1.5 signature and DigestInfo algorithms. (The certificate reader
// keeps the identifiers it compares as constants of its own.)
#pragma once

#include "platform/mstl.h"

namespace oid {

// Name attributes in the order readOids looks them up: street, state,
// locality, country, organizational unit, organization, surname, common name.
extern const mstl::bytes NAME_ATTRIBUTES[8];
// sha*WithRSAEncryption (RFC 8017 appendix A.2.4) and the DigestInfo hash OIDs.
extern const mstl::bytes RSA_WITH_MD5, RSA_WITH_SHA1, RSA_WITH_SHA256, RSA_WITH_SHA384, RSA_WITH_SHA512;
extern const mstl::bytes MD5, SHA384, SHA512;

}  // namespace oid
