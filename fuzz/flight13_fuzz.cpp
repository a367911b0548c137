// The TLS 1.3 encrypted server flight under fixed test keys: the input is a
// list of plaintext handshake fragments (fuzz_input.h pieces); each is sealed
// as one record by a server-side connection object keyed like the client, so
// that the fuzzer reaches the message parsers behind the record protection.
// The first byte picks the suite and --sloppy.
#include <cstdint>

#include "log/log.h"
#include "common/memory_stream.h"
#include "fuzz/fuzz_home.h"
#include "fuzz/fuzz_input.h"
#include "tls/ssl3_client.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    useScratchHome();
    setLogLevel(0);
    return 0;
}

static void keyAlike(Ssl3& s, int suite) {
    static const unsigned char hello[] = "ClientHello and ServerHello stand-in";
    s.version = 4;
    s.hasEekPriv = 1;
    s.cipherIndex = suite;
    s.pendingHandshake.assign(hello, sizeof hello);
    s.startHandshakeHashes(suite);
    unsigned char z[32];
    for (int i = 0; i < 32; ++i) z[i] = static_cast<unsigned char>(7 * i + 1);
    s.sharedSecret.assign(z, 32);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    int suite = data[0] % 3;  // the three TLS 1.3 suites lead the table
    MemoryLink link;
    Ssl3Client client(Ssl3::CIPHERSUITES);
    Ssl3 server(Ssl3::CIPHERSUITES);
    client.sloppy = data[0] >> 2 & 1;
    client.transportIn = &link.aIn;
    client.transportOut = &link.aOut;
    server.transportIn = &link.bIn;
    server.transportOut = &link.bOut;
    keyAlike(client, suite);
    keyAlike(server, suite);
    server.createTls13EarlyKeys(1);
    server.enableEncryption();
    server.writeSeq = 0;

    static const unsigned char ccs[6] = {0x14, 0x03, 0x03, 0x00, 0x01, 0x01};
    link.aIn.feed(ccs, sizeof ccs);
    for (auto& piece : splitPieces(data + 1, size - 1, 8))
        if (piece.size <= 16384) server.rawwrite(piece.get(), piece.size, 22);
    client.handshaking = 1;
    client.compatCcs = 1;  // as after a TLS 1.3 ServerHello: the record above is dropped
    mstl::vector<unsigned char> unused;
    client.tls13Handshake(unused);
    return 0;
}
