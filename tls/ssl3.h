// The TLS connection object: record layer, record protection, transcript
// hashes and the key schedules of SSL 3.0 to TLS 1.3. Ssl3Client derives from
// it and adds the handshake.
//
// Cipher-suite descriptor, 6 bytes: identifier high, identifier low, key
// length, cipher kind (0 RC4, 1 AES-CBC, 2 3DES-CBC, 3 DES-CBC, 4 AES-GCM,
// 5 ChaCha20-Poly1305), hash kind (TLS HashAlgorithm: 2 SHA-1, 4 SHA-256,
// 5 SHA-384), key exchange (4 RSA, 1 DHE_RSA, 7 ECDHE_RSA, 8 ECDHE_ECDSA).
// Suites are handled as pointers to descriptors; lists of them end with a
// null pointer.
//
// recordBuffer invariant: the unread plaintext of the current record is
// [readPos, readEnd); readPos == readEnd means nothing is buffered.
#pragma once

#include "platform/mstl.h"
#include "stream/io.h"

class MessageDigest;
class BlockCipher;
class AeadBlockCipher;

class Ssl3;

// Wipes a byte vector over its whole capacity (size becomes the capacity).
void xero(mstl::vector<unsigned char>& v);
// A secret whose use has ended: wiped, then emptied.
void forget(mstl::vector<unsigned char>& v);

// The plaintext input stream of a connection.
class Ssl3InputStream : public io::InputStream {
public:
    explicit Ssl3InputStream(Ssl3* owner) : ssl(owner) {}
    ~Ssl3InputStream() override {}
    int available() override;
    int read() override;
    int read(void* buf, int n) override;
    int close() override;

private:
    Ssl3* ssl;
};

// The plaintext output stream of a connection.
class Ssl3OutputStream : public io::OutputStream {
public:
    explicit Ssl3OutputStream(Ssl3* owner) : ssl(owner) {}
    ~Ssl3OutputStream() override {}
    int write(int byte) override;
    int write(const void* buf, int n) override;
    int flush() override;
    int close() override;

private:
    Ssl3* ssl;
};

class Ssl3 {
public:
    // The descriptors (writable: --nochpo rewrites the ChaCha20-Poly1305 ones).
    static unsigned char TLS_CHACHA20_POLY1305_SHA256[6];
    static unsigned char TLS_AES_128_GCM_SHA256[6];
    static unsigned char TLS_AES_256_GCM_SHA384[6];
    static unsigned char TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256[6];
    static unsigned char TLS_DHE_RSA_WITH_AES_128_GCM_SHA256[6];
    static unsigned char TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384[6];
    static unsigned char TLS_DHE_RSA_WITH_AES_256_GCM_SHA384[6];
    static unsigned char TLS_DHE_RSA_WITH_AES_256_CBC_SHA256[6];
    static unsigned char TLS_DHE_RSA_WITH_AES_256_CBC_SHA[6];
    static unsigned char TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256[6];
    static unsigned char TLS_DHE_RSA_WITH_AES_128_CBC_SHA256[6];
    static unsigned char TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA[6];
    static unsigned char TLS_DHE_RSA_WITH_AES_128_CBC_SHA[6];
    static unsigned char TLS_RSA_WITH_AES_128_CBC_SHA256[6];
    static unsigned char TLS_RSA_WITH_AES_128_CBC_SHA[6];
    static unsigned char TLS_RSA_WITH_AES_256_CBC_SHA256[6];
    static unsigned char TLS_RSA_WITH_AES_256_CBC_SHA[6];
    static unsigned char TLS_RSA_WITH_3DES_EDE_CBC_SHA[6];
    static unsigned char TLS_RSA_WITH_DES_CBC_SHA[6];
    static unsigned char TLS_RSA_WITH_RC4_128_SHA[6];
    static unsigned char TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256[6];
    static unsigned char TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384[6];
    static unsigned char TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256[6];
    static unsigned char TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256[6];
    static unsigned char TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384[6];
    static unsigned char TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256[6];
    static unsigned char TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384[6];
    static unsigned char TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA[6];
    static unsigned char TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA[6];
    static unsigned char TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA[6];
    static unsigned char TLS_RSA_WITH_AES_128_GCM_SHA256[6];
    static unsigned char TLS_RSA_WITH_AES_256_GCM_SHA384[6];

    // The offered suites in ClientHello priority order, and their names; both null-terminated.
    static const unsigned char* CIPHERSUITES[33];
    static const char* CIPHERSUITENAMES[33];

