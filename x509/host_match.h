// Host names against a server certificate (RFC 6125 section 6.4, CA/Browser
// Forum Baseline Requirements 3.2.2.6): ASCII case-insensitive; a wildcard
// only as the whole left-most label, with at least two labels after it; an
// IP address only against iPAddress names, byte for byte; the common name
// only when the certificate has no subjectAltName extension.
#pragma once

#include "x509/parsed_cert.h"

// The host as an IPv4 (4 bytes) or IPv6 (16 bytes) address; false for a name.
// Brackets around an IPv6 address are allowed.
bool hostAddress(const char* host, unsigned char out[16], unsigned& len);
// One presented DNS identifier (dNSName or common name) against a host name.
bool dnsNameMatches(const mstl::__ptr_size& pattern, const char* host);
bool hostMatches(const ParsedCert& leaf, const char* host);
