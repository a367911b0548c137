// The client side of the TLS stack: the handshake of SSL 3.0 to TLS 1.3 on
// top of the Ssl3 record layer and key schedules.
//
// connect() sends the ClientHello, reads the ServerHello (after a
// HelloRetryRequest, a second ClientHello and the ServerHello) and then runs
// either tls13Handshake or ssl3Handshake (SSL 3.0 to TLS 1.2), each a straight
// sequence of steps in message order. Every step returns 0 or a negative code
// of tls/codes.h; on a failure connect sends the fitting fatal alert.
//
// Parsing invariant: every read of server bytes goes through a bounds-checked
// reader over the message body, so no index can run past handshakeBody.
#pragma once

#include "platform/mstl.h"
#include "stream/io.h"
#include "tls/ssl3.h"

class MessageDigest;

// A new digest object for a TLS HashAlgorithm code: 2 SHA-1, 4 SHA-256,
// 5 SHA-384, 6 SHA-512; null for any other code. The caller deletes it.
MessageDigest* makeMd(int hashCode);
// Logs "no supported message digest %02lx" and returns -992.
int nomd(int hashCode);
// Writes v big-endian in two bytes at buf + pos; the position behind them.
int put16(unsigned char* buf, int pos, unsigned v);
// A SignatureScheme of our signature_algorithms extension.
bool offeredSignatureScheme(unsigned scheme);
// Whether the suite serves protocol version v (TLS 1.3 suites only TLS 1.3,
// AEAD and SHA-2 suites TLS 1.2), judged by its descriptor.
bool suiteFitsVersion(const unsigned char* suite, unsigned v);

class Ssl3Client : public Ssl3 {
public:
    // The ChangeCipherSpec record of the negotiated version: 14 03 v 00 01 01.
    unsigned char ccsRecord[6] = {0x14, 0x03, 0x00, 0x00, 0x01, 0x01};
    // 1 = skip the server signature and Finished checks (--sloppy).
    int sloppy = 0;
    // Key-exchange material of SSL 3.0 to TLS 1.2; wiped by the destructor.
    mstl::secret_bytes preMasterSecret;
    mstl::vector<unsigned char> dhPrime;
    mstl::vector<unsigned char> serverKeyX;
    mstl::vector<unsigned char> serverKeyY;

    explicit Ssl3Client(const unsigned char** suites);
    ~Ssl3Client() override;

    // ---- ClientHello and ServerHello ----
    // Composes the complete ClientHello record in outBuffer; its length.
    // A null host sends no server_name extension.
    int newClientHello(const char* host);
    // Writers: write at pos and return the position behind what they wrote.
    int addClientRandom(unsigned char* buf, int pos);
    int addSessionId(unsigned char* buf, int pos);
    int addCipherTypes(unsigned char* buf, int pos);
    int addCompression(unsigned char* buf, int pos);
    int addServerNameExtension(unsigned char* buf, int pos, const char* host);
    int addSupportedGroups(unsigned char* buf, int pos);
    int addSignatureAlgorithms(unsigned char* buf, int pos);
    int addSupportedVersions(unsigned char* buf, int pos);
    int addKeyShare(unsigned char* buf, int pos);
    // The padding extension, last, when the message would be 256 to 511 bytes.
    int addPadding(unsigned char* buf, int pos);
    int addCookie(unsigned char* buf, int pos);
    // Parses handshakeBody as a ServerHello or HelloRetryRequest (helloRetry
    // tells which) and checks it against the offer: the index of the chosen
    // suite in cipherSuites, or a negative code.
    int parseServerHello3();

    // ---- the whole handshake ----
    int connect(io::InputStream* in, io::OutputStream* out, const char* host);
    // RFC 8446 section 4.1.4: HelloRetryRequest state. keyShareGroup is the
    // group of the offered share (29 x25519, or the one a retry asked for,
    // whose private scalar is retryKey and public point retryPub).
    int helloRetry = 0;    // the message parseServerHello3 just read was a HelloRetryRequest
    int helloRetried = 0;  // the second ClientHello has been sent
    int retryIndex = -1;   // the suite the retry chose
    int keyShareGroup = 29;
    int sentServerName = 0;
    unsigned firstHelloLength = 0;  // bytes of the first ClientHello in the transcript
    mstl::secret_bytes retryKey;
    mstl::vector<unsigned char> retryPub;
    mstl::vector<unsigned char> cookie;

