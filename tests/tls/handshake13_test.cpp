// The TLS 1.3 client flow against a scripted server: the full handshake with
// ECDSA and RSA-PSS leaves, the client Certificate after a CertificateRequest,
// the Certificate-before-CertificateVerify rule, and every failure code.
#include <gtest/gtest.h>

#include <functional>

#include "tests/tls/handshake_server.h"
#include "tls/codes.h"

namespace {

using hs::Bytes;

const hs::Credential& ecCred() {
    static hs::Credential c("ec");
    return c;
}
// A static of its own gives a second key and certificate of the same kind. Tests use the pair to
// present one certificate and sign with the key of the other.
const hs::Credential& ecCred2() {
    static hs::Credential c("ec");
    return c;
}
const hs::Credential& rsaCred() {
    static hs::Credential c("rsa");
    return c;
}

// Runs the client against the flight `play` sends after ServerHello + CCS.
struct Outcome {
    // The client's return code, or 1 when the scripted server could not answer the ClientHello; in
    // that case the other fields keep their empty values.
    int result;
    bool serverSawFinished;
    std::string received;
    // The body of the client's Certificate message without its handshake header; empty when the
    // client sent none.
    Bytes clientCert;
    std::string version;
    size_t certificates = 0;
};

// Runs one handshake in a fixed order: ClientHello, ServerHello, the optional ChangeCipherSpec and
// EncryptedExtensions, the flight from play, then the client's answer. The two flags leave out a
// message that a test wants to omit or to send in its own form.
template <class F>
Outcome run13(bool sloppy, F play, const unsigned char* suite = Ssl3::TLS_AES_128_GCM_SHA256, bool ccs = true,
              bool extensions = true) {
    hs::ScriptedServer s(suite);
    s.start(sloppy);
    Bytes ch = s.readClientHello();
    Outcome o{};
    if (!s.hello13(ch)) {
        o.result = 1;
        return o;
    }
    if (ccs) s.ccs13();
    if (extensions) s.encryptedExtensions();
    play(s);
    o.serverSawFinished = s.serveClientFinished(&o.clientCert);
    // Closing the connection before finish ends the wait of a client that still expects a message,
    // so a broken flight gives an error code and not a hang.
    s.serverSocket->disconnect();
    o.result = s.finish();
    o.received = s.clientReceived;
    // The client's fields are read after finish, once its result is known.
    o.version = s.client->getProtocolVersion();
    o.certificates = s.client->certificates.size;
    return o;
}

// The order matters: a CertificateVerify signs the transcript up to and including the Certificate,
// so the chain has to go out first. pss must be set for an RSA leaf.
void chainAndProof(hs::ScriptedServer& s, const hs::Credential& c, bool pss = false) {
    s.sendHandshake(hs::certificate13({c.der}));
    s.certificateVerify(c, pss);
}

TEST(Handshake13, EcdsaLeafFullHandshake) {
    ASSERT_TRUE(ecCred().ok);
    Outcome o = run13(false, [](hs::ScriptedServer& s) {
        chainAndProof(s, ecCred());
        s.finished13();
    });
    EXPECT_EQ(o.result, 0);
    EXPECT_TRUE(o.serverSawFinished);
    EXPECT_EQ(o.received, "pong");
    EXPECT_EQ(o.version, "TSL1.3");
    EXPECT_TRUE(o.clientCert.empty());
}

TEST(Handshake13, RsaPssLeafEachSuite) {
    ASSERT_TRUE(rsaCred().ok);
    for (const unsigned char* suite :
         {Ssl3::TLS_AES_128_GCM_SHA256, Ssl3::TLS_AES_256_GCM_SHA384, Ssl3::TLS_CHACHA20_POLY1305_SHA256}) {
        Outcome o = run13(
            false,
            [](hs::ScriptedServer& s) {
                chainAndProof(s, rsaCred(), true);
                s.finished13();
            },
            suite);
        EXPECT_EQ(o.result, 0) << int(suite[1]);
        EXPECT_EQ(o.received, "pong");
    }
}

// RFC 8446 section 4.4.2: after a CertificateRequest the client sends an
// empty Certificate echoing the request context, before its Finished.
TEST(Handshake13, CertificateRequestGetsEmptyCertificate) {
    ASSERT_TRUE(ecCred().ok);
    Outcome o = run13(false, [](hs::ScriptedServer& s) {
        // The context is AB CD behind its length 2. After it come 8 bytes of extensions: type 13,
        // length 4, and a list of 2 bytes with the one scheme 04 03. The client has to send back
        // the context bytes unchanged.
        Bytes req{0x02, 0xAB, 0xCD, 0x00, 0x08, 0x00, 0x0D, 0x00, 0x04, 0x00, 0x02, 0x04, 0x03};
        s.sendHandshake(hs::message(13, req));
        chainAndProof(s, ecCred());
        s.finished13();
    });
    EXPECT_EQ(o.result, 0);
    EXPECT_TRUE(o.serverSawFinished);
    EXPECT_EQ(toHex(o.clientCert), "02abcd000000");
    EXPECT_EQ(o.received, "pong");
}

// Each step takes exactly the message it expects: a ticket or an unknown
// message inside the flight ends the handshake.
TEST(Handshake13, TicketsAndUnknownMessagesInTheFlightAreRefused) {
    ASSERT_TRUE(ecCred().ok);
    Outcome o = run13(false, [](hs::ScriptedServer& s) {
        // The ticket is well formed, so it is refused for its place in the flight and not for its
        // content. It stands where the client expects a Certificate or a CertificateRequest.
        s.sendHandshake(hs::message(4, {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 1, 0x55, 0, 0}));
        chainAndProof(s, ecCred());
        s.finished13();
    });
    EXPECT_EQ(o.result, tls::kReadFailure);
    o = run13(false, [](hs::ScriptedServer& s) {
        chainAndProof(s, ecCred());
        // Here the client has checked the proof and waits for the Finished, so an unknown type
        // must not be skipped over.
        s.sendHandshake(hs::message(99, {1, 2, 3}));
        s.finished13();
    });
    EXPECT_EQ(o.result, tls::kReadFailure);
    EXPECT_FALSE(o.serverSawFinished);
}

// A chain presented after the proof is not the chain the proof covered.
TEST(Handshake13, CertificateAfterCertificateVerifyIsRefused) {
    ASSERT_TRUE(ecCred().ok && ecCred2().ok);
    Outcome o = run13(false, [](hs::ScriptedServer& s) {
        chainAndProof(s, ecCred());
        s.sendHandshake(hs::certificate13({ecCred2().der}));
        s.finished13();
    });
    // A Certificate in the wrong place has its own code, kNotVerified, while other unexpected
    // messages end in kReadFailure.
    EXPECT_EQ(o.result, tls::kNotVerified);
    EXPECT_FALSE(o.serverSawFinished);
}

TEST(Handshake13, SecondCertificateIsRefused) {
    ASSERT_TRUE(ecCred().ok && ecCred2().ok);
    Outcome o = run13(false, [](hs::ScriptedServer& s) {
        // The second chain comes with a valid proof of its own. The flight is still refused,
        // because a client that took the later Certificate would let a chain be swapped during the
        // handshake.
        s.sendHandshake(hs::certificate13({ecCred2().der}));
        chainAndProof(s, ecCred());
        s.finished13();
    });
    EXPECT_EQ(o.result, tls::kNotVerified);
}

TEST(Handshake13, SloppyStillRefusesAReplacedChain) {
    Outcome o = run13(true, [](hs::ScriptedServer& s) {
        s.sendHandshake(hs::certificate13({ecCred().der}));
        // A sloppy client accepts this dummy signature, as SloppyAcceptsWrongFinishedAndSignature
        // shows, so what remains to refuse is the second Certificate.
        s.sendHandshake(hs::message(15, {0x04, 0x03, 0x00, 0x02, 0x30, 0x00}));
        s.sendHandshake(hs::certificate13({ecCred2().der}));
        s.finished13();
    });
    EXPECT_EQ(o.result, tls::kNotVerified);
}

// RFC 8446 section 5: the compatibility ChangeCipherSpec is optional; one of
// value 1 is dropped, any other ends the handshake.
TEST(Handshake13, ChangeCipherSpecIsOptional) {
    ASSERT_TRUE(ecCred().ok);
    Outcome o = run13(
        false,
        [](hs::ScriptedServer& s) {
            chainAndProof(s, ecCred());
            s.finished13();
        },
        Ssl3::TLS_AES_128_GCM_SHA256, false);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.received, "pong");
}

