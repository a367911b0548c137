// Record framing, alerts, handshake reassembly, the SSL 2.0 hello form and the
// plaintext adaptors, driven by scripted bytes and by a pair of our own
// connection objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "digest/sha256.h"
#include "common/memory_stream.h"
#include "peer.h"
#include "tls/codes.h"
#include "tls/ssl3.h"

using namespace tls;

namespace {

using Bytes = std::vector<unsigned char>;

// Builds one plaintext record: the type byte, version 3.minor and a two-byte big-endian length,
// then the body. A body of 16641 bytes gets the length bytes 0x41 0x01. The length is cut to 16
// bits, so a body over 65535 bytes would get a header that does not match it.
Bytes record(int type, const Bytes& body, int minor = 3) {
    Bytes r(5 + body.size());
    r[0] = static_cast<unsigned char>(type);
    r[1] = 3;
    r[2] = static_cast<unsigned char>(minor);
    r[3] = static_cast<unsigned char>(body.size() >> 8);
    r[4] = static_cast<unsigned char>(body.size());
    std::copy(body.begin(), body.end(), r.begin() + 5);
    return r;
}

// Builds a handshake message with its four-byte header, whose length is 24 bits and counts the
// body alone: message(4, 200, 0x44) is 204 bytes long and starts 4, 0, 0, 200.
Bytes message(int type, size_t len, unsigned char fill) {
    Bytes m = {static_cast<unsigned char>(type), static_cast<unsigned char>(len >> 16),
               static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len)};
    m.insert(m.end(), len, fill);
    return m;
}

Bytes sha256(const Bytes& b) {
    SHA256 h;
    h.update(b.data(), unsigned(b.size()));
    Bytes out(32);
    h.digest(out.data());
    return out;
}

// Finishes a clone, so the connection's running hash can still take later messages and be sampled
// again. The clone belongs to the caller. The 32-byte buffer fits SHA-256 only, so the connection
// must be on a suite with that hash.
Bytes transcriptOf(Ssl3& s) {
    MessageDigest* c = s.transcript->clone();
    Bytes out(32);
    c->digest(out.data());
    delete c;
    return out;
}

// A client reading unprotected records from a script.
struct Scripted {
    // The connection keeps plain pointers to both streams. They are declared before it, so they
    // are destroyed after it.
    MemoryInputStream in;
    MemoryOutputStream out;
    Ssl3 ssl{Ssl3::CIPHERSUITES};
    Scripted() {
        ssl.transportIn = &in;
        ssl.transportOut = &out;
        ssl.version = 3;
    }
};

TEST(Record, HandshakeAcrossRecordsHashedOnce) {
    Scripted s;
    s.ssl.handshaking = 1;
    s.ssl.transcript = new SHA256();
    // m1 is 74 bytes with its header and is cut into fragments of 3, 37 and 34. The first cut
    // falls inside the four-byte header, so the message length is not known until the second
    // record has been read.
    Bytes m1 = message(2, 70, 0x11), m2 = message(11, 5, 0x22), m3 = message(14, 0, 0);
    // m1 over three records; m2 and m3 together in a fourth
    s.in.feed(record(22, Bytes(m1.begin(), m1.begin() + 3)));
    s.in.feed(record(22, Bytes(m1.begin() + 3, m1.begin() + 40)));
    s.in.feed(record(22, Bytes(m1.begin() + 40, m1.end())));
    Bytes both = m2;
    both.insert(both.end(), m3.begin(), m3.end());
    s.in.feed(record(22, both));
    // hs_read returns the body length without the header, and handshakeBody holds the body alone,
    // so its last index here is 69.
    EXPECT_EQ(s.ssl.hs_read(2), 70);
    EXPECT_EQ(s.ssl.handshakeBody.size, 70u);
    EXPECT_EQ(s.ssl.handshakeBody[69], 0x11);
    EXPECT_EQ(s.ssl.hs_read(11), 5);
    // An empty body gives 0, which callers must keep apart from the -1 of a failure.
    EXPECT_EQ(s.ssl.hs_read(14), 0);
    // The transcript covers the handshake headers and bodies, each once, and leaves out the record
    // headers. How the bytes were spread over records must not change the hash.
    Bytes all = m1;
    all.insert(all.end(), both.begin(), both.end());
    EXPECT_EQ(transcriptOf(s.ssl), sha256(all));
}

