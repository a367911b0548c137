// Transcript hashes and the key derivations of SSL 3.0 (RFC 6101) and
// TLS 1.0 to 1.2 (RFC 2246, 4346, 5246): PRF, key expansion, Finished.
#include <cstring>

#include "log/log.h"
#include "cipher/aes.h"
#include "cipher/chacha20_poly1305.h"
#include "cipher/des.h"
#include "cipher/gcm.h"
#include "cipher/rc4.h"
#include "digest/md5.h"
#include "digest/sha1.h"
#include "digest/sha256.h"
#include "digest/sha512.h"
#include "random/random.h"
#include "platform/wipe.h"
#include "tls/ssl3.h"

namespace {

// Kind 4 is SHA-256 and 5 is SHA-384; any other value falls back to SHA-1. The caller owns the new
// object.
MessageDigest* macByHashKind(int kind) {
    if (kind == 4) return new SHA256();
    if (kind == 5) return new SHA384();
    return new SHA();
}

// keyLen matters only to the AES kinds. GCM wraps its own AES object. The caller owns the result
// and must handle nullptr, as createKeys does by dropping both directions.
BlockCipher* cipherByKind(int kind, int keyLen) {
    switch (kind) {
    case 0: return new RC4();
    case 1: return new AES(keyLen);
    case 2: return new DES3();
    case 3: return new DES();
    case 4: return new GCM(new AES(keyLen));
    case 5: return new ChaCha20Poly1305();
    default: return nullptr;  // no TLS 1.2 key block for this kind
    }
}

// P_hash of RFC 5246 section 5, XORed into out when `mix` is set.
void pHash(MessageDigest* md, unsigned char* out, int n, const unsigned char* secret, unsigned secretLen,
           const mstl::__ptr_size& seed, bool mix) {
    // Both buffers take one digest; 64 bytes leaves room for the 48 of SHA-384.
    unsigned char a[64], block[64];
    int h = md->len();
    // a starts as the HMAC of the seed. Each round hashes a plus the seed for output, then
    // replaces a with its own HMAC, so the rounds must run in order.
    md->hmac(a, secret, secretLen, seed.data, int(seed.size), nullptr);
    for (int done = 0; done < n; done += h) {
        md->hmac(block, secret, secretLen, a, h, seed.data, int(seed.size), nullptr);
        // The last round may need only part of a digest: n = 104 with h = 32 takes 32, 32, 32 and
        // then 8 bytes.
        int take = n - done < h ? n - done : h;
        for (int i = 0; i < take; ++i) out[done + i] = mix ? out[done + i] ^ block[i] : block[i];
        md->hmac(a, secret, secretLen, a, h, nullptr);
    }
    secureWipe(a, sizeof a);
    secureWipe(block, sizeof block);
}

}  // namespace

// Until startHandshakeHashes has picked the hash, messages are kept as raw bytes; afterwards they
// go straight into the running hash or hashes.
void Ssl3::updateHandshakeHashes(const unsigned char* data, unsigned int length) {
    if (transcript) {
        if (transcriptMd5) transcriptMd5->update(data, length);
        transcript->update(data, length);
    } else {
        pendingHandshake.append(data, length);
    }
}

// Called once the suite and version are known. A negative index or an empty table entry counts as
// hash kind 4, which is SHA-256.
void Ssl3::startHandshakeHashes(int index) {
    int hashKind = index >= 0 && cipherSuites[index] ? cipherSuites[index][4] : 4;
    if (version <= 2) {
        delete transcriptMd5;
        delete transcript;
        transcriptMd5 = new MD5();
        transcript = new SHA();
        transcriptMd5->update(pendingHandshake.data, pendingHandshake.size);
    } else {
        // prfHash is a separate object from transcript, because PRF runs HMACs on it while
        // transcript must keep its running state.
        delete prfHash;
        delete transcript;
        prfHash = hashKind == 5 ? static_cast<MessageDigest*>(new SHA384()) : new SHA256();
        transcript = hashKind == 5 ? static_cast<MessageDigest*>(new SHA384()) : new SHA256();
    }
    // Replay what was buffered before the hash was known, so the transcript covers the handshake
    // from its first message. The buffer is then emptied so nothing is counted twice.
    transcript->update(pendingHandshake.data, pendingHandshake.size);
    xero(pendingHandshake);
    pendingHandshake.size = 0;
}

