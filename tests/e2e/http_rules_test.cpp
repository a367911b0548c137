// build/pallorin against a scripted raw-socket server, for the rules a
// downloader owes users and servers: exit statuses by failure kind, interim
// (1xx) responses, responses without a body on a connection the server keeps
// open, URLs on the wire (RFC 3986), relative redirects, credentials that stay
// with their origin, and names a server chooses.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "common/paths.h"
#include "common/run_program.h"
#include "common/scripted_server.h"

namespace {

const std::string OK5 = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

std::string redirectTo(const std::string& where, const std::string& status = "302 Found") {
    return "HTTP/1.1 " + status + "\r\nLocation: " + where + "\r\nContent-Length: 0\r\n\r\n";
}

struct Row {
    const char* name;
    std::vector<Script> scripts;
    std::vector<std::string> args;  // "URL" stands for the server's URL of `path`; "{PORT}" is replaced
    std::string path;
    std::string out;  // expected standard output, exactly ({PORT} replaced)
    int status;
    std::map<std::string, std::string> files;  // expected files and their contents
    std::vector<std::string> absent;           // files that must not exist
    std::vector<std::string> requestLines;     // expected first line of each request, in order
    std::vector<std::string> errHas;           // texts the error stream must hold
    std::map<std::string, std::string> before = {};  // files made first; "->x" makes a symbolic link to x
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

std::string substitute(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

const std::vector<std::string> Q = {"-q", "URL"};

std::vector<Row> rows() {
    std::vector<Row> r;
    // ---- exit statuses: a run that saves no complete file fails ----
    r.push_back({"status_complete", {Script().send(OK5)}, Q, "/f", "", 0, {{"f", "hello"}}, {}, {}, {}});
    r.push_back({"status_unsupported_scheme", {Script()}, {"-q", "gopher://127.0.0.1/x"}, "", "unsupported protocol: gopher://127.0.0.1/x\n",
                 10, {}, {"x"}, {}, {}});
    r.push_back({"status_unresolvable_host", {Script()}, {"-q", "http://no-such-host.invalid/x"}, "",
                 "unexpected connection close\n", 10, {}, {"x"}, {}, {"can't resolve host no-such-host.invalid for port 80"}});
    r.push_back({"status_closed_in_header", {Script().send("HTTP/1.1 200 OK\r\nContent-").close()}, Q, "/f",
                 "unexpected connection close\n", 10, {}, {"f"}, {}, {}});
    r.push_back({"status_timeout_in_header", {Script().send("HTTP/1.1 200 OK\r\n").stall()}, {"-q", "-T", "1", "URL"},
                 "/f", "unexpected connection close\n", 10, {}, {"f"}, {}, {"no data from 127.0.0.1 for 1 s"}});
    r.push_back({"status_timeout_in_body", {Script().send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhel").stall()},
                 {"-q", "-T1", "URL"}, "/f", "incomplete download: 3 of 9 bytes\n", 10, {{"f", "hel"}}, {}, {},
                 {"no data from 127.0.0.1 for 1 s"}});
    r.push_back({"status_unknown_length_reset", {Script().send("HTTP/1.1 200 OK\r\n\r\nabc").pause(30).reset()}, Q,
                 "/f", "incomplete download: 3 of 0 bytes\n", 10, {{"f", "abc"}}, {}, {}, {}});
    r.push_back({"status_unknown_length_timeout", {Script().send("HTTP/1.1 200 OK\r\n\r\nabc").stall()},
                 {"-q", "-T", "1", "URL"}, "/f", "incomplete download: 3 of 0 bytes\n", 10, {{"f", "abc"}}, {}, {},
                 {"no data from 127.0.0.1 for 1 s"}});
    r.push_back({"status_unknown_length_closed", {Script().send("HTTP/1.1 200 OK\r\n\r\nabc").pause(30).close()}, Q,
                 "/f", "", 0, {{"f", "abc"}}, {}, {}, {}});
    r.push_back({"status_handshake_failure", {Script().noRequest().send("HTTP/1.1 400 Bad Request\r\n\r\n").close()},
                 {"-q", "https://127.0.0.1:{PORT}/f"}, "", "error -996\n", 10, {}, {"f"}, {}, {}});
    r.push_back({"status_budget_spent", {Script().send(redirectTo("/again"))}, {"-q", "--redir", "3", "URL"}, "/f",
                 "too many redirects (3)\n", 10, {}, {"f", "again"}, {"GET /f ", "GET /again ", "GET /again "}, {}});
    r.push_back({"status_error_page_is_saved", {Script().send("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone")},
                 Q, "/f", "", 0, {{"f", "gone"}}, {}, {}, {"server answered 404 Not Found"}});
    r.push_back({"status_bad_port_zero", {Script()}, {"-q", "http://127.0.0.1:0/x"}, "",
                 "unsupported protocol: http://127.0.0.1:0/x\n", 10, {}, {"x"}, {}, {"bad URL"}});
    r.push_back({"status_bad_port_too_large", {Script()}, {"-q", "http://127.0.0.1:65536/x"}, "",
                 "unsupported protocol: http://127.0.0.1:65536/x\n", 10, {}, {"x"}, {}, {"1 to 65535"}});
    r.push_back({"status_bad_port_wraps_never", {Script()}, {"-q", "http://127.0.0.1:{PORT}0000/x"}, "",
                 "unsupported protocol: http://127.0.0.1:{PORT}0000/x\n", 10, {}, {"x"}, {}, {"bad URL"}});
    r.push_back({"status_empty_port", {Script()}, {"-q", "http://127.0.0.1:/x"}, "",
                 "unsupported protocol: http://127.0.0.1:/x\n", 10, {}, {"x"}, {}, {"bad URL"}});
    r.push_back({"status_no_host", {Script()}, {"-q", "http:///x"}, "", "unsupported protocol: http:///x\n", 10, {},
                 {"x"}, {}, {"bad URL"}});

    // ---- interim responses and bodiless statuses, the connection kept open ----
    r.push_back({"interim_100_and_103_skipped",
                 {Script()
                      .send("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n")
                      .pause(30)
                      .send(OK5)
                      .stall()},
                 Q, "/f", "", 0, {{"f", "hello"}}, {}, {}, {}});
    r.push_back({"interim_fields_change_nothing",
                 {Script()
                      .send("HTTP/1.1 103 Early Hints\r\nContent-Length: 99\r\nLocation: /elsewhere\r\n"
                            "Content-Disposition: attachment; filename=hint.txt\r\n\r\n")
                      .send(OK5)
                      .stall()},
                 Q, "/f", "", 0, {{"f", "hello"}}, {"hint.txt", "elsewhere"}, {"GET /f "}, {}});
    r.push_back({"interim_102_in_tiny_reads",
                 {Script().trickle("HTTP/1.1 102 Processing\r\n\r\n", 1).trickle(OK5, 1).stall()}, Q, "/f", "", 0,
                 {{"f", "hello"}}, {}, {}, {}});
    r.push_back({"no_body_204_kept_open", {Script().send("HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n").stall()},
                 Q, "/f", "", 0, {{"f", ""}}, {}, {}, {}});
    r.push_back({"no_body_304_kept_open",
                 {Script().send("HTTP/1.1 304 Not Modified\r\nContent-Length: 100\r\n\r\nstray").stall()}, Q, "/f", "", 0,
                 {{"f", ""}}, {}, {}, {}});
    r.push_back({"length_zero_kept_open", {Script().send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n").stall()}, Q,
                 "/f", "", 0, {{"f", ""}}, {}, {}, {}});
    r.push_back({"length_reached_kept_open", {Script().send(OK5 + "extra").stall()}, Q, "/f", "", 0, {{"f", "hello"}},
                 {}, {}, {}});
    r.push_back({"switching_protocols_unasked", {Script().send("HTTP/1.1 101 Switching Protocols\r\n\r\nxyz").stall()}, Q,
                 "/f", "unexpected connection close\n", 10, {}, {"f"}, {}, {"switched protocols"}});

    // ---- numbers beyond 63 bits ----
    r.push_back({"length_beyond_63_bits",
                 {Script().send("HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\nhello").close()}, Q, "/f",
                 "unexpected connection close\n", 10, {}, {"f"}, {}, {"beyond 63 bits"}});
    r.push_back({"length_of_20_digits",
                 {Script().send("HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551621\r\n\r\nhello").close()}, Q, "/f",
                 "unexpected connection close\n", 10, {}, {"f"}, {}, {"beyond 63 bits"}});
    r.push_back({"length_not_a_number", {Script().send("HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\nhello").close()}, Q,
                 "/f", "unexpected connection close\n", 10, {}, {"f"}, {}, {"malformed Content-Length"}});
    r.push_back({"chunk_size_beyond_63_bits",
                 {Script().send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n10000000000000001\r\nx")
                      .close()},
                 Q, "/f", "incomplete download: 3 of 3 bytes\n", 10, {{"f", "abc"}}, {}, {}, {"malformed chunked body"}});

    // ---- the URL on the wire ----
    r.push_back({"scheme_without_case", {Script().send(OK5)}, {"-q", "HTTP://127.0.0.1:{PORT}/up.txt"}, "", "", 0,
                 {{"up.txt", "hello"}}, {}, {"GET /up.txt HTTP/1.1"}, {}});
    r.push_back({"fragment_neither_sent_nor_named", {Script().send(OK5)}, Q, "/doc.html#part2", "", 0,
                 {{"doc.html", "hello"}}, {"doc.html#part2"}, {"GET /doc.html HTTP/1.1"}, {}});
    r.push_back({"space_encoded_and_name_decoded", {Script().send(OK5)}, Q, "/my file.txt", "", 0,
                 {{"my file.txt", "hello"}}, {}, {"GET /my%20file.txt HTTP/1.1"}, {}});
    r.push_back({"escape_kept_and_decoded_once", {Script().send(OK5)}, Q, "/a%20b%2520c", "", 0,
                 {{"a b%20c", "hello"}}, {}, {"GET /a%20b%2520c HTTP/1.1"}, {}});
    r.push_back({"encoded_slash_is_no_directory", {Script().send(OK5)}, Q, "/x%2F..%2Fy", "", 0, {{"y", "hello"}}, {},
                 {"GET /x%2F..%2Fy HTTP/1.1"}, {}});

    // ---- relative redirects (RFC 3986 section 5.2) ----
    r.push_back({"redirect_absolute_path", {Script().send(redirectTo("/b/c.txt")), Script().send(OK5)}, Q, "/a/f", "", 0,
                 {{"f", "hello"}}, {}, {"GET /a/f ", "GET /b/c.txt "}, {}});
    r.push_back({"redirect_relative_path", {Script().send(redirectTo("g")), Script().send(OK5)}, Q, "/a/b/f", "", 0,
                 {{"f", "hello"}}, {}, {"GET /a/b/f ", "GET /a/b/g "}, {}});
    r.push_back({"redirect_dot_dot", {Script().send(redirectTo("../x/./y")), Script().send(OK5)}, Q, "/a/b/f", "", 0,
                 {{"f", "hello"}}, {}, {"GET /a/b/f ", "GET /a/x/y "}, {}});
    r.push_back({"redirect_query_only", {Script().send(redirectTo("?page=2")), Script().send(OK5)}, Q, "/a/list?page=1",
                 "", 0, {}, {}, {"GET /a/list?page=1 ", "GET /a/list?page=2 "}, {}});
    r.push_back({"redirect_network_path",
                 {Script().send(redirectTo("//127.0.0.1:{PORT}/n", "301 Moved Permanently")), Script().send(OK5)},
                 {"-q", "-v", "3", "URL"}, "/f", "redirecting to: http://127.0.0.1:{PORT}/n\n", 0, {{"f", "hello"}}, {},
                 {"GET /f ", "GET /n "}, {}});
    r.push_back({"redirect_directory_slash", {Script().send(redirectTo("dir/")), Script().send(OK5)}, Q, "/dir", "", 0,
                 {{"dir", "hello"}}, {}, {"GET /dir ", "GET /dir/ "}, {}});
    r.push_back({"redirect_with_control_refused", {Script().send(redirectTo("/x\x1b[2Jy"))}, Q, "/f",
                 "unsupported protocol: /x\\x1b[2Jy\n", 10, {}, {"f"}, {"GET /f "}, {"bad redirect target"}});
    r.push_back({"redirect_with_lf_refused", {Script().send(redirectTo("/x\nHost: evil"))}, Q, "/f",
                 "unsupported protocol: /x\\x0aHost: evil\n", 10, {}, {"f"}, {"GET /f "}, {"bad redirect target"}});
    r.push_back({"redirect_with_nul_refused", {Script().send(redirectTo(std::string("/x\0/../evil", 11)))}, Q, "/f",
                 "unsupported protocol: /x\\x00/../evil\n", 10, {}, {"f"}, {"GET /f "}, {"bad redirect target"}});
    r.push_back({"redirect_to_other_scheme", {Script().send(redirectTo("ftp://127.0.0.1/x"))}, Q, "/f",
                 "unsupported protocol: ftp://127.0.0.1/x\n", 10, {}, {"f"}, {}, {}});

    // ---- names the server chooses ----
    r.push_back({"name_loses_leading_dots",
                 {Script().send("HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\".profile\"\r\n"
                                "Content-Length: 5\r\n\r\nhello")},
                 Q, "/f", "", 0, {{"profile", "hello"}}, {".profile", "f"}, {}, {}});
    r.push_back({"name_loses_path_and_dots",
                 {Script().send("HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"../../.ssh/..authorized\"\r\n"
                                "Content-Length: 5\r\n\r\nhello")},
                 Q, "/f", "", 0, {{"authorized", "hello"}}, {"..authorized", ".ssh", "f"}, {}, {}});
    r.push_back({"name_loses_control_characters",
                 {Script().send("HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"a\x1b]0;t\x07z.txt\"\r\n"
                                "Content-Length: 5\r\n\r\nhello")},
                 Q, "/f", "", 0, {{"a]0;tz.txt", "hello"}}, {"f"}, {}, {}});
    r.push_back({"name_of_dots_only_keeps_the_url_name",
                 {Script().send("HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"..\"\r\n"
                                "Content-Length: 5\r\n\r\nhello")},
                 Q, "/f", "", 0, {{"f", "hello"}}, {}, {}, {}});
    r.push_back({"name_extended_preferred",
                 {Script().send("HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"plain.txt\"; "
                                "filename*=UTF-8''%C3%A9t%C3%A9%20x.txt\r\nContent-Length: 5\r\n\r\nhello")},
                 Q, "/f", "", 0, {{"\xc3\xa9t\xc3\xa9 x.txt", "hello"}}, {"plain.txt", "f"}, {}, {}});
    r.push_back({"name_extended_made_safe",
                 {Script().send("HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename*=utf-8'en'..%2F.%2E%2Fx%1B.txt\r\n"
                                "Content-Length: 5\r\n\r\nhello")},
                 Q, "/f", "", 0, {{"x.txt", "hello"}}, {"f"}, {}, {}});
    r.push_back({"name_extended_other_charset_falls_back",
                 {Script().send("HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename*=ISO-8859-1''%E9.txt; "
                                "filename=fb.txt\r\nContent-Length: 5\r\n\r\nhello")},
                 Q, "/f", "", 0, {{"fb.txt", "hello"}}, {"f"}, {}, {}});
    r.push_back({"name_echo_escaped",
                 {Script().send("HTTP/1.1 200 OK\r\nX-Evil: \x1b[2J\x1b]0;owned\x07\r\nContent-Length: 5\r\n\r\nhello")},
                 {"-q", "-S", "URL"}, "/f",
                 "< HTTP/1.1 200 OK\n< X-Evil: \\x1b[2J\\x1b]0;owned\\x07\n< Content-Length: 5\n", 0, {{"f", "hello"}}, {},
                 {}, {}});
    r.push_back({"planted_dangling_link_not_followed", {Script().send(OK5)}, Q, "/f", "", 0,
                 {{"f.0", "hello"}}, {"target"}, {}, {}, {{"f", "->target"}}});
    return r;
}

class HttpRules : public testing::TestWithParam<Row> {};

TEST_P(HttpRules, Run) {
    const Row& k = GetParam();
    TempDir dir;
    for (const auto& [name, content] : k.before) {
        if (content.rfind("->", 0) == 0) ASSERT_EQ(symlink(content.substr(2).c_str(), dir.file(name).c_str()), 0);
        else std::ofstream(dir.file(name), std::ios::binary) << content;
    }
    ScriptedServer server(k.scripts);
    std::string port = std::to_string(server.port());
    std::vector<std::string> args;
    for (const std::string& a : k.args) args.push_back(a == "URL" ? server.url(k.path) : substitute(a, "{PORT}", port));
    ProgramResult r = runPallorin(args, dir.path());
    EXPECT_EQ(r.out, substitute(k.out, "{PORT}", port)) << r.err;
    EXPECT_EQ(r.status, k.status) << r.out << r.err;
    for (const auto& [name, content] : k.files) {
        EXPECT_TRUE(exists(dir.file(name))) << name;
        EXPECT_EQ(slurp(dir.file(name)), content) << name;
    }
    for (const std::string& name : k.absent) EXPECT_FALSE(exists(dir.file(name))) << name;
    if (!k.requestLines.empty()) {
        std::vector<std::string> got = server.requests();
        ASSERT_EQ(got.size(), k.requestLines.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].substr(0, k.requestLines[i].size()), k.requestLines[i]) << i;
    }
    for (const std::string& text : k.errHas) EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpRules, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

std::string header(const std::string& request, const std::string& name) {
    size_t at = request.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "(none)";
    at += name.size() + 4;
    return request.substr(at, request.find("\r\n", at) - at);
}

// The userinfo becomes Basic credentials (RFC 7617) and never reaches the
// request line or the Host header; the Host header carries the port.
TEST(HttpCredentials, UserinfoBecomesBasic) {
    TempDir dir;
    ScriptedServer server({Script().send(OK5)});
    std::string port = std::to_string(server.port());
    ProgramResult r = runPallorin({"-q", "http://alice:open%20sesame@127.0.0.1:" + port + "/f"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string req = server.requests()[0];
    EXPECT_EQ(req.substr(0, req.find("\r\n")), "GET /f HTTP/1.1");
    EXPECT_EQ(header(req, "host"), "127.0.0.1:" + port);
    EXPECT_EQ(header(req, "Authorization"), "Basic YWxpY2U6b3BlbiBzZXNhbWU=");  // alice:open sesame
    EXPECT_EQ(req.find("alice"), std::string::npos);
}

// Credentials go to the origin the user named only: a redirect to another
// host drops the Basic credentials and the -H lines Authorization, Cookie and
// Proxy-Authorization; a redirect within the origin keeps them.
TEST(HttpCredentials, StayWithTheirOrigin) {
    TempDir dir;
    ScriptedServer server({Script().send(redirectTo("/same")), Script().send(redirectTo("http://localhost:{PORT}/other")),
                           Script().send(redirectTo("http://127.0.0.1:{PORT}/back")), Script().send(OK5)});
    std::string port = std::to_string(server.port());
    ProgramResult r = runPallorin({"-q", "-H", "Cookie: id=1", "-H", "authorization: Bearer t", "-H",
                                   "Proxy-Authorization: Basic eA==", "-H", "X-Keep: 1",
                                   "http://u:p@127.0.0.1:" + port + "/f"},
                                  dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> req = server.requests();
    ASSERT_EQ(req.size(), 4u);
    for (size_t i : {0u, 1u, 3u}) {  // the user's origin
        EXPECT_EQ(header(req[i], "Authorization"), "Basic dTpw") << i;
        EXPECT_EQ(header(req[i], "Cookie"), "id=1") << i;
        EXPECT_EQ(header(req[i], "authorization"), "Bearer t") << i;
        EXPECT_EQ(header(req[i], "Proxy-Authorization"), "Basic eA==") << i;
    }
    EXPECT_EQ(header(req[2], "host"), "localhost:" + port);
    for (const char* name : {"Authorization", "authorization", "Cookie", "Proxy-Authorization"})
        EXPECT_EQ(header(req[2], name), "(none)") << name;
    EXPECT_EQ(header(req[2], "X-Keep"), "1");
    EXPECT_EQ(slurp(dir.file("f")), "hello");
}

// Userinfo in a redirect target is neither shown nor sent.
TEST(HttpCredentials, RedirectUserinfoDropped) {
    TempDir dir;
    ScriptedServer server({Script().send(redirectTo("http://evil:pw@127.0.0.1:{PORT}/b")), Script().send(OK5)});
    std::string port = std::to_string(server.port());
    ProgramResult r = runPallorin({"-q", "-v3", server.url("/f")}, dir.path());
    EXPECT_EQ(r.out, "redirecting to: http://127.0.0.1:" + port + "/b\n");
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(header(server.requests()[1], "Authorization"), "(none)");
}

// A literal IPv6 address: the brackets stay in the Host header and go for the connection.
TEST(HttpIpv6, LiteralAddress) {
    TempDir dir;
    ScriptedServer server({Script().send(OK5)}, "::1");
    std::string port = std::to_string(server.port());
    ProgramResult r = runPallorin({"-q", "-p", "http://[::1]:" + port + "/v6.txt"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("connecting to ::1 on port " + port + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(slurp(dir.file("v6.txt")), "hello");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(header(server.requests()[0], "host"), "[::1]:" + port);
}

}  // namespace
