// Continuing downloads (-c) against real servers: nginx serves ranges (over
// http and https), Python's http.server ignores them, a scripted server cuts
// a download short or answers at another offset.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "common/paths.h"
#include "common/run_program.h"
#include "common/scripted_server.h"
#include "e2e/local_servers.h"

namespace {

using local::slurp;

// Bytes that differ at every offset, so that a piece in the wrong place shows.
std::string sample(size_t n) {
    std::string s(n, 0);
    unsigned x = 12345;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 23);
    }
    return s;
}

void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

const size_t kSize = 3000000;
const size_t kCut = 1234567;

class Resume : public testing::Test {
protected:
    void SetUp() override {
        original = sample(kSize);
        nginx = std::make_unique<local::Nginx>(served);
        nginx->serve("big.bin", original);
        ASSERT_TRUE(nginx->ready());
    }
    ProgramResult run(const std::vector<std::string>& args) { return runPallorin(args, work.path()); }
    std::string saved() const { return slurp(work.file("big.bin")); }
    TempDir served, work;
    std::unique_ptr<local::Nginx> nginx;
    std::string original;
};

TEST_F(Resume, CutFileIsContinuedToTheSameBytes) {
    write(work.file("big.bin"), original.substr(0, kCut));
    ProgramResult r = run({"-C", "-c", nginx->url("127.0.0.1", "/big.bin")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\r\nRange: bytes=1234567-\r\n"), std::string::npos) << r.out;
    EXPECT_TRUE(saved() == original);
    // the finished progress line counts the whole file, not only what came now
    EXPECT_TRUE(std::regex_search(r.out, std::regex("100% +3000KB"))) << r.out;
    EXPECT_FALSE(std::ifstream(work.file("big.bin.0")).good());
}

TEST_F(Resume, CompleteFileIsLeftAlone) {
    write(work.file("big.bin"), original);
    ProgramResult r = run({"-q", "-c", nginx->url("127.0.0.1", "/big.bin")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "already complete: big.bin\n");
    EXPECT_TRUE(saved() == original);
}

TEST_F(Resume, NoFileYetIsAnOrdinaryDownload) {
    ProgramResult r = run({"-q", "-C", "-c", nginx->url("127.0.0.1", "/big.bin")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Range:"), std::string::npos) << r.out;
    EXPECT_TRUE(saved() == original);
}

// A run cut short by the server leaves a partial file that -c continues;
// a further -c finds it complete.
TEST_F(Resume, InterruptedRunContinuedTwice) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kSize) + "\r\n\r\n";
    ScriptedServer cutter({Script().send(head + original.substr(0, kCut)).close()});
    ProgramResult r = run({"-q", "-c", cutter.url("/big.bin")});
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.out, "incomplete download: 1234567 of 3000000 bytes\n");
    ASSERT_EQ(saved(), original.substr(0, kCut));

    r = run({"-q", "-c", nginx->url("127.0.0.1", "/big.bin")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(saved() == original);
    r = run({"-q", "-c", nginx->url("127.0.0.1", "/big.bin")});
    EXPECT_EQ(r.out, "already complete: big.bin\n");
    EXPECT_EQ(r.status, 0);
}

// http.server answers 200 with the whole file: the partial file stays as it
// was, and -O fetches it anew.
TEST_F(Resume, ServerThatIgnoresRangeTruncatesNothing) {
    TempDir pyRoot;
    write(pyRoot.file("big.bin"), original);
    local::PythonHttp py(pyRoot);
    ASSERT_TRUE(py.ready());
    std::string part = original.substr(0, kCut);
    write(work.file("big.bin"), part);
    ProgramResult r = run({"-q", "-c", py.url("/big.bin")});
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.out, "server cannot resume 'big.bin'; use -O to download it again\n");
    EXPECT_TRUE(saved() == part);
    r = run({"-q", "-O", py.url("/big.bin")});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(saved() == original);
}

TEST_F(Resume, AnswerAtAnotherOffsetIsRefused) {
    ScriptedServer other({Script().send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/3000000\r\n"
                                        "Content-Length: 10\r\n\r\n0123456789")});
    write(work.file("big.bin"), "abc");
    ProgramResult r = run({"-q", "-c", other.url("/big.bin")});
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.out, "server cannot resume 'big.bin'; use -O to download it again\n");
    EXPECT_EQ(saved(), "abc");
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_NE(other.requests()[0].find("\r\nRange: bytes=3-\r\n"), std::string::npos);
}

// The file to continue is the one the URL names, whatever the server calls it.
TEST_F(Resume, ServerChosenNameIsNotFollowed) {
    ScriptedServer named({Script().send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 3-5/6\r\n"
                                        "Content-Disposition: attachment; filename=\"other.bin\"\r\n"
                                        "Content-Length: 3\r\n\r\ndef")});
    write(work.file("big.bin"), "abc");
    ProgramResult r = run({"-q", "-c", named.url("/big.bin")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(saved(), "abcdef");
    EXPECT_FALSE(std::ifstream(work.file("other.bin")).good());
}

// A 206 without a length ends with the connection; its Content-Range says
// where the file must end, so a body cut short is incomplete and one that
// runs on is cut at the range's end.
TEST_F(Resume, RangeBoundsABodyWithoutLength) {
    struct Row {
        const char* body;
        const char* out;
        int status;
        const char* saved;
    };
    for (const Row& row : {Row{"def", "", 0, "abcdef"}, Row{"de", "incomplete download: 5 of 6 bytes\n", 10, "abcde"},
                           Row{"defgh", "", 0, "abcdef"}}) {
        SCOPED_TRACE(row.body);
        ScriptedServer server(
            {Script().send(std::string("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 3-5/6\r\n\r\n") + row.body)
                 .close()});
        write(work.file("big.bin"), "abc");
        ProgramResult r = run({"-q", "-c", server.url("/big.bin")});
        EXPECT_EQ(r.out, row.out) << r.err;
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_EQ(saved(), row.saved);
    }
}

TEST_F(Resume, ContinueAndOverwriteExcludeEachOther) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-c", "-O", "http://127.0.0.1:1/x"}, {"-O", "-c", "http://127.0.0.1:1/x"}}) {
        ProgramResult r = run(args);
        EXPECT_EQ(r.status, 10);
        EXPECT_EQ(r.out, "invalid option -c\n");
    }
}

// Over TLS, with the chain verified against the imported CA.
TEST(ResumeTls, CutFileIsContinued) {
    const std::string& pki = local::testPki();
    TempDir served, work;
    local::Nginx nginx(served, pki + "/server.pem", pki + "/server.key");
    std::string original = sample(kSize);
    nginx.serve("big.bin", original);
    ASSERT_TRUE(nginx.ready());
    ASSERT_EQ(runPallorin({"--import", pki + "/ca1.pem"}, work.path()).status, 0);
    write(work.file("big.bin"), original.substr(0, kCut));
    ProgramResult r = runPallorin({"-q", "-c", nginx.url("localhost", "/big.bin", true)}, work.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(slurp(work.file("big.bin")) == original);
}

}  // namespace
