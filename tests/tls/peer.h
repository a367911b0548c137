// A connected pair of connection objects in memory: the client under test
// and a server-side Ssl3 keyed with the mirror image of the same derivation
// (createKeys(1), createTls13EarlyKeys(1), createTls13Keys(1)). Records the
// client writes are read by the server and back.
#pragma once

#include <cstring>
#include <vector>

#include "digest/sha256.h"
#include "digest/sha512.h"
#include "common/memory_stream.h"
#include "tls/ssl3.h"

struct TlsPair {
    const unsigned char* list[2];
    MemoryLink link;
    Ssl3 client;
    Ssl3 server;

    explicit TlsPair(const unsigned char* suite) : list{suite, nullptr}, client(list), server(list) {
        client.transportIn = &link.aIn;
        client.transportOut = &link.aOut;
        server.transportIn = &link.bIn;
        server.transportOut = &link.bOut;
    }

    // Both sides as after a SSL 3.0 to TLS 1.2 key exchange with fixed randoms
    // and master secret.
    void keys12(int version) {
        for (Ssl3* s : {&client, &server}) {
            s->version = static_cast<unsigned short>(version);
            s->cipherIndex = 0;
            unsigned char cr[32], sr[32], ms[48];
            for (int i = 0; i < 32; ++i) cr[i] = static_cast<unsigned char>(i), sr[i] = static_cast<unsigned char>(0x80 + i);
            for (int i = 0; i < 48; ++i) ms[i] = static_cast<unsigned char>(0x40 ^ i);
            s->clientRandom.assign(cr, 32);
            s->serverRandom.assign(sr, 32);
            s->sharedSecret.assign(ms, 48);
        }
        client.createKeys(0);
        server.createKeys(1);
        connect();
    }

    // Both sides with TLS 1.3 handshake keys after the same ClientHello and
    // ServerHello bytes and X25519 secret; with `application` also the
    // application keys.
    void keys13(bool application) {
        static const unsigned char hello[] = "ClientHello and ServerHello stand-in";
        for (Ssl3* s : {&client, &server}) {
            s->version = 4;
            s->hasEekPriv = 1;
            s->cipherIndex = 0;
            s->pendingHandshake.assign(hello, sizeof hello);
            s->startHandshakeHashes(0);
            unsigned char z[32];
            for (int i = 0; i < 32; ++i) z[i] = static_cast<unsigned char>(7 * i + 1);
            s->sharedSecret.assign(z, 32);
        }
        client.createTls13EarlyKeys(0);
        server.createTls13EarlyKeys(1);
        if (application) {
            MessageDigest* a = client.transcript->clone();
            MessageDigest* b = server.transcript->clone();
            client.createTls13Keys(0, a);
            server.createTls13Keys(1, b);
            delete a;
            delete b;
        }
        connect();
    }

    void connect() {
        client.enableEncryption();
        server.enableEncryption();
        client.writeSeq = server.writeSeq = 0;
        client.connected = server.connected = 1;
    }
};
