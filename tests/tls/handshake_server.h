// A scripted TLS server for handshake tests: a server-side Ssl3 (keyed with
// createKeys(1), createTls13EarlyKeys(1), createTls13Keys(1)) on one end of a
// socketpair, and the Ssl3Client under test on the other end in its own
// thread. The test composes the server's flight message by message, so it
// can send what no real server would (a second Certificate, a bad Finished).
//
// Certificates and signatures come from the openssl command line.
#pragma once

#include <signal.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bignum/x25519.h"
#include "common/paths.h"
#include "digest/message_digest.h"
#include "stream/socket.h"
#include "tls/ssl3.h"
#include "tls/ssl3_client.h"

namespace hs {

typedef std::vector<unsigned char> Bytes;

inline Bytes fileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void put24(Bytes& b, size_t v) {
    b.push_back((unsigned char)(v >> 16));
    b.push_back((unsigned char)(v >> 8));
    b.push_back((unsigned char)v);
}
inline void put16(Bytes& b, size_t v) {
    b.push_back((unsigned char)(v >> 8));
    b.push_back((unsigned char)v);
}
inline void add(Bytes& b, const Bytes& x) { b.insert(b.end(), x.begin(), x.end()); }

// A handshake message: type, 24-bit length, body.
inline Bytes message(int type, const Bytes& body) {
    Bytes m{(unsigned char)type};
    put24(m, body.size());
    add(m, body);
    return m;
}

// A key and a self-signed certificate for "localhost" made by the openssl CLI.
struct Credential {
    TempDir dir;
    Bytes der;
    bool ok = false;
    // kind: "ec" (P-256), "p384", "rsa" (2048), "rsa-pss" (an id-RSASSA-PSS
    // key without parameters) or "rsa-pss-sha384" (one restricted to SHA-384
    // with a 48-byte salt).
    explicit Credential(const std::string& kind) {
        std::string alg = kind == "ec"        ? "-newkey ec -pkeyopt ec_paramgen_curve:P-256"
                          : kind == "p384"    ? "-newkey ec -pkeyopt ec_paramgen_curve:P-384"
                          : kind == "rsa-pss" ? "-newkey rsa-pss -pkeyopt rsa_keygen_bits:2048"
                          : kind == "rsa-pss-sha384"
                              ? "-newkey rsa-pss -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_pss_keygen_md:sha384 "
                                "-pkeyopt rsa_pss_keygen_mgf1_md:sha384 -pkeyopt rsa_pss_keygen_saltlen:48"
                              : "-newkey rsa:2048";
        std::string cmd = "openssl req -x509 " + alg + " -nodes -keyout '" + dir.file("key.pem") + "' -out '" +
                          dir.file("cert.der") + "' -outform DER -days 30 -subj /CN=localhost 2>/dev/null";
        ok = std::system(cmd.c_str()) == 0;
        der = fileBytes(dir.file("cert.der"));
        ok = ok && !der.empty();
    }
    // DER signature of data (ECDSA with SHA-256, or RSASSA-PSS SHA-256 with a
    // salt as long as the hash for an RSA key).
    Bytes sign(const Bytes& data, bool pss = false) const {
        return signWith(data, "sha256", pss ? " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest" : "");
    }
    // Signature with the given digest (sha1, sha256, ...) and options.
    Bytes signWith(const Bytes& data, const std::string& digest, const std::string& opts) const {
        std::ofstream(dir.file("data.bin"), std::ios::binary).write((const char*)data.data(), data.size());
        std::string cmd = "openssl dgst -" + digest + " -sign '" + dir.file("key.pem") + "'" + opts + " -out '" +
                          dir.file("sig.bin") + "' '" + dir.file("data.bin") + "' 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) return {};
        return fileBytes(dir.file("sig.bin"));
    }
    // RSA PKCS #1 v1.5 type 1 block over raw bytes (no DigestInfo), as TLS 1.0 and 1.1 sign MD5 || SHA-1.
    Bytes signRaw(const Bytes& data) const {
        std::ofstream(dir.file("raw.bin"), std::ios::binary).write((const char*)data.data(), data.size());
        std::string cmd = "openssl pkeyutl -sign -inkey '" + dir.file("key.pem") + "' -in '" + dir.file("raw.bin") +
                          "' -out '" + dir.file("sig.bin") + "' -pkeyopt rsa_padding_mode:pkcs1 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) return {};
        return fileBytes(dir.file("sig.bin"));
    }
};

// TLS 1.3 Certificate message body with the given DER certificates.
inline Bytes certificate13(const std::vector<Bytes>& chain) {
    Bytes list;
    for (const Bytes& c : chain) {
        put24(list, c.size());
        add(list, c);
        put16(list, 0);  // no extensions
    }
    Bytes body{0};  // empty request context
    put24(body, list.size());
    add(body, list);
    return message(11, body);
}

class ScriptedServer {
public:
    const unsigned char* list[2];
    int fds[2] = {-1, -1};
    std::unique_ptr<net::Socket> serverSocket, clientSocket;
    std::unique_ptr<Ssl3> server;
    std::unique_ptr<Ssl3Client> client;
    std::thread clientThread;
    int clientResult = 1;
    std::string clientReceived;  // application data the client read after a successful handshake

