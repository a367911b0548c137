// build/pallorin with a damaged certificate store or random seed file in its
// configuration directory: empty, huge, truncated, or not a readable file.
// A download from gnutls-serv either succeeds with the file intact, or ends
// with the refusal message and no output file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "interop/peer.h"

namespace {

using interop::Home;

// The store file the download depends on: rows that spoil it end in a refusal, while broken files
// beside it change nothing.
const char* kRoot = "certs/PallorinTestRoot.cer";
// No answers are passed to the program, so its input ends at the question and the error follows on
// the same line.
const std::string kRefused = "(a)bort, (i)nstall or (c)continue (a/i/c): error: certificate not accepted\n";

// The temporary stream is closed at the end of the statement, so the bytes are written out before
// the program starts. Truncation lets shorter content replace the old file whole.
void write(const Home& h, const std::string& name, const std::string& bytes) {
    std::ofstream(h.file(name), std::ios::binary | std::ios::trunc) << bytes;
}

std::string rootDer() { return interop::readText(interop::pki("ca.der")); }
std::string seed(const Home& h) { return interop::readText(h.file("random_seed")); }

struct Case {
    const char* name;
    std::function<void(const Home&)> damage;
    bool accepted;                                 // the download completes
    std::function<void(const Home&)> check = {};   // what the files look like afterwards
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The damage is kept as lambdas and done later, on the Home of the running test. The padding
// behind a good certificate lies on both sides of the 16 MiB limit: 1 << 20 is 1 MiB and still
// accepted, 17 << 20 is 17 MiB and refused.
std::vector<Case> cases() {
    return {
        {"store_file_empty", [](const Home& h) { write(h, kRoot, ""); }, false},
        {"store_file_truncated", [](const Home& h) { write(h, kRoot, rootDer().substr(0, 300)); }, false},
        {"store_file_one_byte_short", [](const Home& h) { write(h, kRoot, rootDer().substr(0, rootDer().size() - 1)); },
         false},
        {"store_file_holds_another_certificate",
         [](const Home& h) {
             // The file is a well-formed certificate here, so the row shows that the name of the
             // store file alone does not make its content count as the root.
             std::string cmd = "openssl x509 -in '" + interop::pki("sub.pem") + "' -outform DER -out '" + h.file(kRoot) + "'";
             ASSERT_EQ(std::system(cmd.c_str()), 0);
         },
         false},
        {"store_file_garbage", [](const Home& h) { write(h, kRoot, std::string(4000, '\x30')); }, false},
        {"store_file_with_a_megabyte_behind", [](const Home& h) { write(h, kRoot, rootDer() + std::string(1 << 20, '\xff')); },
         true},
        // a store file holds one certificate; one past 16 MiB is not read at all
        {"store_file_huge", [](const Home& h) { write(h, kRoot, rootDer() + std::string(17 << 20, '\xff')); }, false},
        {"store_file_is_a_directory",
         [](const Home& h) {
             // The regular file has to go first, as mkdir fails on a name that exists.
             unlink(h.file(kRoot).c_str());
             mkdir(h.file(kRoot).c_str(), 0700);
         },
         false},
        {"store_file_dangling_link",
         [](const Home& h) {
             unlink(h.file(kRoot).c_str());
             ASSERT_EQ(symlink("/nonexistent/x", h.file(kRoot).c_str()), 0);
         },
         false},
        // a FIFO would block the reader until some writer appears
        {"store_file_is_a_fifo",
         [](const Home& h) {
             unlink(h.file(kRoot).c_str());
             ASSERT_EQ(mkfifo(h.file(kRoot).c_str(), 0600), 0);
         },
         false},
        {"store_other_files_broken",
         [](const Home& h) {
             write(h, "certs/empty.cer", "");
             write(h, "certs/junk.cer", std::string(100000, '\x82'));
         },
         true},
        {"seed_empty", [](const Home& h) { write(h, "random_seed", ""); }, true,
         [](const Home& h) { EXPECT_EQ(seed(h).size(), 64u); }},
        {"seed_truncated", [](const Home& h) { write(h, "random_seed", "0123456789"); }, true,
         [](const Home& h) { EXPECT_EQ(seed(h).size(), 64u); }},
        {"seed_huge", [](const Home& h) { write(h, "random_seed", std::string(10 << 20, 'z')); }, true,
         [](const Home& h) {
             std::string s = seed(h);
             // 10 << 20 is 10485760 bytes. An unchanged size with a changed start shows that the
             // seed is written over the old bytes without truncating the file.
             ASSERT_EQ(s.size(), size_t(10 << 20));
             EXPECT_NE(s.substr(0, 64), std::string(64, 'z')) << "the first 64 bytes are the new seed";
         }},
        {"seed_is_a_directory", [](const Home& h) { mkdir(h.file("random_seed").c_str(), 0700); }, true,
         [](const Home& h) {
             struct stat st;
             ASSERT_EQ(stat(h.file("random_seed").c_str(), &st), 0);
             EXPECT_TRUE(S_ISDIR(st.st_mode));
         }},
        {"seed_is_a_fifo", [](const Home& h) { ASSERT_EQ(mkfifo(h.file("random_seed").c_str(), 0600), 0); }, true},
        {"seed_dangling_link",
         [](const Home& h) { ASSERT_EQ(symlink("/nonexistent/x", h.file("random_seed").c_str()), 0); }, true},
    };
}

class HostileFiles : public testing::TestWithParam<Case> {};

TEST_P(HostileFiles, DownloadOrRefusal) {
    const Case& k = GetParam();
    ASSERT_FALSE(interop::pkiDir().empty());
    int port = interop::freePort();
    interop::Peer server({"gnutls-serv", "-p", std::to_string(port), "--http", "--httpdata=" + interop::pki("payload.bin"),
                          "--x509certfile=" + interop::pki("chain-rsa2048.pem"),
                          "--x509keyfile=" + interop::pki("leaf-rsa2048.key"), "--disable-client-cert"},
                         port);
    ASSERT_TRUE(server.ready()) << server.log();
    Home home;
    // The damage must come after Home has been set up and before the run, which then meets the
    // spoiled file at its first use.
    k.damage(home);
    std::string got = home.file("got.bin");
    // no row may hang: runPallorin waits, so a stuck run shows as a test timeout
    interop::Run r = interop::runPallorin(
        {"-q", "-O", "-o", got, "https://localhost:" + std::to_string(port) + "/payload.bin"}, home);
    EXPECT_EQ(r.status, k.accepted ? 0 : 10) << r.out << r.err;
    if (k.accepted) {
        EXPECT_EQ(r.out, "") << r.err;
        EXPECT_EQ(interop::sha256File(got), interop::sha256File(interop::pki("payload.bin")));
    } else {
        // rfind with position 0 can match at the start alone, so a result of 0 means "begins
        // with". The owner shown is the intermediate, the certificate whose issuer the damaged
        // store no longer supplies.
        EXPECT_EQ(r.out.rfind("\ncould not verify certificate for:\nOwner     : PallorinTestSub", 0), 0u) << r.out;
        // Without this stop a shorter output would make the unsigned subtraction below wrap round,
        // and substr would throw instead of reporting the text.
        ASSERT_GE(r.out.size(), kRefused.size());
        EXPECT_EQ(r.out.substr(r.out.size() - kRefused.size()), kRefused);
        struct stat st;
        EXPECT_NE(stat(got.c_str(), &st), 0) << "no output file after a refusal";
    }
    // Rows without a check hold an empty std::function, and calling that would throw.
    if (k.check) k.check(home);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFiles, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