TEST(Handshake13, WrongOrSecondChangeCipherSpec) {
    struct Row {
        const char* name;
        // Whole records as they go on the wire: type 0x14, version 03 03, a two-byte length and
        // the body. In the row Second the first record is dropped as allowed, and the other one
        // then meets the read of the encrypted flight, hence the different code.
        Bytes records;
        int expect;
    } rows[] = {
        {"ValueTwo", {0x14, 0x03, 0x03, 0x00, 0x01, 0x02}, tls::kNoChangeCipherSpec},
        {"TwoBytes", {0x14, 0x03, 0x03, 0x00, 0x02, 0x01, 0x01}, tls::kNoChangeCipherSpec},
        {"Second", {0x14, 0x03, 0x03, 0x00, 0x01, 0x01, 0x14, 0x03, 0x03, 0x00, 0x01, 0x01}, tls::kReadFailure},
    };
    for (const Row& row : rows) {
        hs::ScriptedServer s(Ssl3::TLS_AES_128_GCM_SHA256);
        s.start(false);
        Bytes ch = s.readClientHello();
        ASSERT_TRUE(s.hello13(ch));
        s.sendRaw(row.records);
        s.encryptedExtensions();
        s.serverSocket->disconnect();
        EXPECT_EQ(s.finish(), row.expect) << row.name;
    }
}

