// The TLS 1.3 key schedule (RFC 8446 section 7.1) for a full handshake with
// an (EC)DHE secret and no PSK: handshake keys, Finished, application keys.
// readMac is the hash of every derivation; writeMac is unused.
#include <cstring>

#include "log/log.h"
#include "cipher/aes.h"
#include "cipher/chacha20_poly1305.h"
#include "cipher/gcm.h"
#include "digest/sha256.h"
#include "digest/sha512.h"
#include "platform/wipe.h"
#include "tls/ssl3.h"

namespace {

// Sets v to n bytes; a block that must grow is wiped before it is let go.
unsigned char* secretOf(mstl::vector<unsigned char>& v, unsigned n) {
    if (n > v.capacity) {
        xero(v);
        mstl::vector<unsigned char> fresh(n);
        v = std::move(fresh);
    }
    v.size = n;
    return v.data;
}

}  // namespace

void Ssl3::makeTls13Objects() {
    dropCiphers();
    const unsigned char* s = suite();
    if (s[3] == 5) {
        readCipher = new ChaCha20Poly1305();
        writeCipher = new ChaCha20Poly1305();
    } else {
        readCipher = new GCM(new AES(s[2]));
        writeCipher = new GCM(new AES(s[2]));
    }
    if (s[4] == 5) {
        readMac = new SHA384();
        writeMac = new SHA384();
    } else {
        readMac = new SHA256();
        writeMac = new SHA256();
    }
}

// Traffic keys and IVs from the two traffic secrets (RFC 8446 section 7.3).
void Ssl3::installTls13Keys(int serverSide) {
    unsigned k = suite()[2];
    unsigned char ck[32], sk[32];
    bool keyed = k <= sizeof ck;
    if (keyed) {
        int h = readMac->len();
        readMac->expandLabel(ck, k, clientHandshakeSecret.data, h, "tls13 key", 9, nullptr, 0);
        readMac->expandLabel(sk, k, serverHandshakeSecret.data, h, "tls13 key", 9, nullptr, 0);
        unsigned char* civ = secretOf(serverSide ? readIv : writeIv, 12);
        unsigned char* siv = secretOf(serverSide ? writeIv : readIv, 12);
        readMac->expandLabel(civ, 12, clientHandshakeSecret.data, h, "tls13 iv", 8, nullptr, 0);
        readMac->expandLabel(siv, 12, serverHandshakeSecret.data, h, "tls13 iv", 8, nullptr, 0);
        keyed = readCipher->setKey(serverSide ? ck : sk, k) && writeCipher->setKey(serverSide ? sk : ck, k);
        secureWipe(ck, sizeof ck);
        secureWipe(sk, sizeof sk);
    }
    if (!keyed) {  // a suite we cannot key: no record can be protected
        delete readCipher;
        delete writeCipher;
        readCipher = writeCipher = nullptr;
    }
}

void Ssl3::createTls13EarlyKeys(int serverSide) {
    logme(5, "create early TLS1.3 keys");
    if (cipherIndex < 0 || !transcript) return;
    makeTls13Objects();
    unsigned h = unsigned(readMac->len());
    unsigned char T[64], E[64], early[64], derived[64];
    MessageDigest* snap = transcript->clone();
    snap->digest(T);
    delete snap;
    readMac->hmac(early, NULLBYTES, 1, NULLBYTES, int(h), nullptr);
    readMac->digest(E);
    readMac->expandLabel(derived, h, early, int(h), "tls13 derived", 13, E, int(h));
    readMac->hmac(secretOf(handshakeSecret, h), derived, h, sharedSecret.data, int(sharedSecret.size), nullptr);
    readMac->expandLabel(secretOf(clientHandshakeSecret, h), h, handshakeSecret.data, int(h), "tls13 c hs traffic",
                         18, T, int(h));
    readMac->expandLabel(secretOf(serverHandshakeSecret, h), h, handshakeSecret.data, int(h), "tls13 s hs traffic",
                         18, T, int(h));
    secureWipe(early, sizeof early);
    secureWipe(derived, sizeof derived);
    // The (EC)DHE secret has served: the key share's private key goes with it.
    forget(sharedSecret);
    releaseEEK();
    installTls13Keys(serverSide);
}

mstl::vector<unsigned char> Ssl3::createTls13HandshakeFinished(MessageDigest* snapshot,
                                                               const mstl::vector<unsigned char>& secret) {
    logme(5, "calculate TLS1.3 handshake finished");
    unsigned h = unsigned(snapshot->len());
    unsigned char H[64], key[64];
    snapshot->digest(H);
    snapshot->expandLabel(key, h, secret.data, int(secret.size), "tls13 finished", 14, nullptr, 0);
    mstl::vector<unsigned char> out(h);
    if (out.size == h) snapshot->hmac(out.data, key, h, H, int(h), nullptr);
    secureWipe(key, sizeof key);
    return out;
}

void Ssl3::createTls13Keys(int serverSide, MessageDigest* snapshot) {
    logme(5, "create TLS1.3 keys");
    if (cipherIndex < 0 || !snapshot) return;
    makeTls13Objects();
    unsigned h = unsigned(readMac->len());
    unsigned char T[64], E[64], derived[64];
    snapshot->digest(T);
    readMac->digest(E);
    readMac->expandLabel(derived, h, handshakeSecret.data, int(handshakeSecret.size), "tls13 derived", 13, E, int(h));
    readMac->hmac(secretOf(sharedSecret, h), derived, h, NULLBYTES, int(h), nullptr);
    readMac->expandLabel(secretOf(clientHandshakeSecret, h), h, sharedSecret.data, int(h), "tls13 c ap traffic", 18,
                         T, int(h));
    readMac->expandLabel(secretOf(serverHandshakeSecret, h), h, sharedSecret.data, int(h), "tls13 s ap traffic", 18,
                         T, int(h));
    secureWipe(derived, sizeof derived);
    // The handshake secret and the master secret have served their purpose; the
    // application traffic secrets stay for a KeyUpdate.
    forget(handshakeSecret);
    forget(sharedSecret);
    installTls13Keys(serverSide);
    writeSeq = 0;
    readSeq = 0;
}
