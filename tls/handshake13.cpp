// connect(), the TLS 1.3 flow after a ServerHello with a key share, the
// Certificate message parser shared with the older flow, and the accessors
// that report the outcome.
//
// TLS 1.3 server flight as accepted: compatibility ChangeCipherSpec, then
// (encrypted) EncryptedExtensions, [CertificateRequest], Certificate,
// CertificateVerify, Finished. Exactly one Certificate, and only before the
// CertificateVerify: the signature must prove the key of the chain that is
// later judged against the store.
#include <cstring>
#include <memory>

#include "log/log.h"
#include "digest/message_digest.h"
#include "platform/wipe.h"
#include "tls/byte_reader.h"
#include "tls/codes.h"
#include "tls/ssl3_client.h"

namespace {

const unsigned char TLS13_CCS[6] = {0x14, 0x03, 0x03, 0x00, 0x01, 0x01};
const char* const VERSION_NAMES[5] = {"SSL3.0", "TSL1.0", "TSL1.1", "TSL1.2", "TSL1.3"};

constexpr int kCertificate = 11;
constexpr int kCertificateRequest = 13;
constexpr int kCertificateVerify = 15;
constexpr int kFinished = 20;

typedef std::unique_ptr<MessageDigest> Snapshot;

}  // namespace

int Ssl3Client::writeDirect(const unsigned char* data, int len) {
    int r = transportOut->write(data, len);
    transportOut->flush();
    return r;
}

int Ssl3Client::connect(io::InputStream* in, io::OutputStream* out, const char* host) {
    transportIn = in;
    transportOut = out;
    handshaking = 1;
    connected = 0;
    readActive.setSize(0);
    readPos = readEnd = int(recordBuffer.size);

    int len = newClientHello(host);
    if (len < 0) return tls::kNoServerHello;
    logme(5, "sending CLIENT_HELLO");
    if (isLogLevel(7)) _dump("NEW_CLIENT_HELLO", outBuffer.get(), len);
    writeDirect(outBuffer.get(), len);
    readSeq = writeSeq = 0;

    if (hs_read(2) < 0) {
        logme(2, "no server hello received");
        return tls::kNoServerHello;
    }
    logme(5, "received SERVER_HELLO");
    if (isLogLevel(7)) _dump("SERVER_HELLO", handshakeBody.get(), handshakeBody.size);
    cipherIndex = parseServerHello3();
    if (cipherIndex < 0) {
        logme(2, "no matching ciphersuite");
        return tls::kNoMatchingSuite;
    }
    startHandshakeHashes(cipherIndex);
    logme(5, "parsed SERVER_HELLO cipherIndex: %ld, hasEekPriv=%ld", long(cipherIndex), long(hasEekPriv));

    mstl::vector<unsigned char> unused;
    int result = hasEekPriv ? tls13Handshake(unused) : ssl3Handshake(unused);
    handshaking = 0;
    connected = result == 0 ? 1 : 0;
    logme(5, "handshake done with %ld", long(result));
    return result;
}

// One handshake message: header into handshakeHeader, body into handshakeBody.
int Ssl3Client::readTls13Message() {
    if (rawread(handshakeHeader, 4, 22) != 4) return tls::kReadFailure;
    if (innerRead() <= 0) return tls::kReadFailure;
    return 0;
}

int Ssl3Client::tls13Handshake(mstl::vector<unsigned char>&) {
    unsigned char ccs = 0;
    if (rawread(&ccs, 1, 20) != 1 || ccs != 1) {
        logme(2, "expected 0x01 got %02lx", long(ccs));
        return tls::kNoChangeCipherSpec;
    }
    createTls13EarlyKeys(0);
    enableEncryption();

    int serverVerified = 0, haveCertificate = 0, result = 0;
    certRequested = 0;
    for (;;) {
        Snapshot snapshot(transcript->clone());
        if (readTls13Message() != 0) {
            result = tls::kReadFailure;
            break;
        }
        int type = handshakeHeader[0];
        logme(5, "read handshake packet %ld", long(type));
        if (isLogLevel(7)) _dump("handshake packet", handshakeBody.get(), handshakeBody.size);
        if (type == kCertificate) {
            // A second chain, or one after the proof, would not be the chain the signature covered.
            if (haveCertificate || serverVerified) {
                logme(2, "certificate not verified");
                return tls::kNotVerified;
            }
            haveCertificate = 1;
            certificates = parseCertificate3(handshakeBody, 1);
        } else if (type == kCertificateVerify) {
            if (!sloppy) {
                int r = verifySignature(handshakeBody, 0, snapshot.get());
                if (r != 0) {
                    logme(2, "certificate not verified");
                    return r;
                }
            }
            serverVerified = 1;
        } else if (type == kFinished) {
            if (!sloppy) {
                mstl::vector<unsigned char> expected =
                    createTls13HandshakeFinished(snapshot.get(), serverHandshakeSecret);
                bool same = expected.size == handshakeBody.size &&
                            equalBytes(expected.get(), handshakeBody.get(), expected.size);
                result = same ? 0 : tls::kFinishedMismatch;
            }
            break;
        } else if (type == kCertificateRequest) {
            // RFC 8446 section 4.3.2: certificate_request_context<0..255>, extensions.
            ByteReader r(handshakeBody);
            unsigned ctxLen = 0;
            if (!r.u8(ctxLen) || !r.take(certRequestContext, ctxLen)) {
                result = tls::kReadFailure;
                break;
            }
            certRequested = 1;
        }
    }
    if (!serverVerified) {
        logme(2, "certificate not verified");
        return result < 0 ? result : tls::kNotVerified;
    }
    Snapshot throughServerFinished(transcript->clone());
    writeDirect(TLS13_CCS, sizeof TLS13_CCS);
    if (certRequested) sendTls13EmptyCertificate();
    sendTls13ClientFinished();
    createTls13Keys(0, throughServerFinished.get());
    return result;
}

