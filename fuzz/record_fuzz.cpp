// The record layer over hostile bytes. The first input byte picks a suite and
// version; the rest is split into pieces. A piece whose first byte is below
// 0x80 is protected by a server-side connection object with that content type
// (so the fuzzer reaches what follows a valid tag or MAC: alerts, inner types,
// padding, handshake reassembly); any other piece goes to the wire as raw
// bytes. The client then reads handshake messages and application data until
// the first failure.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "tls/ssl3.h"

namespace {

class Wire : public io::InputStream, public io::OutputStream {
public:
    std::vector<unsigned char> buf;
    size_t pos = 0;
    int available() override { return int(buf.size() - pos); }
    int read() override { return pos < buf.size() ? buf[pos++] : -1; }
    int read(void* p, int n) override {
        size_t k = buf.size() - pos < size_t(n) ? buf.size() - pos : size_t(n);
        if (k) std::memcpy(p, buf.data() + pos, k);
        pos += k;
        return int(k);
    }
    int write(int b) override { buf.push_back((unsigned char)b); return 1; }
    int write(const void* p, int n) override {
        buf.insert(buf.end(), (const unsigned char*)p, (const unsigned char*)p + n);
        return n;
    }
    int close() override { return 0; }
};

struct Mode { const unsigned char* suite; int version; };
const Mode kModes[] = {
    {nullptr, 3},  // unprotected
    {Ssl3::TLS_RSA_WITH_RC4_128_SHA, 1},
    {Ssl3::TLS_RSA_WITH_AES_128_CBC_SHA, 0},
    {Ssl3::TLS_RSA_WITH_AES_128_CBC_SHA, 1},
    {Ssl3::TLS_RSA_WITH_3DES_EDE_CBC_SHA, 2},
    {Ssl3::TLS_DHE_RSA_WITH_AES_256_CBC_SHA256, 3},
    {Ssl3::TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, 3},
    {Ssl3::TLS_AES_128_GCM_SHA256, 4},
    {Ssl3::TLS_CHACHA20_POLY1305_SHA256, 4},
};

void keys(Ssl3& s, int version, int server) {
    unsigned char r[48];
    for (int i = 0; i < 48; ++i) r[i] = (unsigned char)(i * 7);
    s.version = (unsigned short)version;
    s.cipherIndex = 0;
    s.clientRandom.assign(r, 32);
    s.serverRandom.assign(r + 8, 32);
    if (version == 4) {
        s.hasEekPriv = 1;
        s.pendingHandshake.assign(r, 40);
        s.startHandshakeHashes(0);
        s.sharedSecret.assign(r, 32);
        s.createTls13EarlyKeys(server);
    } else {
        s.startHandshakeHashes(0);
        s.sharedSecret.assign(r, 48);
        s.createKeys(server);
    }
    s.enableEncryption();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Mode& m = kModes[data[0] % (sizeof kModes / sizeof kModes[0])];
    const unsigned char* list[2] = {m.suite ? m.suite : Ssl3::TLS_AES_128_GCM_SHA256, nullptr};
    Wire wire;
    Ssl3 client(list), server(list);
    client.transportIn = &wire;
    server.transportOut = &wire;
    client.handshaking = 1;
    if (m.suite) {
        keys(client, m.version, 0);
        keys(server, m.version, 1);
    } else {
        client.version = 3;
    }
    for (mstl::bytes& piece : splitPieces(data + 1, size - 1, 64)) {
        if (piece.size && piece[0] < 0x80 && m.suite)
            server.rawwrite(piece.data + 1, piece.size - 1, piece[0]);
        else if (piece.size)
            wire.write(piece.data + 1, int(piece.size - 1));
    }
    for (int i = 0; i < 64; ++i)
        if (client.rawread(client.handshakeHeader, 4, 22) != 4 || client.innerRead() < 0) break;
    client.connected = 1;
    unsigned char buf[512];
    for (int i = 0; i < 256 && client.read(mstl::__ptr_size(buf, sizeof buf)) > 0; ++i) {
    }
    return 0;
}
