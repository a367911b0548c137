// The RSA public-key operation and the PKCS #1 v1.5 blocks (RFC 8017).
//
// Byte strings are big-endian; the arithmetic runs on FastMath32 limbs with
// one limb of headroom above the modulus.
#include <cstring>
#include <memory>

#include "log/log.h"
#include "bignum/fast_math32.h"
#include "digest/md5.h"
#include "digest/sha1.h"
#include "digest/sha256.h"
#include "digest/sha512.h"
#include "platform/wipe.h"
#include "x509/asn1.h"
#include "x509/oids.h"
#include "x509/pkcs6.h"

// Applies the public exponent to a signature and compares the result with a PKCS #1 block built
// afresh from the data. verifyRsaSignature picks the hash by OID, gets the decrypted block through
// rsaSignatureRepresentative and doRSA, and builds the expected one with digestInfo and
// padSignedContent; prepareSignedContent uses the same two helpers. The helpers report failure as
// an empty byte string, which verifyRsaSignature turns into 0. A modulus may start with one 0x00
// sign octet, which does not count towards the block length k.
bool usableModulus(const mstl::__ptr_size& m) {
    return m.size > 0 && (m.data[m.size - 1] & 1) != 0;  // odd implies not zero
}

namespace {

// DigestInfo (RFC 8017 section 9.2 step 2) with or without the NULL parameters.
mstl::bytes digestInfo(const mstl::__ptr_size& hashOid, const mstl::__ptr_size& hash, bool withNull) {
    // Tags 6 and 4 are OBJECT IDENTIFIER and OCTET STRING. For SHA-256 the finished DigestInfo has
    // 51 octets with the NULL and 49 without.
    mstl::bytes oidElement = Asn1::makeASN1(hashOid, 6);
    mstl::bytes algorithm = Asn1::addTo(Pkcs6::newSeq, oidElement);
    if (withNull) algorithm = Asn1::addTo(algorithm, Pkcs6::nul);
    mstl::bytes info = Asn1::addTo(Pkcs6::newSeq, algorithm);
    mstl::bytes octets = Asn1::makeASN1(hash, 4);
    return Asn1::addTo(info, octets);
}

struct RsaHash {
    const mstl::bytes* signatureOid;
    const mstl::bytes* hashOid;
    MessageDigest* (*make)();
};

template <class D>
MessageDigest* make() {
    return new D();
}

const RsaHash* hashForSignature(const mstl::__ptr_size& sigOid) {
    // The table holds addresses, so the OIDs' contents are read at lookup and not when it is
    // built. MD5 can be found here; for certificates it is checkSignature that refuses it.
    static const RsaHash table[] = {
        {&oid::RSA_WITH_MD5, &oid::MD5, make<MD5>},
        {&oid::RSA_WITH_SHA1, &Pkcs6::objectAlgorithmSHA, make<SHA>},
        {&oid::RSA_WITH_SHA256, &Pkcs6::objectAlgorithmSHA256, make<SHA256>},
        {&oid::RSA_WITH_SHA384, &oid::SHA384, make<SHA384>},
        {&oid::RSA_WITH_SHA512, &oid::SHA512, make<SHA512>},
    };
    for (const RsaHash& h : table)
        if (h.signatureOid->size == sigOid.size && !memcmp(h.signatureOid->data, sigOid.data, sigOid.size)) return &h;
    return nullptr;
}

// True when the big-endian a (k bytes) is below the big-endian modulus m.
bool below(const mstl::__ptr_size& a, const mstl::__ptr_size& m) {
    unsigned mz = 0;
    while (mz < m.size && !m.data[mz]) ++mz;
    unsigned az = 0;
    while (az < a.size && !a.data[az]) ++az;
    // With leading zeros skipped, the longer number is the larger, and at equal length memcmp
    // gives the numeric order. Equal values are not below.
    unsigned al = a.size - az, ml = m.size - mz;
    if (al != ml) return al < ml;
    return memcmp(a.data + az, m.data + mz, al) < 0;
}

}  // namespace

mstl::bytes rsaSignatureRepresentative(const mstl::__ptr_size& signature, const mstl::__ptr_size& modulus,
                                       const mstl::__ptr_size& exponent) {
    if (!usableModulus(modulus)) return mstl::bytes();
    unsigned k = modulus.size - (modulus.data[0] == 0 ? 1 : 0);
    // doRSA would reduce a larger value, so without the range test a signature plus the modulus
    // could pass as a second form of the same signature.
    if (signature.size != k || !below(signature, modulus)) return mstl::bytes();
    mstl::bytes em = Pkcs6::doRSA(signature, modulus, exponent);
    if (em.size != k) return mstl::bytes();
    return em;
}

