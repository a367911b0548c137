// Key derivation: the TLS 1.0 and 1.2 PRFs against Botan's published
// vectors, SSL 3.0 key blocks, the key block layout per suite, Finished
// values, and the TLS 1.3 key schedule and record protection against the
// RFC 8448 simple 1-RTT trace.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/memory_stream.h"
#include "common/paths.h"
#include "digest/md5.h"
#include "digest/sha1.h"
#include "digest/sha256.h"
#include "digest/sha512.h"
#include "peer.h"
#include "tls/ssl3.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Drives Ssl3's key derivation by setting its fields by hand (version, cipherIndex, sharedSecret,
// pendingHandshake) and comparing the results with published vectors, with a hand-written formula
// or with the peer's keys. Vectors come from text files through loadPrf and Rfc8448; bytesOf
// copies results out so they can be compared and printed. Order matters in the TLS 1.3 tests: the
// transcript must be running before the handshake keys are made, encryption is enabled after that,
// and the application keys replace the handshake keys last.
Bytes bytesOf(const mstl::vector<unsigned char>& v) { return Bytes(v.begin(), v.end()); }
// Borrows the storage of b, so b must outlive every use of the result.
mstl::__ptr_size view(const Bytes& b) { return mstl::__ptr_size(b.data(), unsigned(b.size())); }

// The stream is not checked: a missing file gives an empty string. The callers notice through
// their counts and sizes, such as the vector counts in the PRF test or the 196-byte ClientHello in
// the RFC 8448 test.
std::string readText(const std::string& rel) {
    std::ifstream f(testData(rel));
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Botan's .vec format: [section] lines, then "Key = value" blocks.
struct PrfVector { std::string section; Bytes secret, salt, label, output; };

// A "Secret" line starts a vector and an "Output" line completes and stores it, so Salt and Label
// must stand between the two. The section name stays in force until the next bracketed line.
std::vector<PrfVector> loadPrf() {
    std::istringstream in(readText("tls/tls_prf.vec"));
    std::vector<PrfVector> out;
    std::string line, section;
    PrfVector cur;
    while (std::getline(in, line)) {
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            section = line;
            continue;
        }
        // Trailing blanks are already cut, so an empty value such as "Salt = " has become "Salt ="
        // and does not match here. It is skipped, and the field keeps the empty value that the
        // Secret line gave it.
        size_t eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq), v = line.substr(eq + 3);
        // Replaces the whole record, so a vector without a Label cannot inherit the one before it.
        if (k == "Secret") cur = PrfVector{section, fromHex(v), {}, {}, {}};
        else if (k == "Salt") cur.salt = fromHex(v);
        else if (k == "Label") cur.label = fromHex(v);
        else if (k == "Output") {
            cur.output = fromHex(v);
            out.push_back(cur);
        }
    }
    return out;
}

TEST(Prf, Tls10AndTls12AgainstBotan) {
    int tls10 = 0, tls12 = 0;
    for (const PrfVector& v : loadPrf()) {
        // A new object for each vector, because the version and the PRF hash are changed below and
        // must not carry over to the next one.
        Ssl3 s(Ssl3::CIPHERSUITES);
        // The PRF is asked for exactly as many bytes as the vector lists, so truncation of the
        // last block is compared too.
        int n = int(v.output.size());
        Bytes got;
        if (v.section == "[TLS-PRF]") {
            s.version = 1;
            // the salt is label || seed; pass it whole as the label
            got = bytesOf(s.PRF(n, view(v.secret), reinterpret_cast<const char*>(v.salt.data()), int(v.salt.size()),
                                mstl::__ptr_size(), mstl::__ptr_size()));
            ++tls10;
        } else if (v.section == "[TLS-12-PRF(HMAC(SHA-256))]" || v.section == "[TLS-12-PRF(HMAC(SHA-384))]") {
            s.version = 3;
            if (v.section.find("384") != std::string::npos) {
                // The old hash is deleted here because its pointer is about to be overwritten; the
                // new one is left to s. SHA-256 vectors run with the hash the constructor set.
                delete s.prfHash;
                s.prfHash = new SHA384();
            }
            got = bytesOf(s.PRF(n, view(v.secret), reinterpret_cast<const char*>(v.label.data()),
                                int(v.label.size()), view(v.salt), mstl::__ptr_size()));
            ++tls12;
        } else {
            continue;  // SHA-224 and SHA-512 PRFs are not used by any suite
        }
        EXPECT_EQ(toHex(got), toHex(v.output)) << v.section << " secret " << toHex(v.secret);
    }
    // The counts keep the test from passing on nothing: with an empty vector file the loop above
    // would not run at all.
    EXPECT_GT(tls10, 20);  // odd-length secrets: the halves share a byte
    EXPECT_EQ(tls12, 2);
}