// Expands secret to n bytes over label, seedA and seedB joined in that order. The result is empty
// if n is not positive or memory runs out, so callers compare its size with what they asked for.
mstl::vector<unsigned char> Ssl3::PRF(int n, const mstl::__ptr_size& secret, const char* label, int labelLen,
                                      const mstl::__ptr_size& seedA, const mstl::__ptr_size& seedB) {
    mstl::vector<unsigned char> out;
    if (n <= 0 || !out.setSizeZ(unsigned(n))) return out;
    mstl::vector<unsigned char> seed;
    seed.append(label, unsigned(labelLen));
    seed.append(seedA);
    seed.append(seedB);
    if (version <= 2) {
        // TLS 1.0/1.1: the two halves share the middle byte of an odd-length secret.
        unsigned half = (secret.size + 1) / 2;
        // The SHA-1 pass must come first since it overwrites out; the MD5 pass then XORs into it.
        // A 48-byte secret splits into 24 and 24; a 5-byte one gives bytes 2 to 4 here and bytes 0
        // to 2 to MD5.
        pHash(prfSha, out.data, n, secret.data + (secret.size - half), half, seed, false);
        pHash(prfMd5, out.data, n, secret.data, half, seed, true);
    } else {
        pHash(prfHash, out.data, n, secret.data, secret.size, seed, false);
    }
    return out;
}

// The SSL 3.0 counterpart of PRF: each round adds 16 bytes, the MD5 of the secret and a SHA-1 over
// salt, secret, r1 and r2. The order of r1 and r2 changes the result.
mstl::vector<unsigned char> Ssl3::makeHashBytes(const mstl::__ptr_size& secret, int n, const mstl::__ptr_size& r1,
                                                const mstl::__ptr_size& r2) {
    mstl::vector<unsigned char> out;
    // 26 salts ('A' to 'Z') give at most 416 bytes.
    if (n > 26 * 16) n = 26 * 16;
    if (n <= 0 || !out.setSize(unsigned(n))) return out;
    unsigned char salt[26], inner[20], block[16];
    for (int i = 0, done = 0; done < n; ++i, done += 16) {
        // The salt grows by a letter each round: "A", "BB", "CCC". This keeps the rounds' outputs
        // different.
        std::memset(salt, 'A' + i, unsigned(i + 1));
        prfSha->update(salt, unsigned(i + 1));
        prfSha->update(secret.data, secret.size);
        prfSha->update(r1.data, r1.size);
        prfSha->update(r2.data, r2.size);
        prfSha->digest(inner);
        prfMd5->update(secret.data, secret.size);
        prfMd5->update(inner, sizeof inner);
        prfMd5->digest(block);
        // The final round is cut to fit: for n = 104 the seventh starts at 96 and copies 8 bytes.
        std::memcpy(out.data + done, block, unsigned(n - done < 16 ? n - done : 16));
    }
    // Both digests have absorbed the secret, so their state is wiped along with the buffers.
    prfSha->wipe();
    prfMd5->wipe();
    secureWipe(inner, sizeof inner);
    secureWipe(block, sizeof block);
    return out;
}

// Needs sharedSecret and both randoms in place. The old ciphers go first, so an early return for a
// missing or unsupported suite leaves no earlier keys in use.
void Ssl3::createKeys(int serverSide) {
    logme(5, "create SSL/TLS keys");
    dropCiphers();
    // SSL 3.0 to TLS 1.2 use no key share: the shared pair is not needed here.
    releaseEEK();
    if (cipherIndex < 0) return;
    const unsigned char* s = suite();
    int k = s[2], kind = s[3];
    if (s[0] == 0x13) return;  // a TLS 1.3 suite has no key block here
    readMac = macByHashKind(s[4]);
    writeMac = macByHashKind(s[4]);
    readCipher = cipherByKind(kind, k);
    writeCipher = cipherByKind(kind, k);
    if (!readCipher || !writeCipher) {
        dropCiphers();
        return;
    }
    bool aead = readCipher->isAAD();
    // An AEAD cipher authenticates records itself, so the key block then holds no MAC keys.
    int m = aead ? 0 : readMac->len();
    // RFC 7905 section 2: ChaCha20-Poly1305 takes a 12-byte fixed IV and no explicit nonce.
    int v = kind == 5 ? 12 : readCipher->blockSize() == 1 ? 0 : readCipher->blockSize();
    if (aead) {
        std::memset(writeAad, 0, sizeof writeAad);
        std::memset(readAad, 0, sizeof readAad);
        // Bytes 9 and 10 of the additional data are the protocol version, 3 and then the minor
        // number; TLS 1.2 gives 3, 3.
        writeAad[9] = readAad[9] = 3;
        writeAad[10] = readAad[10] = static_cast<unsigned char>(version);
    }
    int total = 2 * (m + k + v);
    // The server random comes first here. With a 20-byte MAC, 16-byte key and 16-byte IV, total is
    // 2 * 52 = 104.
    mstl::vector<unsigned char> block =
        version == 0 ? makeHashBytes(sharedSecret, total, serverRandom, clientRandom)
                     : PRF(total, sharedSecret, "key expansion", 13, serverRandom, clientRandom);
    if (int(block.size) != total) return;
    // client MAC, server MAC, client key, server key, client IV, server IV
    const unsigned char* p = block.data;
    // For m = 20, k = 16 and v = 16 the six parts start at 0, 20, 40, 56, 72 and 88.
    const unsigned char *cMac = p, *sMac = p + m, *cKey = p + 2 * m, *sKey = cKey + k, *cIv = sKey + k, *sIv = cIv + v;
    // Each side reads with the peer's keys and writes with its own, so serverSide swaps every pair
    // below.
    readMacKey.assign(serverSide ? cMac : sMac, unsigned(m));
    writeMacKey.assign(serverSide ? sMac : cMac, unsigned(m));
    readIv.assign(serverSide ? cIv : sIv, unsigned(v));
    writeIv.assign(serverSide ? sIv : cIv, unsigned(v));
    bool keyed = readCipher->setKey(serverSide ? cKey : sKey, unsigned(k)) &&
                 writeCipher->setKey(serverSide ? sKey : cKey, unsigned(k));
    xero(block);
    if (!keyed) {
        dropCiphers();
        return;
    }
    // A GCM nonce is 4 fixed bytes from the key block plus 8 that vary by record. Our varying part
    // starts at a random value.
    if (kind == 4) {
        std::memcpy(writeNonce, writeIv.data, 4);
        randfill(writeNonce + 4, 8);
        std::memcpy(readNonce, readIv.data, 4);
        std::memset(readNonce + 4, 0, 8);
    }
}

