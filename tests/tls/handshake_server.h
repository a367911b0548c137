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

#include "bignum/ec_math.h"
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
    // The raw RSA private operation on a block as long as the modulus (a
    // decryption without padding is exactly that).
    Bytes signNoPadding(const Bytes& block) const {
        std::ofstream(dir.file("block.bin"), std::ios::binary).write((const char*)block.data(), block.size());
        std::string cmd = "openssl pkeyutl -decrypt -inkey '" + dir.file("key.pem") + "' -in '" + dir.file("block.bin") +
                          "' -out '" + dir.file("sig.bin") + "' -pkeyopt rsa_padding_mode:none 2>/dev/null";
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

// The body of one extension of a ClientHello body (after its header), or
// nothing when it is absent; `found` tells which.
inline Bytes clientExtension(const Bytes& ch, unsigned type, bool* found = nullptr) {
    if (found) *found = false;
    size_t p = 34;
    if (p >= ch.size()) return {};
    p += 1 + ch[p];
    if (p + 2 > ch.size()) return {};
    p += 2 + (size_t(ch[p]) << 8 | ch[p + 1]);
    if (p >= ch.size()) return {};
    p += 1 + ch[p];
    p += 2;
    while (p + 4 <= ch.size()) {
        unsigned t = unsigned(ch[p] << 8 | ch[p + 1]);
        size_t len = size_t(ch[p + 2]) << 8 | ch[p + 3];
        if (p + 4 + len > ch.size()) break;
        if (t == type) {
            if (found) *found = true;
            return Bytes(ch.begin() + long(p + 4), ch.begin() + long(p + 4 + len));
        }
        p += 4 + len;
    }
    return {};
}

// An extension: type, length, body.
inline Bytes extension(unsigned type, const Bytes& body) {
    Bytes e;
    put16(e, type);
    put16(e, body.size());
    add(e, body);
    return e;
}

// TLS 1.3 Certificate message body with the given DER certificates; each
// entry gets the extensions bytes given (an empty list when none).
inline Bytes certificate13(const std::vector<Bytes>& chain, const Bytes& entryExtensions = {}) {
    Bytes list;
    for (const Bytes& c : chain) {
        put24(list, c.size());
        add(list, c);
        put16(list, entryExtensions.size());
        add(list, entryExtensions);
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
        server->serverRole = 1;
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
                // one more record after the reply, under whatever write key is in force by then
                unsigned char done[] = "done";
                if (got == 4) client->write(mstl::__ptr_size(done, 4));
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
    // A TLS 1.3 ServerHello body (random 50 51 ...) echoing the client's session id, with these extensions.
    Bytes serverHelloBody(const Bytes& clientHello, const Bytes& ext, const Bytes& random = {}) {
        Bytes body{3, 3};
        if (random.size() == 32) add(body, random);
        else
            for (int i = 0; i < 32; ++i) body.push_back((unsigned char)(0x50 + i));
        body.push_back(32);
        body.insert(body.end(), clientHello.begin() + 35, clientHello.begin() + 67);
        body.push_back(list[0][0]);
        body.push_back(list[0][1]);
        body.push_back(0);
        put16(body, ext.size());
        add(body, ext);
        return body;
    }
    // ServerHello for TLS 1.3 with a fresh share of `group` (29 X25519 against
    // Ssl3::eekPub, 23 or 24 against the client's own share of that group);
    // derives the server's handshake keys. `extra` extensions go in front.
    bool hello13(const Bytes& clientHello, const Bytes& serverShare = {}, int group = 29, const Bytes& extra = {}) {
        if (clientHello.size() < 35 + 32) return false;
        Bytes share, secret;
        if (group == 29) {
            unsigned char pub[32], priv[32], shared[32];
            fe_new_key_pair(pub, priv);
            fe_scalarmult_x25519(shared, priv, Ssl3::eekPub);
            share.assign(pub, pub + 32);
            secret.assign(shared, shared + 32);
        } else {
            // the client's KeyShareEntry: list length, group, key length, 04 X Y
            Bytes ks = clientExtension(clientHello, 0x33);
            unsigned c = unsigned(ECMath::byteLength(group));
            if (ks.size() != 6 + 2 * c + 1) return false;
            mstl::bytes priv = ECMath::genPrivateKey(group), x, y;
            ECMath::pub(x, y, group, priv);
            mstl::bytes z = ECMath::multX(group, mstl::__ptr_size(ks.data() + 7, c),
                                          mstl::__ptr_size(ks.data() + 7 + c, c), priv);
            if (z.size != c) return false;
            share.push_back(4);
            share.insert(share.end(), x.get(), x.get() + c);
            share.insert(share.end(), y.get(), y.get() + c);
            secret.assign(z.get(), z.get() + c);
        }
        if (!serverShare.empty()) share = serverShare;
        Bytes ext = extra;
        add(ext, {0x00, 0x2B, 0x00, 0x02, 0x03, 0x04});
        Bytes entry;
        put16(entry, unsigned(group));
        put16(entry, share.size());
        add(entry, share);
        add(ext, extension(0x33, entry));
        sendPlainHandshake(message(2, serverHelloBody(clientHello, ext)));
        server->version = 4;
        server->hasEekPriv = 1;
        server->cipherIndex = 0;
        server->startHandshakeHashes(0);
        server->sharedSecret.assign(secret.data(), unsigned(secret.size()));
        server->createTls13EarlyKeys(1);
        server->writeSeq = 0;
        return true;
    }
    // RFC 8446 section 4.1.4: a HelloRetryRequest with these extensions
    // (supported_versions added); the server's transcript then starts with
    // message_hash of the first ClientHello (`clientHello`, its body).
    void helloRetry(const Bytes& clientHello, const Bytes& ext) {
        static const unsigned char hrr[32] = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C,
                                              0x02, 0x1E, 0x65, 0xB8, 0x91, 0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB,
                                              0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};
        Bytes all{0x00, 0x2B, 0x00, 0x02, 0x03, 0x04};
        add(all, ext);
        Bytes m = message(2, serverHelloBody(clientHello, all, Bytes(hrr, hrr + 32)));
        std::unique_ptr<MessageDigest> md(makeMd(list[0][4]));
        Bytes first = message(1, clientHello);
        md->update(first.data(), unsigned(first.size()));
        Bytes restart{254, 0, 0, (unsigned char)md->len()};
        restart.resize(4 + size_t(md->len()));
        md->digest(restart.data() + 4);
        server->pendingHandshake.assign(restart.data(), unsigned(restart.size()));
        sendPlainHandshake(m);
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
    // With keyUpdate 1 or 2 a KeyUpdate (2: update_requested) goes before "pong".
    bool serveClientFinished(Bytes* clientCert = nullptr, int keyUpdate = 0) {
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
        return pingPong(keyUpdate);
    }

    // RFC 8446 section 4.6.3: a KeyUpdate, then the server's next write key.
    void keyUpdate(bool requested) {
        Bytes m{24, 0, 0, 1, (unsigned char)(requested ? 1 : 0)};
        server->rawwrite(m.data(), unsigned(m.size()), 22);
        server->updateTrafficKey(0);
    }

    // ---- TLS 1.0 to 1.2 ----
    // After the client's ClientKeyExchange: the master secret from the
    // pre-master secret and the randoms, the keys, the client's
    // ChangeCipherSpec and Finished checked, then ours (one byte flipped with
    // badFinished) and "pong" to "ping".
    bool finish12(const Bytes& cr, const Bytes& sr, const unsigned char* pms, unsigned pmsLen, bool badFinished = false) {
        Ssl3& srv = *server;
        srv.clientRandom.assign(cr.data(), 32);
        srv.serverRandom.assign(sr.data(), 32);
        srv.sharedSecret =
            srv.PRF(48, mstl::__ptr_size(pms, pmsLen), "master secret", 13, srv.clientRandom, srv.serverRandom);
        srv.createKeys(1);
        unsigned char ccs[6], fin[16];
        if (!srv.readCipher || !srv.readFully(ccs, 6)) return false;
        mstl::vector<unsigned char> expectClient = srv.finishedHash("client finished", Ssl3::CLIENT);
        srv.enableEncryption();
        if (srv.rawread(fin, 16, 22) != 16 || memcmp(fin + 4, expectClient.get() + 4, 12) != 0) return false;
        mstl::vector<unsigned char> mine = srv.finishedHash("server finished", Ssl3::SERVER);
        mine[0] = 20;
        mine[3] = 12;
        if (badFinished) mine[5] ^= 1;
        sendRaw({0x14, 0x03, (unsigned char)srv.version, 0x00, 0x01, 0x01});
        srv.writeSeq = 0;
        srv.rawwrite(mine.get(), mine.size, 22);
        srv.handshaking = 0;
        srv.connected = 1;
        return pingPong();
    }

    // ---- shared end ----
    bool pingPong(int keyUpdateFirst = 0) {
        unsigned char buf[4];
        if (server->rawread(buf, 4, 23) != 4 || memcmp(buf, "ping", 4) != 0) return false;
        if (keyUpdateFirst) keyUpdate(keyUpdateFirst == 2);
        unsigned char pong[] = "pong";
        return server->write(mstl::__ptr_size(pong, 4)) > 0;
    }

    std::unique_ptr<MessageDigest> afterServerFinished;
};

}  // namespace hs
