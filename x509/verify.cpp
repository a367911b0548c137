// The chain check: path building over the server's certificates and the
// store, and the path rules of RFC 5280 section 6.1 for a TLS server.
//
// The leaf is the first certificate; the others form a pool in any order,
// and the store adds the certificates filed under an issuer's name. The
// search goes depth first from the leaf to a certificate in the store,
// trying every candidate issuer (same name, valid signature) in turn, so a
// failing candidate (expired, constrained, not a CA) gives way to the next.
// Each path it completes is judged whole; the first one that passes wins,
// else the best judged is reported. Depth, pool, signature checks and paths
// judged are all bounded.
#include "x509/verify.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "log/log.h"
#include "x509/host_match.h"
#include "x509/name_compare.h"
#include "x509/name_constraints.h"
#include "x509/parsed_cert.h"
#include "x509/policy_tree.h"
#include "x509/signature_check.h"
#include "x509/store.h"

CertVerdict::CertVerdict(CertVerdict&& o) noexcept : info(o.info), validNow(o.validNow), problem(std::move(o.problem)) {
    o.info.issuer = o.info.owner = o.info.dnsNames = nullptr;
}

CertVerdict::~CertVerdict() { info.clearTexts(); }

bool ChainVerdict::accepted() const {
    if (path.empty() || !hostMatched) return false;
    for (const CertVerdict& v : path)
        if (!v.info.verified || !v.validNow) return false;
    return true;
}

std::string ChainVerdict::reason(const char* host) const {
    if (path.empty()) return "no certificate";
    for (const CertVerdict& v : path) {
        std::string owner = v.info.owner ? v.info.owner : "(null)";
        if (!v.info.verified) return owner + ": " + (v.problem.empty() ? "not verified" : v.problem);
        if (!v.validNow) return owner + ": not valid at this time";
    }
    if (!hostMatched) return std::string("the certificate does not match the host name ") + (host ? host : "");
    return std::string();
}

namespace {

constexpr unsigned kMaxDepth = 8;             // certificates in a path, the leaf included
constexpr unsigned kMaxPool = 32;             // certificates looked at besides the leaf
constexpr unsigned kMaxSignatureChecks = 64;  // per chain check
constexpr unsigned kMaxPaths = 64;            // complete paths judged
constexpr unsigned kMaxNodes = 64;            // certificates in all, the store's included

struct Node {
    const mstl::bytes* der = nullptr;
    ParsedCert cert;
    bool parsed = false;
    bool installed = false;
    std::string owner;  // the owner text, which names its store file
};

struct Judged {
    std::vector<unsigned> path;
    std::vector<std::string> problems;  // per position; empty: verified
    std::vector<bool> valid;
    int score = -1;
    bool accepted = false;
};

std::string textOf(const mstl::__ptr_size& name) {
    char* t = readOids(name);
    std::string s = t ? t : "";
    free(t);
    return s;
}

bool emptyName(const mstl::__ptr_size& name) {
    std::vector<mstl::__ptr_size> rdns;
    return !parseName(name, rdns) || rdns.empty();
}

// A leaf key the handshake can use.
bool usableLeafKey(const ParsedCert& c) {
    switch (c.keyKind) {
        case KeyKind::kEcP256:
        case KeyKind::kEcP384: return true;
        case KeyKind::kRsa:
        case KeyKind::kRsaPss: return c.rsaBits >= kMinRsaBits && (!c.keyPssRestricted || c.keyPss.hash != 0);
        default: return false;
    }
}

class PathBuilder {
public:
    PathBuilder(const mstl::vector<mstl::bytes>& chain, long long at, ChainVerdict& verdict) : now(at), out(verdict) {
        for (unsigned i = 0; i < chain.size && i <= kMaxPool; ++i) {
            bool seen = false;
            for (const auto& n : nodes) seen |= sameBytes(*n->der, chain[i]);
            if (!seen) add(&chain[i], false);
        }
    }

    void trust(const mstl::vector<mstl::bytes>& anchors) {
        for (const mstl::bytes& der : anchors)
            if (!markInstalled(der) && nodes.size() < kMaxNodes) add(&der, true);
    }

