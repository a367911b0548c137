// Name constraints on dNSName, iPAddress and directoryName; subtrees of any
// other kind refuse a certificate that carries a name of that kind.
#include "x509/name_constraints.h"

#include <cstring>

#include "x509/name_compare.h"

namespace {

// GeneralName tag numbers, also used as bit positions in ConstrainedNames::kinds. kEmail has no
// matcher here and serves only to mark that such a name is present.
constexpr unsigned kDns = 2, kDirectory = 4, kIp = 7, kEmail = 1;

// Folds by hand so that the result does not depend on the C locale.
char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); }

bool sameText(const unsigned char* a, const unsigned char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The DNS name lies in the subtree: equal, or the constraint with labels
// added on the left (RFC 5280 section 4.2.1.10). The empty constraint holds every name.
bool inSubtree(const unsigned char* name, size_t n, const mstl::__ptr_size& c) {
    if (c.size == 0) return true;
    if (n == c.size) return sameText(name, c.data, n);
    return n > c.size && name[n - c.size - 1] == '.' && sameText(name + n - c.size, c.data, c.size);
}

// A wildcard name *.S stands for every one-label name under S.
bool wildcard(const mstl::__ptr_size& d) { return d.size >= 2 && d[0] == '*' && d[1] == '.'; }

bool dnsPermitted(const mstl::__ptr_size& d, const mstl::__ptr_size& c) {
    if (wildcard(d)) return inSubtree(d.data + 2, d.size - 2, c);  // every match lies under S
    return inSubtree(d.data, d.size, c);
}

bool dnsExcluded(const mstl::__ptr_size& d, const mstl::__ptr_size& c) {
    // Exclusion must hit when even one name the wildcard stands for is excluded, whereas
    // dnsPermitted needs all of them inside.
    if (!wildcard(d)) return inSubtree(d.data, d.size, c);
    const unsigned char* s = d.data + 2;
    size_t n = d.size - 2;
    if (inSubtree(s, n, c)) return true;
    // Some match L.S falls inside when the constraint itself is one label under S.
    if (c.size > n + 1 && c.data[c.size - n - 1] == '.' && sameText(c.data + c.size - n, s, n)) {
        const unsigned char* label = c.data;
        size_t labelLen = c.size - n - 1;
        // For *.example.com and the constraint a.example.com, the part before the shared suffix is
        // "a" with no dot, so the wildcard covers an excluded name. For a.b.example.com it is
        // "a.b", which a one-label wildcard cannot reach.
        return !memchr(label, '.', labelLen);
    }
    return false;
}

bool ipMatches(const mstl::__ptr_size& ip, const mstl::__ptr_size& c) {
    if (c.size != 2 * ip.size) return false;
    for (unsigned i = 0; i < ip.size; ++i)
        if ((ip[i] & c[ip.size + i]) != (c[i] & c[ip.size + i])) return false;
    return true;
}

// The constraint's RDNs begin the name's RDNs.
bool dirMatches(const mstl::__ptr_size& name, const mstl::__ptr_size& c) {
    std::vector<mstl::__ptr_size> a, b;
    // An empty constraint name has no RDNs and therefore matches every name that parses.
    if (!parseName(name, a) || !parseName(c, b) || b.size() > a.size()) return false;
    for (size_t i = 0; i < b.size(); ++i)
        if (!sameRdn(a[i], b[i])) return false;
    return true;
}

bool validDnsConstraint(const mstl::__ptr_size& c) {
    if (c.size == 0) return true;
    if (c[0] == '.' || c[c.size - 1] == '.') return false;
    for (unsigned i = 0; i < c.size; ++i) {
        unsigned char ch = c[i];
        if (ch == '*' || ch <= 0x20 || ch >= 0x7f) return false;
        // Reading c[i + 1] stays in range because a final dot was refused before the loop.
        if (ch == '.' && c[i + 1] == '.') return false;
    }
    return true;
}

bool validIpConstraint(const mstl::__ptr_size& c) {
    if (c.size != 8 && c.size != 32) return false;
    bool ended = false;  // the mask is ones, then zeros
    for (unsigned i = c.size / 2; i < c.size; ++i)
        for (int b = 7; b >= 0; --b) {
            bool one = (c[i] >> b) & 1;
            if (one && ended) return false;
            if (!one) ended = true;
        }
    return true;
}

bool looksLikeHostName(const mstl::__ptr_size& v) {
    // Decides whether a common name is treated as a DNS name; a text with a blank, such as a
    // person's or a firm's name, is not.
    if (!v.size) return false;
    for (unsigned i = 0; i < v.size; ++i) {
        unsigned char c = v[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.' || c == '*' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// One comparison off the budget; false when none is left (it stays at 0).
bool spend(unsigned& budget) {
    if (!budget) return false;
    --budget;
    return true;
}

// One kind of names against the subtrees of that kind of one list.
template <class Match>
const char* checkKind(const std::vector<mstl::__ptr_size>& names, const std::vector<Subtree>& permitted,
                      const std::vector<Subtree>& excluded, unsigned kind, Match permits, Match excludes,
                      unsigned& budget) {
    // Permitted subtrees restrict only names of their own kind: without one of this kind, names of
    // the kind are free apart from the exclusions.
    bool anyPermitted = false;
    for (const Subtree& s : permitted) anyPermitted |= s.kind == kind;
    for (const mstl::__ptr_size& name : names) {
        if (anyPermitted) {
            bool inside = false;
            for (const Subtree& s : permitted) {
                if (s.kind != kind) continue;
                if (!spend(budget)) return "too many name comparisons";
                if (permits(name, s.value)) {
                    inside = true;
                    break;
                }
            }
            if (!inside) return "a name is outside the permitted subtrees";
        }
        // Runs even for a name found inside a permitted subtree, so an exclusion overrides a
        // permission.
        for (const Subtree& s : excluded) {
            if (s.kind != kind) continue;
            if (!spend(budget)) return "too many name comparisons";
            if (excludes(name, s.value)) return "a name is inside an excluded subtree";
        }
    }
    return nullptr;
}

}  // namespace

ConstrainedNames constrainedNames(const ParsedCert& cert, bool leaf) {
    ConstrainedNames n;
    n.dns = cert.san.dns;
    n.ip = cert.san.ip;
    n.dirNames = cert.san.dirNames;
    n.kinds = cert.san.kinds;
    std::vector<mstl::__ptr_size> rdns;
    // An empty subject adds no directory name, so permitted directory subtrees do not refuse a
    // certificate that is named by its subjectAltName alone.
    if (parseName(cert.subject, rdns) && !rdns.empty()) {
        n.dirNames.push_back(cert.subject);
        n.kinds |= 1u << kDirectory;
    }
    // Only the kind is recorded, not the address, which is enough for checkNameConstraints to
    // refuse when the CA has an e-mail subtree.
    if (cert.subjectHasEmail) n.kinds |= 1u << kEmail;
    // Of several common names the last one counts.
    if (leaf && !cert.hasSan && !cert.commonNames.empty() && looksLikeHostName(cert.commonNames.back())) {
        n.dns.push_back(cert.commonNames.back());
        n.kinds |= 1u << kDns;
    }
    return n;
}

const char* constraintsMalformed(const ParsedCert& ca) {
    if (!ca.hasNameConstraints) return nullptr;
    for (const std::vector<Subtree>* list : {&ca.permitted, &ca.excluded})
        for (const Subtree& s : *list) {
            if (s.kind == kDns && !validDnsConstraint(s.value)) return "malformed dNSName constraint";
            if (s.kind == kIp && !validIpConstraint(s.value)) return "malformed iPAddress constraint";
        }
    return nullptr;
}

const char* checkNameConstraints(const ParsedCert& ca, const ConstrainedNames& names, unsigned& budget) {
    if (!ca.hasNameConstraints) return nullptr;
    // Kinds without a matcher are handled first and cost no budget. A subtree of kind 1, for
    // example, refuses when bit 0x2 is set in names.kinds, whether it is permitted or excluded.
    for (const std::vector<Subtree>* list : {&ca.permitted, &ca.excluded})
        for (const Subtree& s : *list)
            if (s.kind != kDns && s.kind != kIp && s.kind != kDirectory && (names.kinds & (1u << s.kind)))
                return "a name of a kind the name constraints cannot be checked for";
    using M = bool (*)(const mstl::__ptr_size&, const mstl::__ptr_size&);
    // The three calls draw on the same budget, so comparisons of DNS names leave fewer for
    // addresses and directory names.
    if (const char* r = checkKind<M>(names.dns, ca.permitted, ca.excluded, kDns, dnsPermitted, dnsExcluded, budget))
        return r;
    if (const char* r = checkKind<M>(names.ip, ca.permitted, ca.excluded, kIp, ipMatches, ipMatches, budget))
        return r;
    return checkKind<M>(names.dirNames, ca.permitted, ca.excluded, kDirectory, dirMatches, dirMatches, budget);
}
