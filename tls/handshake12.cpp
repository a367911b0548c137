// The SSL 3.0 to TLS 1.2 full handshake after the ServerHello, with its key
// exchanges (RSA key transport, DHE RSA-signed, ECDHE RSA- or ECDSA-signed).
//
// Server messages accepted, in this order only: Certificate,
// ServerKeyExchange (DHE/ECDHE only), [CertificateRequest], ServerHelloDone,
// then ChangeCipherSpec and Finished. Client flight: [empty Certificate],
// ClientKeyExchange, ChangeCipherSpec, Finished. Client messages are composed
// in outBuffer with their record header; before the keys exist they go to
// transportOut directly.
#include <cstring>
#include <memory>

#include "log/log.h"
#include "bignum/ec_math.h"
#include "bignum/fast_math32.h"
#include "bignum/x25519.h"
#include "digest/message_digest.h"
#include "random/random.h"
#include "platform/wipe.h"
#include "tls/byte_reader.h"
#include "tls/codes.h"
#include "tls/ssl3_client.h"
#include "x509/pkcs6.h"

namespace {

// Runs the handshake as a chain of steps that return 0 to go on or a negative code that ends it.
// The server's key exchange values are kept in members until the client's message is built, and
// that step leaves the pre-master secret behind. From it come the master secret and the record
// keys, in that order, and each secret is wiped once the next stage has what it needs. The
// Finished messages then travel under the new keys, and the server's is compared with a value
// computed beforehand.
constexpr int kServerKeyExchange = 12;
constexpr int kCertificateRequest = 13;
constexpr int kServerHelloDone = 14;
constexpr int kClientKeyExchange = 16;

// These values match the last byte of a cipher suite entry; anything else is handled as RSA key
// transport.
constexpr int kKxDhe = 1;
constexpr int kKxEcdhe = 7;
constexpr int kKxEcdheEcdsa = 8;

// An owned copy of the running transcript, released on every way out of the function that took it.
typedef std::unique_ptr<MessageDigest> Snapshot;

// Decides both whether a ServerKeyExchange is expected and which client message answers it, so
// reading and sending cannot disagree.
bool ephemeralKx(int kx) { return kx == kKxDhe || kx == kKxEcdhe || kx == kKxEcdheEcdsa; }

}  // namespace

// group is the only value handed from step to step as an argument; it stays 0 for an RSA suite.
// The order is fixed, since each step uses members filled by the one before.
int Ssl3Client::ssl3Handshake(mstl::vector<unsigned char>&) {
    // Only ever set to 1 further on, so a value from an earlier handshake has to be cleared here.
    certRequested = 0;
    int group = 0;
    if (int r = readServerCertificate12()) return r;     // RFC 5246 section 7.4.2
    if (int r = readServerKeyExchange(group)) return r;  // 7.4.3 (DHE and ECDHE suites)
    if (int r = readServerHelloDone()) return r;         // 7.4.4 [CertificateRequest], 7.4.5
    if (int r = sendClientFlight(group)) return r;       // 7.4.6 [Certificate], 7.4.7, 7.1, 7.4.9
    return serverFinished();                             // 7.1 ChangeCipherSpec, 7.4.9 Finished
}

// The header of the next server message into handshakeHeader.
int Ssl3Client::nextHandshakeHeader() { return rawread(handshakeHeader, 4, 22) == 4 ? 0 : tls::kReadFailure; }

int Ssl3Client::readServerCertificate12() {
    if (hs_read(11) < 0) return tls::kReadFailure;
    if (isLogLevel(7)) _dump("received certificates", handshakeBody.get(), handshakeBody.size);
    certificates = parseCertificate3(handshakeBody, 0);
    // The leaf is checked against the suite before any key exchange message is read.
    return checkLeafForSuite();
}

