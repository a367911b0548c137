// The 20 offered cipher suites, in ClientHello priority order, and the
// class-wide constants of Ssl3.
#include <cstring>

#include "tls/ssl3.h"

// id high, id low, key length, cipher kind, hash kind, key exchange
unsigned char Ssl3::TLS_CHACHA20_POLY1305_SHA256[6] = {0x13, 0x03, 32, 5, 4, 7};
// The suites whose id starts with 13 are TLS 1.3 ones. Their ids name no key exchange, yet the
// last column still holds 7, so code that looks at that byte sees them as ECDHE.
unsigned char Ssl3::TLS_AES_128_GCM_SHA256[6] = {0x13, 0x01, 16, 4, 4, 7};
unsigned char Ssl3::TLS_AES_256_GCM_SHA384[6] = {0x13, 0x02, 32, 4, 5, 7};
// A last byte of 7 marks ECDHE, 1 marks DHE and 4 plain RSA key transport; the TLS 1.2 handshake
// picks its messages by it.
unsigned char Ssl3::TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256[6] = {0xC0, 0x2F, 16, 4, 4, 7};
unsigned char Ssl3::TLS_DHE_RSA_WITH_AES_128_GCM_SHA256[6] = {0x00, 0x9E, 16, 4, 4, 1};
unsigned char Ssl3::TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384[6] = {0xC0, 0x30, 32, 4, 5, 7};
unsigned char Ssl3::TLS_DHE_RSA_WITH_AES_256_GCM_SHA384[6] = {0x00, 0x9F, 32, 4, 5, 1};
// In the CBC suites the hash column follows the MAC in the name: 4 for SHA256, 2 for SHA.
unsigned char Ssl3::TLS_DHE_RSA_WITH_AES_256_CBC_SHA256[6] = {0x00, 0x6B, 32, 1, 4, 1};
unsigned char Ssl3::TLS_DHE_RSA_WITH_AES_256_CBC_SHA[6] = {0x00, 0x39, 32, 1, 2, 1};
unsigned char Ssl3::TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256[6] = {0xC0, 0x27, 16, 1, 4, 7};
unsigned char Ssl3::TLS_DHE_RSA_WITH_AES_128_CBC_SHA256[6] = {0x00, 0x67, 16, 1, 4, 1};
unsigned char Ssl3::TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA[6] = {0xC0, 0x13, 16, 1, 2, 7};
unsigned char Ssl3::TLS_DHE_RSA_WITH_AES_128_CBC_SHA[6] = {0x00, 0x33, 16, 1, 2, 1};
unsigned char Ssl3::TLS_RSA_WITH_AES_128_CBC_SHA256[6] = {0x00, 0x3C, 16, 1, 4, 4};
unsigned char Ssl3::TLS_RSA_WITH_AES_128_CBC_SHA[6] = {0x00, 0x2F, 16, 1, 2, 4};
unsigned char Ssl3::TLS_RSA_WITH_AES_256_CBC_SHA256[6] = {0x00, 0x3D, 32, 1, 4, 4};
unsigned char Ssl3::TLS_RSA_WITH_AES_256_CBC_SHA[6] = {0x00, 0x35, 32, 1, 2, 4};
// The key length is 24 bytes, three DES keys of 8 including their parity bits.
unsigned char Ssl3::TLS_RSA_WITH_3DES_EDE_CBC_SHA[6] = {0x00, 0x0A, 24, 2, 2, 4};
unsigned char Ssl3::TLS_RSA_WITH_DES_CBC_SHA[6] = {0x00, 0x09, 8, 3, 2, 4};
unsigned char Ssl3::TLS_RSA_WITH_RC4_128_SHA[6] = {0x00, 0x05, 16, 0, 2, 4};

