// Name, GeneralNames and validity readers over arbitrary bytes, and the
// host-name and name-constraint rules over the names they find.
#include <cstdint>
#include <cstdlib>

#include "x509/host_match.h"
#include "x509/name_constraints.h"
#include "x509/parsed_cert.h"
#include "x509/pkcs6.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mstl::__ptr_size in(data, unsigned(size));
    free(readOids(in));
    free(readDns(in));
    CertificateInfo ci;
    readTimes(ci, in);
    NameList names;
    if (!parseGeneralNames(in, names)) return 0;
    // The names, matched with hosts and used as constraints on themselves.
    for (const mstl::__ptr_size& d : names.dns) {
        dnsNameMatches(d, "a.example.test");
        dnsNameMatches(d, "localhost");
    }
    ParsedCert leaf, ca;
    leaf.hasSan = true;
    leaf.san = names;
    hostMatches(leaf, "a.example.test");
    hostMatches(leaf, "::1");
    ca.hasNameConstraints = true;
    for (const mstl::__ptr_size& d : names.dns) ca.permitted.push_back({2, d});
    for (const mstl::__ptr_size& d : names.ip) ca.excluded.push_back({7, d});
    for (const mstl::__ptr_size& d : names.dirNames) ca.permitted.push_back({4, d});
    unsigned budget = kNameComparisonBudget;
    constraintsMalformed(ca);
    checkNameConstraints(ca, constrainedNames(leaf, true), budget);
    return 0;
}