// RFC 8446 section 4.4.2: a client without a certificate answers a
// CertificateRequest with an empty certificate_list and the request's context.
void Ssl3Client::sendTls13EmptyCertificate() {
    unsigned ctx = certRequestContext.size;
    mstl::vector<unsigned char> msg;
    msg.setSizeZ(4 + 1 + ctx + 3);
    unsigned char* m = msg.get();
    m[0] = kCertificate;
    m[2] = (unsigned char)((ctx + 4) >> 8);
    m[3] = (unsigned char)(ctx + 4);
    m[4] = (unsigned char)ctx;
    if (ctx) memcpy(m + 5, certRequestContext.get(), ctx);
    updateHandshakeHashes(m, msg.size);
    logme(5, "sending empty client certificate");
    rawwrite(m, msg.size, 22);
}

void Ssl3Client::sendTls13ClientFinished() {
    mstl::vector<unsigned char> verifyData;
    {
        Snapshot snapshot(transcript->clone());
        verifyData = createTls13HandshakeFinished(snapshot.get(), clientHandshakeSecret);
    }
    mstl::vector<unsigned char> msg;
    msg.setSize(4 + verifyData.size);
    unsigned char* m = msg.get();
    m[0] = kFinished;
    m[1] = 0;
    m[2] = 0;
    m[3] = (unsigned char)verifyData.size;
    memcpy(m + 4, verifyData.get(), verifyData.size);
    updateHandshakeHashes(m, msg.size);
    rawwrite(m, msg.size, 22);
    transportOut->flush();
    xero(verifyData);
}

// RFC 8446 section 4.4.3: 64 spaces, the context string, 0x00, Hash(transcript).
mstl::vector<unsigned char> Ssl3Client::makeSignatureData13(MessageDigest* snapshot) {
    int h = snapshot->len();
    unsigned ctxLen = unsigned(strlen(SERVER_VFY)) + 1;
    mstl::vector<unsigned char> data;
    data.setSize(64 + ctxLen + unsigned(h));
    memset(data.get(), 0x20, 64);
    memcpy(data.get() + 64, SERVER_VFY, ctxLen);
    snapshot->digest(data.get() + 64 + ctxLen);
    return data;
}

// body[start] holds the 3-byte certificate_list length (start 1 in TLS 1.3,
// after the empty request context). Each entry's length is found by stepping
// over bytes while the 3-byte value there is 255 or less, which skips the
// 2-byte per-certificate extensions field of TLS 1.3.
mstl::vector<mstl::vector<unsigned char>> Ssl3Client::parseCertificate3(const mstl::vector<unsigned char>& body,
                                                                        int start) {
    logme(5, "parse certificates START");
    mstl::vector<mstl::vector<unsigned char>> out;
    ByteReader head(body, unsigned(start));
    unsigned listLen = 0;
    if (start >= 0 && head.u24(listLen)) {
        unsigned end = listLen + 3 - unsigned(start);
        unsigned p = unsigned(start) + 3;
        while (p < end) {
            unsigned len = 0;
            for (;;) {
                ByteReader at(body, p);
                if (!at.u24(len)) break;
                if (len > 255) break;
                ++p;
            }
            ByteReader cert(body, p + 3);
            mstl::vector<unsigned char> der;
            if (len <= 255 || p + 3 > body.size || !cert.take(der, len)) break;
            if (!out.push_back(std::move(der))) break;
            p += 3 + len;
        }
    }
    logme(5, "parsed %ld certificates STOP", long(out.size));
    return out;
}

const char* Ssl3Client::getSelectedCiphersuite() const {
    if (!connected || cipherIndex < 0) return nullptr;
    const unsigned char* s = cipherSuites[cipherIndex];
    for (int i = 0; CIPHERSUITES[i]; ++i)
        if (memcmp(CIPHERSUITES[i], s, 6) == 0) return CIPHERSUITENAMES[i];
    return nullptr;
}

const char* Ssl3Client::getProtocolVersion() const {
    if (!connected) return "";
    return version <= 4 ? VERSION_NAMES[version] : "?";
}
