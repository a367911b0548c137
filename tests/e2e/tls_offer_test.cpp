// What build/pallorin offers in its ClientHello for the suite and version
// options: a listener on 127.0.0.1 takes the first record and closes, so the
// run ends with the missing-ServerHello code. Also a server that never
// answers the ClientHello.
#include <gtest/gtest.h>

#include <thread>

#include "common/paths.h"
#include "common/run_program.h"
#include "common/scripted_server.h"
#include "stream/socket.h"

namespace {

// The built-in table, in offer order.
const std::string ALL_SUITES =
    "1303" "1301" "1302" "C02F" "009E" "C030" "009F" "006B" "0039" "C027"
    "0067" "C013" "0033" "003C" "002F" "003D" "0035" "000A" "0009" "0005"
    "C02B" "C02C" "CCA9" "CCA8" "C028" "C023" "C024" "C014" "C009" "C00A" "009C" "009D";
// The same with every ChaCha20-Poly1305 suite hidden by --nochpo.
const std::string NOCHPO_SUITES =
    "FFFF" + ALL_SUITES.substr(4, 19 * 4) + "C02B" "C02C" "FFFF" "FFFF" + ALL_SUITES.substr(24 * 4);

struct Offer {
    std::vector<std::string> args;
    std::string suites;   // the offered identifiers in hex, without the trailing 00FF
    int recordVersion;    // minor version of the record header
    int helloVersion;     // minor version inside the ClientHello
};

// The first record a client sends to a fresh listener, as bytes.
std::vector<unsigned char> firstRecord(const std::vector<std::string>& options, std::string& out) {
    net::ServerSocket server(0, "127.0.0.1", 1);
    std::vector<unsigned char> record;
    std::thread peer([&] {
        std::unique_ptr<net::Socket> s(server.accept());
        if (!s) return;
        unsigned char head[5];
        if (s->getInputStream()->readFully(reinterpret_cast<char*>(head), 5) != 5) return;
        int len = head[3] << 8 | head[4];
        record.assign(head, head + 5);
        record.resize(5 + len);
        if (s->getInputStream()->readFully(reinterpret_cast<char*>(record.data() + 5), len) != len) record.resize(5);
    });
    std::vector<std::string> args = options;
    args.insert(args.begin(), "-q");
    args.push_back("https://127.0.0.1:" + std::to_string(server.localPort()) + "/x");
    TempDir dir;
    ProgramResult r = runPallorin(args, dir.path());
    peer.join();
    out = r.out;
    EXPECT_EQ(r.status, 10);  // the peer never answers: nothing is saved
    return record;
}

TEST(TlsOffer, SuitesAndVersions) {
    const Offer rows[] = {
        {{}, ALL_SUITES, 1, 3},
        {{"--nochpo"}, NOCHPO_SUITES, 1, 3},
        {{"--nochpo", "--cipher", "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"}, "FFFF", 1, 3},
        {{"--cipher", "TLS_AES_128_GCM_SHA256", "--cipherTLS_AES_128_GCM_SHA256"}, "13011301", 1, 3},
        {{"--nochpo", "--cipher", "TLS_CHACHA20_POLY1305_SHA256"}, "FFFF", 1, 3},
        {{"--cipher", "TLS_CHACHA20_POLY1305_SHA256", "--nochpo"}, "FFFF", 1, 3},
        {{"--cipher", "TLS_RSA_WITH_RC4_128_SHA", "--cipher", "TLS_RSA_WITH_AES_128_CBC_SHA"}, "0005002F", 1, 3},
        {{"--max", "3"}, ALL_SUITES, 0, 3},
        {{"--max2", "--min", "1", "--cipher", "TLS_RSA_WITH_AES_128_CBC_SHA"}, "002F", 0, 2},
    };
    for (const Offer& row : rows) {
        std::string joined;
        for (const std::string& a : row.args) joined += a + " ";
        SCOPED_TRACE(joined);
        std::string out;
        std::vector<unsigned char> rec = firstRecord(row.args, out);
        EXPECT_EQ(out, "error -996\n");
        ASSERT_GE(rec.size(), 78u);
        EXPECT_EQ(rec[0], 0x16);
        EXPECT_EQ(rec[1], 3);
        EXPECT_EQ(rec[2], row.recordVersion);
        EXPECT_EQ(rec[9], 3);
        EXPECT_EQ(rec[10], row.helloVersion);
        unsigned n = unsigned(rec[76] << 8 | rec[77]);
        ASSERT_GE(rec.size(), 78u + n);
        std::string suites = row.suites + "00ff";
        for (char& ch : suites) ch = char(tolower(ch));
        EXPECT_EQ(toHex(rec.data() + 78, n), suites);
    }
}

// -T bounds the wait for the ServerHello; the run ends as a failed handshake.
TEST(TlsOffer, SilentServerTimesOut) {
    TempDir dir;
    ScriptedServer server({Script().noRequest().stall()});
    std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/x";
    ProgramResult r = runPallorin({"-q", "-T", "1", url}, dir.path());
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.out, "error -996\n");
}

}  // namespace
