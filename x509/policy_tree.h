// Certificate policy processing (RFC 5280 section 6.1.2 (a), 6.1.3 (d)-(f),
// 6.1.4 (a)-(b), (h)-(j), 6.1.5 (a), (b), (g)) with user-initial-policy-set
// anyPolicy and the three initial inhibit flags clear, as a TLS client runs
// it: the path fails only when an explicit policy is required and none is
// left. The tree is bounded in size.
#pragma once

#include <vector>

#include "x509/parsed_cert.h"

constexpr unsigned kMaxPolicyNodes = 1024;

// `path` runs from the certificate the trust anchor signed down to the leaf
// (the anchor itself is not in it). Null when the policies allow the path,
// else why not.
const char* checkPolicies(const std::vector<const ParsedCert*>& path);