TEST(Handshake13, FinishedWithoutCertificateVerify) {
    // Sloppy mode forgives a wrong signature but not a missing CertificateVerify, so both passes
    // expect the same code.
    for (bool sloppy : {false, true}) {
        Outcome o = run13(sloppy, [](hs::ScriptedServer& s) {
            s.sendHandshake(hs::certificate13({ecCred().der}));
            s.finished13();
        });
        EXPECT_EQ(o.result, tls::kNotVerified) << sloppy;
    }
}

TEST(Handshake13, WrongServerFinished) {
    Outcome o = run13(false, [](hs::ScriptedServer& s) {
        chainAndProof(s, ecCred());
        s.finished13(true);
    });
    EXPECT_EQ(o.result, tls::kFinishedMismatch);
    EXPECT_FALSE(o.serverSawFinished);  // RFC 8446 section 4.4.4: no flight of ours after a wrong Finished
}

TEST(Handshake13, SloppyAcceptsWrongFinishedAndSignature) {
    Outcome o = run13(true, [](hs::ScriptedServer& s) {
        s.sendHandshake(hs::certificate13({ecCred().der}));
        // The body has the scheme 04 03 and a two-byte stub as signature. It must parse even for a
        // sloppy client; only its verification is forgiven.
        s.sendHandshake(hs::message(15, {0x04, 0x03, 0x00, 0x02, 0x30, 0x00}));
        s.finished13(true);
    });
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.received, "pong");
}

TEST(Handshake13, BadSignature) {
    Outcome o = run13(false, [](hs::ScriptedServer& s) {
        s.sendHandshake(hs::certificate13({ecCred().der}));
        s.certificateVerify(ecCred2());  // signed by another key
        s.finished13();
    });
    EXPECT_EQ(o.result, tls::kSignatureMismatch);
}

TEST(Handshake13, UnknownSignatureHash) {
    Outcome o = run13(false, [](hs::ScriptedServer& s) {
        s.sendHandshake(hs::certificate13({ecCred().der}));
        // The scheme is refused before the signature matters, so two zero bytes are enough and the
        // code is kNoDigest, not kSignatureMismatch.
        s.sendHandshake(hs::message(15, {0x08, 0x07, 0x00, 0x02, 0x00, 0x00}));  // ed25519
        s.finished13();
    });
    EXPECT_EQ(o.result, tls::kNoDigest);
}

TEST(Handshake13, ServerHelloOnlyThenClose) {
    hs::ScriptedServer s(Ssl3::TLS_AES_128_GCM_SHA256);
    s.start(false);
    Bytes ch = s.readClientHello();
    ASSERT_TRUE(s.hello13(ch));
    s.ccs13();
    s.serverSocket->disconnect();
    EXPECT_EQ(s.finish(), tls::kReadFailure);
}

TEST(Handshake13, NoServerHello) {
    hs::ScriptedServer s(Ssl3::TLS_AES_128_GCM_SHA256);
    s.start(false);
    s.readClientHello();
    // A Certificate in plaintext takes the place of the ServerHello, the first message the client
    // waits for.
    s.sendPlainHandshake(hs::message(11, {0, 0, 0}));
    EXPECT_EQ(s.finish(), tls::kNoServerHello);
}

// ---- HelloRetryRequest (RFC 8446 section 4.1.4) ----

struct RetryCase {
    const char* name;
    Bytes retryExtensions;  // besides supported_versions
    int serverGroup;        // the share of the ServerHello after the retry; 0: a second retry instead
    int askedGroup;         // the group of the second ClientHello's share
    int expect;
    bool secondHello;  // whether the client sends a second ClientHello
};

// In a HelloRetryRequest the key_share extension holds just the two bytes of the group and no key:
// group 23 gives the body 00 17.
Bytes keyShareAsk(unsigned group) { return hs::extension(0x33, {(unsigned char)(group >> 8), (unsigned char)group}); }
// The cookie has a length of its own inside the extension, so DE AD BE EF becomes the 6-byte body
// 00 04 DE AD BE EF. An empty cookie still gives the body 00 00.
Bytes cookieOf(const Bytes& c) {
    Bytes body;
    hs::put16(body, c.size());
    hs::add(body, c);
    return hs::extension(0x2C, body);
}
// a is taken by value, so the result is built in a copy and the caller's bytes stay as they are.
Bytes cat(Bytes a, const Bytes& b) {
    hs::add(a, b);
    return a;
}