    Judged run() {
        std::vector<unsigned> path{0};
        if (!nodes[0]->parsed) {
            finish(path, "malformed certificate");
        } else {
            search(path);
        }
        return best;
    }

    const Node& node(unsigned i) const { return *nodes[i]; }

private:
    long long now;
    ChainVerdict& out;
    std::vector<std::unique_ptr<Node>> nodes;
    std::set<std::string> lookedUp;
    std::vector<int> signatures;  // (child, issuer) -> -1 unknown, 0, 1
    std::vector<const char*> signatureProblems;
    unsigned signatureChecks = 0, pathsJudged = 0;
    Judged best;

    void add(const mstl::bytes* der, bool fromStore) {
        std::unique_ptr<Node> n(new Node());
        n->der = der;
        n->parsed = parseCertificate(*der, n->cert);
        if (n->parsed) n->owner = textOf(n->cert.subject);
        n->installed = fromStore || (n->parsed && !installedFile(n->owner.c_str(), *der).empty());
        nodes.push_back(std::move(n));
    }

    // Marks every node with these bytes as installed; false when there is none.
    bool markInstalled(const mstl::__ptr_size& der) {
        bool known = false;
        for (auto& n : nodes)
            if (sameBytes(*n->der, der)) n->installed = known = true;
        return known;
    }

    bool exhausted() const { return signatureChecks >= kMaxSignatureChecks || pathsJudged >= kMaxPaths; }

    // Loads the store certificates filed under the issuer name of `child`.
    void lookUpIssuer(const Node& child) {
        std::string name = textOf(child.cert.issuer);
        if (!lookedUp.insert(name).second) return;
        std::vector<mstl::bytes> found = loadCertificatesNamed(name.c_str());
        logme(4, "attempt to load certificate for %s\nissuer of %s\nsize=%ld : %s", name.c_str(), child.owner.c_str(),
              (long)(found.empty() ? 0 : found[0].size), storeFileName(name.c_str(), 0).c_str());
        for (mstl::bytes& der : found) {
            if (nodes.size() >= kMaxNodes) break;
            if (markInstalled(der)) continue;
            out.loaded.emplace_back(new mstl::bytes(std::move(der)));
            add(out.loaded.back().get(), true);
        }
    }

    int signedBy(unsigned child, unsigned issuer, const char** why) {
        size_t key = size_t(child) * kMaxNodes + issuer;  // both below kMaxNodes
        if (signatures.size() <= key) {
            signatures.resize(key + 1, -1);
            signatureProblems.resize(key + 1, nullptr);
        }
        if (signatures[key] < 0) {
            ++signatureChecks;
            signatures[key] = checkSignature(nodes[child]->cert, nodes[issuer]->cert, &signatureProblems[key]);
        }
        *why = signatureProblems[key];
        return signatures[key];
    }

    bool validNow(unsigned i) const { return now >= nodes[i]->cert.notBefore && now <= nodes[i]->cert.notAfter; }

    // Candidates for the issuer of `child`: the store's first, then those valid now.
    std::vector<unsigned> candidates(unsigned child, const std::vector<unsigned>& path) {
        lookUpIssuer(*nodes[child]);
        std::vector<unsigned> c;
        for (unsigned i = 0; i < nodes.size(); ++i) {
            if (!nodes[i]->parsed || std::find(path.begin(), path.end(), i) != path.end()) continue;
            if (sameName(nodes[i]->cert.subject, nodes[child]->cert.issuer)) c.push_back(i);
        }
        std::stable_sort(c.begin(), c.end(), [&](unsigned a, unsigned b) {
            int ra = (nodes[a]->installed ? 2 : 0) + (validNow(a) ? 1 : 0);
            int rb = (nodes[b]->installed ? 2 : 0) + (validNow(b) ? 1 : 0);
            return ra > rb;
        });
        return c;
    }

