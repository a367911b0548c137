// The SHA-256 fingerprint of a certificate as users compare it: the 32
// digest bytes of its DER encoding in upper-case hex, separated by colons.
#pragma once

#include <cstddef>
#include <string>

std::string sha256Fingerprint(const unsigned char* der, size_t len);