int Ssl3Client::readServerKeyExchange(int& group) {
    int kx = suite()[5];
    // With RSA key transport the server sends no such message, so nothing is read and the next
    // header is left for the following step.
    if (!ephemeralKx(kx)) return 0;
    // Taken before the header is read, so the copy holds the transcript as it stood ahead of
    // ServerKeyExchange.
    Snapshot snapshot(transcript->clone());
    if (int r = nextHandshakeHeader()) return r;
    if (handshakeHeader[0] != kServerKeyExchange) return tls::kUnsupportedParams;
    // An empty body counts as a failure here, unlike in ServerHelloDone, whose body is always
    // empty.
    if (innerRead() <= 0) return tls::kReadFailure;
    if (isLogLevel(7)) _dump("received DHE server key", handshakeBody.get(), handshakeBody.size);
    int r = kx == kKxDhe ? readDheServerKey(handshakeBody, snapshot.get())
                         : readDhECServerKey(handshakeBody, snapshot.get());
    if (r < 0) return r;
    // For ECDHE the reader's result is the named group, for example 23, which the client needs to
    // make its own key.
    group = r;
    return 0;
}

int Ssl3Client::readServerHelloDone() {
    if (int r = nextHandshakeHeader()) return r;
    if (handshakeHeader[0] == kCertificateRequest) {
        // The request's body is read only to get past it; its contents are not looked at, since
        // the answer is an empty certificate list in any case.
        if (innerRead() <= 0) return tls::kReadFailure;
        if (int r = nextHandshakeHeader()) return r;
        if (isLogLevel(7)) _dump("received client certificate request", handshakeHeader, 4);
        certRequested = 1;
    }
    // Also reached after a CertificateRequest, so a second request is refused here.
    if (handshakeHeader[0] != kServerHelloDone) return tls::kNoServerHelloDone;
    if (innerRead() < 0) return tls::kReadFailure;
    logme(5, "received server done");
    return 0;
}

int Ssl3Client::sendClientFlight(int group) {
    int kx = suite()[5];
    // Must go out before ClientKeyExchange, the order the protocol prescribes.
    if (certRequested) {
        int n = newEmptyClientCerts();
        logme(5, "sending empty client certs");
        transportOut->write(outBuffer.get(), n);
    }
    int n = kx == kKxDhe       ? newClientKeyExchange3DhE()
            : ephemeralKx(kx) ? newClientKeyExchange3DHeC(group)
                              : newClientKeyExchange3RSA(certificates);
    // The builders return either the full record length or a negative code, so this test has to
    // come before n is used as a length.
    if (n < 0) return n;
    if (isLogLevel(7)) _dump("sending client done", outBuffer.get(), n);
    transportOut->write(outBuffer.get(), n);

    // Needs the pre-master secret left by the builder above, and createKeys in turn needs the
    // master secret.
    calcMasterSecret();
    createKeys(0);
    transportOut->flush();
    // A suite without a TLS 1.2 key block (a TLS 1.3 suite, or one hidden by --nochpo).
    if (!readCipher || !writeCipher) return tls::kUnsupportedParams;
    sendSslClientFinished();
    return 0;
}

// ServerDHParams (RFC 5246 section 7.4.3): p, g, Ys, each with a 2-byte length, then the signature.
int Ssl3Client::readDheServerKey(const mstl::vector<unsigned char>& body, MessageDigest* snapshot) {
    logme(5, "read DHE server key");
    ByteReader r(body);
    unsigned pLen = 0, gLen = 0, yLen = 0;
    // Two members serve as temporary storage: serverKeyX takes the generator and preMasterSecret
    // the server's public value Ys, until newClientKeyExchange3DhE replaces it with the shared
    // secret.
    if (!r.u16(pLen) || !r.take(dhPrime, pLen) || !r.u16(gLen) || !r.take(serverKeyX, gLen) || !r.u16(yLen) ||
        !r.take(preMasterSecret, yLen))
        return tls::kBadKeyExchange;
    // The exponentiation needs an odd, non-zero prime.
    if (!usableModulus(dhPrime)) return tls::kBadKeyExchange;
    // The position is where the signed parameters end and the signature begins. With a 256-byte p,
    // a 1-byte g and a 256-byte Ys it is 2 + 256 + 2 + 1 + 2 + 256 = 519.
    return checkRSASignature(body, int(r.position()), snapshot);
}

