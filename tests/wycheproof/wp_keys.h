// Reading the key encodings of the Wycheproof key-agreement files: strict
// DER elements (SubjectPublicKeyInfo, PKCS #8), PEM armour and base64url
// (JWK). Shared by the X25519 and ECDH handlers.
#pragma once
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace wpkeys {

typedef std::vector<unsigned char> Bytes;

// One element at pos with a definite, minimally encoded length that fits.
struct Der {
    const Bytes& b;
    size_t pos = 0;
    size_t end;  // elements are read up to here

    explicit Der(const Bytes& bytes, size_t from = 0, size_t to = size_t(-1))
        : b(bytes), pos(from), end(to < bytes.size() ? to : bytes.size()) {}

    bool atEnd() const { return pos == end; }
    bool peek(unsigned char tag) const { return pos < end && b[pos] == tag; }

    // The content of the next element, which must carry `tag`.
    bool element(unsigned char tag, size_t& start, size_t& len) {
        if (pos + 2 > end || b[pos] != tag) return false;
        size_t l = b[pos + 1], p = pos + 2;
        if (l & 0x80) {
            size_t n = l & 0x7F;
            if (n == 0 || n > 2 || p + n > end || b[p] == 0) return false;
            l = 0;
            for (size_t i = 0; i < n; ++i) l = l << 8 | b[p + i];
            if (l < 0x80) return false;
            p += n;
        }
        if (l > end - p) return false;
        start = p;
        len = l;
        pos = p + l;
        return true;
    }
    bool element(unsigned char tag, Bytes& content) {
        size_t s, l;
        if (!element(tag, s, l)) return false;
        content.assign(b.begin() + s, b.begin() + s + l);
        return true;
    }
    // A nested reader over the content of the next element.
    bool enter(unsigned char tag, Der& inner) {
        size_t s, l;
        if (!element(tag, s, l)) return false;
        inner.pos = s;
        inner.end = s + l;
        return true;
    }
};

inline int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

// Standard or URL-safe base64; padding optional, whitespace skipped.
inline bool base64(const std::string& s, Bytes& out) {
    out.clear();
    unsigned acc = 0;
    int bits = 0;
    for (char c : s) {
        if (c == '=' || c == '\n' || c == '\r' || c == ' ') continue;
        int v = base64Value(c);
        if (v < 0) return false;
        acc = acc << 6 | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>(acc >> bits));
        }
    }
    return true;
}

// The DER inside "-----BEGIN <label>-----" ... "-----END <label>-----".
inline bool pem(const std::string& text, const std::string& label, Bytes& der) {
    std::string begin = "-----BEGIN " + label + "-----", end = "-----END " + label + "-----";
    size_t a = text.find(begin), b = text.find(end);
    if (a == std::string::npos || b == std::string::npos || b < a) return false;
    a += begin.size();
    return base64(text.substr(a, b - a), der);
}

// A JWK member decoded from base64url; false when absent or not a string.
inline bool jwkBytes(const nlohmann::json& jwk, const char* name, Bytes& out) {
    if (!jwk.is_object() || !jwk.contains(name) || !jwk[name].is_string()) return false;
    return base64(jwk[name].get<std::string>(), out);
}

}  // namespace wpkeys
