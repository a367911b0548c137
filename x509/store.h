// The certificate store (one DER file per accepted certificate in certDir())
// and the console dialogue that decides whether a server's chain is used.
#pragma once

#include "platform/mstl.h"
#include "x509/pkcs6.h"

// Verifies the chain (leaf first) against the store, the clock and the host
// name, asking the user on the console where needed. With installAll every
// accepted certificate that is not in the store yet is installed.
// 1 accepted, 0 refused.
int checkCertificates(const char* host, const mstl::vector<mstl::bytes>& chain, bool installAll);

// certDir()/owner.cer with every character but a-z A-Z 0-9 - @ of the owner
// replaced by '_'; heap string (free it).
char* makeCertName(const char* owner);
// The whole file; empty if it cannot be opened or read.
mstl::bytes loadCertificate(const char* fileName);
// Writes the DER bytes to the store file of its owner (creating certDir());
// a failure is silent.
void installCertificate(const CertificateInfo& info);
// 1 when the store file of its owner starts with exactly its DER bytes.
int isInstalledCertificate(const CertificateInfo& info);
// The four lines Owner, Issuer, valid from, valid to.
void printCertInfo(const CertificateInfo& info);