// ServerECDHParams (RFC 8422 section 5.4): curve_type 3, named group, point, then the signature.
int Ssl3Client::readDhECServerKey(const mstl::__ptr_size& body, MessageDigest* snapshot) {
    logme(5, "read DHEC server key");
    ByteReader r(body);
    unsigned curveType = 0, group = 0, len = 0;
    if (!r.u8(curveType) || curveType != 3 || !r.u16(group) || !r.u8(len)) return tls::kBadKeyExchange;
    // The NIST curves P-256, P-384 and P-521.
    if (group == 23 || group == 24 || group == 25) {
        unsigned form = 0;
        if (!r.u8(form)) return tls::kBadKeyExchange;
        // 4 marks an uncompressed point, the only form read here.
        if (form != 4) return tls::kUnsupportedParams;
        // One byte of len is the form, the rest is split between x and y: 65 gives 32 each. For
        // len 0 the subtraction wraps, but the next line tests for that before n is used.
        unsigned n = (len - 1) / 2;
        if (len == 0 || !r.take(serverKeyX, n) || !r.take(serverKeyY, n)) return tls::kBadKeyExchange;
    } else if (group == 29 || group == 30) {
        if (!r.take(serverKeyX, len)) return tls::kBadKeyExchange;
        // X25519 keys have 32 bytes and X448 keys 56. The X25519 code reads 32 bytes from
        // serverKeyX without asking for its size, so this check has to hold first.
        if (len != (group == 29 ? 32u : 56u)) return tls::kUnsupportedParams;
    } else {
        return tls::kUnsupportedParams;
    }
    int rc = checkServerKeySignature(body, int(r.position()), snapshot);
    // A group number is positive, so the caller can tell it from an error code.
    return rc != 0 ? rc : int(group);
}

int Ssl3Client::newEmptyClientCerts() {
    // 5 bytes of record header, 4 of handshake header and the 3-byte list length.
    outBuffer.setSize(12);
    unsigned char* b = outBuffer.get();
    memset(b, 0, 12);  // certificate_list<0..2^24-1> of length 0
    addHandshakeHeader(11, b + 5, 3);
    // The record carries 7 bytes: the handshake header and the list length.
    addMessageHeader(22, b, 7);
    return 12;
}

// Record and handshake headers around a ClientKeyExchange body of bodyLen
// bytes already placed at outBuffer + 9.
static int frameClientKeyExchange(Ssl3Client& c, unsigned bodyLen) {
    unsigned char* b = c.outBuffer.get();
    c.addHandshakeHeader(kClientKeyExchange, b + 5, bodyLen);
    // The record length includes the 4-byte handshake header, and the returned total adds the
    // 5-byte record header: a body of 33 gives 37 and 42.
    c.addMessageHeader(22, b, bodyLen + 4);
    return int(bodyLen + 9);
}

int Ssl3Client::newClientKeyExchange3RSA(const mstl::vector<mstl::vector<unsigned char>>& chain) {
    if (chain.size == 0) return tls::kBadKeyExchange;
    logme(5, "RSA key exchange");
    mstl::bytes modulus = Pkcs6::getX509Modulo(chain[0]);
    mstl::bytes exponent = Pkcs6::getX509Exponent(chain[0]);
    if (!usableModulus(modulus) || exponent.size == 0) return tls::kBadKeyExchange;
    // A DER sign octet is not part of the key length: 257 bytes with a leading zero give k = 256.
    unsigned k = modulus.size - (modulus[0] == 0 ? 1 : 0);
    // RFC 8017 section 7.2.1: at least 8 padding bytes around the 48-byte secret.
    if (k < 48 + 11) return tls::kBadKeyExchange;

    // RFC 5246 section 7.4.7.1: the version offered in the ClientHello, not the negotiated one.
    preMasterSecret.setSize(48);
    preMasterSecret[0] = 3;
    // The minor version is capped at 3, because a client that offers TLS 1.3 still writes 3.3 in
    // its hello's version field.
    preMasterSecret[1] = (unsigned char)(maxVersion < 3 ? maxVersion : 3);
    randfill(preMasterSecret.get() + 2, 46);

    mstl::vector<unsigned char> block;
    block.setSize(k);
    randfill(block.get(), int(k));
    // Has to run before the fixed bytes are set: the first zero after the 02 ends the padding, so
    // none may occur inside it, while the zeros written below must stay.
    unzero(block.get(), int(k));
    block[0] = 0x00;
    block[1] = 0x02;
    // With k = 256 the padding fills 2 to 206, this zero is at 207 and the secret takes 208 to
    // 255. The smallest allowed k, 59, leaves exactly 8 padding bytes.
    block[k - 49] = 0x00;
    memcpy(block.get() + k - 48, preMasterSecret.get(), 48);
    mstl::bytes c = Pkcs6::doRSA(block, modulus, exponent);
    // The block holds the secret in the clear, so it is wiped as soon as it is encrypted, before
    // the size check can return.
    xero(block);
    if (c.size != k) return tls::kBadKeyExchange;

    // SSL 3.0, version 0 here, sends the encrypted secret without a length; TLS puts two length
    // bytes in front.
    unsigned prefix = version >= 1 ? 2 : 0;
    if (!outBuffer.setSize(9 + prefix + k)) return tls::kBadKeyExchange;
    unsigned char* b = outBuffer.get();
    if (prefix) put16(b, 9, k);
    memcpy(b + 9 + prefix, c.get(), k);
    return frameClientKeyExchange(*this, prefix + k);
}