mstl::bytes Pkcs6::doRSA(const mstl::__ptr_size& message, const mstl::__ptr_size& modulus,
                         const mstl::__ptr_size& exponent) {
    logme(5, "doRSA %ld START", (long)modulus.size);
    if (!usableModulus(modulus)) {
        logme(2, "doRSA: modulus is empty, zero or even");
        return mstl::bytes();
    }
    // A 2048-bit modulus stored in 257 octets gives 65 limbs, one more than its value needs;
    // outLen below is then 256.
    int limbs = int(modulus.size / 4) + 1;
    mstl::vector<unsigned int> m = FastMath32::byte2Int(modulus, limbs);
    mstl::vector<unsigned int> x = FastMath32::byte2Int(message, limbs);
    // oddModPow reduces a base of any length itself.
    mstl::vector<unsigned int> r = FastMath32::oddModPow(x, exponent, m);
    secureWipe(x.data, x.size * sizeof(unsigned int));
    int outLen = int(modulus.size) - (modulus.data[0] == 0 ? 1 : 0);
    mstl::bytes out = FastMath32::int2Byte(r.get(), int(r.size), outLen);
    secureWipe(r.data, r.size * sizeof(unsigned int));
    logme(5, "doRSA %ld STOP", (long)modulus.size);
    return out;
}

mstl::bytes Pkcs6::padSignedContent(const mstl::__ptr_size& content, int k, int type) {
    mstl::bytes out;
    // The sum is taken in 64 bits so that a huge size cannot wrap around, and past this test k -
    // len - 3 is not negative. For k = 256 and 51 content octets the filler is 202 octets, the
    // zero sits at index 204 and the content starts at 205.
    if (k < 0 || (long long)k < (long long)content.size + 3 || !out.setSize(unsigned(k))) return out;
    unsigned len = content.size;
    out[0] = 0;
    out[1] = (unsigned char)type;
    memset(out.data + 2, 0xff, k - len - 3);
    out[k - len - 1] = 0;
    if (len) memcpy(out.data + k - len, content.data, len);
    return out;
}

mstl::bytes Pkcs6::prepareSignedContent(const mstl::__ptr_size& data, const char* hashName, unsigned k) {
    bool sha256 = hashName && !strcmp(hashName, "SHA256");
    std::unique_ptr<MessageDigest> md(sha256 ? static_cast<MessageDigest*>(new SHA256()) : new SHA());
    // Room for the longer of the two digests; md->len() cuts the view to 20 octets for SHA-1.
    unsigned char hash[32];
    md->update(data.data, data.size);
    md->digest(hash);
    mstl::bytes info = digestInfo(sha256 ? objectAlgorithmSHA256 : objectAlgorithmSHA,
                                  mstl::__ptr_size(hash, unsigned(md->len())), true);
    return padSignedContent(info, int(k), 1);
}

int Pkcs6::verifyRsaSignature(const mstl::__ptr_size& signature, const mstl::__ptr_size& modulus,
                              const mstl::__ptr_size& exponent, const mstl::__ptr_size& signatureOid,
                              const mstl::__ptr_size& data) {
    const RsaHash* h = hashForSignature(signatureOid);
    if (!h) return 0;
    mstl::bytes em = rsaSignatureRepresentative(signature, modulus, exponent);
    unsigned k = em.size;
    if (!k) return 0;

    std::unique_ptr<MessageDigest> md(h->make());
    unsigned char hash[64];
    md->update(data.data, data.size);
    md->digest(hash);
    mstl::__ptr_size digest(hash, unsigned(md->len()));
    // Each accepted encoding is built and compared whole instead of being parsed out of em, so
    // altered padding or extra octets make the comparison fail.
    for (bool withNull : {true, false}) {
        // padSignedContent accepts a block with no filler, so the minimum has to be enforced here.
        // A SHA-512 DigestInfo with NULL has 83 octets and needs a modulus of at least 94.
        mstl::bytes t = digestInfo(*h->hashOid, digest, withNull);
        // RFC 8017 section 9.2 step 5: at least eight octets of padding.
        if (!t.size || k < t.size + 11) return 0;
        mstl::bytes expected = padSignedContent(t, int(k), 1);
        if (expected.size == k && equalBytes(expected.data, em.data, k)) return 1;
    }
    return 0;
}
