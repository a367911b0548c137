// The server's handshake signatures, checked against the leaf's key: the
// TLS 1.3 CertificateVerify and the ServerKeyExchange of SSL 3.0 to TLS 1.2.
//
// Signature part at `offset` of the message: TLS 1.2 and 1.3 carry the two
// SignatureScheme bytes (hash, signature; 08 xx is RSASSA-PSS), then a 2-byte
// length and the signature; SSL 3.0 to TLS 1.1 only the length and signature.
// With sloppy set the final comparisons are skipped.
//
// Which key may make which signature: PKCS #1 v1.5 and rsa_pss_rsae_* need an
// rsaEncryption key, rsa_pss_pss_* an id-RSASSA-PSS key (RFC 8446 section
// 4.2.3), ECDSA an EC key on P-256 or P-384; in TLS 1.3 the ECDSA scheme
// also names the curve, in TLS 1.2 and before it names the hash only.
#include <cstring>
#include <memory>

#include "log/log.h"
#include "bignum/secp_r1.h"
#include "digest/md5.h"
#include "digest/message_digest.h"
#include "digest/sha1.h"
#include "platform/wipe.h"
#include "tls/byte_reader.h"
#include "tls/codes.h"
#include "tls/ssl3_client.h"
#include "x509/pkcs6.h"
#include "x509/spki_kind.h"

