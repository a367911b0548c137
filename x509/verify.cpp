// The chain check (first form: the records in the order sent, the issuer of
// the last one loaded from the store by name).
#include "x509/verify.h"

#include <cstdlib>
#include <cstring>

#include "log/log.h"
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
        const char* owner = v.info.owner ? v.info.owner : "(null)";
        if (!v.info.verified) return std::string(owner) + ": " + (v.problem.empty() ? "not verified" : v.problem);
        if (!v.validNow) return std::string(owner) + ": not valid at this time";
    }
    if (!hostMatched) return std::string("the certificate does not match the host name ") + (host ? host : "");
    return std::string();
}

namespace {

bool isDelimiter(char c) { return (signed char)c <= 32; }

bool exactMatch(const char* names, const char* host) {
    size_t h = strlen(host);
    if (!h) return false;
    for (const char* p = strstr(names, host); p; p = strstr(p + 1, host))
        if ((p == names || isDelimiter(p[-1])) && (!p[h] || isDelimiter(p[h]))) return true;
    return false;
}

bool wildcardMatch(const char* names, const char* host) {
    const char* suffix = strchr(host, '.');
    if (!suffix) return false;
    size_t h = strlen(suffix);
    for (const char* p = strstr(names, suffix); p; p = strstr(p + 1, suffix))
        if ((p == names || p[-1] == '*') && (!p[h] || isDelimiter(p[h]))) return true;
    return false;
}

}  // namespace

ChainVerdict checkChain(const char* host, const mstl::vector<mstl::bytes>& chain, long long now) {
    ChainVerdict out;
    if (!chain.size) return out;
    mstl::vector<CertificateInfo> certs;
    if (!certs.reserve(chain.size + 1)) return out;
    for (const mstl::bytes& der : chain) {
        CertificateInfo record;
        record.der = &der;
        certs.push_back(record);
    }
    Pkcs6::verifyCertificates(certs, 0);
    for (CertificateInfo& ci : certs) {
        ci.installed = isInstalledCertificate(ci);
        if (!ci.verified) ci.verified = ci.installed;
    }
    CertificateInfo& last = certs[certs.size - 1];
    if (!last.verified && last.issuer) {
        std::vector<mstl::bytes> found = loadCertificatesNamed(last.issuer);
        if (!found.empty()) {
            std::unique_ptr<mstl::bytes> loaded(new mstl::bytes(std::move(found[0])));
            CertificateInfo record;
            record.der = loaded.get();
            certs.push_back(record);
            Pkcs6::verifyCertificates(certs, 0);
            certs[certs.size - 1].verified = certs[certs.size - 1].installed = 1;
            out.loaded.push_back(std::move(loaded));
        }
    }
    Pkcs6::verifyCertificates(certs, 1);
    for (CertificateInfo& ci : certs) {
        CertVerdict v;
        v.info = ci;
        v.validNow = now >= ci.validFrom && now <= ci.validTo;
        if (!ci.verified) v.problem = "not verified";
        out.path.push_back(std::move(v));
    }
    const CertificateInfo& leaf = certs[0];
    if (leaf.dnsNames) out.names = leaf.dnsNames;
    else if (leaf.owner) out.names.assign(leaf.owner, strcspn(leaf.owner, " "));
    if (!host) host = "";
    out.hostMatched = exactMatch(out.names.c_str(), host) || wildcardMatch(out.names.c_str(), host);
    return out;
}
