// Wycheproof XDH files on curve25519: fe_scalarmult_x25519 must reproduce
// `shared` for every case. An all-zero shared secret (low-order public key)
// is computed like any other; rejecting it is the handshake's business, so
// those cases (flagged acceptable) pass either way.
#include "bignum/x25519.h"
#include "wycheproof/runner.h"

namespace {

bool takesX25519(const nlohmann::json& f) {
    if (f.value("algorithm", "") != "XDH") return false;
    for (const auto& g : f["testGroups"])
        if (g.value("curve", "") != "curve25519") return false;
    return true;
}

wp::Counts runX25519(const nlohmann::json& f) {
    wp::Counts c;
    for (const auto& g : f["testGroups"])
        for (const auto& t : g["tests"]) {
            std::vector<unsigned char> priv = wp::hex(t["private"]), pub = wp::hex(t["public"]),
                                       shared = wp::hex(t["shared"]);
            if (priv.size() != 32 || pub.size() != 32) {
                // 32-byte strings are all the interface takes; the handshake
                // never passes another length.
                wp::judge(c, t, false, "(not 32 bytes)");
                continue;
            }
            unsigned char out[32];
            fe_scalarmult_x25519(out, priv.data(), pub.data());
            wp::judge(c, t, shared == std::vector<unsigned char>(out, out + 32));
        }
    return c;
}

const wp::Handler x25519Handler{"x25519", takesX25519, runX25519};
WP_REGISTER(x25519Handler);

}  // namespace
