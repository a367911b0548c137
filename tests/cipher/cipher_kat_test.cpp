// Published known answers from BoringSSL's cipher test files (which carry the
// NIST SP 800-38A, AESAVS, SP 800-20 TDES and the test cases of McGrew and Viega's GCM paper).
#include <gtest/gtest.h>

#include <memory>

#include "cipher/aes.h"
#include "cipher/des.h"
#include "cipher/gcm.h"
#include "cipher/rc4.h"
#include "common/paths.h"
#include "kat_file.h"

namespace {

// Runs each cipher against files of known answers. Every file is one parameter of the test:
// readKatFile splits it into records, and runRecord builds the cipher a record names, sets the key
// and compares the output with the expected bytes. AEAD ciphers go through init, updateHash,
// encrypt or decrypt, then calcHash; the others share one lambda. Failures come back as a short
// string, so the test can add file, line and cipher name.
typedef std::vector<unsigned char> Bytes;

std::unique_ptr<BlockCipher> newCipher(const std::string& name) {
    // Must come first: a name such as AES-128-CTR also starts with AES- and would otherwise get
    // the plain AES below.
    if (name.find("-CTR") != std::string::npos || name.find("-OFB") != std::string::npos) return nullptr;
    if (name.rfind("AES-", 0) == 0 && name.find("-GCM") != std::string::npos) return std::make_unique<GCM>(new AES(16));
    if (name.rfind("AES-", 0) == 0) return std::make_unique<AES>(16);
    // Tried before the DES- prefix, which these names match too.
    if (name.rfind("DES-EDE", 0) == 0) return std::make_unique<DES3>(8);
    if (name.rfind("DES-", 0) == 0) return std::make_unique<DES>(8);
    if (name == "RC4") return std::make_unique<RC4>();
    return nullptr;
}

bool endsWith(const std::string& s, const std::string& t) {
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// One record; returns "" on success or what went wrong.
std::string runRecord(const KatRecord& r, int& ran) {
    std::string name = r.get("Cipher");
    std::unique_ptr<BlockCipher> c = newCipher(name);
    if (!c) return "";  // CTR and OFB are not modes of this system
    // Skipped records return an empty string as well, so only this count shows that something was
    // really run.
    ++ran;
    Bytes key = fromHex(r.get("Key")), pt = fromHex(r.get("Plaintext")), ct = fromHex(r.get("Ciphertext"));
    Bytes iv = fromHex(r.get("IV"));
    std::string op = r.get("Operation");
    // Two-key EDE is three-key EDE with key 3 = key 1.
    if (name.rfind("DES-EDE", 0) == 0 && key.size() == 16) key.insert(key.end(), key.begin(), key.begin() + 8);
    if (!c->setKey(key.data(), unsigned(key.size()))) return "setKey failed";
    // Sized for the longer text, since a record may lack one of them; the extra byte keeps the
    // buffer non-empty when both are empty.
    Bytes out(std::max(pt.size(), ct.size()) + 1);
    // A record without an Operation is run both ways.
    bool doEnc = op != "DECRYPT" && op != "InvalidDecrypt", doDec = op != "ENCRYPT";

    if (c->isAAD()) {
        auto* a = static_cast<AeadBlockCipher*>(c.get());
        Bytes aad = fromHex(r.get("AAD")), tag = fromHex(r.get("Tag")), t(16);
        if (doEnc) {
            a->init(iv.data(), int(iv.size()));
            a->updateHash(aad.data(), int(aad.size()));
            a->encrypt(out.data(), pt.data(), int(pt.size()));
            a->calcHash(t.data());
            if (Bytes(out.begin(), out.begin() + pt.size()) != ct) return "seal ciphertext";
            if (t != tag) return "seal tag";
        }
        if (doDec) {
            a->init(iv.data(), int(iv.size()));
            a->updateHash(aad.data(), int(aad.size()));
            a->decrypt(out.data(), ct.data(), int(ct.size()));
            a->calcHash(t.data());
            bool ok = t == tag && Bytes(out.begin(), out.begin() + ct.size()) == pt;
            // For InvalidDecrypt the right side is false, so the record passes only if the tag or
            // the text differs.
            if (ok != (op != "InvalidDecrypt")) return "open";
        }
        return "";
    }
    bool cbc = endsWith(name, "-CBC");
    auto run = [&](bool enc, const Bytes& in) {
        // The CBC calls update the IV they are given, so each direction starts from its own copy.
        Bytes chain = iv;
        if (cbc || name == "RC4") {
            if (enc) c->encryptCBC(chain.data(), out.data(), in.data(), in.size());
            else c->decryptCBC(chain.data(), out.data(), in.data(), in.size());
        } else {
            unsigned bs = unsigned(c->blockSize());
            for (size_t k = 0; k + bs <= in.size(); k += bs)
                enc ? c->encrypt(out.data() + k, in.data() + k) : c->decrypt(out.data() + k, in.data() + k);
        }
        return Bytes(out.begin(), out.begin() + in.size());
    };
    if (doEnc && run(true, pt) != ct) return "encrypt";
    // Encrypting has moved the RC4 stream on; setting the key again restarts it, so decryption
    // XORs the same keystream bytes.
    if (name == "RC4") {
        if (!c->setKey(key.data(), unsigned(key.size()))) return "setKey failed";
    }
    if (doDec && run(false, ct) != pt) return "decrypt";
    return "";
}

class CipherKat : public ::testing::TestWithParam<const char*> {};

TEST_P(CipherKat, FileAnswers) {
    auto records = readKatFile(testData(std::string("cipher/") + GetParam()));
    int ran = 0;
    for (const auto& r : records) {
        if (!r.has("Cipher")) continue;
        EXPECT_EQ(runRecord(r, ran), "") << GetParam() << " line " << r.line << " " << r.get("Cipher");
    }
    // Fails for a file that is missing, empty or names only unsupported ciphers, where the loop
    // would check nothing.
    EXPECT_GT(ran, 0) << "no record of a cipher we have";
}

INSTANTIATE_TEST_SUITE_P(Files, CipherKat,
                         ::testing::Values("cipher_tests.txt", "aes_128_cbc.txt", "aes_256_cbc.txt", "tdes_ecb.txt",
                                           "tdes_cbc.txt"));

}  // namespace
