// The chain check: a certification path from the server's leaf through the
// other certificates it sent and the store, judged at a given time for a
// host name. It prints nothing and asks nothing; the caller shows the
// findings and decides (the dialogue, the offline check).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mstl.h"
#include "x509/pkcs6.h"

// One certificate of the path with what the check found. Owns the texts of
// `info` (released when it goes).
struct CertVerdict {
    CertificateInfo info;   // texts and times; `verified`, `installed` as the check found them
    bool validNow = false;  // the check's time lies within notBefore..notAfter
    std::string problem;    // why it is not verified; empty when it is

    CertVerdict() = default;
    CertVerdict(CertVerdict&& o) noexcept;
    CertVerdict& operator=(CertVerdict&&) = delete;
    CertVerdict(const CertVerdict&) = delete;
    ~CertVerdict();
};

struct ChainVerdict {
    std::vector<CertVerdict> path;  // the leaf first; ends at a store certificate when one was reached
    bool hostMatched = false;
    std::string names;  // the names the host was compared with, as the dialogue shows them
    std::vector<std::unique_ptr<mstl::bytes>> loaded;  // store certificates the path points into

    // Every certificate verified and valid, and the host matched.
    bool accepted() const;
    // The first finding that stands against the chain; empty when accepted.
    std::string reason(const char* host) const;
};

// Checks the chain (leaf first, the others in any order) at `now` (seconds
// since 1970, UTC) for `host`. `anchors`, when given, are trusted as if
// installed, beside the store.
ChainVerdict checkChain(const char* host, const mstl::vector<mstl::bytes>& chain, long long now,
                        const mstl::vector<mstl::bytes>* anchors = nullptr);