// The entries point at the arrays above and are not copies, so a change to one of them shows
// through this table. The null at the end stops loops over it, which is why the size is one more
// than the number of suites.
const unsigned char* Ssl3::CIPHERSUITES[21] = {
    TLS_CHACHA20_POLY1305_SHA256,
    TLS_AES_128_GCM_SHA256,
    TLS_AES_256_GCM_SHA384,
    TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256,
    TLS_DHE_RSA_WITH_AES_128_GCM_SHA256,
    TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384,
    TLS_DHE_RSA_WITH_AES_256_GCM_SHA384,
    TLS_DHE_RSA_WITH_AES_256_CBC_SHA256,
    TLS_DHE_RSA_WITH_AES_256_CBC_SHA,
    TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256,
    TLS_DHE_RSA_WITH_AES_128_CBC_SHA256,
    TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA,
    TLS_DHE_RSA_WITH_AES_128_CBC_SHA,
    TLS_RSA_WITH_AES_128_CBC_SHA256,
    TLS_RSA_WITH_AES_128_CBC_SHA,
    TLS_RSA_WITH_AES_256_CBC_SHA256,
    TLS_RSA_WITH_AES_256_CBC_SHA,
    TLS_RSA_WITH_3DES_EDE_CBC_SHA,
    TLS_RSA_WITH_DES_CBC_SHA,
    TLS_RSA_WITH_RC4_128_SHA,
    nullptr,
};

// Runs parallel to CIPHERSUITES: the same index must mean the same suite, so an insertion or a
// move has to be made in both tables.
const char* Ssl3::CIPHERSUITENAMES[21] = {
    "TLS_CHACHA20_POLY1305_SHA256",
    "TLS_AES_128_GCM_SHA256",
    "TLS_AES_256_GCM_SHA384",
    "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256",
    "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256",
    "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384",
    "TLS_DHE_RSA_WITH_AES_256_GCM_SHA384",
    "TLS_DHE_RSA_WITH_AES_256_CBC_SHA256",
    "TLS_DHE_RSA_WITH_AES_256_CBC_SHA",
    "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256",
    "TLS_DHE_RSA_WITH_AES_128_CBC_SHA256",
    "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA",
    "TLS_DHE_RSA_WITH_AES_128_CBC_SHA",
    "TLS_RSA_WITH_AES_128_CBC_SHA256",
    "TLS_RSA_WITH_AES_128_CBC_SHA",
    "TLS_RSA_WITH_AES_256_CBC_SHA256",
    "TLS_RSA_WITH_AES_256_CBC_SHA",
    "TLS_RSA_WITH_3DES_EDE_CBC_SHA",
    "TLS_RSA_WITH_DES_CBC_SHA",
    "TLS_RSA_WITH_RC4_128_SHA",
    nullptr,
};

// The sender values that SSL 3.0 mixes into its Finished hashes, "CLNT" and "SRVR", kept as four
// bytes without a terminating zero.
const unsigned char Ssl3::CLIENT[4] = {'C', 'L', 'N', 'T'};
const unsigned char Ssl3::SERVER[4] = {'S', 'R', 'V', 'R'};
const unsigned char Ssl3::NULLBYTES[64] = {};
// The context string that TLS 1.3 puts under the server's CertificateVerify signature; a change to
// a single character makes valid signatures fail.
const char* Ssl3::SERVER_VFY = "TLS 1.3, server CertificateVerify";

// Static, so these two buffers are shared by all connections of the process.
unsigned char Ssl3::eekPub[32] = {};
unsigned char Ssl3::eekPriv[32] = {};

// The match is exact and case-sensitive. A null or unknown name gives null, and a found one gives
// the shared array, not a copy.
const unsigned char* Ssl3::lookupCipher(const char* name) {
    if (!name) return nullptr;
    for (int i = 0; CIPHERSUITES[i]; ++i)
        if (std::strcmp(CIPHERSUITENAMES[i], name) == 0) return CIPHERSUITES[i];
    return nullptr;
}

// Changes the shared array for the whole process, and nothing here restores it.
void Ssl3::hideChaCha20Poly1305() {
    // Id, key length and cipher kind become FF, while hash and key exchange keep 4 and 7. The
    // entry stays in both tables, so a look-up by name still finds it, but with id FF FF.
    std::memset(TLS_CHACHA20_POLY1305_SHA256, 0xFF, 4);
}
