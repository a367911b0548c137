// Wycheproof ECDH files on secp256r1 and secp384r1 through ECMath::multX.
//
// The public key is either an encoded point ("ecpoint": what a TLS 1.2
// ServerKeyExchange carries) or a DER SubjectPublicKeyInfo ("asn"). Either
// way it must come down to the uncompressed form 04 || X || Y with
// coordinates of the group's size, as the handshake's parse demands; anything
// else (compressed points, other lengths, other curves) is rejected, which
// the files expect or flag as acceptable. SPKIs with explicit curve
// parameters cannot be expressed through the named-group interface and are
// skipped.
#include "bignum/ec_math.h"
#include "wycheproof/runner.h"

#include <string>

namespace {

struct Group { const char* curve; int id; std::vector<unsigned char> oid; };
const Group GROUPS[] = {
    {"secp256r1", 23, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07}},  // 1.2.840.10045.3.1.7
    {"secp384r1", 24, {0x2B, 0x81, 0x04, 0x00, 0x22}},                    // 1.3.132.0.34
};
const std::vector<unsigned char> EC_PUBLIC_KEY = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};  // 1.2.840.10045.2.1

const Group* groupOf(const nlohmann::json& g) {
    for (const Group& x : GROUPS)
        if (g.value("curve", "") == x.curve) return &x;
    return nullptr;
}

bool takesEcdh(const nlohmann::json& f) {
    if (f.value("algorithm", "") != "ECDH" || f["testGroups"].empty()) return false;
    for (const auto& g : f["testGroups"]) {
        std::string enc = g.value("encoding", "");
        if (!groupOf(g) || (enc != "ecpoint" && enc != "asn")) return false;
    }
    return true;
}

// A minimal strict DER reader: one element at pos, definite lengths only.
struct Der {
    const std::vector<unsigned char>& b;
    size_t pos = 0;
    bool element(unsigned char tag, size_t& start, size_t& len) {
        if (pos + 2 > b.size() || b[pos] != tag) return false;
        size_t l = b[pos + 1], p = pos + 2;
        if (l & 0x80) {
            size_t n = l & 0x7F;
            if (n == 0 || n > 2 || p + n > b.size() || b[p] == 0) return false;
            l = 0;
            for (size_t i = 0; i < n; ++i) l = l << 8 | b[p + i];
            if (l < 0x80) return false;
            p += n;
        }
        if (l > b.size() - p) return false;
        start = p;
        len = l;
        pos = p + l;
        return true;
    }
};

enum SpkiResult { SPKI_OK, SPKI_BAD, SPKI_EXPLICIT };

// SEQUENCE { SEQUENCE { OID ecPublicKey, OID namedCurve }, BIT STRING point }.
SpkiResult pointFromSpki(const std::vector<unsigned char>& der, const Group& group, std::vector<unsigned char>& point) {
    Der top{der};
    size_t s, l, as, al, os, ol;
    if (!top.element(0x30, s, l) || top.pos != der.size()) return SPKI_BAD;
    Der in{der, s};
    if (!in.element(0x30, as, al)) return SPKI_BAD;
    Der alg{der, as};
    if (!alg.element(0x06, os, ol) || std::vector<unsigned char>(der.begin() + os, der.begin() + os + ol) != EC_PUBLIC_KEY)
        return SPKI_BAD;
    if (alg.pos < as + al && der[alg.pos] == 0x30) return SPKI_EXPLICIT;
    if (!alg.element(0x06, os, ol) || alg.pos != as + al) return SPKI_BAD;
    if (std::vector<unsigned char>(der.begin() + os, der.begin() + os + ol) != group.oid) return SPKI_BAD;
    size_t bs, bl;
    if (!in.element(0x03, bs, bl) || in.pos != s + l || bl < 1 || der[bs] != 0) return SPKI_BAD;
    point.assign(der.begin() + bs + 1, der.begin() + bs + bl);
    return SPKI_OK;
}

// Private keys are given as signed big-endian integers (maybe a leading 00).
std::vector<unsigned char> stripZeros(std::vector<unsigned char> k) {
    size_t i = 0;
    while (i + 1 < k.size() && k[i] == 0) ++i;
    return std::vector<unsigned char>(k.begin() + i, k.end());
}

wp::Counts runEcdh(const nlohmann::json& f) {
    wp::Counts c;
    for (const auto& g : f["testGroups"]) {
        const Group& group = *groupOf(g);
        const unsigned n = unsigned(ECMath::byteLength(group.id));
        const bool asn = g.value("encoding", "") == "asn";
        for (const auto& t : g["tests"]) {
            std::vector<unsigned char> pub = wp::hex(t["public"]), point = pub;
            std::vector<unsigned char> priv = stripZeros(wp::hex(t["private"])), shared = wp::hex(t["shared"]);
            if (asn) {
                SpkiResult r = pointFromSpki(pub, group, point);
                if (r == SPKI_EXPLICIT) {
                    wp::skip(c, t, "explicit curve parameters: only named groups are expressible");
                    continue;
                }
                if (r == SPKI_BAD) {
                    wp::judge(c, t, false, "(SubjectPublicKeyInfo refused)");
                    continue;
                }
            }
            if (point.size() != 2 * n + 1 || point[0] != 0x04) {
                wp::judge(c, t, false, "(not an uncompressed point)");
                continue;
            }
            mstl::__ptr_size x(point.data() + 1, n), y(point.data() + 1 + n, n);
            mstl::bytes s = ECMath::multX(group.id, x, y, mstl::__ptr_size(priv.data(), unsigned(priv.size())));
            bool ok = s.size == n && shared == std::vector<unsigned char>(s.data, s.data + s.size);
            wp::judge(c, t, ok, s.size ? "(wrong shared secret)" : "(refused)");
        }
    }
    return c;
}

const wp::Handler ecdhHandler{"ecdh", takesEcdh, runEcdh};
WP_REGISTER(ecdhHandler);

}  // namespace
