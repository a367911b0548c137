// Certificates read from a file as users have them: PEM (any number of
// "-----BEGIN CERTIFICATE-----" blocks, other text between them ignored) or
// DER (one or more certificates back to back).
#pragma once

#include <string>
#include <vector>

#include "platform/mstl.h"

enum CertFileResult { CERT_FILE_OK, CERT_FILE_UNREADABLE, CERT_FILE_MALFORMED };

// The DER bytes of every certificate in the file, in file order. MALFORMED
// when a PEM block is not valid base64 or DER bytes do not split into whole
// SEQUENCE elements (nothing is returned then).
CertFileResult readCertificateFile(const char* path, std::vector<mstl::bytes>& out);
// The same over bytes already read.
CertFileResult splitCertificates(const unsigned char* data, size_t len, std::vector<mstl::bytes>& out);