class HelloRetry : public ::testing::TestWithParam<RetryCase> {};

TEST_P(HelloRetry, Outcome) {
    const RetryCase& row = GetParam();
    ASSERT_TRUE(ecCred().ok);
    hs::ScriptedServer s(Ssl3::TLS_AES_128_GCM_SHA256);
    s.start(false);
    Bytes ch1 = s.readClientHello();
    ASSERT_FALSE(ch1.empty());
    s.helloRetry(ch1, row.retryExtensions);
    Bytes ch2 = s.readClientHello();
    // An empty second read means the client gave up on the retry; the checks of the second hello
    // are then skipped and only the result code counts.
    EXPECT_EQ(!ch2.empty(), row.secondHello);
    bool saw = false;
    if (!ch2.empty()) {
        // RFC 8446 section 4.1.2: the same random and session id, one share of the group asked for, the cookie.
        EXPECT_EQ(Bytes(ch1.begin() + 2, ch1.begin() + 67), Bytes(ch2.begin() + 2, ch2.begin() + 67));
        // The record header last read is that of the second ClientHello, which must carry the
        // version 3.3.
        EXPECT_EQ(s.server->recordHeader[2], 3);
        Bytes share = hs::clientExtension(ch2, 0x33);
        // The least a share can hold is the list length, the group and the key length, two bytes
        // each; the indexing below relies on it.
        ASSERT_GE(share.size(), 6u);
        EXPECT_EQ(share[2] << 8 | share[3], row.askedGroup);
        EXPECT_EQ(size_t(share[0] << 8 | share[1]) + 2, share.size()) << "one entry";
        Bytes cookie = hs::clientExtension(ch2, 0x2C);
        // Walks the extensions of the retry, each with 2 bytes of type, 2 of length and a body.
        // For AsksForP384WithCookie the key_share takes bytes 0 to 5, i becomes 6, and the cookie
        // body at 10 to 15 is compared with the client's echo, inner length included.
        for (size_t i = 0; i + 4 <= row.retryExtensions.size();) {
            unsigned t = unsigned(row.retryExtensions[i] << 8 | row.retryExtensions[i + 1]);
            size_t len = size_t(row.retryExtensions[i + 2] << 8 | row.retryExtensions[i + 3]);
            if (t == 0x2C) EXPECT_EQ(cookie, Bytes(row.retryExtensions.begin() + long(i + 4), row.retryExtensions.begin() + long(i + 4 + len)));
            i += 4 + len;
        }
        if (row.serverGroup == 0) {
            // The second retry asks for group 24, not the 23 asked for before. It would change
            // something, so it is refused for being a second one.
            s.helloRetry(ch2, keyShareAsk(24));
        } else if (s.hello13(ch2, {}, row.serverGroup)) {
            s.ccs13();
            s.encryptedExtensions();
            chainAndProof(s, ecCred());
            s.finished13();
            saw = s.serveClientFinished();
        }
    }
    s.serverSocket->disconnect();
    EXPECT_EQ(s.finish(), row.expect);
    // The server may see the client's Finished in exactly the rows that succeed.
    EXPECT_EQ(saw, row.expect == 0);
    if (row.expect == 0) EXPECT_EQ(s.clientReceived, "pong");
}

// The first ClientHello carries a share for group 29 and also offers 23 and 24, but not 25. A
// retry has to change something: a share already sent or an empty cookie gives the client nothing
// to do. Where secondHello is false, serverGroup and askedGroup are not read. The 300-byte cookie
// needs both bytes of its length, 01 2C.
const RetryCase kRetries[] = {
    {"AsksForP256", keyShareAsk(23), 23, 23, 0, true},
    {"AsksForP384WithCookie", cat(keyShareAsk(24), cookieOf({0xDE, 0xAD, 0xBE, 0xEF})), 24, 24, 0, true},
    {"CookieOnly", cookieOf(Bytes(300, 0x5A)), 29, 29, 0, true},
    {"AsksForTheGroupAlreadyShared", keyShareAsk(29), 29, 29, tls::kNoMatchingSuite, false},
    {"AsksForAGroupNotOffered", keyShareAsk(25), 25, 25, tls::kNoMatchingSuite, false},
    {"ChangesNothing", {}, 29, 29, tls::kNoMatchingSuite, false},
    {"EmptyCookie", cookieOf({}), 29, 29, tls::kNoMatchingSuite, false},
    {"UnofferedExtension", cat(keyShareAsk(23), hs::extension(0x10, {0, 3, 2, 'h', '2'})), 23, 23,
     tls::kNoMatchingSuite, false},
    {"SecondRetry", keyShareAsk(23), 0, 23, tls::kNoMatchingSuite, true},
    {"ServerHelloOfAnotherGroup", keyShareAsk(23), 29, 23, tls::kNoMatchingSuite, true},
};
// The row name becomes the test name, so names must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Handshake13, HelloRetry, ::testing::ValuesIn(kRetries),
                         [](const ::testing::TestParamInfo<RetryCase>& i) { return std::string(i.param.name); });

