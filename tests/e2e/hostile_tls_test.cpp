// build/pallorin against a real TLS server (gnutls-serv) through a man in the
// middle that damages one server record: cut short, reset, stalled, with
// oversized record and handshake lengths, an alert in its place, a flipped bit
// under a MAC or tag, broken padding, parameters that overrun their message.
// Each row names the record, the damage, and the exact message and exit status;
// no row may leave a file that claims to be complete.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>

#include "e2e/hostile_proxy.h"
#include "interop/peer.h"

namespace {

using hostile::Tamper;
using hostile::Target;
using hostile::hexBytes;

// Tls13 leaves the server at its default priorities. Each Tls12 value turns into a priority string
// in serverArgs that pins the cipher or the key exchange, because the byte offsets in the rows
// hold for one record layout only.
enum class Server { Tls13, Tls12Cbc, Tls12Gcm, Tls12Dhe, Tls12Rsa };

// Rows come in two kinds: "INCOMPLETE" expects a partial file whose size agrees with the message,
// and any other text expects exactly that output and no file at all.
struct Case {
    const char* name;
    Server server;
    Tamper tamper;
    std::string out;  // exact, or "INCOMPLETE": "incomplete download: N of 300000 bytes" with N the file's size
    int status;
};

// gtest finds this by argument-dependent lookup and prints the row's name in place of the raw
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Record content types and handshake message types (RFC 8446 section 5.1, 4).
constexpr int kCcs = 20, kAlert = 21, kHandshake = 22, kAppData = 23;
// The proxy compares these with the first fragment byte, which shows the message type only while
// the handshake is in the clear. Once records are encrypted that byte is no longer a message type,
// so later targets leave hsType at -1 and count records instead.
constexpr int kServerHello = 2, kCertificate = 11, kServerKeyExchange = 12, kServerHelloDone = 14;

// `keep` includes the 5 header bytes: 3 ends inside the header, while 300 lets the header and 295
// fragment bytes through before the orderly close.
Tamper cut(Target t, int keep) { return {Tamper::CUT, t, keep}; }
// The chosen record is dropped whole. The proxy first lets the client take up what was sent
// earlier, since a reset could discard it and change which error the client reports.
Tamper reset(Target t) { return {Tamper::RESET, t}; }
// The record is dropped but the connection stays open. The proxy holds on until the client closes
// or has been silent for 30 seconds.
Tamper stall(Target t) { return {Tamper::STALL, t}; }
// Parameters are not in the order of Tamper's fields. Without `find`, `at` counts from the record
// header, so in a plaintext handshake record 3 is the record length, 5 the message type, 6 the
// message length and 9 the body. With "00330024" (key_share, 36 bytes) as `find`, 4 is the group
// and 6 the key length.
Tamper patch(Target t, int at, const std::string& hex, bool closeAfter = false, const std::string& find = "") {
    return {Tamper::PATCH, t, at, hexBytes(find), hexBytes(hex), closeAfter};
}
// Only the first mask byte is used. A negative `at` counts from the end, so -1 is the last byte of
// an AEAD tag. In CBC with the MAC inside the encryption, -17 is the last byte of the block before
// the final one; flipping it changes the same bits of the last plaintext byte, the padding length.
// A minimal 11 XORed with f0 becomes 251.
Tamper flip(Target t, int at, const std::string& maskHex = "01") { return {Tamper::FLIP, t, at, "", hexBytes(maskHex)}; }
// `hex` stands for the entire record, its header included, and goes out as given. The header's
// length must therefore be written to suit the row: "0011" with 17 bytes makes a fragment that is
// not a multiple of the 16-byte block.
Tamper replace(Target t, const std::string& hex) { return {Tamper::REPLACE, t, 0, "", hexBytes(hex)}; }

const Target kHello{kHandshake, kServerHello};
// TLS 1.3 protected records of the server: 0 EncryptedExtensions, 1 Certificate,
// 2 CertificateVerify, 3 Finished, 4 and 5 tickets, then application data.
Target sealed(int nth) { return {kAppData, -1, nth}; }
// Record 6 still belongs to the response header, as the row that damages it expects no file. From
// record 8 on the client must already have the complete header, or the rows would not end in
// "incomplete download".
const Target kFirstBody = sealed(8);
// TLS 1.2: the server's Finished is the fifth handshake record.
const Target kFinished12{kHandshake, -1, 4};

// Content type 21, version 0303, length 2, then level and description. These alerts are plaintext,
// so in place of a protected TLS 1.3 record they are also unencrypted where encryption is due.
const std::string kFatalAlert = "1503030002022f";    // fatal illegal_parameter
const std::string kWarningAlert = "150303000201" "5a";  // warning user_canceled
const std::string kCloseNotify = "1503030002" "0100";

// Rows that raise the record length to 65535 set closeAfter, so the client meets the end of the
// stream instead of taking later records as the missing bytes. Offset 47 in the key exchange is
// the signature length: 5 header, 4 message header, 3 curve, 1 point length, 32 point and 2
// algorithm bytes. It holds for a 32-byte point and must be worked out again for another curve.
std::vector<Case> cases() {
    return {
        // ServerHello stage
        {"hello_cut_in_header", Server::Tls13, cut(kHello, 3), "error -996\n", 10},
        {"hello_cut_in_body", Server::Tls13, cut(kHello, 60), "error -996\n", 10},
        {"hello_reset", Server::Tls13, reset(kHello), "error -996\n", 10},
        {"hello_stall", Server::Tls13, stall(kHello), "error -996\n", 10},
        {"hello_record_65535", Server::Tls13, patch(kHello, 3, "ffff", true), "error -996\n", 10},
        {"hello_handshake_2_24_minus_1", Server::Tls13, patch(kHello, 6, "ffffff"), "error -996\n", 10},
        {"hello_replaced_by_fatal_alert", Server::Tls13, replace(kHello, kFatalAlert), "error -996\n", 10},
        {"hello_replaced_by_warning_alert", Server::Tls13, replace(kHello, kWarningAlert), "error -996\n", 10},
        {"hello_replaced_by_close_notify", Server::Tls13, replace(kHello, kCloseNotify), "error -996\n", 10},
        {"hello_key_share_of_wrong_group", Server::Tls13, patch(kHello, 4, "0017", false, "00330024"),
         "error -997\n", 10},
        {"hello_key_share_too_short", Server::Tls13, patch(kHello, 6, "001f", false, "00330024"), "error -997\n", 10},
        // TLS 1.3 encrypted flight
        {"compat_ccs_wrong_byte", Server::Tls13, patch({kCcs}, 5, "02"), "error -995\n", 10},
        {"extensions_bad_tag", Server::Tls13, flip(sealed(0), -1), "error -988\n", 10},
        {"certificate_bad_tag", Server::Tls13, flip(sealed(1), 200), "error -988\n", 10},
        {"certificate_cut", Server::Tls13, cut(sealed(1), 300), "error -988\n", 10},
        {"certificate_reset", Server::Tls13, reset(sealed(1)), "error -988\n", 10},
        {"certificate_stall", Server::Tls13, stall(sealed(1)), "error -988\n", 10},
        {"certificate_record_65535", Server::Tls13, patch(sealed(1), 3, "ffff", true), "error -988\n", 10},
        {"certificate_replaced_by_fatal_alert", Server::Tls13, replace(sealed(1), kFatalAlert), "error -988\n", 10},
        {"verify_bad_tag", Server::Tls13, flip(sealed(2), 5), "error -988\n", 10},
        {"finished13_bad_tag", Server::Tls13, flip(sealed(3), 20), "error -988\n", 10},
        {"finished_record_too_short_for_a_tag", Server::Tls13, replace(sealed(3), "17030300050102030405"),
         "error -988\n", 10},
        // HTTP over TLS 1.3
        {"response_header_bad_tag", Server::Tls13, flip(sealed(6), 30), "unexpected connection close\n", 10},
        {"body13_bad_tag", Server::Tls13, flip(kFirstBody, 100), "INCOMPLETE", 10},
        {"body_cut", Server::Tls13, cut(kFirstBody, 1000), "INCOMPLETE", 10},
        {"body_reset", Server::Tls13, reset(kFirstBody), "INCOMPLETE", 10},
        {"body_stall", Server::Tls13, stall(kFirstBody), "INCOMPLETE", 10},
        {"body_record_65535", Server::Tls13, patch(kFirstBody, 3, "ffff", true), "INCOMPLETE", 10},
        {"body_fatal_alert", Server::Tls13, replace(kFirstBody, kFatalAlert), "INCOMPLETE", 10},
        {"body_close_notify", Server::Tls13, replace(kFirstBody, kCloseNotify), "INCOMPLETE", 10},
        // TLS 1.2 plaintext flight
        {"certificate_list_past_its_message", Server::Tls12Cbc, patch({kHandshake, kCertificate}, 9, "ffffff"),
         "error -589\n", 10},
        {"certificate_message_2_24_minus_1", Server::Tls12Cbc, patch({kHandshake, kCertificate}, 6, "ffffff"),
         "error -988\n", 10},
        {"key_exchange_point_overruns", Server::Tls12Cbc, patch({kHandshake, kServerKeyExchange}, 6, "000010"),
         "error -989\n", 10},
        {"key_exchange_signature_overruns", Server::Tls12Cbc, patch({kHandshake, kServerKeyExchange}, 47, "ffff"),
         "error -989\n", 10},
        {"key_exchange_cut", Server::Tls12Cbc, cut({kHandshake, kServerKeyExchange}, 100), "error -988\n", 10},
        {"key_exchange_stall", Server::Tls12Cbc, stall({kHandshake, kServerKeyExchange}), "error -988\n", 10},
        {"key_exchange_reset", Server::Tls12Cbc, reset({kHandshake, kServerKeyExchange}), "error -988\n", 10},
        {"server_ccs_wrong_byte", Server::Tls12Cbc, patch({kCcs}, 5, "02"), "error -589\n", 10},
        {"server_ccs_reset", Server::Tls12Cbc, reset({kCcs}), "error -589\n", 10},
        {"finished_cut", Server::Tls12Cbc, cut(kFinished12, 30), "error -989\n", 10},
        {"finished_stall", Server::Tls12Gcm, stall(kFinished12), "error -989\n", 10},
        {"hello_done_replaced_by_fatal_alert", Server::Tls12Cbc, replace({kHandshake, kServerHelloDone}, kFatalAlert),
         "error -988\n", 10},
        {"dhe_prime_past_its_message", Server::Tls12Dhe, patch({kHandshake, kServerKeyExchange}, 9, "ffff"),
         "error -989\n", 10},
        {"dhe_public_value_past_its_message", Server::Tls12Dhe, patch({kHandshake, kServerKeyExchange}, 6, "000108"),
         "error -989\n", 10},
        {"key_exchange_in_an_rsa_suite", Server::Tls12Rsa,
         replace({kHandshake, kServerHelloDone}, "1603030008" "0c000004" "00000000"), "error -689\n", 10},
        {"certificate_request_then_certificate", Server::Tls12Rsa,
         replace({kHandshake, kServerHelloDone}, "1603030009" "0d00000100" "0b000000"), "error -689\n", 10},
        {"hello_in_ssl2_form", Server::Tls13, replace(kHello, "8103010300"), "error -996\n", 10},
        {"hello_with_major_version_4", Server::Tls13, patch(kHello, 1, "04"), "error -996\n", 10},
        {"hello_record_of_length_0", Server::Tls13, patch(kHello, 3, "0000", true), "error -996\n", 10},
        // TLS 1.2 Finished under CBC and GCM
        {"finished_bad_mac", Server::Tls12Cbc, flip(kFinished12, 5 + 16), "error -989\n", 10},
        {"finished_bad_padding", Server::Tls12Cbc, flip(kFinished12, -17), "error -989\n", 10},
        {"finished_padding_length_too_long", Server::Tls12Cbc, flip(kFinished12, -17, "f0"), "error -989\n", 10},
        {"finished_not_whole_blocks", Server::Tls12Cbc, replace(kFinished12, "16030300" "11" + std::string(34, 'a')),
         "error -989\n", 10},
        {"finished12_bad_tag", Server::Tls12Gcm, flip(kFinished12, -1), "error -989\n", 10},
        {"finished_too_short_for_nonce_and_tag", Server::Tls12Gcm, replace(kFinished12, "1603030004aabbccdd"),
         "error -989\n", 10},
        {"body_bad_mac", Server::Tls12Cbc, flip({kAppData, -1, 1}, 5 + 16), "INCOMPLETE", 10},
        {"body_bad_padding", Server::Tls12Cbc, flip({kAppData, -1, 1}, -17), "INCOMPLETE", 10},
        {"body12_bad_tag", Server::Tls12Gcm, flip({kAppData, -1, 1}, 40), "INCOMPLETE", 10},
    };
}

// Client certificates are disabled also for the sake of the counting: a CertificateRequest from
// the server would shift the record numbers that sealed() and kFinished12 rely on.
std::vector<std::string> serverArgs(Server s, int port) {
    using interop::pki;
    std::vector<std::string> a{"gnutls-serv", "-p", std::to_string(port), "--http", "--httpdata=" + pki("payload.bin"),
                               "--x509certfile=" + pki("chain-rsa2048.pem"),
                               "--x509keyfile=" + pki("leaf-rsa2048.key"), "--disable-client-cert"};
    // AES-CBC puts a 16-byte IV in front of the ciphertext, hence the offset 5 + 16 in the rows
    // for the first encrypted byte.
    if (s == Server::Tls12Cbc)
        a.push_back("--priority=NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+AES-128-CBC:-MAC-ALL:+SHA1");
    // GCM fragments carry an 8-byte explicit nonce and a 16-byte tag, so the 4-byte fragment in
    // the rows cannot hold even these 24 bytes.
    if (s == Server::Tls12Gcm) a.push_back("--priority=NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+AES-128-GCM");
    if (s == Server::Tls12Dhe) a.push_back("--priority=NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+DHE-RSA");
    // Plain RSA key exchange has no ServerKeyExchange, which is what makes the injected one out of
    // place.
    if (s == Server::Tls12Rsa) a.push_back("--priority=NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+RSA");
    return a;
}

// Returns -1 when stat fails, so a missing file is told apart from an empty one, which gives 0.
long fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

class HostileTls : public testing::TestWithParam<Case> {};

TEST_P(HostileTls, EndsWithItsMessage) {
    const Case& k = GetParam();
    ASSERT_FALSE(interop::pkiDir().empty());
    int port = interop::freePort();
    interop::Peer server(serverArgs(k.server, port), port);
    ASSERT_TRUE(server.ready()) << server.log();
    interop::Home home;
    std::string got = home.file("got.bin");
    interop::Run r;
    std::string trace;
    bool acted;
    {
        // The constructor already listens, so port() is valid for the client's URL. Leaving the
        // block joins the proxy's thread before the results are checked.
        hostile::Proxy proxy(port, k.tamper);
        r = interop::runPallorin({"-q", "-O", "-o", got, "-T", "1", "https://localhost:" + std::to_string(proxy.port()) +
                                  "/payload.bin"}, home);
        acted = proxy.acted();
        trace = proxy.trace();
    }
    // Without this a row could be judged on an exchange that was never damaged. The trace shows
    // what came instead: "22/2/90" is a handshake record starting with byte 2 and holding 90
    // fragment bytes.
    ASSERT_TRUE(acted) << "the record to damage never came: " << trace;
    EXPECT_EQ(r.status, k.status) << r.out << r.err;
    if (k.out == "INCOMPLETE") {
        // The count is read from the message because it depends on how the server splits the body
        // into records. regex_match needs the whole output to fit, so extra text fails too.
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r.out, m, std::regex("incomplete download: (\\d+) of 300000 bytes\n"))) << r.out;
        EXPECT_EQ(std::stol(m[1]), fileSize(got)) << "the file holds exactly what was counted";
        EXPECT_LT(fileSize(got), 300000);
    } else {
        EXPECT_EQ(r.out, k.out) << r.err << trace;
        EXPECT_EQ(fileSize(got), -1) << "no file without a complete header";
    }
}

// The row names become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HostileTls, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