TEST(Record, PendingHandshakeBeforeTheSuite) {
    Scripted s;
    s.ssl.handshaking = 1;
    Bytes m = message(2, 10, 0x33);
    s.in.feed(record(22, m));
    EXPECT_EQ(s.ssl.hs_read(2), 10);
    // The hash depends on the suite, which is not chosen yet, so the message waits here as raw
    // bytes with its header: 4 + 10 = 14.
    EXPECT_EQ(s.ssl.pendingHandshake.size, 14u);
    s.ssl.cipherIndex = 1;
    // Starting the hashes feeds the waiting bytes into the new transcript and empties the buffer.
    // If they stayed there, they could be hashed a second time.
    s.ssl.startHandshakeHashes(1);
    EXPECT_EQ(s.ssl.pendingHandshake.size, 0u);
    EXPECT_EQ(transcriptOf(s.ssl), sha256(m));
}

TEST(Record, WrongHandshakeTypeAndHeaders) {
    struct Row { const char* name; Bytes script; };
    // In the second row the first byte is 22, without the high bit that marks an SSL 2.0 record
    // header, so major version 2 has no valid reading. The truncated fragment announces 9 bytes
    // and brings 4 before the stream ends.
    const Row rows[] = {
        {"other type", record(22, message(11, 1, 0))},
        {"major 2 not a hello", Bytes{22, 2, 1, 0, 5, 0, 0, 0, 0, 0}},
        {"length 0", Bytes{22, 3, 3, 0, 0}},
        {"truncated header", Bytes{22, 3, 3}},
        {"truncated fragment", Bytes{22, 3, 3, 0, 9, 2, 0, 0, 5}},
        {"ChangeCipherSpec", record(20, Bytes{1})},
    };
    for (const Row& r : rows) {
        Scripted s;
        s.in.feed(r.script);
        EXPECT_EQ(s.ssl.hs_read(2), -1) << r.name;
    }
}

TEST(Record, UnprotectedAlerts) {
    struct Row { const char* name; Bytes body; int want; };
    // Before protection starts, a warning and a fatal alert are reported alike; only close_notify
    // reads as an orderly end, 0. A one-byte body is no complete alert and fails with -1.
    const Row rows[] = {
        {"close_notify", {1, 0}, 0},
        {"warning", {1, 90}, kAlertReceived},
        {"fatal", {2, 40}, kAlertReceived},
        {"short", {1}, -1},
    };
    for (const Row& r : rows) {
        Scripted s;
        s.in.feed(record(21, r.body));
        unsigned char b[4];
        // The caller asks for handshake data, type 22, so the alert has to be noticed although
        // another type was wanted.
        EXPECT_EQ(s.ssl.rawread(b, 4, 22), r.want) << r.name;
    }
    // A record of type 0 also ends the read with 0, the value that close_notify gives.
    Scripted zero;
    zero.in.feed(record(0, Bytes{1, 2}));
    unsigned char b[2];
    EXPECT_EQ(zero.ssl.rawread(b, 2, 23), 0);
}

TEST(Record, Ssl2ClientHello) {
    // SSL 2.0 record header 80 0b, type 1, version 3.1, then 8 more body bytes
    Scripted s;
    s.ssl.handshaking = 1;
    s.ssl.transcript = new SHA256();
    // Leftover bytes are planted here to show that an SSL 2.0 hello discards them; otherwise they
    // would end up in the transcript ahead of the hello.
    s.ssl.pendingHandshake.assign("x", 1);
    Bytes b = {0x80, 0x0b, 0x01, 0x03, 0x01, 0, 3, 0, 0, 0, 0x10, 0, 0};
    s.in.feed(b);
    // The record length is 0x0b = 11 and the type byte is not counted, which leaves 10. In the
    // body the major version 3 is replaced by the marker 2, so the hello parser can tell the old
    // layout from the new one.
    EXPECT_EQ(s.ssl.hs_read(1), 10);
    EXPECT_EQ(s.ssl.handshakeBody[0], 2);  // marker
    EXPECT_EQ(s.ssl.handshakeBody[1], 1);
    EXPECT_EQ(s.ssl.handshakeBody[7], 0x10);
    EXPECT_EQ(s.ssl.pendingHandshake.size, 0u);
    // The hash starts at the type byte, after the two-byte record header, and takes the major
    // version as it was sent, 3 and not the marker.
    Bytes hashed = {1, 3, 1, 0, 3, 0, 0, 0, 0x10, 0, 0};
    EXPECT_EQ(transcriptOf(s.ssl), sha256(hashed));
    Scripted client;  // a client wants a ServerHello
    client.in.feed(b);
    EXPECT_EQ(client.ssl.hs_read(2), -1);
}