    // ---- TLS 1.3 ----
    int tls13Handshake(mstl::vector<unsigned char>& unused);
    void sendTls13ClientFinished();
    // RFC 8446 section 4.4.2: the empty client Certificate answering a
    // CertificateRequest, echoing its certificate_request_context.
    void sendTls13EmptyCertificate();
    // 64 spaces, "TLS 1.3, server CertificateVerify", 0x00, Hash(transcript).
    mstl::vector<unsigned char> makeSignatureData13(MessageDigest* snapshot);
    // The certificates of a Certificate message; start is 1 in TLS 1.3, 0 before.
    mstl::vector<mstl::vector<unsigned char>> parseCertificate3(const mstl::vector<unsigned char>& body, int start);
    // The negotiated suite's name, or null.
    const char* getSelectedCiphersuite() const;
    // "SSL3.0", "TSL1.0" ... "TSL1.3" once connected, "" before.
    const char* getProtocolVersion() const;

    // ---- SSL 3.0 to TLS 1.2 ----
    int ssl3Handshake(mstl::vector<unsigned char>& unused);
    int readDheServerKey(const mstl::vector<unsigned char>& body, MessageDigest* snapshot);
    // The named group on success, else a negative code.
    int readDhECServerKey(const mstl::__ptr_size& body, MessageDigest* snapshot);
    int newEmptyClientCerts();
    int newClientKeyExchange3RSA(const mstl::vector<mstl::vector<unsigned char>>& chain);
    int newClientKeyExchange3DhE();
    int newClientKeyExchange3DHeC(int group);
    void calcMasterSecret();
    void sendSslClientFinished();
    int serverFinished();

    // ---- server signatures ----
    // The first certificate (empty when none came).
    const mstl::__ptr_size& leaf() const;
    // SSL 3.0 to TLS 1.2: 0 when the leaf's key can make the negotiated
    // suite's signature (or take its key transport), else -993 for an ECDSA
    // suite and -991 for an RSA one.
    int checkLeafForSuite();
    // The ServerKeyExchange signature by the suite's kind: ECDSA, else checkRSASignature.
    int checkServerKeySignature(const mstl::__ptr_size& message, int offset, MessageDigest* snapshot);
    // ECDSA over data with hash code `hash` against the leaf's EC key; with
    // curveBound (TLS 1.3) the hash must also name the key's curve.
    int checkEcdsa(const mstl::__ptr_size& data, int hash, const mstl::__ptr_size& sig, bool curveBound);
    // RSASSA-PSS and ECDSA against the leaf; 0 on success.
    int verifySignature(const mstl::__ptr_size& message, int offset, MessageDigest* snapshot);
    // PKCS #1 v1.5 (and the entry point of the ServerKeyExchange check); 0 on success.
    int checkRSASignature(const mstl::__ptr_size& message, int offset, MessageDigest* snapshot);
    // clientRandom, serverRandom, then the first len bytes of message.
    mstl::vector<unsigned char> makeSignatureData12(const unsigned char* message, int len);

    // The certificate_request_context of a TLS 1.3 CertificateRequest (0 to
    // 255 bytes) and whether one arrived.
    mstl::vector<unsigned char> certRequestContext;
    int certRequested = 0;

private:
    const char* helloHost = nullptr;

    int sendClientHello();
    int readServerHello();
    int answerHelloRetry();
    int readServerHelloExtensions(const mstl::__ptr_size& exts, mstl::__ptr_size& versions, mstl::__ptr_size& share,
                                  mstl::__ptr_size& retryCookie, unsigned& seen);
    int checkExtensionBlock(const mstl::__ptr_size& exts);
    int checkDowngrade();
    int readHelloRetry(const mstl::__ptr_size& share, const mstl::__ptr_size& retryCookie, unsigned seen);
    int readKeyShare(const mstl::__ptr_size& entry);
    int readTls13Message();
    int unexpectedMessage();
    int readEncryptedExtensions();
    int readServerCertificate13();
    int readCertificateVerify13();
    int readServerFinished13();
    int checkVerifyScheme(unsigned scheme);
    int finishTls13();
    int readServerCertificate12();
    int readServerKeyExchange(int& group);
    int readServerHelloDone();
    int sendClientFlight(int group);
    int nextHandshakeHeader();
    void sendFatalAlert(int code);
    int writeDirect(const unsigned char* data, int len);
};
