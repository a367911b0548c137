// Name constraints (RFC 5280 sections 4.2.1.10 and 6.1.4 (g)): the names of
// a certificate below a CA against the permitted and excluded subtrees of
// that CA. The comparisons of one path share one budget, so that a hostile
// chain cannot make the check slow.
#pragma once

#include "x509/parsed_cert.h"

constexpr unsigned kNameComparisonBudget = 1024;

// The names of one certificate that constraints apply to.
struct ConstrainedNames {
    std::vector<mstl::__ptr_size> dns, ip, dirNames;
    unsigned kinds = 0;  // GeneralName kinds present (bit n for tag [n])
};

// The names of `cert`; `leaf` adds its common name as a DNS name when it has
// no subjectAltName and the name looks like a host name.
ConstrainedNames constrainedNames(const ParsedCert& cert, bool leaf);
// Null when the CA's constraints are well formed, else why not.
const char* constraintsMalformed(const ParsedCert& ca);
// Null when the names fit the CA's constraints, else why not; `budget`
// counts down one per comparison.
const char* checkNameConstraints(const ParsedCert& ca, const ConstrainedNames& names, unsigned& budget);
