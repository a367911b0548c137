// Wycheproof ECDH files through ECMath::multX (secp256r1 and secp384r1).
//
// The public key is an encoded point ("ecpoint": what a TLS 1.2
// ServerKeyExchange carries), a DER SubjectPublicKeyInfo ("asn", or "pem")
// or a JWK ("webcrypto"). Either way it must come down to the uncompressed
// form 04 || X || Y with coordinates of the group's size, as the handshake's
// parse demands; anything else (compressed points, other lengths, another
// curve's OID) is refused, which the files expect or flag as acceptable.
// SPKIs with explicit curve parameters, and curves other than these two,
// cannot be expressed through the named-group interface and are skipped.
#include "bignum/ec_math.h"
#include "wycheproof/runner.h"
#include "wycheproof/wp_keys.h"

#include <string>

namespace {

using wpkeys::Bytes;
using wpkeys::Der;

struct Group {
    const char* curve;
    const char* jwkCurve;
    int id;
    Bytes oid;
};
const Group GROUPS[] = {
    {"secp256r1", "P-256", 23, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07}},  // 1.2.840.10045.3.1.7
    {"secp384r1", "P-384", 24, {0x2B, 0x81, 0x04, 0x00, 0x22}},                    // 1.3.132.0.34
};
const Bytes EC_PUBLIC_KEY = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};  // 1.2.840.10045.2.1

const Group* groupOf(const nlohmann::json& g) {
    for (const Group& x : GROUPS)
        if (g.value("curve", "") == x.curve) return &x;
    return nullptr;
}

bool takesEcdh(const nlohmann::json& f) { return f.value("algorithm", "") == "ECDH"; }

enum Decoded { KEY_OK, KEY_BAD, KEY_INEXPRESSIBLE };

// SEQUENCE { SEQUENCE { OID ecPublicKey, OID namedCurve }, BIT STRING point }.
Decoded pointFromSpki(const Bytes& der, const Group& group, Bytes& point) {
    Der top(der), spki(der), alg(der);
    Bytes oid, bits;
    if (!top.enter(0x30, spki) || !top.atEnd() || !spki.enter(0x30, alg) || !alg.element(0x06, oid) ||
        oid != EC_PUBLIC_KEY)
        return KEY_BAD;
    if (alg.peek(0x30)) return KEY_INEXPRESSIBLE;  // explicit ECParameters
    if (!alg.element(0x06, oid) || !alg.atEnd() || oid != group.oid) return KEY_BAD;
    if (!spki.element(0x03, bits) || !spki.atEnd() || bits.empty() || bits[0] != 0) return KEY_BAD;
    point.assign(bits.begin() + 1, bits.end());
    return KEY_OK;
}

// RFC 7518 section 6.2: {"kty": "EC", "crv": "P-256", "x": ..., "y": ...}.
Decoded pointFromJwk(const nlohmann::json& jwk, const Group& group, Bytes& point) {
    Bytes x, y;
    if (!jwk.is_object() || jwk.value("kty", "") != "EC" || jwk.value("crv", "") != group.jwkCurve ||
        !wpkeys::jwkBytes(jwk, "x", x) || !wpkeys::jwkBytes(jwk, "y", y) || x.size() != y.size())
        return KEY_BAD;
    point.assign(1, 0x04);
    point.insert(point.end(), x.begin(), x.end());
    point.insert(point.end(), y.begin(), y.end());
    return KEY_OK;
}

Decoded publicPoint(const std::string& encoding, const nlohmann::json& pub, const Group& group, Bytes& point) {
    if (encoding == "ecpoint") {
        point = wp::hex(pub);
        return KEY_OK;
    }
    if (encoding == "asn") return pointFromSpki(wp::hex(pub), group, point);
    if (encoding == "pem") {
        Bytes der;
        if (!pub.is_string() || !wpkeys::pem(pub.get<std::string>(), "PUBLIC KEY", der)) return KEY_BAD;
        return pointFromSpki(der, group, point);
    }
    if (encoding == "webcrypto") return pointFromJwk(pub, group, point);
    return KEY_INEXPRESSIBLE;
}

// Private keys are big-endian integers (hex, maybe with a leading 00) or a
// JWK's "d".
bool privateKey(const std::string& encoding, const nlohmann::json& priv, Bytes& k) {
    if (encoding == "webcrypto") {
        if (!wpkeys::jwkBytes(priv, "d", k)) return false;
    } else {
        k = wp::hex(priv);
    }
    size_t i = 0;
    while (i + 1 < k.size() && k[i] == 0) ++i;
    k.erase(k.begin(), k.begin() + long(i));
    return true;
}

wp::Counts runEcdh(const nlohmann::json& f) {
    wp::Counts c;
    for (const auto& g : f["testGroups"]) {
        const Group* group = groupOf(g);
        const std::string encoding = g.value("encoding", "");
        for (const auto& t : g["tests"]) {
            if (!group) {
                wp::skip(c, t, "curve " + g.value("curve", "?") + " is not a group ECMath computes");
                continue;
            }
            const unsigned n = unsigned(ECMath::byteLength(group->id));
            Bytes point, priv;
            Decoded d = publicPoint(encoding, t["public"], *group, point);
            if (d == KEY_INEXPRESSIBLE) {
                wp::skip(c, t, "public key encoding not expressible as a named group");
                continue;
            }
            if (d == KEY_BAD || point.size() != 2 * n + 1 || point[0] != 0x04) {
                wp::judge(c, t, false, "(not an uncompressed point of the group)");
                continue;
            }
            if (!privateKey(encoding, t["private"], priv)) {
                wp::judge(c, t, false, "(private key refused)");
                continue;
            }
            mstl::__ptr_size x(point.data() + 1, n), y(point.data() + 1 + n, n);
            mstl::bytes s = ECMath::multX(group->id, x, y, mstl::__ptr_size(priv.data(), unsigned(priv.size())));
            bool ok = s.size == n && wp::hex(t["shared"]) == Bytes(s.data, s.data + s.size);
            wp::judge(c, t, ok, s.size ? "(wrong shared secret)" : "(refused)");
        }
    }
    return c;
}

const wp::Handler ecdhHandler{"ecdh", takesEcdh, runEcdh};
WP_REGISTER(ecdhHandler);

}  // namespace
