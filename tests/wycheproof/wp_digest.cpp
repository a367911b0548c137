// Wycheproof HMAC (mac_test_schema) and HKDF (hkdf_test_schema) files, with
// SHA-1, SHA-256, SHA-384 or SHA-512 as the file's algorithm names it.
#include <memory>
#include <string>

#include "digest/sha1.h"
#include "digest/sha256.h"
#include "digest/sha512.h"
#include "platform/wipe.h"
#include "wycheproof/runner.h"

namespace {

// "SHA-256", "SHA256", ... to a digest object; null for hashes we do not have.
std::unique_ptr<MessageDigest> digestFor(const std::string& name) {
    if (name == "SHA1" || name == "SHA-1") return std::make_unique<SHA>();
    if (name == "SHA256" || name == "SHA-256") return std::make_unique<SHA256>();
    if (name == "SHA384" || name == "SHA-384") return std::make_unique<SHA384>();
    if (name == "SHA512" || name == "SHA-512") return std::make_unique<SHA512>();
    // Null makes takesHmac and takesHkdf decline the file, which main then reports as having no
    // handler.
    return nullptr;
}

std::string algorithm(const nlohmann::json& f) { return f.value("algorithm", ""); }

bool takesHmac(const nlohmann::json& f) {
    std::string a = algorithm(f);
    // rfind with position 0 is a prefix test. "HMACSHA256" leaves "SHA256" for digestFor.
    return a.rfind("HMAC", 0) == 0 && digestFor(a.substr(4));
}

wp::Counts runHmac(const nlohmann::json& f) {
    wp::Counts c;
    auto md = digestFor(algorithm(f).substr(4));
    for (const auto& g : f["testGroups"]) {
        // Bits to bytes: 128 gives 16. A group without the field gets the full digest length.
        unsigned tagBytes = g.value("tagSize", 8 * md->len()) / 8;
        for (const auto& t : g["tests"]) {
            if (tagBytes > unsigned(md->len())) {
                wp::skip(c, t, "tag longer than the digest");
                continue;
            }
            auto key = wp::hex(t["key"]), msg = wp::hex(t["msg"]), tag = wp::hex(t["tag"]);
            // 64 bytes hold the longest digest here, SHA-512.
            unsigned char out[64];
            // An empty vector's data() may be null, so out stands in as a valid pointer with
            // length 0.
            md->hmac(out, key.data(), unsigned(key.size()), msg.empty() ? out : msg.data(), int(msg.size()), nullptr);
            // Truncated tags are compared with the leading tagBytes of the digest. The size check
            // comes first, so the file's tag is not read past its end.
            bool ok = tag.size() == tagBytes && equalBytes(out, tag.data(), tagBytes);
            wp::judge(c, t, ok);
        }
    }
    return c;
}

bool takesHkdf(const nlohmann::json& f) {
    std::string a = algorithm(f);
    return a.rfind("HKDF-", 0) == 0 && digestFor(a.substr(5));
}

// HKDF-Extract is hmac with the salt as key; HKDF-Expand is expand.
wp::Counts runHkdf(const nlohmann::json& f) {
    wp::Counts c;
    // Not null here, because main calls run only after takesHkdf accepted the same file.
    auto md = digestFor(algorithm(f).substr(5));
    for (const auto& g : f["testGroups"])
        for (const auto& t : g["tests"]) {
            int size = t.value("size", -1);
            // The bound is the HKDF limit of 255 digest blocks, 8160 bytes for SHA-256. A case
            // without a size reads as -1 and is skipped too.
            if (size < 0 || size > 255 * md->len()) {
                wp::skip(c, t, "output size beyond 255 digests: expand has no failure result");
                continue;
            }
            auto ikm = wp::hex(t["ikm"]), salt = wp::hex(t["salt"]), info = wp::hex(t["info"]), okm = wp::hex(t["okm"]);
            unsigned char prk[64];
            // Here prk doubles as the non-null pointer for empty input, and the call then fills it
            // with the key for expand.
            md->hmac(prk, salt.data(), unsigned(salt.size()), ikm.empty() ? prk : ikm.data(), int(ikm.size()), nullptr);
            // One spare byte keeps data() usable for a size of 0; only okm.size() bytes are
            // compared.
            std::vector<unsigned char> out(size_t(size) + 1);
            md->expand(out.data(), size, prk, md->len(), info.data(), int(info.size()));
            bool ok = okm.size() == size_t(size) && equalBytes(out.data(), okm.data(), okm.size());
            wp::judge(c, t, ok);
        }
    return c;
}

const wp::Handler hmacHandler{"hmac", takesHmac, runHmac};
const wp::Handler hkdfHandler{"hkdf", takesHkdf, runHkdf};

}  // namespace

WP_REGISTER(hmacHandler);
WP_REGISTER(hkdfHandler);