TEST(Record, ReadFully) {
    Scripted s;
    unsigned char b[8];
    // A request for no bytes succeeds without touching the stream, so it cannot block or fail at
    // the end of the input.
    EXPECT_EQ(s.ssl.readFully(b, 0), 1);
    EXPECT_EQ(s.in.readCalls, 0);
    s.in.feed(Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    // The stream gives at most 3 bytes a call, so 8 bytes need three reads of 3, 3 and 2. The
    // result is a success flag and not a count: 1 when the buffer was filled, 0 when the input
    // ended first.
    s.in.chunk = 3;
    EXPECT_EQ(s.ssl.readFully(b, 8), 1);
    EXPECT_EQ(b[7], 8);
    EXPECT_EQ(s.ssl.readFully(b, 1), 0);
}

TEST(Record, AdaptorsNeedAConnection) {
    // No transport is set. Reading and writing fail with -1, but flush and close return 0, so
    // cleaning up a connection that was not opened reports no error. Repeated calls for an adaptor
    // give the same object.
    Ssl3 s(Ssl3::CIPHERSUITES);
    io::InputStream* in = s.getInputStream();
    io::OutputStream* out = s.getOutputStream();
    EXPECT_EQ(in, s.getInputStream());
    EXPECT_EQ(out, s.getOutputStream());
    unsigned char b[4] = {};
    EXPECT_EQ(in->available(), -1);
    EXPECT_EQ(in->read(), -1);
    EXPECT_EQ(in->read(b, 4), -1);
    EXPECT_EQ(out->write('a'), -1);
    EXPECT_EQ(out->write(b, 4), -1);
    EXPECT_EQ(out->flush(), 0);
    EXPECT_EQ(out->close(), 0);
    EXPECT_EQ(in->close(), 0);
}

TEST(Record, WriteSplitsAt16384) {
    struct Row { size_t n; std::vector<size_t> plain; };
    // 40000 bytes become 16384 + 16384 + 7232. A write of no bytes still sends one record with an
    // empty payload.
    const Row rows[] = {{16384, {16384}}, {16385, {16384, 1}}, {0, {0}}, {40000, {16384, 16384, 7232}}};
    for (const Row& r : rows) {
        TlsPair p(Ssl3::TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256);
        p.keys12(3);
        Bytes data(r.n, 0x5A);
        EXPECT_EQ(p.client.write(mstl::__ptr_size(data.data(), unsigned(r.n))), int(r.n));
        auto recs = p.link.aOut.records();
        ASSERT_EQ(recs.size(), r.plain.size()) << r.n;
        ASSERT_EQ(p.link.aOut.writes.size(), r.plain.size());  // one transport write per record
        for (size_t i = 0; i < recs.size(); ++i) {
            // The parts are the 5-byte header, the 8-byte explicit nonce, the payload and the
            // 16-byte tag. The second record of the 16385 row is therefore 5 + 8 + 1 + 16 = 30
            // bytes.
            EXPECT_EQ(recs[i].size(), 5 + 8 + r.plain[i] + 16);
            EXPECT_EQ(recs[i][0], 23);
        }
        Bytes got(r.n + 1);
        size_t have = 0;
        // One read may return less than was asked for, so the loop gathers the rest. The assertion
        // on k also keeps a failed read from looping for ever.
        while (have < r.n) {
            int k = p.server.read(mstl::__ptr_size(got.data() + have, unsigned(r.n - have)));
            ASSERT_GT(k, 0);
            have += size_t(k);
        }
        EXPECT_EQ(Bytes(got.begin(), got.begin() + long(r.n)), data);
    }
}

TEST(Record, AdaptorsRoundTrip) {
    TlsPair p(Ssl3::TLS_AES_128_GCM_SHA256);
    p.keys13(true);
    io::OutputStream* out = p.client.getOutputStream();
    io::InputStream* in = p.server.getInputStream();
    EXPECT_EQ(out->write('G'), 1);
    EXPECT_EQ(out->write("ET /", 4), 4);
    EXPECT_EQ(in->available(), 1);
    EXPECT_EQ(in->read(), 'G');
    char b[8] = {};
    // a record smaller than the MAC length plus 4 is not announced: one byte at a time
    EXPECT_EQ(in->available(), 0);
    int got = 0;
    while (got < 4) {
        int k = in->read(b + got, 8 - got);
        ASSERT_GT(k, 0);
        got += k;
    }
    EXPECT_EQ(std::memcmp(b, "ET /", 4), 0);
}

TEST(Record, NewSessionTicketIsHashedAndSkipped) {
    TlsPair p(Ssl3::TLS_AES_128_GCM_SHA256);
    p.keys13(true);
    Bytes ticket = message(4, 200, 0x44);
    p.server.rawwrite(ticket.data(), unsigned(ticket.size()), 22);
    p.server.rawwrite(const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>("HTTP/1.1 200")), 12, 23);
    unsigned char close[2] = {1, 0};
    p.server.rawwrite(close, 2, 21);
    // Taken before the client has read anything, so the later difference can only come from the
    // ticket being hashed during the reads.
    Bytes before = transcriptOf(p.client);
    // the ticket's length must not make a read wait for 204 bytes of data
    // that never come: every byte of the short response arrives
    unsigned char b[1024];
    std::string got;
    int k;
    while ((k = p.client.read(mstl::__ptr_size(b, sizeof b))) > 0) got.append(reinterpret_cast<char*>(b), size_t(k));
    EXPECT_EQ(got, "HTTP/1.1 200");
    EXPECT_EQ(k, -1);  // close_notify
    EXPECT_NE(transcriptOf(p.client), before);
    // On close_notify the client closes its transport, and does so once.
    EXPECT_EQ(p.link.aIn.closes, 1);
}

