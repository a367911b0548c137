// Whether one certificate's signature was made with another certificate's
// key (RFC 5280 section 6.1.3 (a)(1)): PKCS #1 v1.5, RSASSA-PSS and ECDSA.
#pragma once

#include "x509/parsed_cert.h"

// Keys below this many RSA bits verify nothing.
constexpr unsigned kMinRsaBits = 1024;

// 1 when `cert` carries a valid signature by the key of `issuer`, else 0 with
// *why set to the reason (a static text).
int checkSignature(const ParsedCert& cert, const ParsedCert& issuer, const char** why);