// Shows that the boundaries between label and seeds do not enter the result: the same seven bytes
// are passed once as 2 + 2 + 3 and once as a single label. 70 bytes of output take three SHA-256
// blocks, 32 + 32 + 6, so the chaining between blocks is compared as well.
TEST(Prf, SeedIsLabelThenBothSeeds) {
    Ssl3 s(Ssl3::CIPHERSUITES);
    s.version = 3;
    Bytes secret = fromHex("000102030405"), a = fromHex("aabb"), b = fromHex("ccddee");
    Bytes joined = {'x', 'y', 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
    EXPECT_EQ(bytesOf(s.PRF(70, view(secret), "xy", 2, view(a), view(b))),
              bytesOf(s.PRF(70, view(secret), reinterpret_cast<const char*>(joined.data()), 7, mstl::__ptr_size(),
                            mstl::__ptr_size())));
}

// RFC 6101 section 6.2.2 written out: MD5(secret || SHA-1(salt || secret || r1 || r2)).
TEST(Ssl3Keys, KeyBlockOfSevenMd5Blocks) {
    Ssl3 s(Ssl3::CIPHERSUITES);
    Bytes secret(48), r1(32), r2(32);
    for (int i = 0; i < 48; ++i) secret[size_t(i)] = static_cast<unsigned char>(i * 3);
    // r2 is the complement of r1 (0 gives 255, 1 gives 254), so swapping the two randoms would
    // change the result.
    for (int i = 0; i < 32; ++i) r1[size_t(i)] = static_cast<unsigned char>(i), r2[size_t(i)] = static_cast<unsigned char>(~i);
    // 104 bytes is what AES-128-CBC with SHA-1 needs: two directions of 20 MAC key, 16 key and 16
    // IV bytes.
    Bytes got = bytesOf(s.makeHashBytes(view(secret), 104, view(r1), view(r2)));
    Bytes want;
    for (int i = 0; i < 7; ++i) {
        // The salt grows by one letter per block: "A", "BB", "CCC", up to seven times "G".
        std::string salt(size_t(i + 1), char('A' + i));
        SHA sha;
        MD5 md5;
        unsigned char inner[20], block[16];
        sha.update(salt.data(), unsigned(salt.size()));
        sha.update(secret.data(), 48);
        sha.update(r1.data(), 32);
        sha.update(r2.data(), 32);
        sha.digest(inner);
        md5.update(secret.data(), 48);
        md5.update(inner, 20);
        md5.digest(block);
        want.insert(want.end(), block, block + 16);
    }
    // Seven MD5 blocks make 112 bytes, so the last block gives just its first 8.
    want.resize(104);
    EXPECT_EQ(got, want);
}

TEST(KeyBlock, LayoutPerSuite) {
    // One expected layout. mac and iv are bytes per direction and total is the whole key block,
    // e.g. 2 * (20 + 16 + 16) = 104 for AES-128-CBC with SHA-1. The GCM rows have mac 0 but a
    // nonzero macLen: no MAC key is drawn from the block, yet the suite still has a digest object.
    // prfLen is compared for version 3 alone.
    struct Row { const unsigned char* suite; int version; unsigned mac, iv; int total; int macLen, prfLen; };
    const Row rows[] = {
        {Ssl3::TLS_RSA_WITH_AES_128_CBC_SHA, 3, 20, 16, 104, 20, 32},
        {Ssl3::TLS_DHE_RSA_WITH_AES_256_CBC_SHA256, 3, 32, 16, 160, 32, 32},
        {Ssl3::TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, 3, 0, 4, 40, 32, 32},
        {Ssl3::TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384, 3, 0, 4, 72, 48, 48},
        {Ssl3::TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA, 3, 20, 16, 104, 20, 32},
        {Ssl3::TLS_RSA_WITH_RC4_128_SHA, 1, 20, 0, 72, 20, 32},
        {Ssl3::TLS_RSA_WITH_3DES_EDE_CBC_SHA, 1, 20, 8, 104, 20, 32},
        {Ssl3::TLS_RSA_WITH_DES_CBC_SHA, 0, 20, 8, 72, 20, 32},
    };
    for (const Row& r : rows) {
        TlsPair p(r.suite);
        for (Ssl3* side : {&p.client, &p.server}) {
            side->version = static_cast<unsigned short>(r.version);
            side->cipherIndex = 0;
            // The same 0 is passed for every row, yet the transcript is expected to be 32 or 48
            // bytes long under TLS 1.2, so the hash has to follow from the version and suite set
            // just before. The digest checks below need this call.
            side->startHandshakeHashes(0);
        }
        p.keys12(r.version);
        Ssl3& c = p.client;
        EXPECT_EQ(c.readMacKey.size, r.mac);
        EXPECT_EQ(c.writeIv.size, r.iv);
        // Checks the table against the suite descriptor, whose third byte is the key length: for
        // 3DES 2 * (20 + 24 + 8) = 104.
        EXPECT_EQ(int(2 * (r.mac + r.suite[2] + r.iv)), r.total);
        EXPECT_EQ(c.readMac->len(), r.macLen);
        // Before TLS 1.2 the transcript is an MD5 and a SHA-1 digest side by side, whatever the
        // suite; from 1.2 on it is one digest of the PRF's hash.
        if (r.version == 3) {
            EXPECT_EQ(c.prfHash->len(), r.prfLen);
            EXPECT_EQ(c.transcript->len(), r.prfLen);
        } else {
            EXPECT_EQ(c.transcript->len(), 20);
            EXPECT_EQ(c.transcriptMd5->len(), 16);
        }
        // the two sides hold each other's keys
        EXPECT_EQ(bytesOf(c.writeMacKey), bytesOf(p.server.readMacKey));
        EXPECT_EQ(bytesOf(c.readIv), bytesOf(p.server.writeIv));
    }
}

// Both Finished messages of a handshake come from one transcript, so finishedHash must work
// without using up the running digests. Calling it twice, and again after more input, shows this
// for each of the three ways of computing the value.
TEST(Finished, TwiceOnOneTranscriptAndStillRunning) {
    for (int version : {0, 1, 3}) {
        Ssl3 s(Ssl3::CIPHERSUITES);
        s.version = static_cast<unsigned short>(version);
        // Messages that arrive before the hash is chosen wait in pendingHandshake;
        // startHandshakeHashes feeds them to the new digests.
        s.pendingHandshake.assign("client hello, server hello", 26);
        s.startHandshakeHashes(3);
        s.sharedSecret.assign("0123456789abcdef0123456789abcdef0123456789abcdef", 48);
        Bytes a = bytesOf(s.finishedHash("client finished", Ssl3::CLIENT));
        Bytes b = bytesOf(s.finishedHash("client finished", Ssl3::CLIENT));
        EXPECT_EQ(a, b);
        // Four bytes of header room plus the value: 16 + 20 for the MD5 and SHA-1 pair of SSL 3.0,
        // 12 for TLS.
        EXPECT_EQ(a.size(), version == 0 ? 40u : 16u);
        // The header room comes back as zeros.
        EXPECT_EQ(Bytes(a.begin(), a.begin() + 4), Bytes(4, 0));
        Bytes server = bytesOf(s.finishedHash("server finished", Ssl3::SERVER));
        EXPECT_NE(a, server);
        // Shaped like the header of a Finished message, type 20 and length 12, but any further
        // bytes would do: the value has to change once the transcript grows.
        unsigned char more[4] = {20, 0, 0, 12};
        s.updateHandshakeHashes(more, 4);
        EXPECT_NE(bytesOf(s.finishedHash("client finished", Ssl3::CLIENT)), a);
    }
}

TEST(Finished, Tls12IsPrfOfTheTranscriptHash) {
    Ssl3 s(Ssl3::CIPHERSUITES);
    s.version = 3;
    const char* msgs = "the handshake messages";
    s.pendingHandshake.assign(msgs, unsigned(std::strlen(msgs)));
    s.startHandshakeHashes(5);  // hash kind 5: SHA-384
    s.sharedSecret.assign("0123456789abcdef0123456789abcdef0123456789abcdef", 48);
    SHA384 h;
    unsigned char d[48];
    h.update(msgs, unsigned(std::strlen(msgs)));
    h.digest(d);
    // The expected value is built from a separate SHA-384 digest over the same text. The
    // transcript hash goes in as the second seed with the first left empty, which gives the same
    // result as the other way round because the seeds are simply joined.
    Bytes vd = bytesOf(s.PRF(12, s.sharedSecret, "server finished", 15, mstl::__ptr_size(), mstl::__ptr_size(d, 48)));
    Bytes got = bytesOf(s.finishedHash("server finished", Ssl3::SERVER));
    // Skips the four bytes of header room.
    EXPECT_EQ(Bytes(got.begin() + 4, got.end()), vd);
}

// ---- RFC 8448 section 3 ----

class Rfc8448 {
public:
    // Reads the trace once; get() then searches the text on each call. Anything not found comes
    // back empty, which the comparisons with nonempty results and the size checks turn into
    // failures.
    Rfc8448() : text(readText("tls/rfc8448-simple-1rtt.txt")) {}

    // The hex of `field` ("name (N octets):") in the nth section with this heading.
    Bytes get(const std::string& heading, const std::string& field, int nth = 1) const {
        size_t at = 0;
        for (int i = 0; i < nth; ++i) {
            // Each round starts behind the previous match, so nth counts headings from the top of
            // the text. Repeated headings, such as those for handshake records, are told apart
            // this way.
            at = text.find("   " + heading, at);
            if (at == std::string::npos) return {};
            at += heading.size();
        }
        // Takes the first such field after the heading, without stopping at the next section, so
        // the field asked for must really be in that section.
        size_t f = text.find("      " + field + " (", at);
        if (f == std::string::npos) return {};
        // Skips the six blanks, the name and " (", so that stoul starts on the octet count and
        // stops at the blank behind it.
        size_t open = f + 6 + field.size() + 2;
        size_t n = std::stoul(text.substr(open));
        size_t p = text.find("):", open) + 2;
        Bytes out;
        // An octet takes three characters, plus indentation and possible page breaks; the window
        // is generous (3568 characters for 196 octets) and just limits how much text is copied.
        std::istringstream in(text.substr(p, 8 * n + 2000));
        std::string tok;
        // Tokens that are not two hex digits are skipped, which drops page headers and footers
        // within a dump. The count from the field's heading ends the loop before the next field's
        // bytes.
        while (out.size() < n && in >> tok)
            if (tok.size() == 2 && std::isxdigit(static_cast<unsigned char>(tok[0])) &&
                std::isxdigit(static_cast<unsigned char>(tok[1])))
                out.push_back(static_cast<unsigned char>(std::stoul(tok, nullptr, 16)));
        return out;
    }

private:
    std::string text;
};

Bytes snapshotHash(Ssl3& s) {
    MessageDigest* c = s.transcript->clone();
    Bytes d(size_t(c->len()));
    c->digest(d.data());
    delete c;
    return d;
}

TEST(Tls13Schedule, Rfc8448SimpleHandshake) {
    Rfc8448 t;
    Bytes ch = t.get("{client}  construct a ClientHello handshake message:", "ClientHello");
    Bytes sh = t.get("{server}  construct a ServerHello handshake message:", "ServerHello");
    ASSERT_EQ(ch.size(), 196u);
    ASSERT_EQ(sh.size(), 90u);

    const unsigned char* suites[] = {Ssl3::TLS_AES_128_GCM_SHA256, nullptr};
    Ssl3 c(suites);
    MemoryInputStream in;
    MemoryOutputStream out;
    c.transportIn = &in;
    c.transportOut = &out;
    c.version = 4;
    c.hasEekPriv = 1;
    c.cipherIndex = 0;
    c.handshaking = 1;
    // The hellos go in before the hash is started, as in a handshake, where the suite is known
    // only after ServerHello. The secrets below match only if both messages reach the transcript.
    c.updateHandshakeHashes(ch.data(), unsigned(ch.size()));
    c.updateHandshakeHashes(sh.data(), unsigned(sh.size()));
    c.startHandshakeHashes(0);
    // The trace's IKM stands for the result of the X25519 exchange, so no key exchange runs here.
    Bytes ikm = t.get("{server}  extract secret \"handshake\":", "IKM");
    c.sharedSecret.assign(ikm.data(), unsigned(ikm.size()));

    c.createTls13EarlyKeys(0);
    EXPECT_EQ(toHex(bytesOf(c.handshakeSecret)), toHex(t.get("{server}  extract secret \"handshake\":", "secret")));
    EXPECT_EQ(toHex(bytesOf(c.clientHandshakeSecret)),
              toHex(t.get("{server}  derive secret \"tls13 c hs traffic\":", "expanded")));
    EXPECT_EQ(toHex(bytesOf(c.serverHandshakeSecret)),
              toHex(t.get("{server}  derive secret \"tls13 s hs traffic\":", "expanded")));
    // The trace names the keys from the server's side: what the server writes with is what this
    // client reads with.
    EXPECT_EQ(toHex(bytesOf(c.readIv)),
              toHex(t.get("{server}  derive write traffic keys for handshake data:", "iv expanded")));
    EXPECT_EQ(toHex(bytesOf(c.writeIv)),
              toHex(t.get("{server}  derive read traffic keys for handshake data:", "iv expanded")));
    c.enableEncryption();

    // The server's encrypted flight: EncryptedExtensions, Certificate, CertificateVerify, Finished.
    Bytes flight = t.get("{server}  send handshake record:", "complete record", 2);
    // 679 bytes are a 5-byte header, 657 bytes of handshake messages, the inner content type and a
    // 16-byte tag. All four messages sit in one record, so the hs_read calls below share it.
    ASSERT_EQ(flight.size(), 679u);
    in.feed(flight);
    // hs_read returns the body length, without the 4-byte handshake header that the trace counts.
    EXPECT_EQ(c.hs_read(8), int(t.get("{server}  construct an EncryptedExtensions handshake message:",
                                       "EncryptedExtensions").size()) - 4);
    EXPECT_GT(c.hs_read(11), 400);
    EXPECT_GT(c.hs_read(15), 100);
    // The server's Finished covers the messages up to CertificateVerify, so the copy must be taken
    // before hs_read(20) adds the Finished itself. The clone belongs to the caller.
    MessageDigest* snap = c.transcript->clone();
    Bytes serverFinished = bytesOf(c.createTls13HandshakeFinished(snap, c.serverHandshakeSecret));
    delete snap;
    Bytes expectedServer = t.get("{server}  calculate finished \"tls13 finished\":", "finished");
    EXPECT_EQ(toHex(serverFinished), toHex(expectedServer));
    ASSERT_EQ(c.hs_read(20), 32);
    EXPECT_EQ(bytesOf(c.handshakeBody), expectedServer);

    // Client Finished, sent under the client handshake key.
    MessageDigest* afterServer = c.transcript->clone();
    MessageDigest* forFinished = afterServer->clone();
    Bytes clientFinished = bytesOf(c.createTls13HandshakeFinished(forFinished, c.clientHandshakeSecret));
    delete forFinished;
    EXPECT_EQ(toHex(clientFinished), toHex(t.get("{client}  calculate finished \"tls13 finished\":", "finished")));
    Bytes msg = {20, 0, 0, 32};
    msg.insert(msg.end(), clientFinished.begin(), clientFinished.end());
    // Must go out before createTls13Keys, which replaces the handshake write key.
    c.rawwrite(msg.data(), unsigned(msg.size()), 22);
    EXPECT_EQ(toHex(out.bytes), toHex(t.get("{client}  send handshake record:", "complete record", 2)));

    // Application keys.
    c.createTls13Keys(0, afterServer);
    delete afterServer;
    c.handshaking = 0;
    c.connected = 1;
    // The master secret is gone once the application traffic secrets (made
    // from it, and checked here) exist; so is the handshake secret.
    EXPECT_EQ(c.sharedSecret.size, 0u);
    EXPECT_EQ(c.handshakeSecret.size, 0u);
    // The handshake secret fields are reused for the application traffic secrets, so a Finished
    // value can no longer be computed from them.
    EXPECT_EQ(toHex(bytesOf(c.clientHandshakeSecret)),
              toHex(t.get("{server}  derive secret \"tls13 c ap traffic\":", "expanded")));
    EXPECT_EQ(toHex(bytesOf(c.serverHandshakeSecret)),
              toHex(t.get("{server}  derive secret \"tls13 s ap traffic\":", "expanded")));
    EXPECT_EQ(toHex(bytesOf(c.readIv)),
              toHex(t.get("{server}  derive write traffic keys for application data:", "iv expanded")));
    EXPECT_EQ(toHex(bytesOf(c.writeIv)),
              toHex(t.get("{client}  derive write traffic keys for application data:", "iv expanded")));

    // Records under the application keys, both ways.
    out.bytes.clear();
    Bytes appOut = t.get("{client}  send application_data record:", "payload");
    ASSERT_EQ(appOut.size(), 50u);
    // The first record under the new key matches the trace only if the record counter restarted at
    // zero with the key change.
    c.rawwrite(appOut.data(), unsigned(appOut.size()), 23);
    EXPECT_EQ(toHex(out.bytes), toHex(t.get("{client}  send application_data record:", "complete record")));
    out.bytes.clear();
    unsigned char closeNotify[2] = {1, 0};
    // A warning-level close_notify, and the second record under this key, so its nonce has to have
    // moved on by one.
    c.rawwrite(closeNotify, 2, 21);
    EXPECT_EQ(toHex(out.bytes), toHex(t.get("{client}  send alert record:", "complete record")));

    // The ticket comes ahead of the data. read() must take it in without handing any of it to the
    // caller, so got may hold just the application payload.
    in.feed(t.get("{server}  send handshake record:", "complete record", 3));  // NewSessionTicket
    in.feed(t.get("{server}  send application_data record:", "complete record"));
    in.feed(t.get("{server}  send alert record:", "complete record"));
    Bytes want = t.get("{server}  send application_data record:", "payload");
    Bytes got;
    unsigned char buf[256];
    int k;
    while ((k = c.read(mstl::__ptr_size(buf, sizeof buf))) > 0) got.insert(got.end(), buf, buf + k);
    EXPECT_EQ(toHex(got), toHex(want));
    EXPECT_EQ(k, -1);  // the protected close_notify
    EXPECT_EQ(in.closes, 1);
}

TEST(Tls13Schedule, Sha384SuiteLengths) {
    TlsPair p(Ssl3::TLS_AES_256_GCM_SHA384);
    // Stops at the handshake keys, so that the step to the application keys can be watched below.
    p.keys13(false);
    EXPECT_EQ(p.client.handshakeSecret.size, 48u);
    EXPECT_EQ(p.client.clientHandshakeSecret.size, 48u);
    MessageDigest* snap = p.client.transcript->clone();
    EXPECT_EQ(p.client.createTls13HandshakeFinished(snap, p.client.serverHandshakeSecret).size, 48u);
    delete snap;
    // The X25519 secret has served once the handshake secret exists.
    EXPECT_EQ(p.client.sharedSecret.size, 0u);
    // Copied now because createTls13Keys overwrites this field.
    Bytes handshakeTraffic = bytesOf(p.client.clientHandshakeSecret);
    snap = p.client.transcript->clone();
    p.client.createTls13Keys(0, snap);
    delete snap;
    EXPECT_EQ(p.client.clientHandshakeSecret.size, 48u);
    EXPECT_NE(bytesOf(p.client.clientHandshakeSecret), handshakeTraffic);
    EXPECT_EQ(p.client.sharedSecret.size, 0u);
    EXPECT_EQ(p.client.handshakeSecret.size, 0u);
}

}  // namespace