    bool search(std::vector<unsigned>& path) {
        unsigned top = path.back();
        if (nodes[top]->installed) return finish(path, "");
        if (path.size() >= kMaxDepth) return finish(path, "the path is too long");
        const char* problem = nodes[top]->cert.selfIssued() ? "self-signed and not installed" : "no trusted issuer found";
        bool tried = false;
        for (unsigned c : candidates(top, path)) {
            if (exhausted()) break;
            const char* why = nullptr;
            if (!signedBy(top, c, &why)) {
                if (why) problem = why;
                continue;
            }
            tried = true;
            path.push_back(c);
            if (search(path)) return true;
            path.pop_back();
        }
        return tried ? false : finish(path, problem);
    }

    bool finish(const std::vector<unsigned>& path, const char* topProblem) {
        ++pathsJudged;
        Judged j = judge(path, topProblem);
        if (j.score > best.score) best = j;
        return j.accepted;
    }

    static void note(std::string& slot, const std::string& problem) {
        if (slot.empty()) slot = problem;
    }

    void ownRules(const std::vector<unsigned>& path, Judged& j) {
        for (unsigned i = 0; i < path.size(); ++i) {
            const Node& n = *nodes[path[i]];
            const ParsedCert& c = n.cert;
            if (!n.parsed) {
                note(j.problems[i], "malformed certificate");
                continue;
            }
            if (c.unknownCritical) note(j.problems[i], "an unknown critical extension");
            // RFC 5280 section 4.2.1.9: keyCertSign only with cA TRUE.
            if (c.hasKeyUsage && (c.keyUsage & kKeyCertSign) && !c.ca)
                note(j.problems[i], "keyCertSign without basicConstraints cA");
            if (c.hasNameConstraints && !c.ca) note(j.problems[i], "name constraints in a certificate that is no CA");
            if (emptyName(c.issuer)) note(j.problems[i], "an empty issuer name");
            if (c.ca && emptyName(c.subject)) note(j.problems[i], "a CA certificate with an empty subject");
            if (c.pathLen >= 0 && !c.ca) note(j.problems[i], "a pathLenConstraint without basicConstraints cA");
            // RFC 5280 section 4.2.1.6: with an empty subject the names are in a critical subjectAltName.
            if (emptyName(c.subject) && c.hasSan && !c.sanCritical)
                note(j.problems[i], "an empty subject beside a non-critical subjectAltName");
            // A CA certificate is no server's certificate, unless it is the user's own installed one.
            if (i == 0 && path.size() > 1 && c.ca) note(j.problems[i], "a CA certificate used as a server's certificate");
            if (i == 0 && c.hasEku && !c.ekuServerAuth && !c.ekuAny)
                note(j.problems[i], "its extendedKeyUsage does not allow serverAuth");
            if (i == 0 && !usableLeafKey(c)) note(j.problems[i], "its key cannot be used (unsupported kind or too short)");
        }
    }

    void issuerRules(const std::vector<unsigned>& path, Judged& j) {
        size_t n = path.size();
        bool anchored = nodes[path[n - 1]]->installed;
        for (size_t i = 0; i + 1 < n; ++i) {
            const ParsedCert& issuer = nodes[path[i + 1]]->cert;
            bool anchor = anchored && i + 2 == n;
            // A version 1 or 2 certificate vouches only as an installed trust anchor.
            bool mayVouch = issuer.version >= 3 ? issuer.hasBasicConstraints && issuer.ca : anchor;
            if (!mayVouch) note(j.problems[i], "its issuer may not sign certificates");
            else if (issuer.hasKeyUsage && !(issuer.keyUsage & kKeyCertSign))
                note(j.problems[i], "its issuer's keyUsage lacks keyCertSign");
            else if (issuer.hasEku && !issuer.ekuServerAuth && !issuer.ekuAny)
                note(j.problems[i], "its issuer's extendedKeyUsage does not allow serverAuth");
        }
        // RFC 5280 section 6.1.4 (l), (m): intermediates that are not self-issued count.
        long long remaining = 1LL << 40;
        for (size_t k = n - 1; k >= 1; --k) {
            const ParsedCert& c = nodes[path[k]]->cert;
            if (k < n - 1 && !c.selfIssued()) {
                if (remaining <= 0) note(j.problems[k], "the path length constraint above it is exceeded");
                --remaining;
            }
            if (c.pathLen >= 0 && c.pathLen < remaining) remaining = c.pathLen;
        }
        // RFC 5280 section 6.1: the policies of the certificates below the anchor.
        std::vector<const ParsedCert*> belowAnchor;
        for (size_t k = n - 1; k-- > 0;) belowAnchor.push_back(&nodes[path[k]]->cert);
        if (const char* bad = checkPolicies(belowAnchor)) note(j.problems[0], bad);
        // RFC 5280 section 6.1.4 (g): each CA's constraints hold for every certificate below it.
        unsigned budget = kNameComparisonBudget;
        for (size_t k = n - 1; k >= 1; --k) {
            const ParsedCert& ca = nodes[path[k]]->cert;
            if (!ca.hasNameConstraints) continue;
            if (const char* bad = constraintsMalformed(ca)) {
                note(j.problems[k - 1], std::string("its issuer has a ") + bad);
                continue;
            }
            for (size_t i = 0; i < k; ++i) {
                const ParsedCert& below = nodes[path[i]]->cert;
                if (i > 0 && below.selfIssued()) continue;  // RFC 5280 section 6.1.3 (b)
                const char* r = checkNameConstraints(ca, constrainedNames(below, i == 0), budget);
                if (r) note(j.problems[i], std::string(r) + " (name constraints of " + nodes[path[k]]->owner + ")");
            }
        }
    }