    explicit ScriptedServer(const unsigned char* suite, int maxVersion = 4) : list{suite, nullptr} {
        signal(SIGPIPE, SIG_IGN);  // the client may hang up while the script still writes
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        serverSocket.reset(new net::Socket(fds[0]));
        clientSocket.reset(new net::Socket(fds[1]));
        server.reset(new Ssl3(list));
        client.reset(new Ssl3Client(list));
        client->maxVersion = (unsigned short)maxVersion;
        client->minVersion = 0;
        server->transportIn = serverSocket->getInputStream();
        server->transportOut = serverSocket->getOutputStream();
        server->handshaking = 1;
    }
    ~ScriptedServer() {
        serverSocket->disconnect();
        finish();
    }

    // Starts the client: connect, then on success "ping" out and 4 bytes in.
    void start(bool sloppy) {
        client->sloppy = sloppy;
        client->prepareEEK();
        clientThread = std::thread([this] {
            clientResult = client->connect(clientSocket->getInputStream(), clientSocket->getOutputStream(), "localhost");
            if (clientResult == 0) {
                unsigned char ping[] = "ping";
                client->write(mstl::__ptr_size(ping, 4));
                char buf[4];
                int got = 0;
                while (got < 4) {
                    int r = client->read(mstl::__ptr_size(buf + got, unsigned(4 - got)));
                    if (r <= 0) break;
                    got += r;
                }
                clientReceived.assign(buf, size_t(got));
            }
            clientSocket->disconnect();
        });
    }
    int finish() {
        if (clientThread.joinable()) clientThread.join();
        return clientResult;
    }

    // The client's ClientHello body (after its header), read and hashed.
    Bytes readClientHello() {
        if (server->hs_read(1) < 0) return {};
        return Bytes(server->handshakeBody.get(), server->handshakeBody.get() + server->handshakeBody.size);
    }
    void sendRaw(const Bytes& b) { server->transportOut->write(b.data(), int(b.size())); }
    // A plaintext handshake record, hashed.
    void sendPlainHandshake(const Bytes& m, int recordVersion = 3) {
        server->updateHandshakeHashes(m.data(), unsigned(m.size()));
        Bytes rec{22, 3, (unsigned char)recordVersion};
        put16(rec, m.size());
        add(rec, m);
        sendRaw(rec);
    }
    // A protected handshake record, hashed.
    void sendHandshake(const Bytes& m) {
        server->updateHandshakeHashes(m.data(), unsigned(m.size()));
        Bytes copy = m;
        server->rawwrite(copy.data(), unsigned(copy.size()), 22);
    }
    // Hash of the transcript so far.
    Bytes transcriptHash() {
        std::unique_ptr<MessageDigest> d(server->transcript->clone());
        Bytes h(size_t(d->len()));
        d->digest(h.data());
        return h;
    }

