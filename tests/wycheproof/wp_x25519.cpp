// Wycheproof XDH files: fe_scalarmult_x25519 must reproduce `shared` for
// every case. Keys come raw (32 bytes hex), as DER (SubjectPublicKeyInfo and
// PKCS #8 with the X25519 OID of RFC 8410), PEM or JWK (RFC 8037). A key that
// does not decode to 32 bytes is refused, as the handshake refuses a key
// share of another length. An all-zero shared secret (low-order public key)
// is computed like any other; rejecting it is the handshake's business, so
// those cases (flagged acceptable) pass either way. X448 is not provided:
// its groups are skipped.
#include "bignum/x25519.h"
#include "wycheproof/runner.h"
#include "wycheproof/wp_keys.h"

namespace {

using wpkeys::Bytes;
using wpkeys::Der;

const Bytes X25519_OID = {0x2B, 0x65, 0x6E};  // 1.3.101.110

bool takesXdh(const nlohmann::json& f) { return f.value("algorithm", "") == "XDH"; }

// AlgorithmIdentifier with the X25519 OID and no parameters.
bool x25519Algorithm(Der& d) {
    Der alg(d.b);
    Bytes oid;
    return d.enter(0x30, alg) && alg.element(0x06, oid) && oid == X25519_OID && alg.atEnd();
}

bool publicFromSpki(const Bytes& der, Bytes& key) {
    Der top(der), spki(der);
    Bytes bits;
    if (!top.enter(0x30, spki) || !top.atEnd() || !x25519Algorithm(spki) || !spki.element(0x03, bits) ||
        !spki.atEnd() || bits.size() != 33 || bits[0] != 0)
        return false;
    key.assign(bits.begin() + 1, bits.end());
    return true;
}

// RFC 5958 OneAsymmetricKey: version, algorithm, OCTET STRING { OCTET STRING k },
// then optional attributes [0] and public key [1].
bool privateFromPkcs8(const Bytes& der, Bytes& key) {
    Der top(der), p8(der);
    Bytes version, wrapped;
    if (!top.enter(0x30, p8) || !top.atEnd() || !p8.element(0x02, version) || version.size() != 1 || version[0] > 1 ||
        !x25519Algorithm(p8) || !p8.element(0x04, wrapped))
        return false;
    Der inner(wrapped);
    return inner.element(0x04, key) && inner.atEnd() && key.size() == 32;
}

bool jwkKey(const nlohmann::json& jwk, const char* member, Bytes& key) {
    return jwk.is_object() && jwk.value("kty", "") == "OKP" && jwk.value("crv", "") == "X25519" &&
           wpkeys::jwkBytes(jwk, member, key);
}

// Decodes one case's keys by the group's encoding; false when either fails.
bool keysOf(const std::string& type, const nlohmann::json& t, Bytes& priv, Bytes& pub) {
    if (type == "XdhComp") {
        priv = wp::hex(t["private"]);
        pub = wp::hex(t["public"]);
        return true;
    }
    if (type == "XdhAsnComp") return privateFromPkcs8(wp::hex(t["private"]), priv) && publicFromSpki(wp::hex(t["public"]), pub);
    if (type == "XdhPemComp") {
        Bytes a, b;
        return t["private"].is_string() && t["public"].is_string() &&
               wpkeys::pem(t["private"].get<std::string>(), "PRIVATE KEY", a) && privateFromPkcs8(a, priv) &&
               wpkeys::pem(t["public"].get<std::string>(), "PUBLIC KEY", b) && publicFromSpki(b, pub);
    }
    if (type == "XdhJwkComp") return jwkKey(t["private"], "d", priv) && jwkKey(t["public"], "x", pub);
    return false;
}

wp::Counts runXdh(const nlohmann::json& f) {
    wp::Counts c;
    for (const auto& g : f["testGroups"]) {
        const std::string type = g.value("type", "");
        const bool known = type == "XdhComp" || type == "XdhAsnComp" || type == "XdhPemComp" || type == "XdhJwkComp";
        for (const auto& t : g["tests"]) {
            if (g.value("curve", "") != "curve25519") {
                wp::skip(c, t, "only X25519 is provided");
                continue;
            }
            if (!known) {
                wp::skip(c, t, "key encoding " + type + " is not read");
                continue;
            }
            Bytes priv, pub;
            if (!keysOf(type, t, priv, pub) || priv.size() != 32 || pub.size() != 32) {
                wp::judge(c, t, false, "(key refused)");
                continue;
            }
            unsigned char out[32];
            fe_scalarmult_x25519(out, priv.data(), pub.data());
            wp::judge(c, t, wp::hex(t["shared"]) == Bytes(out, out + 32));
        }
    }
    return c;
}

const wp::Handler x25519Handler{"x25519", takesXdh, runXdh};
WP_REGISTER(x25519Handler);

}  // namespace
