// Downloads from a server no one here wrote: Python's http.server on 127.0.0.1.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/paths.h"
#include "common/run_program.h"

namespace {

// python3 -m http.server's handler over a directory, on a free port that it reports.
class PythonServer {
public:
    explicit PythonServer(const std::string& dir) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            execlp("python3", "python3", "-u", "-c",
                   "import functools, http.server, sys\n"
                   "h = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])\n"
                   "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), h)\n"
                   "print(s.server_address[1])\n"
                   "s.serve_forever()\n",
                   dir.c_str(), (char*)nullptr);
            _exit(127);
        }
        close(out[1]);
        FILE* f = fdopen(out[0], "r");
        if (fscanf(f, "%d", &port) != 1) port = 0;
        fclose(f);
    }
    ~PythonServer() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    int port = 0;

private:
    pid_t pid;
};

std::string sha256(const std::string& path) {
    std::string cmd = "sha256sum '" + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[65] = {};
    if (!p || fread(buf, 1, 64, p) != 64) buf[0] = 0;
    if (p) pclose(p);
    return buf;
}

class PythonHttp : public testing::Test {
protected:
    void SetUp() override {
        mkdir(served.file("sub").c_str(), 0700);
        server = std::make_unique<PythonServer>(served.path());
        ASSERT_NE(server->port, 0);
    }
    TempDir served, work;
    std::unique_ptr<PythonServer> server;
};

TEST_F(PythonHttp, LargeFileArrivesIdentical) {
    std::string cmd = "head -c 100000000 /dev/urandom > '" + served.file("big.bin") + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    ProgramResult r = runPallorin({"-q", server->url("/big.bin")}, work.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(sha256(work.file("big.bin")), sha256(served.file("big.bin")));
}

TEST_F(PythonHttp, ProgressLineEndsWithTheFinishedText) {
    std::ofstream(served.file("small.txt")) << std::string(5000, 'x');
    ProgramResult r = runPallorin({server->url("/small.txt")}, work.path());
    EXPECT_EQ(r.status, 0);
    ASSERT_GE(r.out.size(), 40u);
    EXPECT_EQ(r.out.substr(r.out.size() - 4), "   \n");
    EXPECT_NE(r.out.find("100%        5KB"), std::string::npos) << r.out;
}

// The server answers a directory without its slash with a relative Location
// ("/sub/"), which is resolved against the request's URL and followed: the
// listing arrives, saved under the first URL's name.
TEST_F(PythonHttp, DirectoryRedirectIsFollowed) {
    std::ofstream(served.file("sub/inner.txt")) << "x";
    ProgramResult r = runPallorin({"-q", "-v", "3", server->url("/sub")}, work.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "redirecting to: " + server->url("/sub/") + "\n");
    std::vector<unsigned char> page = readFileBytes(work.file("sub"));
    EXPECT_NE(std::string(page.begin(), page.end()).find("inner.txt"), std::string::npos);
}

// The status line is not interpreted: an error page is saved like any body,
// and its status is logged.
TEST_F(PythonHttp, ErrorPageIsSaved) {
    ProgramResult r = runPallorin({"-q", "-o", "page.html", server->url("/missing")}, work.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("] [ERROR] server answered 404 "), std::string::npos) << r.err;
    std::vector<unsigned char> page = readFileBytes(work.file("page.html"));
    EXPECT_NE(std::string(page.begin(), page.end()).find("404"), std::string::npos);
}

}  // namespace