// ---- the encrypted flight, message by message ----

struct FlightCase {
    const char* name;
    std::function<void(hs::ScriptedServer&)> play;  // everything after ServerHello and ChangeCipherSpec
    int expect;
    size_t certificates;  // the chain the client kept, on success
};

// Wraps the given extensions in their two-byte total length as an EncryptedExtensions message,
// type 8, without checking them, so that a row can send ones the client must refuse.
void encryptedExtensionsWith(hs::ScriptedServer& s, const Bytes& exts) {
    Bytes body;
    hs::put16(body, exts.size());
    hs::add(body, exts);
    s.sendHandshake(hs::message(8, body));
}

// The proof is signed with ecCred, so on a row meant to succeed the first certificate of the
// message has to be the one of ecCred.
void finishWith(hs::ScriptedServer& s, const Bytes& certificateMessage) {
    s.sendHandshake(certificateMessage);
    s.certificateVerify(ecCred());
    s.finished13();
}

class Flight13 : public ::testing::TestWithParam<FlightCase> {};

TEST_P(Flight13, Outcome) {
    const FlightCase& row = GetParam();
    ASSERT_TRUE(ecCred().ok && ecCred2().ok);
    // The last argument holds back the usual EncryptedExtensions, because each row sends its own
    // or leaves it out on purpose.
    Outcome o = run13(false, row.play, Ssl3::TLS_AES_128_GCM_SHA256, true, false);
    EXPECT_EQ(o.result, row.expect);
    EXPECT_EQ(o.serverSawFinished, row.expect == 0);
    // The chain length is compared only on success, so the 0 in the failing rows is a filler.
    if (row.expect == 0) EXPECT_EQ(o.certificates, row.certificates);
}

// An OCSP status (status_request) and an SCT list as certificate entry extensions.
const Bytes kEntryExtensions = cat(hs::extension(5, {1, 0, 0, 3, 0x30, 0x01, 0x00}), hs::extension(18, {0, 2, 0, 0}));

