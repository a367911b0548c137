// Downloads from nginx on 127.0.0.1 (a private prefix and configuration):
// a gzip-encoded response that nginx sends chunked, whose payload must come
// out as the exact gzip stream, and a redirect that nginx answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/paths.h"
#include "common/run_program.h"

namespace {

bool accepting(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, (sockaddr*)&a, sizeof a) == 0;
    close(fd);
    return ok;
}

// One nginx process (no master, no daemon) serving dir/www.
class Nginx {
public:
    explicit Nginx(const TempDir& dir) : port(freeServerPort()) {
        std::string p = dir.path();
        mkdir((p + "/www").c_str(), 0755);
        mkdir((p + "/logs").c_str(), 0755);
        chmod(p.c_str(), 0755);
        std::ofstream(p + "/nginx.conf")
            << "daemon off;\nmaster_process off;\nuser root;\npid " << p << "/nginx.pid;\nerror_log " << p
            << "/logs/error.log;\nevents { worker_connections 16; }\nhttp {\n  access_log off;\n"
            << "  client_body_temp_path " << p << "/body;\n  proxy_temp_path " << p << "/proxy;\n"
            << "  fastcgi_temp_path " << p << "/fastcgi;\n  uwsgi_temp_path " << p << "/uwsgi;\n"
            << "  scgi_temp_path " << p << "/scgi;\n  types { text/plain txt; }\n"
            << "  gzip on;\n  gzip_min_length 1;\n  gzip_types text/plain;\n"
            << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << p << "/www;\n"
            << "    location = /old { return 302 http://127.0.0.1:" << port << "/text.txt; }\n  }\n}\n";
        pid = fork();
        if (pid == 0) {
            execlp("nginx", "nginx", "-p", p.c_str(), "-c", (p + "/nginx.conf").c_str(), "-e",
                   (p + "/logs/error.log").c_str(), (char*)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 200 && !accepting(port); ++i) usleep(25000);  // a start-up guard, not a timing check
    }
    ~Nginx() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    int port;

private:
    pid_t pid;
};

std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class NginxHttp : public testing::Test {
protected:
    void SetUp() override {
        std::string text;
        for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + " of the sample text\n";
        server = std::make_unique<Nginx>(served);
        std::ofstream(served.file("www/text.txt")) << text;
        chmod(served.file("www/text.txt").c_str(), 0644);
        original = text;
    }
    TempDir served, work;
    std::unique_ptr<Nginx> server;
    std::string original;
};

TEST_F(NginxHttp, PlainFile) {
    ProgramResult r = runPallorin({"-q", server->url("/text.txt")}, work.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(slurp(work.file("text.txt")), original);
}

// Asked for gzip, nginx compresses on the fly and sends the result chunked:
// the saved file is the gzip stream without any chunk framing.
TEST_F(NginxHttp, ChunkedGzipIsDecodedToTheStream) {
    ProgramResult r = runPallorin({"-q", "-S", "-H", "Accept-Encoding: gzip", server->url("/text.txt")}, work.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("< Transfer-Encoding: chunked\n"), std::string::npos) << r.out;
    std::string cmd = "gzip -dc < '" + work.file("text.txt") + "' > '" + work.file("plain") + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    EXPECT_EQ(slurp(work.file("plain")), original);
}

TEST_F(NginxHttp, RedirectIsFollowed) {
    ProgramResult r = runPallorin({"-q", "-v3", server->url("/old")}, work.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "redirecting to: " + server->url("/text.txt") + "\n");
    EXPECT_EQ(slurp(work.file("old")), original);  // named after the first URL
}

}  // namespace