namespace {

typedef std::unique_ptr<MessageDigest> Digest;

constexpr int kKxRsa = 4;
constexpr int kKxEcdheEcdsa = 8;
constexpr unsigned kSigEcdsa = 3;

// The bit length of a big-endian number, leading zeros not counted.
int bitLength(const mstl::__ptr_size& n) {
    for (unsigned i = 0; i < n.size; ++i) {
        if (n[i] == 0) continue;
        int bits = 8;
        for (unsigned char top = 0x80; !(n[i] & top); top >>= 1) --bits;
        return int(8 * (n.size - i - 1)) + bits;
    }
    return 0;
}

// RFC 8017 section 9.2: the EMSA-PKCS1-v1_5 block of k bytes over the data's
// hash (TLS hash code 2, 4, 5 or 6), its DigestInfo with NULL parameters.
mstl::bytes pkcs1Block(const mstl::__ptr_size& data, int hash, int k) {
    static const unsigned char sha1[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                         0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
    // SHA-256, -384, -512: 2.16.840.1.101.3.4.2.1 to .3; the lengths are patched in.
    unsigned char sha2[] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                            0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    Digest md(makeMd(hash));
    if (!md) return mstl::bytes();
    unsigned n = unsigned(md->len());
    const unsigned char* prefix = sha1;
    unsigned prefixLen = sizeof sha1;
    if (hash != 2) {
        sha2[1] = (unsigned char)(0x11 + n);
        sha2[14] = (unsigned char)(hash - 3);
        sha2[18] = (unsigned char)n;
        prefix = sha2;
        prefixLen = sizeof sha2;
    }
    unsigned char info[19 + 64];
    memcpy(info, prefix, prefixLen);
    md->update(data.data, data.size);
    md->digest(info + prefixLen);
    return Pkcs6::padSignedContent(mstl::__ptr_size(info, prefixLen + n), k, 1);
}

bool isEc(SpkiKind::Kind k) { return k == SpkiKind::kEcP256 || k == SpkiKind::kEcP384; }

// The hash code of an RSASSA-PSS scheme 08 s: rsae 04-06, pss 09-0B; 0 for others.
int pssHash(unsigned s) {
    if (s >= 4 && s <= 6) return int(s);
    if (s >= 9 && s <= 11) return int(s) - 5;
    return 0;
}

// RFC 4055 section 3.1: an id-RSASSA-PSS key with parameters signs only with
// their hash and MGF1 hash and a salt at least as long as theirs; TLS uses a
// salt as long as the hash (RFC 8446 section 4.2.3).
bool pssKeyAllows(const SpkiKind& k, int hash, int hashLen) {
    return !k.pssRestricted || (k.pssHash == hash && k.pssMgfHash == hash && k.pssSaltLength <= hashLen);
}

}  // namespace

const mstl::__ptr_size& Ssl3Client::leaf() const {
    static const mstl::bytes empty;
    return certificates.size ? static_cast<const mstl::__ptr_size&>(certificates[0]) : empty;
}

mstl::vector<unsigned char> Ssl3Client::makeSignatureData12(const unsigned char* message, int len) {
    mstl::vector<unsigned char> data;
    data.append(clientRandom);
    data.append(serverRandom);
    data.append(message, unsigned(len));
    return data;
}

int Ssl3Client::checkLeafForSuite() {
    SpkiKind::Kind k = spkiKind(leaf()).kind;
    int kx = cipherIndex < 0 ? 0 : suite()[5];
    if (kx == kKxEcdheEcdsa) {
        if (isEc(k)) return 0;
        logme(2, "the ECDSA suite needs an EC P-256 or P-384 certificate");
        return tls::kSignatureMismatch;
    }
    // RSA key transport encrypts to the key: an id-RSASSA-PSS key only signs (RFC 4055 section 1.2).
    if (k == SpkiKind::kRsa || (k == SpkiKind::kRsaPss && kx != kKxRsa)) return 0;
    logme(2, "the RSA suite needs an RSA certificate");
    return tls::kNoRsaKey;
}

int Ssl3Client::checkServerKeySignature(const mstl::__ptr_size& message, int offset, MessageDigest* snapshot) {
    if (cipherIndex < 0 || suite()[5] != kKxEcdheEcdsa) return checkRSASignature(message, offset, snapshot);
    ByteReader r(message, unsigned(offset));
    unsigned h = 2, s = kSigEcdsa;
    // RFC 4492 section 5.4: before TLS 1.2 the ECDSA signature is over SHA-1.
    if (version >= 3 && (!r.u8(h) || !r.u8(s))) return tls::kBadKeyExchange;
    // Only the ECDSA schemes we offered (ecdsa_secp256r1_sha256, secp384r1_sha384, secp521r1_sha512).
    if (s != kSigEcdsa || (version >= 3 && !offeredSignatureScheme(h << 8 | s))) return tls::kUnsupportedParams;
    unsigned sigLen = 0;
    mstl::__ptr_size sig;
    if (!r.u16(sigLen) || !r.view(sig, sigLen) || r.left() != 0) return tls::kBadKeyExchange;
    mstl::vector<unsigned char> data = makeSignatureData12(message.data, offset);
    return checkEcdsa(data, int(h), sig, false);
}

int Ssl3Client::checkEcdsa(const mstl::__ptr_size& data, int hash, const mstl::__ptr_size& sig, bool curveBound) {
    Digest md(makeMd(hash));
    if (!md) return nomd(hash);
    SpkiKind::Kind k = spkiKind(leaf()).kind;
    if (!isEc(k)) return tls::kSignatureMismatch;
    // RFC 8446 section 4.2.3: ecdsa_secp256r1_sha256 and ecdsa_secp384r1_sha384 name the key's curve.
    if (curveBound && k != (hash == 4 ? SpkiKind::kEcP256 : hash == 5 ? SpkiKind::kEcP384 : SpkiKind::kUnknown))
        return tls::kSignatureMismatch;
    mstl::bytes key = Pkcs6::getX509EcPub(leaf());
    unsigned char digest[64];
    md->update(data.data, data.size);
    md->digest(digest);
    if (sloppy) return 0;
    mstl::__ptr_size h(digest, unsigned(md->len()));
    return SecpR1::verify(h, sig.data, int(sig.size), key) ? 0 : tls::kSignatureMismatch;
}

int Ssl3Client::verifySignature(const mstl::__ptr_size& message, int offset, MessageDigest* snapshot) {
    logme(5, "verify signature");
    mstl::vector<unsigned char> data =
        version == 4 ? makeSignatureData13(snapshot) : makeSignatureData12(message.data, offset);
    ByteReader r(message, unsigned(offset));
    unsigned h = 0, s = 0, sigLen = 0;
    mstl::__ptr_size sig;
    if (!r.u8(h) || !r.u8(s)) return tls::kBadKeyExchange;

    if (h != 8) {
        if (!Digest(makeMd(int(h)))) return nomd(int(h));
        if (!r.u16(sigLen) || !r.view(sig, sigLen) || r.left() != 0) return tls::kBadKeyExchange;
        if (s != kSigEcdsa) return tls::kSignatureMismatch;
        return checkEcdsa(data, int(h), sig, version == 4);
    }
    int hash = pssHash(s);
    Digest md(makeMd(hash));
    if (!md) return nomd(int(s));
    if (!r.u16(sigLen) || !r.view(sig, sigLen)) return tls::kBadKeyExchange;
    SpkiKind key = spkiKind(leaf());
    bool pssScheme = s >= 9;
    if (key.kind != (pssScheme ? SpkiKind::kRsaPss : SpkiKind::kRsa)) return tls::kNoRsaKey;
    if (pssScheme && !pssKeyAllows(key, hash, md->len())) return tls::kPssMismatch;
    mstl::bytes exponent = Pkcs6::getX509Exponent(leaf());
    mstl::bytes modulus = Pkcs6::getX509Modulo(leaf());
    if (exponent.size == 0 || modulus.size == 0) return tls::kNoRsaKey;
    if (!usableModulus(modulus)) return tls::kBadKeyExchange;
    int emBits = bitLength(modulus) - 1;
    mstl::bytes em = Pkcs6::doRSA(sig, modulus, exponent);
    if (sloppy) return 0;
    // RFC 8017 section 8.1.2: EM is ceil(emBits / 8) bytes; a longer result starts with zeros.
    unsigned emLen = unsigned(emBits + 7) / 8, extra = em.size > emLen ? em.size - emLen : 0;
    for (unsigned i = 0; i < extra; ++i)
        if (em[i] != 0) return tls::kPssMismatch;
    if (em.size < emLen) return tls::kPssMismatch;
    return md->emsaPssVerify(data.get(), int(data.size), emBits, -1, em.get() + extra, int(emLen))
               ? 0
               : tls::kPssMismatch;
}

int Ssl3Client::checkRSASignature(const mstl::__ptr_size& message, int offset, MessageDigest* snapshot) {
    ByteReader r(message, unsigned(offset));
    unsigned h = 0, s = 0;
    if (version >= 3) {
        if (!r.u8(h) || !r.u8(s)) return tls::kBadKeyExchange;
        if (h == 8) return verifySignature(message, offset, snapshot);
        // rsa_pkcs1_sha1, _sha256, _sha384, _sha512 as offered.
        if ((h != 2 && h != 4 && h != 5 && h != 6) || s != 1 || !offeredSignatureScheme(h << 8 | s))
            return tls::kUnsupportedParams;
    }
    if (sloppy) return 0;
    unsigned sigLen = 0;
    mstl::__ptr_size sig;
    if (!r.u16(sigLen) || !r.view(sig, sigLen)) return tls::kBadKeyExchange;

    // PKCS #1 v1.5 is made by an rsaEncryption key only.
    if (spkiKind(leaf()).kind != SpkiKind::kRsa) return tls::kSignatureMismatch;
    mstl::bytes exponent = Pkcs6::getX509Exponent(leaf());
    mstl::bytes modulus = Pkcs6::getX509Modulo(leaf());
    if (exponent.size == 0 || modulus.size == 0) return tls::kSignatureMismatch;
    if (!usableModulus(modulus)) return tls::kBadKeyExchange;
    mstl::bytes em = Pkcs6::doRSA(sig, modulus, exponent);
    int k = int(modulus.size) - (modulus[0] == 0 ? 1 : 0);

    mstl::vector<unsigned char> data = makeSignatureData12(message.data, offset);
    mstl::bytes expected;
    if (version >= 3) {
        expected = pkcs1Block(data, int(h), k);
    } else {
        // RFC 2246 section 7.4.3: MD5 and SHA-1 of the signed data, 36 bytes, in a type 1 block.
        unsigned char both[36];
        MD5 md5;
        SHA sha;
        md5.update(data.get(), data.size);
        md5.digest(both);
        sha.update(data.get(), data.size);
        sha.digest(both + 16);
        expected = Pkcs6::padSignedContent(mstl::__ptr_size(both, 36), k, 1);
    }
    if (expected.size < 2 || expected.size != em.size) return tls::kSignatureMismatch;
    return equalBytes(expected.get(), em.get(), em.size) ? 0 : tls::kSignatureMismatch;
}