// The lambdas run inside the test and not while this table is built, so the credentials are first
// used after the test has checked them.
const FlightCase kFlights[] = {
    {"SupportedGroupsInEncryptedExtensions",
     [](hs::ScriptedServer& s) {
         encryptedExtensionsWith(s, hs::extension(10, {0, 2, 0, 0x17}));
         finishWith(s, hs::certificate13({ecCred().der}));
     },
     0, 1},
    {"EmptyServerNameInEncryptedExtensions",
     [](hs::ScriptedServer& s) {
         encryptedExtensionsWith(s, hs::extension(0, {}));
         finishWith(s, hs::certificate13({ecCred().der}));
     },
     0, 1},
    {"UnofferedExtensionInEncryptedExtensions",
     [](hs::ScriptedServer& s) {
         encryptedExtensionsWith(s, hs::extension(16, {0, 3, 2, 'h', '2'}));
         finishWith(s, hs::certificate13({ecCred().der}));
     },
     tls::kReadFailure, 0},
    {"KeyShareInEncryptedExtensions",
     [](hs::ScriptedServer& s) {
         // The client did offer key_share, but its answer belongs in the ServerHello; an offered
         // extension in the wrong message is refused as well.
         encryptedExtensionsWith(s, hs::extension(0x33, {0, 0x1D, 0, 0}));
         finishWith(s, hs::certificate13({ecCred().der}));
     },
     tls::kReadFailure, 0},
    {"DuplicateExtensionInEncryptedExtensions",
     [](hs::ScriptedServer& s) {
         // A single supported_groups is accepted in the first row, so the repetition is what ends
         // this handshake.
         encryptedExtensionsWith(s, cat(hs::extension(10, {0, 2, 0, 0x17}), hs::extension(10, {0, 2, 0, 0x17})));
         finishWith(s, hs::certificate13({ecCred().der}));
     },
     tls::kReadFailure, 0},
    {"NoEncryptedExtensions", [](hs::ScriptedServer& s) { finishWith(s, hs::certificate13({ecCred().der})); },
     tls::kNotVerified, 0},
    // Go's server asks for OCSP stapling and SCTs in its CertificateRequest.
    {"CertificateRequestWithTheServersOwnExtensions",
     [](hs::ScriptedServer& s) {
         s.encryptedExtensions();
         // The leading 0 is the length of an empty request context; the extensions follow behind
         // their two-byte total.
         Bytes req{0};
         Bytes exts = cat(hs::extension(13, {0, 2, 4, 3}), cat(hs::extension(5, {}), hs::extension(18, {})));
         hs::put16(req, exts.size());
         hs::add(req, exts);
         s.sendHandshake(hs::message(13, req));
         finishWith(s, hs::certificate13({ecCred().der}));
     },
     0, 1},
    {"CertificateRequestWithADuplicate",
     [](hs::ScriptedServer& s) {
         s.encryptedExtensions();
         Bytes req{0};
         Bytes exts = cat(hs::extension(13, {0, 2, 4, 3}), hs::extension(13, {0, 2, 4, 3}));
         hs::put16(req, exts.size());
         hs::add(req, exts);
         s.sendHandshake(hs::message(13, req));
         finishWith(s, hs::certificate13({ecCred().der}));
     },
     tls::kReadFailure, 0},
    // RFC 8446 section 4.4.2: entries with extensions; every certificate is kept.
    {"CertificateEntriesWithExtensions",
     [](hs::ScriptedServer& s) {
         s.encryptedExtensions();
         // The second certificate did not issue the first, yet the expected count is 2: the client
         // keeps what was sent, in order.
         finishWith(s, hs::certificate13({ecCred().der, ecCred2().der}, kEntryExtensions));
     },
     0, 2},
    {"CertificateWithARequestContext",
     [](hs::ScriptedServer& s) {
         s.encryptedExtensions();
         Bytes m = hs::certificate13({ecCred().der});
         Bytes body{1, 0x77};
         // m starts with a 4-byte handshake header and a zero context length. Skipping these 5
         // bytes and putting 01 77 in front gives the same list under a one-byte context, which a
         // server's Certificate must not have in the handshake.
         body.insert(body.end(), m.begin() + 5, m.end());
         finishWith(s, hs::message(11, body));
     },
     tls::kNotVerified, 0},
    // RFC 8446 section 4.4.3: no PKCS #1 v1.5 in a CertificateVerify.
    {"Pkcs1SchemeInCertificateVerify",
     [](hs::ScriptedServer& s) {
         s.encryptedExtensions();
         s.sendHandshake(hs::certificate13({rsaCred().der}));
         // The signature covers three arbitrary bytes and not the transcript. That makes no
         // difference, because the scheme 04 01 is refused before anything is verified: the code
         // is kNoDigest.
         Bytes sig = rsaCred().signWith({1, 2, 3}, "sha256", "");
         Bytes body{4, 1};
         hs::put16(body, sig.size());
         hs::add(body, sig);
         s.sendHandshake(hs::message(15, body));
         s.finished13();
     },
     tls::kNoDigest, 0},
    // RFC 8446 section 5.2: a protected record over 2^14 + 256 bytes.
    {"OversizedRecord",
     [](hs::ScriptedServer& s) {
         s.encryptedExtensions();
         // The length 0x4101 is 16641, one more than 16384 + 256 = 16640.
         Bytes rec{23, 3, 3, 0x41, 0x01};
         rec.resize(5 + 16641, 0x42);
         s.sendRaw(rec);
     },
     tls::kReadFailure, 0},
    {"HandshakeMessageOverTheBound",
     [](hs::ScriptedServer& s) {
         s.encryptedExtensions();
         // The length bytes 04 00 01 are 262145. Only this header is sent, without a body, so the
         // client has nothing but the claimed length to judge by.
         Bytes head{11, 0x04, 0x00, 0x01};  // 256 KiB + 1
         s.server->rawwrite(head.data(), 4, 22);
     },
     tls::kReadFailure, 0},
};
INSTANTIATE_TEST_SUITE_P(Handshake13, Flight13, ::testing::ValuesIn(kFlights),
                         [](const ::testing::TestParamInfo<FlightCase>& i) { return std::string(i.param.name); });

