// Host-name matching for the leaf certificate.
#include "x509/host_match.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

namespace {

// Folds ASCII letters only, so the result does not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool sameText(const char* a, size_t n, const char* b, size_t m) {
    // Both lengths are explicit because names in a certificate are not zero-terminated.
    if (n != m) return false;
    for (size_t i = 0; i < n; ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// A host name we compare at all: labels of letters, digits, '-' and '_', none empty.
bool plainName(const char* s, size_t n) {
    if (!n) return false;
    size_t label = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = s[i];
        if (c == '.') {
            // A dot with no characters before it is a leading or doubled dot; the final return
            // refuses a trailing one.
            if (!label) return false;
            label = 0;
            continue;
        }
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
        ++label;
    }
    return label > 0;
}

}  // namespace

bool hostAddress(const char* host, unsigned char out[16], unsigned& len) {
    std::string h = host ? host : "";
    // An IPv6 host may come in brackets: "[::1]" is tried as "::1". A null host becomes an empty
    // text, which neither address family accepts.
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (inet_pton(AF_INET, h.c_str(), out) == 1) {
        len = 4;
        return true;
    }
    if (inet_pton(AF_INET6, h.c_str(), out) == 1) {
        len = 16;
        return true;
    }
    return false;
}

bool dnsNameMatches(const mstl::__ptr_size& pattern, const char* host) {
    const char* p = reinterpret_cast<const char*>(pattern.data);
    // host must not be null; hostMatches checks that before it calls.
    size_t n = pattern.size, h = strlen(host);
    if (h && host[h - 1] == '.') --h;  // an absolute host name
    if (!plainName(host, h)) return false;
    if (n >= 2 && p[0] == '*' && p[1] == '.') {
        // The wildcard stands for exactly one whole label; two labels at least follow it.
        const char* suffix = p + 1;
        size_t s = n - 1;
        // The suffix needs a dot of its own, so "*.com" matches nothing.
        if (!plainName(suffix + 1, s - 1) || !memchr(suffix + 1, '.', s - 1)) return false;
        const char* dot = static_cast<const char*>(memchr(host, '.', h));
        if (!dot || dot == host) return false;
        return sameText(dot, h - size_t(dot - host), suffix, s);
    }
    // A '*' anywhere else, as in "w*.example.com", fails plainName.
    return plainName(p, n) && sameText(p, n, host, h);
}

bool hostMatches(const ParsedCert& leaf, const char* host) {
    if (!host || !*host) return false;
    unsigned char address[16];
    unsigned len = 0;
    // An address is compared with the iPAddress entries alone, as 4 or 16 raw bytes; it never
    // falls through to the DNS names or the common name.
    if (hostAddress(host, address, len)) {
        for (const mstl::__ptr_size& ip : leaf.san.ip)
            if (ip.size == len && !memcmp(ip.data, address, len)) return true;
        return false;
    }
    // A subjectAltName rules out the common name even when it lists no DNS name.
    if (leaf.hasSan) {
        for (const mstl::__ptr_size& name : leaf.san.dns)
            if (dnsNameMatches(name, host)) return true;
        return false;
    }
    // No subjectAltName at all: the most specific (last) common name.
    return !leaf.commonNames.empty() && dnsNameMatches(leaf.commonNames.back(), host);
}
