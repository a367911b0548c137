// Wycheproof families of the symmetric ciphers: AEAD (AES-GCM,
// ChaCha20-Poly1305) through the AeadBlockCipher sequence the record layer
// uses, and AES-CBC with PKCS #5 padding, which this runner applies and
// strips itself around encryptCBC / decryptCBC.
#include <memory>
#include <string>

#include "cipher/aes.h"
#include "cipher/chacha20_poly1305.h"
#include "cipher/gcm.h"
#include "platform/wipe.h"
#include "wycheproof/runner.h"

namespace {

typedef std::vector<unsigned char> Bytes;

bool isAead(const nlohmann::json& f) {
    std::string a = f.value("algorithm", "");
    return a == "AES-GCM" || a == "CHACHA20-POLY1305";
}

// Why a group lies outside what the interface can express, or "" if it does not.
std::string aeadOutOfContract(const std::string& alg, const nlohmann::json& g) {
    // The file gives sizes in bits, and a missing field reads as 0, which lands in one of the
    // refusals.
    if (g.value("tagSize", 0) != 128) return "tags are always 16 bytes";
    int iv = g.value("ivSize", 0);
    if (alg == "AES-GCM" && iv == 0) return "init has no way to reject an empty nonce";
    if (alg == "CHACHA20-POLY1305" && iv != 96) return "init takes the 96-bit nonce only and cannot reject others";
    return "";
}

wp::Counts runAead(const nlohmann::json& f) {
    wp::Counts c;
    std::string alg = f.value("algorithm", "");
    for (const auto& g : f["testGroups"]) {
        std::string why = aeadOutOfContract(alg, g);
        for (const auto& t : g["tests"]) {
            if (!why.empty()) {
                // The reason applies to the whole group, but each case is counted as skipped.
                wp::skip(c, t, why);
                continue;
            }
            Bytes key = wp::hex(t["key"]), iv = wp::hex(t["iv"]), aad = wp::hex(t["aad"]);
            Bytes msg = wp::hex(t["msg"]), ct = wp::hex(t["ct"]), tag = wp::hex(t["tag"]);
            std::unique_ptr<AeadBlockCipher> a;
            if (alg == "AES-GCM")
                a = std::make_unique<GCM>(new AES(int(key.size())));
            else
                a = std::make_unique<ChaCha20Poly1305>();
            if (!a->setKey(key.data(), unsigned(key.size()))) {
                // A refused key counts as a rejection, so it passes an invalid case and fails a
                // valid one.
                wp::judge(c, t, false, "(key rejected)");
                continue;
            }
            // The spare byte keeps out.data() a real pointer when the message is empty; it is left
            // out of the comparison below.
            Bytes out(msg.size() + 1), got(16);
            // The order is fixed: nonce, then associated data, then the text, then the tag.
            a->init(iv.data(), int(iv.size()));
            a->updateHash(aad.data(), int(aad.size()));
            a->encrypt(out.data(), msg.data(), int(msg.size()));
            a->calcHash(got.data());
            bool sealed = Bytes(out.begin(), out.begin() + msg.size()) == ct && got == tag;

            Bytes back(ct.size() + 1);
            // Opening starts over with the same nonce, so that nothing from sealing carries into
            // the second tag.
            a->init(iv.data(), int(iv.size()));
            a->updateHash(aad.data(), int(aad.size()));
            a->decrypt(back.data(), ct.data(), int(ct.size()));
            a->calcHash(got.data());
            // The tag length is tested first, so equalBytes cannot read past a shorter tag from
            // the file. Decryption has already run by now; the tag decides whether its result
            // counts.
            bool opened = tag.size() == 16 && equalBytes(got.data(), tag.data(), 16) &&
                          Bytes(back.begin(), back.begin() + ct.size()) == msg;
            // A valid case must seal to the published bytes and open; an
            // invalid one must fail to open.
            bool ok = t.value("result", "") == "valid" ? sealed && opened : opened;
            wp::judge(c, t, ok, sealed ? "" : "(seal differs)");
        }
    }
    return c;
}

bool isCbc(const nlohmann::json& f) { return f.value("algorithm", "") == "AES-CBC-PKCS5"; }

// PKCS #5 padding check; returns false (and leaves out alone) when invalid.
bool unpad(const Bytes& in, Bytes& out) {
    // Must come first: back() needs a non-empty vector, and a whole block guarantees that
    // in.size() - n below cannot wrap, as n is at most 16.
    if (in.empty() || in.size() % 16) return false;
    unsigned n = in.back();
    if (n == 0 || n > 16) return false;
    // Every padding byte must equal n. A 16-byte input ending in 03 03 03 has n = 3, so positions
    // 13 to 15 are checked and 13 bytes are kept.
    for (size_t k = in.size() - n; k < in.size(); ++k)
        if (in[k] != n) return false;
    out.assign(in.begin(), in.end() - n);
    return true;
}

wp::Counts runCbc(const nlohmann::json& f) {
    wp::Counts c;
    for (const auto& g : f["testGroups"]) {
        for (const auto& t : g["tests"]) {
            Bytes key = wp::hex(t["key"]), iv = wp::hex(t["iv"]), msg = wp::hex(t["msg"]), ct = wp::hex(t["ct"]);
            if (iv.size() != 16) {
                wp::skip(c, t, "the chaining value is one 16-byte block");
                continue;
            }
            AES aes(int(key.size()));
            if (!aes.setKey(key.data(), unsigned(key.size()))) {
                wp::judge(c, t, false, "(key rejected)");
                continue;
            }
            Bytes padded = msg;
            // n runs from 1 to 16: a 5-byte message gets 11 bytes, and a 16-byte one gets a whole
            // extra block of 16. The padded text is therefore never empty.
            unsigned n = 16 - msg.size() % 16;
            padded.insert(padded.end(), n, (unsigned char)n);
            // chain is a working copy, as the cipher takes it through a writable pointer. It is
            // set from iv again before decryption, so both directions start from the same value.
            Bytes sealed(padded.size()), chain = iv;
            aes.encryptCBC(chain.data(), sealed.data(), padded.data(), padded.size());

            bool opened = false;
            // Ciphertext that is empty or not whole blocks is never decrypted; opened stays false,
            // which is a rejection.
            if (!ct.empty() && ct.size() % 16 == 0) {
                Bytes plain = ct, clear;
                chain = iv;
                aes.decryptCBC(chain.data(), plain.data(), plain.data(), plain.size());
                opened = unpad(plain, clear) && clear == msg;
            }
            // A valid case must match in both directions. For the others only opening counts,
            // since the file's ciphertext is not expected to equal a correct encryption.
            bool ok = t.value("result", "") == "valid" ? sealed == ct && opened : opened;
            wp::judge(c, t, ok, sealed == ct ? "" : "(encryption differs)");
        }
    }
    return c;
}

const wp::Handler aeadHandler{"aead", isAead, runAead};
const wp::Handler cbcHandler{"aes_cbc_pkcs5", isCbc, runCbc};

}  // namespace

// Runs wp::add before main starts. The name is pasted into the variable's own name, so the
// argument has to be a plain identifier.
WP_REGISTER(aeadHandler);
WP_REGISTER(cbcHandler);
