// Stand-in until the TLS client is linked in: every https:// request fails
// with a clear message.
#include "app/tls_road.h"

#include <cstdio>

TlsRoad::~TlsRoad() { tlsRelease(*this); }

void tlsPrepare(TlsRoad&) {}

int tlsConnect(TlsRoad&, net::Socket&, const char*) {
    printf("https is not supported in this build\n");
    return kTlsReported;
}

io::InputStream* tlsInput(TlsRoad&) { return nullptr; }
io::OutputStream* tlsOutput(TlsRoad&) { return nullptr; }
void tlsRelease(TlsRoad& road) { road.client = nullptr; }
