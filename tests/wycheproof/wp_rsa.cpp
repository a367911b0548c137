// Wycheproof RSA: PKCS #1 v1.5 signatures through the same exact comparison
// the certificate check uses (Pkcs6::verifyRsaSignature), RSASSA-PSS through
// Pkcs6::doRSA and emsaPssVerify, and PKCS #1 v1.5 decryption through
// Pkcs6::doRSA with the private exponent (RFC 8017 sections 8.2.2, 8.1.2, 7.2.2).
#include <memory>
#include <string>

#include "digest/sha1.h"
#include "digest/sha256.h"
#include "digest/sha512.h"
#include "wycheproof/runner.h"
#include "x509/asn1.h"
#include "x509/pkcs6.h"

namespace {

// Sends each group of an RSA file to one of three runners, which decode the key once and judge
// every case into the same counts. The PSS and decryption runners first check that the input is as
// wide as the modulus and below it, then apply Pkcs6::doRSA and examine the padded block that
// comes out. The PKCS #1 v1.5 signature runner leaves all of that to Pkcs6::verifyRsaSignature.
std::string groupType(const nlohmann::json& f) {
    if (!f.contains("testGroups") || f["testGroups"].empty()) return "";
    return f["testGroups"][0].value("type", "");
}

bool takesRsa(const nlohmann::json& f) {
    std::string t = groupType(f);
    return t == "RsassaPkcs1Verify" || t == "RsassaPssVerify" || t == "RsaesPkcs1Decrypt";
}

std::unique_ptr<MessageDigest> hashFor(const std::string& sha) {
    if (sha == "SHA-1") return std::make_unique<SHA>();
    if (sha == "SHA-256") return std::make_unique<SHA256>();
    if (sha == "SHA-384") return std::make_unique<SHA384>();
    if (sha == "SHA-512") return std::make_unique<SHA512>();
    return nullptr;
}

// sha*WithRSAEncryption, the signature algorithm a certificate would name.
const char* signatureOid(const std::string& sha) {
    if (sha == "SHA-1") return "1.2.840.113549.1.1.5";
    if (sha == "SHA-256") return "1.2.840.113549.1.1.11";
    if (sha == "SHA-384") return "1.2.840.113549.1.1.12";
    if (sha == "SHA-512") return "1.2.840.113549.1.1.13";
    return nullptr;
}

mstl::__ptr_size view(const std::vector<unsigned char>& v) { return mstl::__ptr_size(v.data(), unsigned(v.size())); }

// Bytes of the modulus without its sign octet.
unsigned modulusBytes(const std::vector<unsigned char>& n) { return unsigned(n.size()) - (!n.empty() && !n[0]); }

// Leading zero bytes do not count. For 00 80 01 the first nonzero byte is at index 1, one whole
// byte follows (8 bits) and 0x80 takes eight shifts to vanish, so the result is 16.
int bitLength(const std::vector<unsigned char>& n) {
    size_t i = 0;
    while (i < n.size() && !n[i]) ++i;
    if (i == n.size()) return 0;
    int bits = int(n.size() - i - 1) * 8;
    for (unsigned char top = n[i]; top; top >>= 1) ++bits;
    return bits;
}

// Both sides are k bytes wide when compared, so the byte-by-byte order of the vectors is also the
// numeric order of the big-endian values. With n = 00 C1 05, k is 2: C1 04 passes, C1 05 and the
// three-byte 00 C1 04 do not.
bool belowModulus(const std::vector<unsigned char>& s, const std::vector<unsigned char>& n) {
    unsigned k = modulusBytes(n);
    if (s.size() != k) return false;
    const unsigned char* m = n.data() + (n.size() - k);
    return std::vector<unsigned char>(s.begin(), s.end()) < std::vector<unsigned char>(m, m + k);
}

void runPkcs1(wp::Counts& c, const nlohmann::json& g) {
    std::vector<unsigned char> n = wp::hex(g["publicKey"]["modulus"]), e = wp::hex(g["publicKey"]["publicExponent"]);
    const char* oidText = signatureOid(g.value("sha", ""));
    // An unknown hash gives a null text, replaced by "" for this call; the loop then skips every
    // case before oid is used.
    mstl::bytes oid = Asn1::string2Oid(oidText ? oidText : "");
    for (const auto& t : g["tests"]) {
        if (!oidText) {
            wp::skip(c, t, "hash without an RSA signature algorithm here");
            continue;
        }
        std::vector<unsigned char> msg = wp::hex(t["msg"]), sig = wp::hex(t["sig"]);
        wp::judge(c, t, Pkcs6::verifyRsaSignature(view(sig), view(n), view(e), oid, view(msg)) == 1);
    }
}

void runPss(wp::Counts& c, const nlohmann::json& g) {
    std::vector<unsigned char> n = wp::hex(g["publicKey"]["modulus"]), e = wp::hex(g["publicKey"]["publicExponent"]);
    std::string sha = g.value("sha", "");
    std::unique_ptr<MessageDigest> md = hashFor(sha);
    int sLen = g.value("sLen", -1);
    int modBits = bitLength(n);
    for (const auto& t : g["tests"]) {
        if (!md || g.value("mgf", "") != "MGF1" || g.value("mgfSha", "") != sha) {
            wp::skip(c, t, "MGF1 hash differs from the message hash, or hash not available");
            continue;
        }
        std::vector<unsigned char> msg = wp::hex(t["msg"]), sig = wp::hex(t["sig"]);
        bool ok = false;
        if (belowModulus(sig, n)) {
            mstl::bytes em = Pkcs6::doRSA(view(sig), view(n), view(e));
            int emBits = modBits - 1, emLen = (emBits + 7) / 8;
            // A 2048-bit modulus gives emBits 2047 and emLen 256, so a 256-byte block is used
            // whole. A 2049-bit one gives emBits 2048 and again emLen 256, so a 257-byte block has
            // one extra byte in front, which must be zero.
            int skip = int(em.size) - emLen;  // 1 when emBits is a multiple of 8
            if (skip >= 0 && (skip == 0 || em[0] == 0))
                ok = md->emsaPssVerify(msg.data(), int(msg.size()), emBits, sLen, em.data + skip, emLen) == 1;
        }
        // The digest object is shared by the group, so it is cleared even when the case was
        // refused before hashing.
        md->reset();
        wp::judge(c, t, ok);
    }
}

// EME-PKCS1-v1_5 decoding (RFC 8017 section 7.2.2 step 3).
bool decodeEme(const mstl::bytes& em, std::vector<unsigned char>& out) {
    // Eleven bytes is the shortest block: 00 02, eight padding bytes and the 00 separator, with an
    // empty message.
    if (em.size < 11 || em[0] != 0 || em[1] != 2) return false;
    unsigned i = 2;
    while (i < em.size && em[i]) ++i;
    // The separator must exist and lie at index 10 or later, since padding starts at index 2 and
    // needs eight nonzero bytes.
    if (i == em.size || i < 10) return false;
    out.assign(em.data + i + 1, em.data + em.size);
    return true;
}

void runDecrypt(wp::Counts& c, const nlohmann::json& g) {
    const auto& key = g["privateKey"];
    std::vector<unsigned char> n = wp::hex(key["modulus"]), d = wp::hex(key["privateExponent"]);
    for (const auto& t : g["tests"]) {
        std::vector<unsigned char> ct = wp::hex(t["ct"]), msg = wp::hex(t["msg"]), out;
        // The order matters: doRSA runs only on a ciphertext in range, and out is compared only
        // after the padding was accepted.
        bool ok = belowModulus(ct, n) && decodeEme(Pkcs6::doRSA(view(ct), view(n), view(d)), out) && out == msg;
        wp::judge(c, t, ok);
    }
}

wp::Counts runRsa(const nlohmann::json& f) {
    wp::Counts c;
    for (const auto& g : f["testGroups"]) {
        std::string type = g.value("type", "");
        if (type == "RsassaPkcs1Verify") runPkcs1(c, g);
        else if (type == "RsassaPssVerify") runPss(c, g);
        else runDecrypt(c, g);
    }
    return c;
}

const wp::Handler rsaHandler{"rsa", takesRsa, runRsa};
WP_REGISTER(rsaHandler);

}  // namespace
