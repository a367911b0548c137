// The certificate dialogue: shows what the chain check found, asks the user
// where it found something against the chain, and installs what the user
// (or -I) accepts. Texts go to standard output, or to standard error when
// standard output is not a terminal but standard error is.
#pragma once

#include <cstdio>

#include "platform/mstl.h"
#include "x509/pkcs6.h"

// Verifies the chain (leaf first) against the store, the clock and the host
// name, asking the user on the console where needed. With installAll every
// accepted certificate that is not in the store yet is installed.
// 1 accepted, 0 refused.
int checkCertificates(const char* host, const mstl::vector<mstl::bytes>& chain, bool installAll);

// Where the dialogue writes.
FILE* dialogueOut();
// The four lines Owner, Issuer, valid from, valid to, with control bytes
// escaped, then the SHA-256 fingerprint of the certificate.
void printCertInfo(const CertificateInfo& info);
