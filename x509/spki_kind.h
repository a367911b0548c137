// The kind of a certificate's subject public key (RFC 5280 section 4.1.2.7),
// so that the TLS layer can tell which signatures the key may make: an
// rsaEncryption key, an id-RSASSA-PSS key with the restrictions of its
// parameters (RFC 4055 section 3.1), or an EC key on a named curve.
#pragma once

#include "platform/mstl.h"

struct SpkiKind {
    enum Kind { kUnknown, kRsa, kRsaPss, kEcP256, kEcP384, kEcOther };
    Kind kind = kUnknown;
    // id-RSASSA-PSS only. Without parameters the key is not restricted
    // (pssRestricted false). With them the signature must use this hash and
    // MGF1 hash (TLS HashAlgorithm codes: 2 SHA-1, 4 SHA-256, 5 SHA-384,
    // 6 SHA-512; 0 for any other hash) and a salt of at least pssSaltLength bytes.
    bool pssRestricted = false;
    int pssHash = 0;
    int pssMgfHash = 0;
    long long pssSaltLength = 0;
};

// The kind of the certificate's key; kUnknown when the certificate or its
// SubjectPublicKeyInfo does not parse, the algorithm is another one, or
// id-RSASSA-PSS parameters are malformed.
SpkiKind spkiKind(const mstl::__ptr_size& cert);