// The nested SSL 3.0 hash: an inner digest over transcript, sender, secret and 0x36 padding, then
// an outer one over secret, 0x5C padding and the inner digest. md must already hold the transcript
// and is used up, so pass a clone.
void Ssl3::calc_hs_hash(void* out, MessageDigest* md, int padLength, const mstl::__ptr_size& sender) {
    unsigned char pad[48], inner[64];
    if (padLength > 48) padLength = 48;
    md->update(sender.data, sender.size);
    md->update(sharedSecret.data, sharedSecret.size);
    std::memset(pad, 0x36, sizeof pad);
    md->update(pad, unsigned(padLength));
    md->digest(inner);
    md->update(sharedSecret.data, sharedSecret.size);
    std::memset(pad, 0x5C, sizeof pad);
    md->update(pad, unsigned(padLength));
    md->update(inner, unsigned(md->len()));
    md->digest(out);
}

// Returns a Finished message with its first 4 bytes, the handshake header's place, left zero.
// label is used from TLS 1.0 on, sender only for SSL 3.0.
mstl::vector<unsigned char> Ssl3::finishedHash(const char* label, const unsigned char* sender) {
    mstl::vector<unsigned char> out;
    if (version == 0) {
        out.setSizeZ(4 + 36);
        if (!transcript || !transcriptMd5) return out;
        // Work on clones: the running transcript must go on to cover later messages, including the
        // other side's Finished.
        MessageDigest* a = transcriptMd5->clone();
        MessageDigest* b = transcript->clone();
        // MD5 fills bytes 4 to 19 with 48 bytes of padding, SHA-1 bytes 20 to 39 with 40.
        calc_hs_hash(out.data + 4, a, 48, mstl::__ptr_size(sender, 4));
        calc_hs_hash(out.data + 20, b, 40, mstl::__ptr_size(sender, 4));
        a->wipe();
        b->wipe();
        delete a;
        delete b;
        return out;
    }
    out.setSizeZ(4 + 12);
    if (!transcript || (version <= 2 && !transcriptMd5)) return out;
    unsigned char h1[16], h2[64];
    // Stays empty for TLS 1.2, where the seed is one transcript hash. Up to TLS 1.1 it is the MD5
    // half, making a 36-byte seed with SHA-1.
    mstl::__ptr_size first;
    if (version <= 2) {
        MessageDigest* a = transcriptMd5->clone();
        a->digest(h1);
        delete a;
        first = mstl::__ptr_size(h1, 16);
    }
    MessageDigest* b = transcript->clone();
    b->digest(h2);
    // second only points into h2, so h2 must outlive the PRF call; the length is read before b is
    // deleted.
    mstl::__ptr_size second(h2, unsigned(b->len()));
    delete b;
    mstl::vector<unsigned char> vd = PRF(12, sharedSecret, label, int(std::strlen(label)), first, second);
    if (vd.size == 12) std::memcpy(out.data + 4, vd.data, 12);
    return out;
}
