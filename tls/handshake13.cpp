// connect(), the ServerHello round trip with its HelloRetryRequest, the
// TLS 1.3 flow after a ServerHello with a key share, the Certificate message
// parser shared with the older flow, and the accessors that report the outcome.
//
// TLS 1.3 server flight, each message read by its own step in this order:
// EncryptedExtensions, [CertificateRequest], Certificate, CertificateVerify,
// Finished. One compatibility ChangeCipherSpec may come before the encrypted
// records (the record layer drops it). A Certificate anywhere else, or a
// Finished before the CertificateVerify, is "certificate not verified": the
// signature must prove the key of the chain that is later judged against the
// store.
#include <cstring>
#include <memory>

#include "log/log.h"
#include "bignum/ec_math.h"
#include "digest/message_digest.h"
#include "platform/wipe.h"
#include "tls/byte_reader.h"
#include "tls/codes.h"
#include "tls/ssl3_client.h"

namespace {

const unsigned char TLS13_CCS[6] = {0x14, 0x03, 0x03, 0x00, 0x01, 0x01};
const char* const VERSION_NAMES[5] = {"SSL3.0", "TSL1.0", "TSL1.1", "TSL1.2", "TSL1.3"};

constexpr int kEncryptedExtensions = 8;
constexpr int kCertificate = 11;
constexpr int kCertificateRequest = 13;
constexpr int kCertificateVerify = 15;
constexpr int kFinished = 20;
constexpr int kMessageHash = 254;

constexpr unsigned kExtServerName = 0;
constexpr unsigned kExtSupportedGroups = 10;

typedef std::unique_ptr<MessageDigest> Snapshot;

int notVerified(int code) {
    logme(2, "certificate not verified");
    return code;
}

// The fatal alert (RFC 8446 section 6.2) that fits a failure code.
int alertFor(int code) {
    switch (code) {
    case tls::kVersionOutOfRange: return 70;  // protocol_version
    case tls::kUnsupportedKeyShare:
    case tls::kNoCompression:
    case tls::kNoMatchingSuite:
    case tls::kBadKeyExchange: return 47;  // illegal_parameter
    case tls::kSignatureMismatch:
    case tls::kPssMismatch:
    case tls::kFinishedMismatch: return 51;  // decrypt_error
    case tls::kNoRsaKey: return 42;          // bad_certificate
    case tls::kNoDigest:
    case tls::kUnsupportedParams: return 40;  // handshake_failure
    default: return 10;                       // unexpected_message
    }
}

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
    helloHost = host;

    int result = sendClientHello();
    if (result == 0) result = readServerHello();
    if (result == 0) {
        mstl::vector<unsigned char> unused;
        result = hasEekPriv ? tls13Handshake(unused) : ssl3Handshake(unused);
        handshaking = 0;
        connected = result == 0 ? 1 : 0;
        logme(5, "handshake done with %ld", long(result));
    }
    if (result < 0) sendFatalAlert(result);
    helloHost = nullptr;
    return result;
}

// RFC 8446 section 6.2: a failed handshake ends with our fatal alert, unless
// the server ended it with its own.
void Ssl3Client::sendFatalAlert(int code) {
    if (lastAlert >= 0) return;
    int description = pendingAlert ? pendingAlert : alertFor(code);
    logme(5, "sending fatal alert %ld", long(description));
    sendAlert(2, description);
}

int Ssl3Client::sendClientHello() {
    int len = newClientHello(helloHost);
    if (len < 0) return tls::kNoServerHello;
    logme(5, "sending CLIENT_HELLO");
    if (isLogLevel(7)) _dump("NEW_CLIENT_HELLO", outBuffer.get(), len);
    writeDirect(outBuffer.get(), len);
    readSeq = writeSeq = 0;
    return 0;
}

// RFC 8446 sections 4.1.3 and 4.1.4: the ServerHello, or a HelloRetryRequest,
// our second ClientHello and then the ServerHello.
int Ssl3Client::readServerHello() {
    for (;;) {
        if (hs_read(2) < 0) {
            if (lastAlert < 0) logme(2, "no server hello received");
            return tls::kNoServerHello;
        }
        logme(5, "received SERVER_HELLO");
        if (isLogLevel(7)) _dump("SERVER_HELLO", handshakeBody.get(), handshakeBody.size);
        cipherIndex = parseServerHello3();
        if (cipherIndex < 0) {
            logme(2, "no matching ciphersuite");
            return tls::kNoMatchingSuite;
        }
        // RFC 8446 section 5: from the server's first TLS 1.3 message on, one
        // compatibility ChangeCipherSpec may come.
        if (version == 4 && !helloRetried) compatCcs = 1;
        if (!helloRetry) break;
        logme(5, "received HELLO_RETRY_REQUEST for group %ld", long(keyShareGroup));
        if (int r = answerHelloRetry()) return r;
    }
    startHandshakeHashes(cipherIndex);
    logme(5, "parsed SERVER_HELLO cipherIndex: %ld, hasEekPriv=%ld", long(cipherIndex), long(hasEekPriv));
    return 0;
}