TEST(Record, ProtectedAlerts) {
    struct Row { const char* name; unsigned char level, desc; int readahead; };
    const Row rows[] = {
        {"close_notify", 1, 0, 0},
        {"fatal", 2, 20, kAlertReceived},
    };
    for (const Row& r : rows) {
        TlsPair p(Ssl3::TLS_RSA_WITH_AES_128_CBC_SHA);
        p.keys12(1);
        unsigned char warn[2] = {1, 100}, a[2] = {r.level, r.desc};
        p.server.rawwrite(warn, 2, 21);  // skipped
        p.server.rawwrite(a, 2, 21);
        // The warning ahead of the row's alert must not surface, so the result belongs to the
        // second alert. Afterwards readPos equals readEnd: no alert bytes are left to be taken for
        // application data.
        EXPECT_EQ(p.client.readahead(), r.readahead) << r.name;
        EXPECT_EQ(p.client.readPos, p.client.readEnd);
    }
    TlsPair p(Ssl3::TLS_RSA_WITH_AES_128_CBC_SHA);
    p.keys12(2);
    unsigned char fatal[2] = {2, 40};
    p.server.rawwrite(fatal, 2, 21);
    unsigned char b[4];
    // With protection on, rawread reports the fatal alert as a plain -1, where readahead above
    // gives kAlertReceived.
    EXPECT_EQ(p.client.rawread(b, 4, 23), -1);
}

TEST(Record, EmptyRecordsAreSkipped) {
    TlsPair p(Ssl3::TLS_RSA_WITH_AES_128_CBC_SHA);
    p.keys12(1);
    // If this empty record made read return 0, the caller would take it for the end of the data.
    // The read has to go on to the next record and return its 3 bytes.
    p.server.rawwrite(nullptr, 0, 23);
    p.server.rawwrite(const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>("abc")), 3, 23);
    unsigned char b[8];
    EXPECT_EQ(p.client.read(mstl::__ptr_size(b, 8)), 3);
}

// Application data until n bytes came or a read failed: the count, or the failure.
int readUpTo(Ssl3& c, unsigned n) {
    // Room for 64 bytes, so n must not be larger; the callers pass 3. A failure after some bytes
    // had arrived returns the failure and drops the count.
    unsigned char b[64];
    unsigned got = 0;
    while (got < n) {
        int k = c.read(mstl::__ptr_size(b + got, n - got));
        if (k <= 0) return k;
        got += unsigned(k);
    }
    return int(got);
}

// RFC 5746 section 4.5: a HelloRequest after a TLS 1.2 handshake gets a
// warning no_renegotiation alert, and reading goes on.
TEST(Record, HelloRequestGetsNoRenegotiation) {
    TlsPair p(Ssl3::TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256);
    p.keys12(3);
    // A HelloRequest is type 0 with an empty body, so the whole message is four zero bytes.
    Bytes hello = message(0, 0, 0);
    p.server.rawwrite(hello.data(), unsigned(hello.size()), 22);
    p.server.rawwrite(const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>("abc")), 3, 23);
    EXPECT_EQ(readUpTo(p.client, 3), 3);
    // the client's only record: a protected alert the server reads as a warning 100
    auto sent = p.link.aOut.records();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], 21);
    p.link.bIn.feed(p.link.aOut.bytes);  // nothing else comes: the server sees the warning, then the end
    EXPECT_LE(p.server.readahead(), 0);
    // A fatal alert would have left its description here; -1 shows that the client sent a warning.
    EXPECT_EQ(p.server.lastAlert, -1);
}

