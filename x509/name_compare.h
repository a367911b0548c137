// Name comparison (RFC 5280 section 7.1, the string preparation of RFC 4518
// kept to ASCII): equal bytes, or the same RDNs with the same attribute
// types, whose string values are equal after ASCII case folding and with
// outer blanks dropped and inner runs of blanks as one, whatever string type
// (PrintableString, UTF8String, IA5String) each side used.
#pragma once

#include "platform/mstl.h"

// Two whole Name elements.
bool sameName(const mstl::__ptr_size& a, const mstl::__ptr_size& b);
// Two RDNs (whole SET elements).
bool sameRdn(const mstl::__ptr_size& a, const mstl::__ptr_size& b);