int Ssl3Client::newClientKeyExchange3DhE() {
    logme(5, "DHE client key exchange");
    mstl::secret_bytes x;
    // The private exponent is as long as the prime. On entry preMasterSecret still holds the
    // server's public value and serverKeyX the generator.
    x.setSize(dhPrime.size);
    randfill(x.get(), int(x.size));
    // the private exponent steers no branch or address
    mstl::secret_bytes secret = FastMath32::modPowSecretExponent(preMasterSecret, x, dhPrime);  // Ys^x mod p
    mstl::bytes yc = FastMath32::modPowSecretExponent(serverKeyX, x, dhPrime);                  // g^x mod p
    xero(x);
    if (secret.size == 0 || yc.size == 0) return tls::kBadKeyExchange;
    // RFC 5246 section 8.1.2: leading zero bytes of Z are stripped before it
    // becomes the pre-master secret (servers do; keeping them fails 1 in 256).
    unsigned lead = 0;
    while (lead + 1 < secret.size && secret[lead] == 0) ++lead;
    if (lead) {
        // The order matters: with 256 bytes and one leading zero, 255 bytes move down, the stale
        // last byte is wiped, and only then does the size shrink and put that byte out of reach.
        memmove(secret.get(), secret.get() + lead, secret.size - lead);
        secureWipe(secret.get() + secret.size - lead, lead);
        secret.setSize(secret.size - lead);
    }
    xero(preMasterSecret);
    preMasterSecret = std::move(secret);

    // Only the secret is stripped of leading zeros; the public value goes out as the
    // exponentiation returned it.
    unsigned n = yc.size;
    if (!outBuffer.setSize(9 + 2 + n)) return tls::kBadKeyExchange;
    unsigned char* b = outBuffer.get();
    put16(b, 9, n);
    memcpy(b + 11, yc.get(), n);
    return frameClientKeyExchange(*this, n + 2);
}

int Ssl3Client::newClientKeyExchange3DHeC(int group) {
    logme(5, "DHEC client key exchange");
    if (group == 29) {
        if (!outBuffer.setSize(9 + 1 + 32)) return tls::kBadKeyExchange;
        unsigned char priv[32];
        unsigned char* b = outBuffer.get();
        // The body is one length byte and the 32-byte public key, which is generated directly into
        // its place in the record.
        b[9] = 32;
        fe_new_key_pair(b + 10, priv);
        preMasterSecret.setSize(32);
        fe_scalarmult_x25519(preMasterSecret.get(), priv, serverKeyX.get());
        secureWipe(priv, sizeof priv);
        // The bytes are ORed together, so the result is zero only if all 32 of them are, and the
        // loop does not stop early.
        unsigned char acc = 0;
        for (unsigned i = 0; i < 32; ++i) acc |= preMasterSecret[i];
        // RFC 8422 section 5.11 / RFC 7748 section 6.1: reject a low-order server key.
        if (acc == 0) {
            logme(2, "server ECDHE key gives an all-zero X25519 secret");
            return tls::kUnsupportedParams;
        }
        return frameClientKeyExchange(*this, 33);
    }
    int c = ECMath::byteLength(group);
    mstl::bytes priv = ECMath::genPrivateKey(group);
    if (c <= 0 || priv.size == 0) return tls::kUnsupportedParams;
    mstl::bytes x, y;
    ECMath::pub(x, y, group, priv);
    mstl::bytes shared = ECMath::multX(group, serverKeyX, serverKeyY, priv);
    xero(priv);
    // Both public coordinates must have the full width, as they are copied with it below. The
    // shared secret may be shorter, but not longer, or the offset computed for it would be
    // negative.
    if (shared.size == 0 || shared.size > unsigned(c) || x.size != unsigned(c) || y.size != unsigned(c)) {
        logme(2, "server ECDHE point rejected");
        return tls::kUnsupportedParams;
    }
    preMasterSecret.setSizeZ(0);
    preMasterSecret.setSizeZ(unsigned(c));
    // Aligned to the right: a 31-byte result on a 32-byte curve starts at offset 1. Unlike in DHE,
    // the leading zeros belong to the pre-master secret here.
    memcpy(preMasterSecret.get() + (c - shared.size), shared.get(), shared.size);
    xero(shared);

    if (!outBuffer.setSize(9 + 2 + 2 * c)) return tls::kBadKeyExchange;
    unsigned char* b = outBuffer.get();
    // The point's length has to fit one byte; P-521, with 66-byte coordinates, gives 133.
    b[9] = (unsigned char)(2 * c + 1);
    b[10] = 0x04;
    memcpy(b + 11, x.get(), c);
    memcpy(b + 11 + c, y.get(), c);
    return frameClientKeyExchange(*this, unsigned(2 * c + 2));
}

