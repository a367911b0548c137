// The client side of the TLS stack: the handshake of SSL 3.0 to TLS 1.3 on
// top of the Ssl3 record layer and key schedules.
//
// connect() sends the ClientHello, reads the ServerHello and then runs either
// tls13Handshake (the server answered the X25519 key share) or ssl3Handshake
// (SSL 3.0 to TLS 1.2). Every step returns 0 or a negative code of
// tls/codes.h; nothing here sends an alert, the caller drops the connection.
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
    // Parses handshakeBody as a ServerHello: the index of the chosen suite in
    // cipherSuites, or a negative code.
    int parseServerHello3();

    // ---- the whole handshake ----
    int connect(io::InputStream* in, io::OutputStream* out, const char* host);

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
    int readKeyShare(const mstl::__ptr_size& entry);
    int readTls13Message();
    int writeDirect(const unsigned char* data, int len);
};
