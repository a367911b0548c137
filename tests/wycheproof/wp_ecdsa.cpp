// Wycheproof ECDSA verification on secp256r1/SHA-256 and secp384r1/SHA-384,
// with DER signatures (the handshake's entry point) and, for files of type
// EcdsaP1363Verify, r || s through the raw entry point.
#include <memory>
#include <string>

#include "bignum/secp_r1.h"
#include "digest/sha256.h"
#include "digest/sha512.h"
#include "wycheproof/runner.h"

namespace {

// Reads an ECDSA file group by group and turns each case into one skipped or judged result in a
// common count. The group supplies curve, hash and public key once; each message is then hashed
// and its signature goes to SecpR1::verify, either whole as DER or split into r and s. The handler
// registered at the end ties the file filter to this run, and the filter looks at the first
// group's type only.
bool takesEcdsa(const nlohmann::json& f) {
    if (f.value("algorithm", "") != "ECDSA" || !f.contains("testGroups") || f["testGroups"].empty()) return false;
    const auto& g = f["testGroups"][0];
    std::string type = g.value("type", "");
    return type == "EcdsaVerify" || type == "EcdsaP1363Verify";
}

std::unique_ptr<MessageDigest> hashFor(const std::string& sha) {
    if (sha == "SHA-256") return std::make_unique<SHA256>();
    if (sha == "SHA-384") return std::make_unique<SHA384>();
    return nullptr;
}

wp::Counts runEcdsa(const nlohmann::json& f) {
    wp::Counts c;
    for (const auto& g : f["testGroups"]) {
        std::string curve = g["publicKey"].value("curve", "");
        bool p1363 = g.value("type", "") == "EcdsaP1363Verify";
        std::unique_ptr<MessageDigest> md = hashFor(g.value("sha", ""));
        std::vector<unsigned char> key = wp::hex(g["publicKey"]["uncompressed"]);
        for (const auto& t : g["tests"]) {
            if ((curve != "secp256r1" && curve != "secp384r1") || !md) {
                wp::skip(c, t, "curve or hash outside P-256/SHA-256 and P-384/SHA-384");
                continue;
            }
            std::vector<unsigned char> msg = wp::hex(t["msg"]), sig = wp::hex(t["sig"]);
            unsigned char h[64];
            // One digest object serves the whole group, so each case relies on digest() leaving it
            // ready for the next message.
            md->update(msg.data(), unsigned(msg.size()));
            md->digest(h);
            mstl::__ptr_size hash(h, unsigned(md->len())), pk(key.data(), unsigned(key.size()));
            int ok;
            if (p1363) {
                size_t half = sig.size() / 2;
                // A half is 32 bytes on P-256 and 48 on P-384, so only signatures of 64 or 96
                // bytes reach the verifier. An odd length is refused because the division above
                // drops a byte.
                if (sig.size() % 2 || half != (curve == "secp256r1" ? 32u : 48u)) {
                    ok = 0;  // r || s must be two coordinates wide
                } else {
                    ok = SecpR1::verify(hash, mstl::__ptr_size(sig.data(), unsigned(half)),
                                        mstl::__ptr_size(sig.data() + half, unsigned(half)), pk);
                }
            } else {
                ok = SecpR1::verify(hash, sig.data(), int(sig.size()), pk);
            }
            wp::judge(c, t, ok == 1);
        }
    }
    return c;
}

const wp::Handler ecdsaHandler{"ecdsa", takesEcdsa, runEcdsa};

}  // namespace

WP_REGISTER(ecdsaHandler);