    Judged judge(const std::vector<unsigned>& path, const char* topProblem) {
        Judged j;
        j.path = path;
        j.problems.resize(path.size());
        j.valid.resize(path.size());
        if (topProblem && *topProblem) j.problems.back() = topProblem;
        // A leaf the user installed is trusted as it is; every other path is held to the rules.
        bool installedLeaf = path.size() == 1 && nodes[path[0]]->installed;
        if (!installedLeaf) ownRules(path, j);
        if (nodes[path[0]]->parsed) issuerRules(path, j);
        int verified = 0, valid = 0;
        for (size_t i = 0; i < path.size(); ++i) {
            j.valid[i] = nodes[path[i]]->parsed && validNow(path[i]);
            verified += j.problems[i].empty();
            valid += j.valid[i];
        }
        j.accepted = verified == int(path.size()) && valid == int(path.size());
        j.score = (j.accepted ? 1 << 20 : 0) + 4 * verified + 2 * nodes[path.back()]->installed + valid;
        return j;
    }
};

// The names the dialogue shows beside the host: the dNSNames as the
// record's text has them, the iPAddresses, or the common name.
std::string shownNames(const CertificateInfo& leafInfo, const ParsedCert& leaf) {
    std::string names = leafInfo.dnsNames ? leafInfo.dnsNames : "";
    for (const mstl::__ptr_size& ip : leaf.san.ip) {
        char text[64];
        if (inet_ntop(ip.size == 4 ? AF_INET : AF_INET6, ip.data, text, sizeof text)) names += std::string(text) + " ";
    }
    if (!leaf.hasSan && !leaf.commonNames.empty()) {
        const mstl::__ptr_size& cn = leaf.commonNames.back();
        for (unsigned i = 0; i < cn.size; ++i) names += cn[i] ? char(cn[i]) : '?';
    }
    return names;
}

}  // namespace

ChainVerdict checkChain(const char* host, const mstl::vector<mstl::bytes>& chain, long long now,
                        const mstl::vector<mstl::bytes>* anchors) {
    ChainVerdict out;
    if (!chain.size) return out;
    PathBuilder builder(chain, now, out);
    if (anchors) builder.trust(*anchors);
    Judged j = builder.run();
    for (size_t i = 0; i < j.path.size(); ++i) {
        const Node& n = builder.node(j.path[i]);
        CertVerdict v;
        v.info.der = n.der;
        if (n.parsed) fillCertificateInfo(v.info, n.cert);
        v.info.installed = n.installed;
        v.info.verified = j.problems[i].empty();
        v.validNow = j.valid[i];
        v.problem = j.problems[i];
        out.path.push_back(std::move(v));
    }
    const Node& leaf = builder.node(0);
    if (leaf.parsed) {
        out.hostMatched = hostMatches(leaf.cert, host);
        out.names = shownNames(out.path[0].info, leaf.cert);
    }
    return out;
}