    // ---- TLS 1.3 ----
    // ServerHello for TLS 1.3 with a fresh X25519 share; derives the server's handshake keys.
    bool hello13(const Bytes& clientHello, const Bytes& serverShare = {}) {
        if (clientHello.size() < 35 + 32) return false;
        unsigned char pub[32], priv[32];
        fe_new_key_pair(pub, priv);
        Bytes share = serverShare.empty() ? Bytes(pub, pub + 32) : serverShare;
        Bytes body{3, 3};
        for (int i = 0; i < 32; ++i) body.push_back((unsigned char)(0x50 + i));
        body.push_back(32);
        body.insert(body.end(), clientHello.begin() + 35, clientHello.begin() + 67);
        body.push_back(list[0][0]);
        body.push_back(list[0][1]);
        body.push_back(0);
        Bytes ext{0x00, 0x2B, 0x00, 0x02, 0x03, 0x04, 0x00, 0x33, 0x00, 0x24, 0x00, 0x1D, 0x00, 0x20};
        add(ext, share);
        put16(body, ext.size());
        add(body, ext);
        sendPlainHandshake(message(2, body));
        server->version = 4;
        server->hasEekPriv = 1;
        server->cipherIndex = 0;
        server->startHandshakeHashes(0);
        unsigned char shared[32];
        fe_scalarmult_x25519(shared, priv, Ssl3::eekPub);
        server->sharedSecret.assign(shared, 32);
        server->createTls13EarlyKeys(1);
        server->writeSeq = 0;
        return true;
    }
    void ccs13() { sendRaw({0x14, 0x03, 0x03, 0x00, 0x01, 0x01}); }
    void encryptedExtensions() { sendHandshake(message(8, {0x00, 0x00})); }
    // CertificateVerify over the transcript so far, signed by cred (ECDSA P-256 or RSA-PSS).
    void certificateVerify(const Credential& cred, bool rsaPss = false) {
        static const char ctx[] = "TLS 1.3, server CertificateVerify";
        Bytes data(64 + sizeof ctx, 0x20);
        memcpy(data.data() + 64, ctx, sizeof ctx);  // the context and its zero byte
        add(data, transcriptHash());
        Bytes sig = cred.sign(data, rsaPss);
        Bytes body{(unsigned char)(rsaPss ? 0x08 : 0x04), (unsigned char)(rsaPss ? 0x04 : 0x03)};
        put16(body, sig.size());
        add(body, sig);
        sendHandshake(message(15, body));
    }
    // Finished (or a corrupted one), then the snapshot for the application keys.
    void finished13(bool corrupt = false) {
        std::unique_ptr<MessageDigest> snap(server->transcript->clone());
        mstl::vector<unsigned char> vd = server->createTls13HandshakeFinished(snap.get(), server->serverHandshakeSecret);
        Bytes v(vd.get(), vd.get() + vd.size);
        if (corrupt) v[0] ^= 1;
        sendHandshake(message(20, v));
        afterServerFinished.reset(server->transcript->clone());
    }
    // Reads the client's CCS, [Certificate], Finished; installs the
    // application keys and answers "pong" to "ping". Returns the client
    // Certificate body when one came (else empty), through `clientCert`.
    bool serveClientFinished(Bytes* clientCert = nullptr) {
        unsigned char ccs[6];
        if (!server->readFully(ccs, 6) || ccs[0] != 0x14) return false;
        server->enableEncryption();
        // The expected Finished covers everything before its own header.
        std::unique_ptr<MessageDigest> snap(server->transcript->clone());
        if (server->rawread(server->handshakeHeader, 4, 22) != 4) return false;
        if (server->handshakeHeader[0] == 11) {
            if (server->innerRead() < 0) return false;
            if (clientCert)
                *clientCert = Bytes(server->handshakeBody.get(), server->handshakeBody.get() + server->handshakeBody.size);
            snap.reset(server->transcript->clone());
            if (server->rawread(server->handshakeHeader, 4, 22) != 4) return false;
        }
        mstl::vector<unsigned char> expected = server->createTls13HandshakeFinished(snap.get(), server->clientHandshakeSecret);
        if (server->handshakeHeader[0] != 20 || server->innerRead() != int(expected.size)) return false;
        if (memcmp(expected.get(), server->handshakeBody.get(), expected.size) != 0) return false;
        server->createTls13Keys(1, afterServerFinished.get());
        server->handshaking = 0;
        server->connected = 1;
        return pingPong();
    }

    // ---- shared end ----
    bool pingPong() {
        unsigned char buf[4];
        if (server->rawread(buf, 4, 23) != 4 || memcmp(buf, "ping", 4) != 0) return false;
        unsigned char pong[] = "pong";
        return server->write(mstl::__ptr_size(pong, 4)) > 0;
    }

    std::unique_ptr<MessageDigest> afterServerFinished;
};

}  // namespace hs
