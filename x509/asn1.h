// DER reading by paths and the few DER encodings the system writes itself.
// Certificates are not read by paths: every certificate field goes through
// the strict reader of x509/der.h; the writers build the PKCS #1 DigestInfo.
//
// A path is a zero-terminated byte string. Each byte holds a tag number in
// its low five bits; bit 7 set enters the element (as the last byte: returns
// its content), bit 7 clear steps over it (as the last byte: returns the
// whole element, header included). Matching looks at the low five bits of the
// identifier octet only, so SEQUENCE 0x30 matches 0x10 and the context tag
// [3] (0xA3) matches 3. The search is bounded by the end of the input, not by
// the element last entered. Every result is a new vector owned by the
// caller; an empty one means nothing was found or built.
#pragma once

#include "platform/mstl.h"

class Asn1 {
public:
    // Certificate -> content of the subjectPublicKey BIT STRING (unused-bits octet first).
    static const unsigned char PK_PATH[];
    // RSAPublicKey -> content of the modulus INTEGER (with any 0x00 sign octet).
    static const unsigned char MODULO_PATH[];
    // RSAPublicKey -> content of the publicExponent INTEGER.
    static const unsigned char EXPONENT_PATH[];

    // The element or content the path selects, searching from offset start.
    static mstl::bytes getSeq(const mstl::__ptr_size& in, const unsigned char* path, int start);
    // The content of the element at offset (cut at the end of the input).
    static mstl::bytes getData(const mstl::__ptr_size& in, int offset);
    // One DER element: identifier, length, content. Identifier 3 (BIT STRING)
    // gets the 0x00 unused-bits octet in front of the content.
    static mstl::bytes makeASN1(const mstl::__ptr_size& content, int identifier);
    // The constructed element in `element` re-encoded with `more` appended to its content.
    static mstl::bytes addTo(const mstl::__ptr_size& element, const mstl::__ptr_size& more);
    // Base-128 encoding of one object-identifier arc (X.690 section 8.19).
    static mstl::bytes encodeOIDInteger(unsigned int value);
    // Content octets of the OBJECT IDENTIFIER in dotted text; empty below three arcs.
    static mstl::bytes string2Oid(const char* text);
};
