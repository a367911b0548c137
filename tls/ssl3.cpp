// The Ssl3 object: construction, wiping, destruction, the shared X25519 key
// pair of the TLS 1.3 key share, and the two plaintext stream adaptors.
#include <cstring>

#include "log/log.h"
#include "bignum/x25519.h"
#include "cipher/block_cipher.h"
#include "digest/md5.h"
#include "digest/sha1.h"
#include "digest/sha256.h"
#include "platform/wipe.h"
#include "tls/ssl3.h"

// Builds and tears down a connection object and gives the application its two plaintext streams.
// The constructor creates the PRF digests and copies the suite list, and the destructor wipes the
// secrets before it frees what the object owns. The X25519 pair is static, so connections share it
// through a count of holders. The stream adaptors hold only a pointer back to their connection and
// pass each call to its record layer while it is connected.
void xero(mstl::vector<unsigned char>& v) {
    if (!v.data) return;
    v.size = v.capacity;
    // the whole block, also what a lowered capacity (even one of zero) no longer counts
    secureWipe(v.data, size_t(v.allocated) * v.elementSize);
}

void forget(mstl::vector<unsigned char>& v) {
    xero(v);
    v.setSize(0);
}

Ssl3::Ssl3(const unsigned char** suites) {
    prfMd5 = new MD5();
    prfSha = new SHA();
    prfHash = new SHA256();
    setCipherSuites(suites);
}

// Copies only the pointers, so the descriptors stay shared with the caller. The old list is
// deleted after the copy, which lets the current list itself be passed in.
void Ssl3::setCipherSuites(const unsigned char** suites) {
    unsigned n = 0;
    while (suites && suites[n]) ++n;
    const unsigned char** copy = new const unsigned char*[n + 1];
    for (unsigned i = 0; i < n; ++i) copy[i] = suites[i];
    copy[n] = nullptr;
    delete[] cipherSuites;
    cipherSuites = copy;
}

int Ssl3::eekUsers = 0;

void Ssl3::prepareEEK() {
    if (maxVersion <= 3) return;
    // eekHeld makes a repeated call count this connection once.
    if (!eekHeld) {
        eekHeld = 1;
        ++eekUsers;
    }
    // Zeros, as releaseEEK leaves them, mean there is no pair yet; otherwise the live pair is
    // reused, since other holders may have offered its public half.
    if (eekPriv[0] | eekPriv[1] | eekPriv[2] | eekPriv[3]) return;
    logme(5, "generating ed25519 key pair START");
    fe_new_key_pair(eekPub, eekPriv);
    logme(5, "generating ed25519 key pair STOP");
}

void Ssl3::releaseEEK() {
    if (!eekHeld) return;
    eekHeld = 0;
    // With two holders the first release leaves 1 and keeps the key; the second reaches 0 and
    // wipes it.
    if (--eekUsers > 0) return;
    eekUsers = 0;
    secureWipe(eekPriv, sizeof eekPriv);
}

void Ssl3::dropCiphers() {
    delete readCipher;
    delete writeCipher;
    delete readMac;
    delete writeMac;
    // Null pointers make a second call harmless.
    readCipher = writeCipher = nullptr;
    readMac = writeMac = nullptr;
}

// The wiped vectors end up zero-filled at full capacity, not empty.
void Ssl3::clear() {
    xero(handshakeBody);
    xero(recordBuffer);
    xero(outBuffer);
    xero(sharedSecret);
    xero(clientRandom);
    xero(serverRandom);
    xero(sessionId);
    xero(readMacKey);
    xero(writeMacKey);
    xero(readActive);
    xero(pendingHandshake);
    xero(readIv);
    xero(writeIv);
    secureWipe(writeAad, sizeof writeAad);
    secureWipe(readAad, sizeof readAad);
    secureWipe(writeNonce, sizeof writeNonce);
    secureWipe(readNonce, sizeof readNonce);
    releaseEEK();
    xero(serverHandshakeSecret);
    xero(clientHandshakeSecret);
    xero(handshakeSecret);
}

Ssl3::~Ssl3() {
    clear();
    delete[] cipherSuites;
    delete inputAdaptor;
    delete outputAdaptor;
    delete prfMd5;
    delete prfSha;
    delete prfHash;
    delete transcriptMd5;
    delete transcript;
    dropCiphers();
    // The vectors and then the certificate vectors go with the members.
}

io::InputStream* Ssl3::getInputStream() {
    // Created on first use and owned by this object, so callers must not delete it or use it after
    // the connection is gone.
    if (!inputAdaptor) inputAdaptor = new Ssl3InputStream(this);
    return inputAdaptor;
}

io::OutputStream* Ssl3::getOutputStream() {
    if (!outputAdaptor) outputAdaptor = new Ssl3OutputStream(this);
    return outputAdaptor;
}

int Ssl3InputStream::available() {
    return ssl->connected ? ssl->available() : -1;
}

int Ssl3InputStream::read() {
    if (!ssl->connected) return -1;
    unsigned char b;
    // An unsigned byte comes back as 0 to 255, so 0xFF gives 255 and stays distinct from the -1
    // for failure.
    return ssl->rawread(&b, 1, 23) == 1 ? b : -1;
}

int Ssl3InputStream::read(void* buf, int n) {
    if (!ssl->connected || n < 0) return -1;
    return ssl->read(mstl::__ptr_size(buf, unsigned(n)));
}

int Ssl3InputStream::close() {
    return 0;
}

int Ssl3OutputStream::write(int byte) {
    if (!ssl->connected) return -1;
    unsigned char b = static_cast<unsigned char>(byte);
    return ssl->rawwrite(&b, 1, 23) > 1 ? 1 : -1;
}

int Ssl3OutputStream::write(const void* buf, int n) {
    if (!ssl->connected || n < 0) return -1;
    return ssl->write(mstl::__ptr_size(buf, unsigned(n)));
}

int Ssl3OutputStream::flush() {
    // Nothing to do, as the adaptor buffers nothing itself.
    return 0;
}

int Ssl3OutputStream::close() {
    return 0;
}
