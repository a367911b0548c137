// The TLS part of one https:// request: the client over the offered suites,
// the handshake on the socket's streams, the certificate check, and the
// plaintext streams that carry the HTTP exchange.
#include "app/tls_road.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/log.h"
#include "app/dialogue.h"
#include "app/settings.h"
#include "stream/socket.h"
#include "tls/ssl3_client.h"

namespace {

// The header holds the client as void*, so the delete in tlsRelease needs this cast for the
// destructor to run.
Ssl3Client* clientOf(TlsRoad& road) { return static_cast<Ssl3Client*>(road.client); }

}  // namespace

TlsRoad::~TlsRoad() { tlsRelease(*this); }

namespace {
constexpr int kTransportBuffer = 64 * 1024;
}

TransportWatch::~TransportWatch() { free(buffer); }

// A buffer allocated earlier is kept for reuse; only its contents are dropped.
void TransportWatch::attach(io::InputStream* in) {
    inner = in;
    closeNotified = ended = false;
    pos = end = 0;
    headerSeen = 0;
    recordLength = bodyDue = 0;
}

// Follows the record headers (type, version, 16-bit length) over n new bytes.
void TransportWatch::track(const unsigned char* p, int n) {
    while (n > 0) {
        if (bodyDue) {
            // One read may hold several records or only part of one, so the skip stops at
            // whichever ends first.
            unsigned k = unsigned(n) < bodyDue ? unsigned(n) : bodyDue;
            bodyDue -= k;
            p += k;
            n -= int(k);
            continue;
        }
        // Header bytes 3 and 4 carry the length, high byte first: 0x01 then 0x2C gives 300.
        if (headerSeen >= 3) recordLength = recordLength << 8 | *p;
        ++p;
        --n;
        if (++headerSeen == 5) {
            bodyDue = recordLength & 0xFFFF;
            headerSeen = 0;
            recordLength = 0;
        }
    }
}

// One socket read into the empty buffer: its count, 0 at the end, or < 0.
int TransportWatch::fill() {
    if (!inner) return -1;
    if (!buffer && !(buffer = static_cast<unsigned char*>(malloc(kTransportBuffer)))) return -1;
    // Discards the old contents, so callers come here only when pos equals end.
    pos = end = 0;
    int r = inner->read(buffer, kTransportBuffer);
    // Three header bytes followed by the end of the stream leave ended false, as does a body cut
    // short.
    if (r == 0) ended = headerSeen == 0 && bodyDue == 0;
    if (r > 0) {
        end = r;
        track(buffer, r);
    }
    return r;
}

int TransportWatch::available() {
    // Buffered bytes come first, since the socket may be idle while a whole record waits here. The
    // 1 means at least one byte, not a count.
    if (pos < end) return 1;
    return inner ? inner->available() : 0;
}

int TransportWatch::read() {
    if (pos == end && fill() <= 0) return -1;
    return buffer[pos++];
}

int TransportWatch::read(void* buf, int n) {
    if (n <= 0) return 0;
    if (pos == end) {
        int r = fill();
        if (r <= 0) return r;
    }
    // Hands out only what is buffered, so a caller may get fewer bytes than it asked for.
    int k = n < end - pos ? n : end - pos;
    memcpy(buf, buffer + pos, size_t(k));
    pos += k;
    return k;
}

int TransportWatch::close() {
    closeNotified = true;
    return inner ? inner->close() : -1;
}

void tlsPrepare(TlsRoad& road) {
    // Lets a road be prepared again without leaking its earlier client.
    tlsRelease(road);
    const unsigned char** suites = Ssl3::CIPHERSUITES;
    // pallorinMain appends a null to cipherChoice even when no --cipher was given, so the size
    // alone does not show that a suite was chosen.
    if (cipherChoice.size > 0 && cipherChoice[0] != nullptr) suites = cipherChoice.get();
    Ssl3Client* c = new Ssl3Client(suites);
    c->sloppy = sloppyChecks ? 1 : 0;
    c->maxVersion = (unsigned short)protocolMax;
    c->minVersion = (unsigned short)protocolMin;
    c->prepareEEK();
    road.client = c;
}

int tlsConnect(TlsRoad& road, net::Socket& socket, const char* host) {
    Ssl3Client* c = clientOf(road);
    if (!c) return kTlsReported;
    road.transport.attach(socket.getInputStream());
    int r = c->connect(&road.transport, socket.getOutputStream(), host);
    // Failures are folded to negative, since a positive 1 would read as kTlsCertificateRefused.
    if (r != 0) return r < 0 ? r : -r;
    // A refusal leaves the client in place; tlsRelease or the destructor frees it.
    if (!sloppyChecks && !checkCertificates(host, c->certificates, installAll)) return kTlsCertificateRefused;
    if (isLogLevel(4)) {
        const char* suite = c->getSelectedCiphersuite();
        printf("using %s %s\n", c->getProtocolVersion(), suite ? suite : "");
    }
    return kTlsOk;
}

io::InputStream* tlsInput(TlsRoad& road) {
    Ssl3Client* c = clientOf(road);
    return c ? c->getInputStream() : nullptr;
}

io::OutputStream* tlsOutput(TlsRoad& road) {
    Ssl3Client* c = clientOf(road);
    return c ? c->getOutputStream() : nullptr;
}

void tlsRelease(TlsRoad& road) {
    delete clientOf(road);
    // Cleared because the destructor releases again after an explicit call, and deleting null does
    // nothing.
    road.client = nullptr;
}

bool tlsCloseNotified(const TlsRoad& road) { return road.transport.closeNotified; }

bool tlsTransportEnded(const TlsRoad& road) { return road.transport.ended; }