    static const unsigned char CLIENT[4];     // "CLNT", SSL 3.0 client Finished
    static const unsigned char SERVER[4];     // "SRVR", SSL 3.0 server Finished
    static const unsigned char NULLBYTES[64]; // zeros for the TLS 1.3 key schedule
    static const char* SERVER_VFY;            // "TLS 1.3, server CertificateVerify"

    // The X25519 key pair of the TLS 1.3 key share, shared by every connection
    // that offers TLS 1.3; eekPriv is wiped when the last connection holding
    // it (eekUsers of them) has used its key share or is cleared.
    static unsigned char eekPub[32];
    static unsigned char eekPriv[32];
    static int eekUsers;

    // The descriptor of the offered suite with exactly this name, or null.
    static const unsigned char* lookupCipher(const char* name);
    // --nochpo: the ChaCha20-Poly1305 suites are offered as FF FF, which no
    // server selects; their cipher kind becomes FF, which has no key block.
    static void hideChaCha20Poly1305();

    // ---- members, in declaration order ----
    Ssl3InputStream* inputAdaptor = nullptr;
    Ssl3OutputStream* outputAdaptor = nullptr;
    int handshaking = 0;
    int connected = 0;
    const unsigned char** cipherSuites = nullptr;
    mstl::vector<mstl::vector<unsigned char>> certificates;
    io::InputStream* transportIn = nullptr;
    io::OutputStream* transportOut = nullptr;
    int cipherIndex = -1;
    MessageDigest* prfMd5 = nullptr;
    MessageDigest* prfSha = nullptr;
    MessageDigest* prfHash = nullptr;
    unsigned char handshakeHeader[4] = {};
    unsigned char recordHeader[5] = {};
    mstl::secret_bytes handshakeBody;
    mstl::secret_bytes recordBuffer;
    int readPos = 0;
    int readEnd = 0;
    mstl::secret_bytes outBuffer;
    int outOffset = 0;
    // The key-exchange result; after the key schedule it holds the master secret.
    mstl::secret_bytes sharedSecret;
    mstl::vector<unsigned char> clientRandom;
    mstl::vector<unsigned char> serverRandom;
    mstl::vector<unsigned char> sessionId;
    mstl::secret_bytes readMacKey;
    mstl::secret_bytes writeMacKey;
    MessageDigest* readMac = nullptr;
    MessageDigest* writeMac = nullptr;
    mstl::vector<unsigned char> readActive;
    MessageDigest* transcriptMd5 = nullptr;
    MessageDigest* transcript = nullptr;
    unsigned long long readSeq = 0;
    unsigned long long writeSeq = 0;
    mstl::vector<unsigned char> pendingHandshake;
    BlockCipher* readCipher = nullptr;
    BlockCipher* writeCipher = nullptr;
    mstl::secret_bytes readIv;
    mstl::secret_bytes writeIv;
    unsigned short maxVersion = 4;
    unsigned short minVersion = 1;
    unsigned short version = 0;
    unsigned char writeAad[13] = {};
    unsigned char readAad[13] = {};
    unsigned char writeNonce[12] = {};
    unsigned char readNonce[12] = {};
    // Set when the connection uses the TLS 1.3 record format (and key schedule).
    int hasEekPriv = 0;
    mstl::secret_bytes serverHandshakeSecret;
    mstl::secret_bytes clientHandshakeSecret;
    mstl::secret_bytes handshakeSecret;
    // 1 while this connection counts among eekUsers.
    int eekHeld = 0;
    // TLS 1.3 (RFC 8446 section 5): 1 while one compatibility ChangeCipherSpec
    // may still be dropped, -1 after a wrong one was seen.
    int compatCcs = 0;
    // The description of the last alert the peer sent, -1 for none; the alert
    // we send when the handshake fails, 0 to pick one by the failure code.
    int lastAlert = -1;
    int pendingAlert = 0;
    // 1 on the server side (tests): picks the traffic secret a KeyUpdate advances.
    int serverRole = 0;
    // Post-handshake handshake bytes that are not yet a whole message.
    mstl::vector<unsigned char> postHandshake;

    // ---- the object ----
    explicit Ssl3(const unsigned char** suites);
    virtual ~Ssl3();
    Ssl3(const Ssl3&) = delete;
    Ssl3& operator=(const Ssl3&) = delete;

