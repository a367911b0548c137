// build/pallorin against a scripted TLS 1.3 server on 127.0.0.1 that keys its
// records properly (X25519 with the client's share) and so can send, under a
// valid tag, what no real server would: a Finished of the wrong length, a
// handshake message of 2^24 - 1 bytes, a signature running past its message,
// alerts and records without a content type, a broken HTTP exchange.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "common/paths.h"
#include "common/run_program.h"
#include "e2e/hostile_proxy.h"
#include "tls/handshake_server.h"

namespace {

using hs::Bytes;

const hs::Credential& credential() {
    static hs::Credential c("ec");
    return c;
}

// The steps after the ServerHello and the compatibility ChangeCipherSpec.
typedef std::function<void(hs::ScriptedServer&)> Flight;

// EncryptedExtensions, Certificate and CertificateVerify, all valid.
void proof(hs::ScriptedServer& s) {
    s.encryptedExtensions();
    s.sendHandshake(hs::certificate13({credential().der}));
    s.certificateVerify(credential());
}

void record(hs::ScriptedServer& s, int type, Bytes b) { s.server->rawwrite(b.data(), unsigned(b.size()), type); }

// A whole valid handshake, then the HTTP request is read and `reply` sent as
// application data records, one per element ("CUT_RECORD" and "CUT_HEADER":
// the start of a record, and then the end of the connection).
Flight serveHttp(std::vector<std::string> reply) {
    return [reply](hs::ScriptedServer& s) {
        proof(s);
        s.finished13();
        unsigned char ccs[6];
        if (!s.server->readFully(ccs, 6)) return;
        s.server->enableEncryption();
        if (s.server->rawread(s.server->handshakeHeader, 4, 22) != 4 || s.server->innerRead() <= 0) return;
        s.server->createTls13Keys(1, s.afterServerFinished.get());
        s.server->handshaking = 0;
        s.server->connected = 1;
        std::string request;
        unsigned char c;
        while (request.find("\r\n\r\n") == std::string::npos && s.server->rawread(&c, 1, 23) == 1) request += char(c);
        for (const std::string& part : reply) {
            if (part == "ALERT") record(s, 21, {2, 40});
            else if (part == "CLOSE_NOTIFY") record(s, 21, {1, 0});
            else if (part == "TICKET") record(s, 22, hs::message(4, Bytes(40, 7)));
            else if (part == "CUT_RECORD") s.sendRaw({23, 3, 3, 0, 40, 1, 2, 3});  // 3 of its 40 bytes
            else if (part == "CUT_HEADER") s.sendRaw({23, 3, 3});
            else record(s, 23, Bytes(part.begin(), part.end()));
        }
    };
}

// Serves one connection: reads the ClientHello, answers with a TLS 1.3
// ServerHello for the client's own key share, then plays the flight.
class TlsScript {
public:
    explicit TlsScript(Flight f) : flight(std::move(f)) {
        listenFd = hostile::listenLoopback(port);
        worker = std::thread([this] { serve(); });
    }
    ~TlsScript() {
        ::shutdown(listenFd, SHUT_RDWR);
        worker.join();
        ::close(listenFd);
    }
    int port = 0;
    bool played = false;

private:
    void serve() {
        pollfd p{listenFd, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) return;
        int fd = accept(listenFd, nullptr, nullptr);
        if (fd < 0) return;
        hs::ScriptedServer s(Ssl3::TLS_AES_128_GCM_SHA256);
        s.serverSocket.reset(new net::Socket(fd));
        s.server->transportIn = s.serverSocket->getInputStream();
        s.server->transportOut = s.serverSocket->getOutputStream();
        Bytes hello = s.readClientHello();
        // the client's X25519 share: key_share entry 00 1D 00 20 <32 bytes>
        static const unsigned char tag[] = {0x00, 0x33, 0x00, 0x26, 0x00, 0x24, 0x00, 0x1D, 0x00, 0x20};
        auto at = std::search(hello.begin(), hello.end(), tag, tag + sizeof tag);
        if (at == hello.end() || hello.end() - at < long(sizeof tag) + 32) return;
        memcpy(Ssl3::eekPub, &*(at + sizeof tag), 32);
        if (!s.hello13(hello)) return;
        s.ccs13();
        flight(s);
        played = true;
        // let the client read everything, then hang up
        s.serverSocket->disconnect();
    }
    Flight flight;
    int listenFd = -1;
    std::thread worker;
};

struct Case {
    const char* name;
    Flight flight;
    bool sloppy;        // skip the signature and certificate checks (HTTP stage rows)
    std::string out;
    int status;
    const char* saved;  // content of the output file, or null for none
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kOk5 = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
const std::string kOkToClose = "HTTP/1.1 200 OK\r\n\r\n";

std::vector<Case> cases() {
    return {
        {"valid_exchange", serveHttp({kOk5 + "hello"}), true, "", 0, "hello"},
        {"finished_one_byte_short",
         [](hs::ScriptedServer& s) { proof(s), s.sendHandshake(hs::message(20, Bytes(31, 1))); }, false, "error -1\n",
         10, nullptr},
        {"finished_one_byte_long",
         [](hs::ScriptedServer& s) { proof(s), s.sendHandshake(hs::message(20, Bytes(33, 1))); }, false, "error -1\n",
         10, nullptr},
        {"finished_empty", [](hs::ScriptedServer& s) { proof(s), s.sendHandshake(hs::message(20, {})); }, false,
         "error -988\n", 10, nullptr},
        {"certificate_of_2_24_minus_1_bytes",
         [](hs::ScriptedServer& s) {
             s.encryptedExtensions();
             record(s, 22, {11, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
         },
         false, "error -988\n", 10, nullptr},
        {"certificate_entry_past_its_message",
         [](hs::ScriptedServer& s) {
             s.encryptedExtensions();
             Bytes m = hs::certificate13({credential().der});
             m[8] = 0x7F;  // the entry's length
             s.sendHandshake(m);
             s.certificateVerify(credential());
             s.finished13();
         },
         false, "error -993\n", 10, nullptr},
        {"verify_signature_past_its_message",
         [](hs::ScriptedServer& s) {
             s.encryptedExtensions();
             s.sendHandshake(hs::certificate13({credential().der}));
             s.sendHandshake(hs::message(15, {0x04, 0x03, 0x01, 0x00, 0x30, 0x02}));
         },
         false, "error -989\n", 10, nullptr},
        {"fatal_alert_instead_of_certificate",
         [](hs::ScriptedServer& s) { s.encryptedExtensions(), record(s, 21, {2, 42}); }, false, "error -988\n", 10,
         nullptr},
        {"record_without_content_type",
         [](hs::ScriptedServer& s) {
             s.encryptedExtensions();
             record(s, 0, {});
         },
         false, "error -988\n", 10, nullptr},
        {"application_data_inside_the_handshake",
         [](hs::ScriptedServer& s) { s.encryptedExtensions(), record(s, 23, {'h', 'i'}); }, false, "error -988\n", 10,
         nullptr},
        // the HTTP exchange under the application keys
        {"tickets_between_body_records", serveHttp({kOk5 + "he", "TICKET", "llo"}), true, "", 0, "hello"},
        {"close_notify_inside_the_header", serveHttp({"HTTP/1.1 200 OK\r\nContent-Le", "CLOSE_NOTIFY"}), true,
         "unexpected connection close\n", 10, nullptr},
        {"fatal_alert_inside_the_body", serveHttp({kOk5 + "he", "ALERT", "llo"}), true,
         "incomplete download: 2 of 5 bytes\n", 10, "he"},
        {"close_notify_inside_the_body", serveHttp({kOk5 + "hel", "CLOSE_NOTIFY"}), true,
         "incomplete download: 3 of 5 bytes\n", 10, "hel"},
        {"empty_records_then_body", serveHttp({"", "", kOk5, "", "hello"}), true, "", 0, "hello"},
        // a body that only the connection's end delimits: whole when it ends between records
        {"close_delimited_body_then_close", serveHttp({kOkToClose + "hello"}), true, "", 0, "hello"},
        {"close_delimited_body_cut_inside_a_record", serveHttp({kOkToClose + "hello", "CUT_RECORD"}), true,
         "incomplete download: 5 of 0 bytes\n", 10, "hello"},
        {"close_delimited_body_cut_inside_a_record_header", serveHttp({kOkToClose + "hello", "CUT_HEADER"}), true,
         "incomplete download: 5 of 0 bytes\n", 10, "hello"},
    };
}

std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class HostileTls13 : public testing::TestWithParam<Case> {};

TEST_P(HostileTls13, EndsWithItsMessage) {
    const Case& k = GetParam();
    ASSERT_TRUE(credential().ok);
    TempDir dir;
    ProgramResult r;
    {
        TlsScript server(k.flight);
        std::vector<std::string> args{"-q", "-O", "-o", "got"};
        if (k.sloppy) args.push_back("--sloppy");
        args.push_back("https://localhost:" + std::to_string(server.port) + "/f");
        r = runPallorin(args, dir.path());
    }
    EXPECT_EQ(r.out, k.out) << r.err;
    EXPECT_EQ(r.status, k.status) << r.out << r.err;
    struct stat st;
    if (k.saved) EXPECT_EQ(slurp(dir.file("got")), k.saved);
    else EXPECT_NE(stat(dir.file("got").c_str(), &st), 0) << "no output file";
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileTls13, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