// RFC 8446 section 4.4.1: the transcript starts again with message_hash, the
// hash of the first ClientHello, then the HelloRetryRequest; a fresh share
// for the group asked for goes into the second ClientHello.
int Ssl3Client::answerHelloRetry() {
    std::unique_ptr<MessageDigest> md(makeMd(cipherSuites[cipherIndex][4]));
    if (!md || pendingHandshake.size < firstHelloLength) return tls::kNoMatchingSuite;
    unsigned h = unsigned(md->len());
    unsigned char hash[64];
    md->update(pendingHandshake.data, firstHelloLength);
    md->digest(hash);
    mstl::vector<unsigned char> restart;
    const unsigned char head[4] = {kMessageHash, 0, 0, (unsigned char)h};
    if (!restart.append(head, 4) || !restart.append(hash, h) ||
        !restart.append(pendingHandshake.data + firstHelloLength, pendingHandshake.size - firstHelloLength))
        return tls::kNoMatchingSuite;
    xero(pendingHandshake);
    pendingHandshake = std::move(restart);

    if (keyShareGroup != 29) {
        xero(retryKey);
        retryKey = ECMath::genPrivateKey(keyShareGroup);
        mstl::bytes x, y;
        if (retryKey.size) ECMath::pub(x, y, keyShareGroup, retryKey);
        unsigned c = unsigned(ECMath::byteLength(keyShareGroup));
        const unsigned char form = 4;
        retryPub.setSize(0);
        if (c == 0 || x.size != c || y.size != c || !retryPub.append(&form, 1) || !retryPub.append(x) ||
            !retryPub.append(y))
            return tls::kUnsupportedKeyShare;
    }
    helloRetried = 1;
    helloRetry = 0;
    return sendClientHello();
}

// One handshake message: header into handshakeHeader, body into handshakeBody.
// A wrong compatibility ChangeCipherSpec on the way is -995.
int Ssl3Client::readTls13Message() {
    if (rawread(handshakeHeader, 4, 22) != 4 || innerRead() <= 0)
        return compatCcs < 0 ? tls::kNoChangeCipherSpec : tls::kReadFailure;
    logme(5, "read handshake packet %ld", long(handshakeHeader[0]));
    if (isLogLevel(7)) _dump("handshake packet", handshakeBody.get(), handshakeBody.size);
    return 0;
}

// A message the step did not expect: a Certificate where the chain is fixed
// already, or a Finished before the proof, leaves the chain unverified.
int Ssl3Client::unexpectedMessage() {
    int type = handshakeHeader[0];
    if (type == kCertificate || type == kFinished) return notVerified(tls::kNotVerified);
    logme(2, "unexpected handshake message %ld", long(type));
    return tls::kReadFailure;
}

int Ssl3Client::tls13Handshake(mstl::vector<unsigned char>&) {
    createTls13EarlyKeys(0);
    enableEncryption();
    certRequested = 0;
    if (int r = readEncryptedExtensions()) return r;  // RFC 8446 section 4.3.1
    if (int r = readServerCertificate13()) return r;  // 4.3.2 [CertificateRequest], 4.4.2 Certificate
    if (int r = readCertificateVerify13()) return r;  // 4.4.3
    if (int r = readServerFinished13()) return r;     // 4.4.4
    return finishTls13();
}

// RFC 8446 section 4.3.1: only what belongs there and answers our offer
// (supported_groups, and an empty server_name when we sent one), each once.
int Ssl3Client::readEncryptedExtensions() {
    if (int r = readTls13Message()) return r;
    if (handshakeHeader[0] != kEncryptedExtensions) return unexpectedMessage();
    ByteReader r(handshakeBody);
    unsigned len = 0, type = 0, extLen = 0;
    mstl::__ptr_size exts;
    if (!r.u16(len) || !r.view(exts, len) || r.left() != 0) return tls::kReadFailure;
    if (checkExtensionBlock(exts) != 0) return tls::kReadFailure;
    ByteReader e(exts);
    while (e.u16(type) && e.u16(extLen) && e.skip(extLen)) {
        if (type == kExtSupportedGroups || (type == kExtServerName && sentServerName && extLen == 0)) continue;
        logme(2, "unexpected extension %ld in encrypted extensions", long(type));
        pendingAlert = 110;  // unsupported_extension
        return tls::kReadFailure;
    }
    return 0;
}