// RFC 8446 section 4.6.3: after a KeyUpdate the server's records come under
// its next key; with update_requested the client answers with its own
// KeyUpdate and writes under its next key from then on.
TEST(Handshake13, KeyUpdateFromTheServer) {
    ASSERT_TRUE(ecCred().ok);
    // The first pass sends a KeyUpdate that asks for nothing in return, the second one that
    // requests the client's own.
    for (int requested : {0, 1}) {
        hs::ScriptedServer s(Ssl3::TLS_AES_256_GCM_SHA384);
        s.start(false);
        Bytes ch = s.readClientHello();
        ASSERT_TRUE(s.hello13(ch));
        s.ccs13();
        s.encryptedExtensions();
        chainAndProof(s, ecCred());
        s.finished13();
        EXPECT_TRUE(s.serveClientFinished(nullptr, requested ? 2 : 1)) << requested;
        unsigned char done[4] = {};
        // These 4 bytes are application data from the client after the update. They open only if
        // both ends agree on the client's key, which has changed in the second pass and stayed the
        // same in the first.
        EXPECT_EQ(s.server->rawread(done, 4, 23), 4) << requested;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(done), 4), "done");
        s.serverSocket->disconnect();
        EXPECT_EQ(s.finish(), 0);
        EXPECT_EQ(s.clientReceived, "pong");
    }
}

// RFC 8446 section 6.2: a handshake that fails on our side ends with our
// fatal alert, protected once the handshake keys are in force.
TEST(Handshake13, OurFatalAlertOnAFailure) {
    ASSERT_TRUE(ecCred().ok && ecCred2().ok);
    struct Row {
        const char* name;
        std::function<void(hs::ScriptedServer&)> play;
        // The alert number from the standard: 51 is decrypt_error, for a wrong Finished or
        // signature, and 10 is unexpected_message.
        int alert;
    } rows[] = {
        {"WrongFinished", [](hs::ScriptedServer& s) { chainAndProof(s, ecCred()), s.finished13(true); }, 51},
        {"SignatureByAnotherKey",
         [](hs::ScriptedServer& s) {
             s.sendHandshake(hs::certificate13({ecCred().der}));
             s.certificateVerify(ecCred2());
         },
         51},
        {"TicketInTheFlight", [](hs::ScriptedServer& s) { s.sendHandshake(hs::message(4, Bytes(20, 1))); }, 10},
    };
    for (const Row& row : rows) {
        hs::ScriptedServer s(Ssl3::TLS_AES_128_GCM_SHA256);
        s.start(false);
        Bytes ch = s.readClientHello();
        ASSERT_TRUE(s.hello13(ch));
        s.encryptedExtensions();
        row.play(s);
        // The client's alert comes under the handshake keys, so the server has to switch to them
        // before it reads.
        s.server->enableEncryption();
        unsigned char b[6];
        // The read itself fails; the number of the alert it met is left in lastAlert, and that is
        // what the row compares.
        EXPECT_EQ(s.server->rawread(b, 6, 20), tls::kBadRecord) << row.name;
        EXPECT_EQ(s.server->lastAlert, row.alert) << row.name;
        s.serverSocket->disconnect();
        EXPECT_LT(s.finish(), 0);
    }
    // before any key: in plaintext, illegal_parameter for a retry that changes nothing
    hs::ScriptedServer s(Ssl3::TLS_AES_128_GCM_SHA256);
    s.start(false);
    Bytes ch = s.readClientHello();
    // A retry without a share request or a cookie would lead to the same ClientHello again.
    s.helloRetry(ch, {});
    unsigned char b[4];
    EXPECT_EQ(s.server->rawread(b, 4, 22), tls::kAlertReceived);
    // 47 is illegal_parameter.
    EXPECT_EQ(s.server->lastAlert, 47);
    s.serverSocket->disconnect();
    EXPECT_EQ(s.finish(), tls::kNoMatchingSuite);
}

// A ServerHello whose version lies below our window: protocol_version, in plaintext.
TEST(Handshake13, ProtocolVersionAlertForAVersionBelowTheWindow) {
    // This suite belongs to the older versions, so the ServerHello below is at fault for its
    // version and not for its suite.
    hs::ScriptedServer s(Ssl3::TLS_RSA_WITH_AES_128_CBC_SHA);
    s.client->minVersion = 3;
    s.start(false);
    Bytes ch = s.readClientHello();
    ASSERT_FALSE(ch.empty());
    // 3, 1 is TLS 1.0, two steps below the minVersion of 3 set above.
    Bytes body{3, 1};
    body.insert(body.end(), 32, 0x50);
    body.push_back(0);  // no session id
    body.push_back(s.list[0][0]);
    body.push_back(s.list[0][1]);
    body.push_back(0);
    s.sendPlainHandshake(hs::message(2, body), 1);
    unsigned char b[4];
    EXPECT_EQ(s.server->rawread(b, 4, 22), tls::kAlertReceived);
    // 70 is protocol_version. No keys exist at this point, so the server reads the alert without
    // turning encryption on.
    EXPECT_EQ(s.server->lastAlert, 70);
    s.serverSocket->disconnect();
    EXPECT_EQ(s.finish(), tls::kNoMatchingSuite);
}