// After the handshake only what belongs there: tickets (TLS 1.3), KeyUpdate
// at the end of its record, HelloRequest (TLS 1.2); anything else ends reading.
TEST(Record, PostHandshakeMessages) {
    // The KeyUpdate with bytes after it is followed, in the same record, by the four-byte header
    // of another message. The last row announces a body of 0x040001 = 262145 bytes and brings none
    // of it.
    struct Row {
        const char* name;
        bool tls13;
        Bytes records;  // handshake record bodies, each its own record
        bool readsOn;
    } rows[] = {
        {"TicketInPieces", true, [] { Bytes m = message(4, 40, 7); return m; }(), true},
        {"KeyUpdateWithBytesAfterIt", true, {24, 0, 0, 1, 0, 4, 0, 0, 0}, false},
        {"KeyUpdateBadValue", true, {24, 0, 0, 1, 2}, false},
        {"CertificateRequestAfterTheHandshake", true, message(13, 4, 0), false},
        {"HelloRequestWithABody", false, {0, 0, 0, 1, 0}, false},
        {"ServerHelloAfterTheHandshake", false, message(2, 40, 3), false},
        {"MessageOverTheBound", true, {4, 0x04, 0x00, 0x01}, false},
    };
    for (const Row& r : rows) {
        TlsPair p(r.tls13 ? Ssl3::TLS_AES_128_GCM_SHA256 : Ssl3::TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256);
        if (r.tls13) p.keys13(true);
        else p.keys12(3);
        p.server.rawwrite(const_cast<unsigned char*>(r.records.data()), unsigned(r.records.size()), 22);
        // Data follows in every row, so a client that wrongly read on past a refused message would
        // return 3 and not kBadRecord.
        p.server.rawwrite(const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>("abc")), 3, 23);
        EXPECT_EQ(readUpTo(p.client, 3), r.readsOn ? 3 : kBadRecord) << r.name;
    }
}

// A fatal alert is kept by its description; warnings are not.
TEST(Record, FatalAlertIsKept) {
    Scripted s;
    s.in.feed(record(21, {1, 90}));
    s.in.feed(record(21, {2, 40}));
    unsigned char b[4];
    // Each rawread stops at one alert, so the fatal one stays in the stream until the second call.
    EXPECT_EQ(s.ssl.rawread(b, 4, 22), kAlertReceived);
    EXPECT_EQ(s.ssl.lastAlert, -1);  // the warning came first
    EXPECT_EQ(s.ssl.rawread(b, 4, 22), kAlertReceived);
    EXPECT_EQ(s.ssl.lastAlert, 40);
}

// RFC 8446 section 5.2 / RFC 5246 section 6.2.3: a protected record longer
// than 2^14 + 256 (TLS 1.3) or 2^14 + 2048 is refused before it is read.
TEST(Record, ProtectedRecordLengthBound) {
    struct Row {
        bool tls13;
        unsigned len;
        bool refused;
    } rows[] = {{true, 16384 + 256, false}, {true, 16384 + 257, true}, {false, 16384 + 2048, false},
                {false, 16384 + 2049, true}};
    for (const Row& r : rows) {
        TlsPair p(r.tls13 ? Ssl3::TLS_AES_128_GCM_SHA256 : Ssl3::TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256);
        if (r.tls13) p.keys13(true);
        else p.keys12(3);
        // The filler is no valid ciphertext, so the permitted lengths fail too, at the tag. A
        // negative result alone cannot tell the two cases apart.
        Bytes rec = record(23, Bytes(r.len, 0x11));
        p.link.aIn.feed(rec);
        EXPECT_LT(p.client.readahead(), 0) << r.len;  // refused, or a bad tag
        // This is what separates them: a refused record has had only its 5-byte header taken, so
        // all 16641 or 18433 body bytes are still in the stream, while a permitted one has been
        // read to the end.
        EXPECT_EQ(p.link.aIn.remaining(), r.refused ? size_t(r.len) : 0u) << r.len << " read before refusing";
    }
}

}  // namespace