// RFC 8446 sections 4.3.2 and 4.4.2: an optional CertificateRequest (its
// extensions are the server's requests, checked only for duplicates), then
// the Certificate with an empty request context.
int Ssl3Client::readServerCertificate13() {
    if (int r = readTls13Message()) return r;
    if (handshakeHeader[0] == kCertificateRequest) {
        ByteReader r(handshakeBody);
        unsigned ctxLen = 0, len = 0;
        mstl::__ptr_size exts;
        if (!r.u8(ctxLen) || !r.take(certRequestContext, ctxLen) || !r.u16(len) || !r.view(exts, len) ||
            r.left() != 0 || checkExtensionBlock(exts) != 0)
            return tls::kReadFailure;
        certRequested = 1;
        if (int rc = readTls13Message()) return rc;
    }
    if (handshakeHeader[0] != kCertificate) return unexpectedMessage();
    if (handshakeBody[0] != 0) return notVerified(tls::kNotVerified);
    certificates = parseCertificate3(handshakeBody, 1);
    return 0;
}

// RFC 8446 section 4.4.3: the scheme is one we offered that TLS 1.3 allows
// (RSASSA-PSS or ECDSA; no PKCS #1 v1.5); verifySignature then checks that it
// fits the leaf's key.
int Ssl3Client::checkVerifyScheme(unsigned scheme) {
    unsigned h = scheme >> 8, s = scheme & 0xFF;
    if (offeredSignatureScheme(scheme) && (h == 8 || s == 3)) return 0;
    return nomd(int(h == 8 ? s : h));
}

int Ssl3Client::readCertificateVerify13() {
    Snapshot snapshot(transcript->clone());
    if (int r = readTls13Message()) return r;
    if (handshakeHeader[0] != kCertificateVerify) return unexpectedMessage();
    if (sloppy) return 0;
    unsigned scheme = handshakeBody.size >= 2 ? unsigned(handshakeBody[0] << 8 | handshakeBody[1]) : 0;
    int r = checkVerifyScheme(scheme);
    if (r == 0) r = verifySignature(handshakeBody, 0, snapshot.get());
    return r ? notVerified(r) : 0;
}

// RFC 8446 section 4.4.4: a wrong Finished ends the handshake before our flight.
int Ssl3Client::readServerFinished13() {
    Snapshot snapshot(transcript->clone());
    if (int r = readTls13Message()) return r;
    if (handshakeHeader[0] != kFinished) return unexpectedMessage();
    compatCcs = 0;
    if (sloppy) return 0;
    mstl::vector<unsigned char> expected = createTls13HandshakeFinished(snapshot.get(), serverHandshakeSecret);
    bool same = expected.size == handshakeBody.size && equalBytes(expected.get(), handshakeBody.get(), expected.size);
    return same ? 0 : tls::kFinishedMismatch;
}

// Our flight: compatibility ChangeCipherSpec, [empty Certificate], Finished;
// then the application keys from the transcript through the server Finished.
int Ssl3Client::finishTls13() {
    Snapshot throughServerFinished(transcript->clone());
    writeDirect(TLS13_CCS, sizeof TLS13_CCS);
    if (certRequested) sendTls13EmptyCertificate();
    sendTls13ClientFinished();
    createTls13Keys(0, throughServerFinished.get());
    return 0;
}

// RFC 8446 section 4.4.2: a client without a certificate answers a
// CertificateRequest with an empty certificate_list and the request's context.
void Ssl3Client::sendTls13EmptyCertificate() {
    unsigned ctx = certRequestContext.size;
    mstl::vector<unsigned char> msg;
    msg.setSizeZ(4 + 1 + ctx + 3);
    unsigned char* m = msg.get();
    m[4] = (unsigned char)ctx;
    if (ctx) memcpy(m + 5, certRequestContext.get(), ctx);
    addHandshakeHeader(kCertificate, m, ctx + 4);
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
    memcpy(m + 4, verifyData.get(), verifyData.size);
    addHandshakeHeader(kFinished, m, verifyData.size);
    rawwrite(m, msg.size, 22);
    transportOut->flush();
    xero(verifyData);
    xero(msg);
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

// RFC 8446 section 4.4.2 (start 1: after the one-byte request context) and
// RFC 5246 section 7.4.2 (start 0): certificate_list<0..2^24-1> of entries
// cert_data<1..2^24-1>, each followed under TLS 1.3 by extensions<0..2^16-1>,
// which we did not ask for and skip. The certificates before the first entry
// that does not fit are kept.
mstl::vector<mstl::vector<unsigned char>> Ssl3Client::parseCertificate3(const mstl::vector<unsigned char>& body,
                                                                        int start) {
    logme(5, "parse certificates START");
    mstl::vector<mstl::vector<unsigned char>> out;
    ByteReader head(body, unsigned(start > 0 ? start : 0));
    unsigned listLen = 0;
    mstl::__ptr_size list;
    if (start >= 0 && head.u24(listLen)) {
        if (!head.view(list, listLen)) head.view(list, head.left());
        ByteReader entries(list);
        unsigned len = 0, extLen = 0;
        mstl::vector<unsigned char> der;
        while (entries.left() > 0 && entries.u24(len) && len > 0 && entries.take(der, len)) {
            if (start > 0 && (!entries.u16(extLen) || !entries.skip(extLen))) break;
            if (!out.push_back(std::move(der))) break;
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
