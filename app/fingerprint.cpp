/*
 * Hashes the whole buffer and spells the digest as 95 characters of text.
 */
#include "app/fingerprint.h"

#include "digest/sha256.h"

std::string sha256Fingerprint(const unsigned char* der, size_t len) {
    static const char HEX[] = "0123456789ABCDEF";
    SHA256 h;
    h.update(der, (unsigned)len);
    unsigned char d[32];
    h.digest(d);
    std::string out;
    for (unsigned char b : d) {
        // Empty only before the first pair, so no colon leads.
        if (!out.empty()) out += ':';
        out += HEX[b >> 4];
        out += HEX[b & 15];
    }
    return out;
}
