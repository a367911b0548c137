// The TLS part of one https:// request, kept apart from the HTTP session.
//
// download() calls, in this order:
//   tlsPrepare(road)                  constructs the TLS client over the offered
//                                     suites (cipherChoice when it holds a suite,
//                                     else the built-in table), sets the versions
//                                     and sloppy from the run settings, and makes
//                                     the TLS 1.3 key share (prepareEEK);
//   ... makes the net::Socket and sets its timeout ...
//   tlsConnect(road, socket, host)    runs the handshake over the socket's streams,
//                                     checks the certificate chain unless
//                                     sloppyChecks, and at level 4 prints
//                                     "using <version> <suite>";
//   tlsInput(road) / tlsOutput(road)  the plaintext streams for the HTTP exchange;
//   tlsRelease(road)                  destroys the TLS client (wiping its secrets).
// The destructor releases too, so every return path of download() is covered.
#pragma once

#include "stream/io.h"

namespace net {
class Socket;
}

// Results of tlsConnect besides a negative handshake code (which download
// prints with "error %ld\n").
constexpr int kTlsOk = 0;
constexpr int kTlsCertificateRefused = 1;  // download prints "error: certificate not accepted\n"
constexpr int kTlsReported = 2;            // the road printed its own message already

// The socket's input as the TLS client reads it: the client closes it when
// the server's close_notify arrives, so a close seen here tells an
// authenticated end from a connection that merely ended (at a record's
// boundary: `ended`) or failed (inside a record, or an error). Reads go
// through a buffer of 64 KiB, so that the record layer's two reads per record
// (header, then body) cost one socket read for several records; the record
// headers are followed as the bytes arrive, to know where the boundaries are.
class TransportWatch : public io::InputStream {
public:
    io::InputStream* inner = nullptr;
    bool closeNotified = false;
    bool ended = false;
    TransportWatch() = default;
    TransportWatch(const TransportWatch&) = delete;
    TransportWatch& operator=(const TransportWatch&) = delete;
    ~TransportWatch() override;
    // Starts over on a new inner stream; nothing buffered is kept.
    void attach(io::InputStream* in);
    int available() override;
    int read() override;
    int read(void* buf, int n) override;
    int close() override;

private:
    int fill();
    void track(const unsigned char* p, int n);
    unsigned char* buffer = nullptr;
    int pos = 0, end = 0;
    // Where the received bytes stand in the record stream: header bytes of
    // the next record seen (0 to 4), its length so far, body bytes still due.
    int headerSeen = 0;
    unsigned recordLength = 0, bodyDue = 0;
};

struct TlsRoad {
    void* client = nullptr;  // the TLS client object, owned; null when released
    TransportWatch transport;
    TlsRoad() = default;
    TlsRoad(const TlsRoad&) = delete;
    TlsRoad& operator=(const TlsRoad&) = delete;
    ~TlsRoad();
};

void tlsPrepare(TlsRoad& road);
int tlsConnect(TlsRoad& road, net::Socket& socket, const char* host);
io::InputStream* tlsInput(TlsRoad& road);
io::OutputStream* tlsOutput(TlsRoad& road);
void tlsRelease(TlsRoad& road);
// The server ended the connection with close_notify.
bool tlsCloseNotified(const TlsRoad& road);
// The connection ended in order below TLS (the peer closed it between records).
bool tlsTransportEnded(const TlsRoad& road);
