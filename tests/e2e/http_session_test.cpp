// build/pallorin against a scripted raw-socket server: each row is one run,
// with the bytes the server sends (in the chunks it sends them), the command
// line, the files present before, and the messages, exit status and files
// expected after.
#include <dirent.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <sys/stat.h>

#include "common/paths.h"
#include "common/run_program.h"
#include "common/scripted_server.h"

namespace {

const std::string OK5 = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

std::string redirectTo(const std::string& where) {
    return "HTTP/1.1 302 Found\r\nLocation: " + where + "\r\nContent-Length: 0\r\n\r\n";
}

struct Case {
    const char* name;
    std::vector<Script> scripts;
    std::vector<std::string> args;        // "URL" stands for the server's URL of `path`
    std::string path;
    std::map<std::string, std::string> before;  // files made first ("dir/" makes a directory)
    std::string out;                      // expected standard output, exactly
    int status;
    std::map<std::string, std::string> files;   // expected files and their contents
    std::vector<std::string> absent;      // files that must not exist
    int connections = -1;                 // expected connection count, -1: not checked
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

std::vector<Case> cases() {
    std::vector<Case> c;
    c.push_back({"plain", {Script().send(OK5)}, {"-q", "URL"}, "/dir/x.txt", {}, "", 0, {{"x.txt", "hello"}}, {}});
    c.push_back({"no_path_saves_out_dat", {Script().send(OK5)}, {"-q", "URL"}, "", {}, "", 0, {{"out.dat", "hello"}}, {}});
    c.push_back({"trailing_slash_saves_out_dat", {Script().send(OK5)}, {"-q", "URL"}, "/a/", {{"out.dat", "old"}}, "", 0,
                 {{"out.dat", "old"}, {"out.dat.0", "hello"}}, {}});
    c.push_back({"redirect_chain_within_budget",
                 {Script().send(redirectTo("http://127.0.0.1:{PORT}/b")),
                  Script().send(redirectTo("http://127.0.0.1:{PORT}/c.bin")), Script().send(OK5)},
                 {"-q", "-v", "3", "URL"}, "/a.bin", {},
                 "redirecting to: http://127.0.0.1:{PORT}/b\nredirecting to: http://127.0.0.1:{PORT}/c.bin\n", 0,
                 {{"a.bin", "hello"}}, {"c.bin"}, 3});
    c.push_back({"redirect_past_budget",
                 {Script().send(redirectTo("http://127.0.0.1:{PORT}/next"))}, {"-q", "-v3", "--redir", "2", "URL"}, "/a",
                 {},
                 "redirecting to: http://127.0.0.1:{PORT}/next\nredirecting to: http://127.0.0.1:{PORT}/next\n"
                 "too many redirects (2)\n",
                 10, {}, {"a", "next"}, 2});
    c.push_back({"redir_one_announces_and_stops",
                 {Script().send(redirectTo("http://127.0.0.1:{PORT}/next"))}, {"-q", "-v", "3", "--redir", "1", "URL"},
                 "/a", {}, "redirecting to: http://127.0.0.1:{PORT}/next\ntoo many redirects (1)\n", 10, {},
                 {"a", "next"}, 1});
    c.push_back({"redirect_then_server_names_the_file",
                 {Script().send(redirectTo("http://127.0.0.1:{PORT}/b.bin")),
                  Script().send("HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=final.txt\r\n"
                                "Content-Length: 5\r\n\r\nhello")},
                 {"-q", "URL"}, "/a.bin", {}, "", 0, {{"final.txt", "hello"}}, {"a.bin", "b.bin"}, 2});
    c.push_back({"redir_zero_makes_no_request", {Script().send(OK5)}, {"-q", "--redir0", "URL"}, "/a", {},
                 "too many redirects (0)\n", 10, {}, {"a"}, 0});
    c.push_back({"relative_location_followed", {Script().send(redirectTo("/other")), Script().send(OK5)},
                 {"-q", "-v3", "URL"}, "/a", {}, "redirecting to: http://127.0.0.1:{PORT}/other\n", 0,
                 {{"a", "hello"}}, {"other"}, 2});
    c.push_back({"location_with_status_200",
                 {Script().send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nLocation: http://127.0.0.1:{PORT}/b\r\n\r\nhello"),
                  Script().send(OK5)},
                 {"-q", "URL"}, "/a", {}, "", 0, {{"a", "hello"}}, {"b"}, 2});
    c.push_back({"last_content_length_counts",
                 {Script().send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\nContent-Length: 5\r\n\r\nhello").close()},
                 {"-q", "URL"}, "/f", {}, "", 0, {{"f", "hello"}}, {}});
    c.push_back({"disposition_quoted_keeps_semicolon",
                 {Script().send("HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"a;b.txt\"\r\n"
                                "Content-Length: 5\r\n\r\nhello")},
                 {"-q", "URL"}, "/f", {}, "", 0, {{"a;b.txt", "hello"}}, {"f"}});
    c.push_back({"disposition_unquoted_cut_at_semicolon",
                 {Script().send("HTTP/1.1 200 OK\r\ncontent-disposition: attachment; filename=a;b.txt\r\n"
                                "Content-Length: 5\r\n\r\nhello")},
                 {"-q", "URL"}, "/f", {}, "", 0, {{"a", "hello"}}, {"f"}});
    c.push_back({"disposition_loses_directories",
                 {Script().send("HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"../../evil\"\r\n"
                                "Content-Length: 5\r\n\r\nhello")},
                 {"-q", "URL"}, "/f", {}, "", 0, {{"evil", "hello"}}, {"../evil"}});
    c.push_back({"outname_beats_disposition",
                 {Script().send("HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=srv.txt\r\n"
                                "Content-Length: 5\r\n\r\nhello")},
                 {"-q", "-o", "mine.txt", "URL"}, "/f", {{"mine.txt", "old"}}, "", 0,
                 {{"mine.txt", "old"}, {"mine.txt.0", "hello"}}, {"srv.txt"}});
    c.push_back({"counter_goes_on", {Script().send(OK5)}, {"-q", "-omine.txt", "URL"}, "/f",
                 {{"mine.txt", "a"}, {"mine.txt.0", "b"}}, "", 0, {{"mine.txt.1", "hello"}}, {}});
    c.push_back({"overwrite", {Script().send(OK5)}, {"-q", "-O", "-o", "mine.txt", "URL"}, "/f", {{"mine.txt", "old!!!!"}},
                 "", 0, {{"mine.txt", "hello"}}, {"mine.txt.0"}});
    c.push_back({"directory_option", {Script().send(OK5)}, {"-q", "-D", "sub", "URL"}, "/x", {{"sub/", ""}}, "", 0,
                 {{"sub/x", "hello"}}, {"x"}});
    c.push_back({"directory_option_glued_with_slash", {Script().send(OK5)}, {"-q", "-Dsub/", "URL"}, "/x",
                 {{"sub/", ""}, {"sub/x", "old"}}, "", 0, {{"sub/x.0", "hello"}}, {}});
    c.push_back({"no_content_length_reads_to_close",
                 {Script().send("HTTP/1.1 200 OK\r\n\r\nabc").pause(30).send("defg").close()}, {"-q", "URL"}, "/f", {},
                 "", 0, {{"f", "abcdefg"}}, {}});
    c.push_back({"short_body", {Script().send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello").close()},
                 {"-q", "URL"}, "/f", {}, "incomplete download: 5 of 10 bytes\n", 10, {{"f", "hello"}}, {}});
    c.push_back({"reset_during_body",
                 {Script().send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhel").pause(30).reset()}, {"-q", "URL"},
                 "/f", {}, "incomplete download: 3 of 10 bytes\n", 10, {{"f", "hel"}}, {}});
    c.push_back({"cr_and_lf_in_separate_reads",
                 {Script().send("HTTP/1.1 200 OK\r").pause(30).send("\nContent-Length: 3\r").pause(30).send("\n\r")
                      .pause(30).send("\nabc")},
                 {"-q", "URL"}, "/f", {}, "", 0, {{"f", "abc"}}, {}});
    c.push_back({"header_in_tiny_reads",
                 {Script().trickle("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-A: b\r\n\r\n", 2).send("hello")},
                 {"-q", "URL"}, "/f", {}, "", 0, {{"f", "hello"}}, {}});
    c.push_back({"content_length_zero_creates_empty_file",
                 {Script().send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n").close()}, {"-q", "URL"}, "/f",
                 {}, "", 0, {{"f", ""}}, {}});
    c.push_back({"lf_only_lines_never_end_the_header",
                 {Script().send("HTTP/1.1 200 OK\nContent-Length: 5\n\nhello").close()}, {"-q", "URL"}, "/f", {},
                 "unexpected connection close\n", 10, {}, {"f"}});
    c.push_back({"close_before_header_end", {Script().send("HTTP/1.1 200 OK\r\nContent-Len").close()}, {"-q", "URL"},
                 "/f", {}, "unexpected connection close\n", 10, {}, {"f"}});
    c.push_back({"endless_header_line", {Script().send("HTTP/1.1 200 OK\r\nX: " + std::string(1100000, 'a')).stall()},
                 {"-q", "URL"}, "/f", {}, "unexpected connection close\n", 10, {}, {"f"}});
    c.push_back({"chunked_decoded",
                 {Script().send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n")
                      .pause(30)
                      .send("6\r\n world\r\n0\r\nX-Trailer: y\r\n\r\n")
                      .stall()},
                 {"-q", "URL"}, "/f", {}, "", 0, {{"f", "hello world"}}, {}});
    c.push_back({"chunked_in_tiny_reads_any_case",
                 {Script().trickle("HTTP/1.1 200 OK\r\ntransfer-encoding: CHUNKED\r\nContent-Length: 3\r\n\r\n"
                                   "A\r\n0123456789\r\n1\r\n!\r\n0\r\n\r\n", 1)},
                 {"-q", "URL"}, "/f", {}, "", 0, {{"f", "0123456789!"}}, {}});
    c.push_back({"chunked_cut_short",
                 {Script().send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n5\r\nhel").close()},
                 {"-q", "URL"}, "/f", {}, "incomplete download: 6 of 8 bytes\n", 10, {{"f", "abchel"}}, {}});
    // all payload is in once the zero-size chunk has come; a cut trailer loses nothing
    c.push_back({"chunked_closed_after_last_chunk",
                 {Script().send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n").close()},
                 {"-q", "URL"}, "/f", {}, "", 0, {{"f", "abc"}}, {}});
    c.push_back({"chunked_closed_in_trailer",
                 {Script().send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0;x\r\nX-T: 1\r\nX-U")
                      .close()},
                 {"-q", "URL"}, "/f", {}, "", 0, {{"f", "abc"}}, {}});
    c.push_back({"chunked_closed_in_last_chunk_line",
                 {Script().send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0").close()},
                 {"-q", "URL"}, "/f", {}, "incomplete download: 3 of 3 bytes\n", 10, {{"f", "abc"}}, {}});
    c.push_back({"chunked_malformed_size",
                 {Script().send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\n").close()},
                 {"-q", "URL"}, "/f", {}, "incomplete download: 3 of 3 bytes\n", 10, {{"f", "abc"}}, {}});
    c.push_back({"timeout_before_header_end", {Script().send("HTTP/1.1 200 OK\r\n").stall()}, {"-q", "-T1", "URL"}, "/f",
                 {}, "unexpected connection close\n", 10, {}, {"f"}});
    c.push_back({"timeout_in_body", {Script().send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello").stall()},
                 {"-q", "-T", "1", "URL"}, "/f", {}, "incomplete download: 5 of 10 bytes\n", 10, {{"f", "hello"}}, {}});
    c.push_back({"file_cannot_be_opened", {Script().send(OK5)}, {"-q", "-D", "missing", "URL"}, "/x", {},
                 "can't open 'missing/x' for writing\nincomplete download: 0 of 5 bytes\n", 10, {}, {}});
    c.push_back({"file_cannot_be_opened_unknown_length", {Script().send("HTTP/1.1 200 OK\r\n\r\nabc").close()},
                 {"-q", "-D", "missing", "URL"}, "/x", {}, "can't open 'missing/x' for writing\n", 10, {}, {}});
    c.push_back({"write_failure_is_an_error", {Script().send(OK5)}, {"-q", "-O", "-o", "/dev/full", "URL"}, "/x", {},
                 "can't write to '/dev/full'\n", 10, {}, {"x"}});
    return c;
}

std::string substitute(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

class HttpSession : public testing::TestWithParam<Case> {};

TEST_P(HttpSession, Run) {
    const Case& k = GetParam();
    TempDir dir;
    for (const auto& [name, content] : k.before) {
        if (name.back() == '/') mkdir(dir.file(name).c_str(), 0700);
        else std::ofstream(dir.file(name), std::ios::binary) << content;
    }
    ScriptedServer server(k.scripts);
    std::vector<std::string> args;
    for (const std::string& a : k.args) args.push_back(a == "URL" ? server.url(k.path) : a);
    ProgramResult r = runPallorin(args, dir.path());
    std::string port = std::to_string(server.port());
    std::string want = substitute(k.out, "{PORT}", port);
    EXPECT_EQ(r.out, want) << r.err;
    EXPECT_EQ(r.status, k.status) << r.out << r.err;
    for (const auto& [name, content] : k.files) {
        EXPECT_TRUE(exists(dir.file(name))) << name;
        EXPECT_EQ(slurp(dir.file(name)), content) << name;
    }
    for (const std::string& name : k.absent) EXPECT_FALSE(exists(dir.file(name))) << name;
    if (k.connections >= 0) EXPECT_EQ(server.connections(), k.connections);
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpSession, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The request goes out exactly so: lower-case host with the port that is not
// the default, the fixed header lines, then the -H lines in order; no fragment.
TEST(HttpRequest, ExactBytes) {
    TempDir dir;
    ScriptedServer server({Script().send(OK5)});
    ProgramResult r = runPallorin({"-q", "-H", "X-One: 1", "-HX-Two: 2", server.url("/p/q?x=1#f")}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], "GET /p/q?x=1 HTTP/1.1\r\nhost: 127.0.0.1:" + std::to_string(server.port()) +
                                        "\r\nConnection: close\r\nUser-Agent: Pallorin\r\nX-One: 1\r\nX-Two: 2\r\n\r\n");
}

// The request line carries the path exactly; without one it is "/".
TEST(HttpRequest, RequestLine) {
    const struct {
        const char* path;
        const char* line;
    } rows[] = {{"", "GET / HTTP/1.1\r\n"},       {"/", "GET / HTTP/1.1\r\n"},
                {"/a/b/", "GET /a/b/ HTTP/1.1\r\n"}, {"?x=1", "GET /?x=1 HTTP/1.1\r\n"},
                {"/%20x?y#z", "GET /%20x?y HTTP/1.1\r\n"}, {"#only", "GET / HTTP/1.1\r\n"},
                {"/a b/\"c\"<>\\^`{|}", "GET /a%20b/%22c%22%3C%3E%5C%5E%60%7B%7C%7D HTTP/1.1\r\n"},
                {"/%zz%4", "GET /%25zz%254 HTTP/1.1\r\n"},
                {"/\xc3\xa9?q=\x01", "GET /%C3%A9?q=%01 HTTP/1.1\r\n"},
                {"/!$&'()*+,;=:@~-._?/?", "GET /!$&'()*+,;=:@~-._?/? HTTP/1.1\r\n"}};
    for (const auto& row : rows) {
        TempDir dir;
        ScriptedServer server({Script().send(OK5)});
        ProgramResult r = runPallorin({"-q", server.url(row.path)}, dir.path());
        EXPECT_EQ(r.status, 0) << row.path << r.out << r.err;
        ASSERT_EQ(server.requests().size(), 1u) << row.path;
        std::string req = server.requests()[0];
        EXPECT_EQ(req.substr(0, req.find('\n') + 1), row.line) << row.path;
    }
}

// Without a Content-Length the body runs to the close, and the progress line
// ends with the finished text: 100% and a newline, no incomplete message.
// Standard output is no terminal here: the line is printed once, without backspaces.
TEST(HttpRequest, UnknownLengthEndsWithTheFinishedLine) {
    TempDir dir;
    ScriptedServer server({Script().send("HTTP/1.1 200 OK\r\n\r\nabc").close()});
    ProgramResult r = runPallorin({server.url("/f")}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(slurp(dir.file("f")), "abc");
    EXPECT_EQ(r.out.find('\b'), std::string::npos) << r.out;
    std::string start = "f" + std::string(22, ' ') + "100%        0KB ";
    EXPECT_EQ(r.out.substr(0, start.size()), start) << r.out;
    // the rate of so short a transfer depends on the clock; the rest does not
    std::string tail = r.out.substr(23);
    const std::string end = "KB/s  0:00    \n";
    ASSERT_GE(tail.size(), end.size());
    EXPECT_EQ(tail.substr(tail.size() - end.size()), end) << tail;
    EXPECT_EQ(r.out.find("incomplete"), std::string::npos);
}

// -C echoes the request, -S the response lines; at level 4 the connection is announced.
TEST(HttpRequest, EchoesAndAnnouncement) {
    TempDir dir;
    ScriptedServer server({Script().send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
    ProgramResult r = runPallorin({"-q", "-p", "-C", "-S", server.url("/e")}, dir.path());
    EXPECT_EQ(r.status, 0);
    std::string port = std::to_string(server.port());
    std::string head = "loglevel 4\nconnecting to 127.0.0.1 on port " + port + "\n> GET /e HTTP/1.1\r\nhost: 127.0.0.1:" +
                       port + "\r\nConnection: close\r\nUser-Agent: Pallorin\r\n\r\n\n"
                       "< HTTP/1.1 200 OK\n< Content-Length: 2\n";
    EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
}

// A refused connection ends as a connection close, with a log line naming
// host, port and the system's reason.
TEST(HttpRequest, RefusedConnection) {
    TempDir dir;
    unsigned short port;
    { ScriptedServer gone({Script()}); port = gone.port(); }
    ProgramResult r = runPallorin({"-q", "http://127.0.0.1:" + std::to_string(port) + "/x"}, dir.path());
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.out, "unexpected connection close\n");
    EXPECT_NE(r.err.find("] [ERROR] can't connect to 127.0.0.1 on port " + std::to_string(port) +
                         ": Connection refused"),
              std::string::npos)
        << r.err;
}

// With the progress line on, the line starts with the name in a 23-column
// field (no terminal: width 60) and shows where the transfer stopped; the
// incomplete message begins a new line.
TEST(HttpRequest, ProgressLineThenIncomplete) {
    TempDir dir;
    ScriptedServer server({Script().send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello").close()});
    ProgramResult r = runPallorin({server.url("/f")}, dir.path());
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.out.find('\b'), std::string::npos) << r.out;
    std::string start = "f" + std::string(22, ' ') + " 50%        0KB ";
    EXPECT_EQ(r.out.substr(0, start.size()), start) << r.out;
    std::string end = "\nincomplete download: 5 of 10 bytes\n";
    ASSERT_GE(r.out.size(), end.size());
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << r.out;
}

// Ctrl-C during the body ends the download as incomplete.
TEST(HttpRequest, BreakDuringTheBody) {
    TempDir dir;
    std::atomic<int> pid{0};
    ScriptedServer server({Script()
                               .send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhel")
                               .pause(100)
                               .call([&] {
                                   if (int p = pid.load()) kill(p, SIGINT);  // never 0: the whole group
                               })
                               .stall()});
    ProgramResult r = runPallorin({"-q", server.url("/f")}, dir.path(), "", &pid);
    EXPECT_EQ(r.status, 10) << r.out << r.err;
    EXPECT_EQ(r.out, "incomplete download: 3 of 10 bytes\n");
    EXPECT_EQ(slurp(dir.file("f")), "hel");
}

TEST(HttpRequest, UnsupportedScheme) {
    TempDir dir;
    ProgramResult r = runPallorin({"ftp://127.0.0.1/x"}, dir.path());
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.out, "unsupported protocol: ftp://127.0.0.1/x\n");
}

}  // namespace