// Turns the pre-master secret into the 48-byte master secret, with the TLS PRF or, for version 0,
// the SSL 3.0 hash construction. The label's length is given as 13, which leaves out its
// terminating zero. The pre-master secret is wiped at the end, so a second call needs a new key
// exchange.
void Ssl3Client::calcMasterSecret() {
    static const char label[] = "master secret";
    mstl::vector<unsigned char> master =
        version >= 1 ? PRF(48, preMasterSecret, label, 13, clientRandom, serverRandom)
                     : makeHashBytes(preMasterSecret, 48, clientRandom, serverRandom);
    xero(sharedSecret);
    // From here on sharedSecret holds the master secret, which both Finished values depend on.
    sharedSecret = std::move(master);
    xero(preMasterSecret);
}

void Ssl3Client::sendSslClientFinished() {
    logme(5, "send client finished");
    // ChangeCipherSpec has to precede Finished, since it announces that what follows uses the new
    // keys.
    writeDirect(ccsRecord, 6);
    mstl::vector<unsigned char> f = finishedHash("client finished", CLIENT);
    unsigned char* m = f.get();
    // The first 4 bytes of the hash buffer are room for the handshake header, hence the body
    // length of size - 4.
    addHandshakeHeader(20, m, f.size - 4);
    if (isLogLevel(7)) _dump("client finished", m, f.size);
    rawwrite(m, f.size, 22);
    transportOut->flush();
}

int Ssl3Client::serverFinished() {
    // Computed before the server's Finished is read, because the hash covers the messages up to
    // that one but not the message itself. It also needs the master secret, which is dropped next.
    mstl::vector<unsigned char> expected = finishedHash("server finished", SERVER);
    // Key block and both Finished values are made: the master secret has served.
    forget(sharedSecret);
    unsigned char ccs = 0;
    if (rawread(&ccs, 1, 20) != 1 || ccs != 1) return tls::kNoServerCcs;
    // Record numbers start again at 0 under the new keys. This and the next line have to come
    // before the Finished is read, as it is the first record protected by them.
    readSeq = 0;
    readActive.setSize(readMac ? unsigned(readMac->len()) : 1);

    // The 4-byte header plus 12 bytes of verify data in TLS, or plus 36 in SSL 3.0: an MD5 and a
    // SHA-1 digest of 16 and 20 bytes.
    unsigned n = version >= 1 ? 16 : 40;
    unsigned char msg[40];
    if (rawread(msg, int(n), 22) != int(n)) return tls::kBadKeyExchange;
    logme(5, "got server finished");
    bool header = msg[0] == 20 && msg[1] == 0 && msg[2] == 0 && msg[3] == n - 4;
    // Only the part after the header is compared, the header having been checked by itself. The
    // size test comes first, so that the comparison cannot run past a shorter expected value.
    if (!header || expected.size != n || !equalBytes(msg + 4, expected.get() + 4, n - 4)) {
        pendingAlert = 51;  // decrypt_error
        return tls::kBadKeyExchange;
    }
    return 0;
}