    void setCipherSuites(const unsigned char** suites);
    // Makes the TLS 1.3 key-share pair once (only when TLS 1.3 may be offered).
    void prepareEEK();
    // Wipes every secret and gives up this connection's hold on the key-share
    // pair; objects are left alone.
    void clear();
    // This connection needs eekPriv no more; the last one to let go wipes it.
    void releaseEEK();
    // The descriptor of the negotiated suite (cipherIndex must be set).
    const unsigned char* suite() const { return cipherSuites[cipherIndex]; }

    // ---- record layer ----
    io::InputStream* getInputStream();
    io::OutputStream* getOutputStream();
    // Application data out, split into records of at most 16384 bytes.
    int write(const mstl::__ptr_size& data);
    // Protects len bytes as one record of `kind` and writes it to transportOut.
    int rawwrite(unsigned char* data, unsigned int len, int kind);
    // Application data in: at least 1 byte, at most buffer.size; -1 on failure.
    // Waits for as many bytes as are buffered of application data, else for 1.
    int read(const mstl::__ptr_size& buffer);
    int read();
    int available();
    // Exactly len plaintext bytes of content type `kind`.
    int rawread(unsigned char* out, int len, int kind);
    // One handshake message of the given type into handshakeBody; body length or -1.
    int hs_read(int type);
    int innerRead();
    // Reads and unprotects the next record; protected alerts and empty
    // fragments are dealt with here. Plaintext count, 0 on close_notify, or a code.
    int readahead();
    // Exactly len raw bytes from transportIn: 1, or 0 when the stream ends first.
    int readFully(unsigned char* out, int len);
    void addHandshakeHeader(int type, unsigned char* msg, unsigned int len);
    void addMessageHeader(int kind, unsigned char* rec, unsigned int len);
    // An alert record: protected when keys are in force, else in plaintext.
    void sendAlert(int level, int description);
    // Handshake records after the handshake: TLS 1.3 NewSessionTicket and
    // KeyUpdate (RFC 8446 section 4.6), TLS 1.2 HelloRequest; 0 or a code.
    int postHandshakeRecord();
    // RFC 8446 section 7.2: the next traffic secret, key and IV of one direction.
    void updateTrafficKey(int forRead);
    void enableEncryption();
    void close();

    // ---- record protection ----
    void calcMessageHash(unsigned char* out, MessageDigest* md, mstl::vector<unsigned char>& secret,
                         unsigned long long seq, int type, unsigned char* data, unsigned long len);
    // Builds the protected record in outBuffer from outOffset; its total length.
    int aeadEncrypt(unsigned char* data, unsigned int length, int type);
    // Unprotects the fragment in recordBuffer to its start; plaintext length or -1.
    int aeadDecrypt(int type, unsigned int length);
    // MAC-then-encrypt (stream or CBC) into outBuffer from outOffset; total length or -1.
    int macEncrypt(unsigned char* data, unsigned int length, int type);
    // Unprotects a MAC-then-encrypt fragment of the given length in recordBuffer;
    // sets readPos/readEnd; 0 or a negative code.
    int macDecrypt(unsigned int length);

    // ---- transcript and SSL 3.0 to TLS 1.2 keys ----
    void updateHandshakeHashes(const unsigned char* data, unsigned int length);
    void startHandshakeHashes(int index);
    mstl::vector<unsigned char> PRF(int n, const mstl::__ptr_size& secret, const char* label, int labelLen,
                                    const mstl::__ptr_size& seedA, const mstl::__ptr_size& seedB);
    mstl::vector<unsigned char> makeHashBytes(const mstl::__ptr_size& secret, int n, const mstl::__ptr_size& r1,
                                              const mstl::__ptr_size& r2);
    void createKeys(int serverSide);
    mstl::vector<unsigned char> finishedHash(const char* label, const unsigned char* sender);
    void calc_hs_hash(void* out, MessageDigest* md, int padLength, const mstl::__ptr_size& sender);

    // ---- TLS 1.3 key schedule ----
    void createTls13EarlyKeys(int serverSide);
    mstl::vector<unsigned char> createTls13HandshakeFinished(MessageDigest* snapshot,
                                                             const mstl::vector<unsigned char>& secret);
    void createTls13Keys(int serverSide, MessageDigest* snapshot);

private:
    int unprotect(unsigned int length);
    int ssl2Hello();
    int ssl2Body(int length);
    unsigned char* stageRecord(const unsigned char* data, unsigned int length, unsigned int at, unsigned int room);
    // Deletes (and so wipes) both ciphers and both MAC digests.
    void dropCiphers();
    void makeTls13Objects();
    void installTls13Keys(int serverSide);
};