// ---- parseCertificate3 ----

TEST(ParseCertificate, Tls13TwoCertificatesLeafFirst) {
    Bytes a(300, 0xA1), b(400, 0xB2);
    Bytes m = hs::certificate13({a, b});
    Ssl3Client c(Ssl3::CIPHERSUITES);
    mstl::vector<unsigned char> body;
    // The parser takes the message body, so the 4-byte handshake header is skipped. Its second
    // argument is 1 for the TLS 1.3 layout, with a request context and extensions per entry, and 0
    // for the plain list of earlier versions.
    body.assign(m.data() + 4, unsigned(m.size() - 4));
    auto certs = c.parseCertificate3(body, 1);
    ASSERT_EQ(certs.size, 2u);
    EXPECT_EQ(certs[0].size, 300u);
    EXPECT_EQ(certs[0][0], 0xA1);
    EXPECT_EQ(certs[1].size, 400u);
}

TEST(ParseCertificate, Tls12ListRunningPastTheBodyKeepsWhatCame) {
    Bytes body;
    // The list claims 3 + 300 + 3 + 400 = 706 bytes but 406 follow. The first certificate is
    // complete and is returned; of the second only 100 of 400 bytes are there, and it is left out,
    // not returned short.
    hs::put24(body, 3 + 300 + 3 + 400);
    hs::put24(body, 300);
    body.insert(body.end(), 300, 0x11);
    hs::put24(body, 400);
    body.insert(body.end(), 100, 0x22);  // the second certificate is cut short
    Ssl3Client c(Ssl3::CIPHERSUITES);
    mstl::vector<unsigned char> v;
    v.assign(body.data(), unsigned(body.size()));
    auto certs = c.parseCertificate3(v, 0);
    ASSERT_EQ(certs.size, 1u);
    EXPECT_EQ(certs[0].size, 300u);
}

TEST(ParseCertificate, EveryPrefixStaysInBounds) {
    Bytes m = hs::certificate13({Bytes(300, 1), Bytes(280, 2)});
    // Tries each body length from 0 up to one byte short of the whole. The cut may fall inside a
    // length field, a certificate or an extensions field, and never may more than the two
    // certificates come back.
    for (size_t n = 0; n < m.size() - 4; ++n) {
        Ssl3Client c(Ssl3::CIPHERSUITES);
        mstl::vector<unsigned char> v;
        v.assign(m.data() + 4, unsigned(n));
        auto certs = c.parseCertificate3(v, 1);
        EXPECT_LE(certs.size, 2u);
    }
}

// RFC 8446 section 4.4.2 by structure: short certificates, entries with
// extensions, and an empty entry that ends the list.
TEST(ParseCertificate, Tls13EntriesByStructure) {
    Bytes ocsp = hs::extension(5, {1, 0, 0, 2, 0x30, 0x00});
    struct Row {
        const char* name;
        Bytes message;
        // The sizes of the certificates the parser should return, in order. The 30-byte
        // certificate after the empty entry is not among them, as parsing stops there.
        std::vector<size_t> sizes;
    } rows[] = {
        {"ShortCertificates", hs::certificate13({Bytes(40, 1), Bytes(255, 2), Bytes(1, 3)}), {40, 255, 1}},
        {"EntriesWithExtensions", hs::certificate13({Bytes(300, 1), Bytes(20, 2)}, ocsp), {300, 20}},
        {"EmptyEntryEndsTheList", hs::certificate13({Bytes(30, 1), Bytes(), Bytes(30, 2)}), {30}},
        {"ExtensionsPastTheEntry",
         [&] {
             Bytes m = hs::certificate13({Bytes(30, 1), Bytes(30, 2)});
             // The offset is the handshake header (4), context length (1), list length (3),
             // certificate length (3) and certificate (30), so byte 41. It turns the length 0 into
             // 0x7F00 = 32512, far past the message, and not even the first certificate is kept.
             m[4 + 1 + 3 + 3 + 30] = 0x7F;  // the first entry's extensions length
             return m;
         }(),
         {}},
    };
    for (const Row& r : rows) {
        Ssl3Client c(Ssl3::CIPHERSUITES);
        mstl::vector<unsigned char> body;
        body.assign(r.message.data() + 4, unsigned(r.message.size() - 4));
        auto certs = c.parseCertificate3(body, 1);
        std::vector<size_t> sizes;
        for (unsigned i = 0; i < certs.size; ++i) sizes.push_back(certs[i].size);
        EXPECT_EQ(sizes, r.sizes) << r.name;
    }
}

}  // namespace
