// build/pallorin against scripted hostile HTTP servers: resets and stalls at
// every stage, oversized and malformed framing, and header values that try to
// steer the output file. Each row gives the exact output, the exit status,
// and what the output file holds (or that there is none).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "common/paths.h"
#include "common/run_program.h"
#include "common/scripted_server.h"

namespace {

// The header is complete, so the rows built on it leave an output file even when no chunk is
// accepted.
const std::string kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
const std::string kClose = "unexpected connection close\n";

struct Case {
    const char* name;
    Script script;
    std::vector<std::string> args;  // before the URL
    std::string out;
    int status;
    // With null, `content` is not looked at; the test then demands an empty directory.
    const char* file;      // the output file expected, or null for none
    std::string content;   // its content
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> cases() {
    const std::vector<std::string> q{"-q", "-T", "1"};
    // Some numbers sit at the edge of integer widths. 4294967301 is 2^32 + 5, so a length cut to
    // 32 bits would take the 5 bytes sent for the whole body. fffffffffffffffe after a chunk of 3
    // sums to 2^64 + 1, which would wrap to 1. In the chunked messages the second number adds up
    // the chunk sizes accepted so far: "a" announces 10, so five bytes give "5 of 10". The NUL row
    // passes its length, 44, because a plain C string would end at the NUL.
    return {
        // before and inside the header
        {"reset_before_any_byte", Script().reset(), q, kClose, 10, nullptr, ""},
        {"stall_before_any_byte", Script().stall(), q, kClose, 10, nullptr, ""},
        {"reset_inside_status_line", Script().send("HTTP/1.1 2").pause(20).reset(), q, kClose, 10, nullptr, ""},
        {"reset_after_status_line", Script().send("HTTP/1.1 200 OK\r\n").pause(20).reset(), q, kClose, 10, nullptr, ""},
        {"stall_after_cr_of_empty_line", Script().send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r").stall(), q,
         "incomplete download: 0 of 3 bytes\n", 10, "f", ""},
        {"header_line_without_end_then_close",
         Script().send("HTTP/1.1 200 OK\r\nX-Long: " + std::string(3 << 20, 'x')).close(), q, kClose, 10, nullptr, ""},
        {"nul_inside_a_header_line",
         Script().send(std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\0" "99\r\n\r\nabc", 44)).close(), q, "", 0,
         "f", "abc"},
        // the body
        {"reset_in_body", Script().send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789").pause(20).reset(), q,
         "incomplete download: 10 of 100 bytes\n", 10, "f", "0123456789"},
        {"content_length_past_4_gib",
         Script().send("HTTP/1.1 200 OK\r\nContent-Length: 4294967301\r\n\r\nabcde").close(), q,
         "incomplete download: 5 of 4294967301 bytes\n", 10, "f", "abcde"},
        {"chunk_cut_inside_its_size_line", Script().send(kChunked + "5\r\nhello\r\n1").close(), q,
         "incomplete download: 5 of 5 bytes\n", 10, "f", "hello"},
        {"chunk_extension_without_end", Script().send(kChunked + "5;" + std::string(100000, 'e')).close(), q,
         "incomplete download: 0 of 0 bytes\n", 10, "f", ""},
        {"chunk_size_of_sixteen_hex_digits", Script().send(kChunked + "ffffffffffffffff\r\nabc").close(), q,
         "incomplete download: 0 of 0 bytes\n", 10, "f", ""},
        {"chunk_sizes_summing_past_2_64",
         Script().send(kChunked + "3\r\nabc\r\nfffffffffffffffe\r\nxyz").close(), q,
         "incomplete download: 3 of 3 bytes\n", 10, "f", "abc"},
        {"chunk_data_without_crlf", Script().send(kChunked + "3\r\nabcX\r\n0\r\n\r\n").close(), q,
         "incomplete download: 3 of 3 bytes\n", 10, "f", "abc"},
        {"chunk_reset", Script().send(kChunked + "a\r\n01234").pause(20).reset(), q,
         "incomplete download: 5 of 10 bytes\n", 10, "f", "01234"},
        {"chunk_stall", Script().send(kChunked + "a\r\n01234").stall(), q, "incomplete download: 5 of 10 bytes\n", 10,
         "f", "01234"},
        // the payload is whole once the zero-size chunk is in; a cut trailer loses nothing of it
        {"trailer_without_end", Script().send(kChunked + "2\r\nhi\r\n0\r\nX-T: " + std::string(50000, 't')).close(), q,
         "", 0, "f", "hi"},
        // header values that point elsewhere
        {"empty_location", Script().send("HTTP/1.1 302 Found\r\nLocation:\r\n\r\n"), q, "unsupported protocol: \n", 10,
         nullptr, ""},
        {"disposition_climbs_out",
         Script().send("HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"../../x/evil\"\r\n"
                       "Content-Length: 2\r\n\r\nhi"),
         {"-q"}, "", 0, "evil", "hi"},
        {"disposition_absolute_path",
         Script().send("HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=/etc/passwd\r\n"
                       "Content-Length: 2\r\n\r\nhi"),
         {"-q"}, "", 0, "passwd", "hi"},
        // a name of dots only is no name: the URL's stays
        {"disposition_names_a_directory",
         Script().send("HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=..\r\nContent-Length: 2\r\n\r\nhi"),
         {"-q", "-O"}, "", 0, "f", "hi"},
    };
}

// A file that cannot be opened reads as "", the same as an empty one. For rows that expect empty
// content it is therefore the entry count in the test that proves the file exists.
std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts names with ls -A, so hidden files are included, and leaves out .home. grep fails when
// nothing is left, but wc still prints 0, and that number is what is read. If the pipe or the
// reading fails the result is -1, which equals neither of the counts the test expects, 0 and 1.
int entries(const std::string& dir) {
    std::string cmd = "ls -A '" + dir + "' | grep -v '^.home$' | wc -l";
    FILE* p = popen(cmd.c_str(), "r");
    int n = -1;
    if (p && fscanf(p, "%d", &n) != 1) n = -1;
    if (p) pclose(p);
    return n;
}

class HostileHttp : public testing::TestWithParam<Case> {};

TEST_P(HostileHttp, EndsWithItsMessage) {
    const Case& k = GetParam();
    TempDir top;
    // Two levels down, so that "../../x/evil" taken literally from here would point to x/evil
    // directly under top, still inside the temporary directory and within sight of the last check.
    std::string dir = top.file("a/b");
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    ScriptedServer server({k.script});
    std::vector<std::string> args = k.args;
    // The path /f gives the output file its name "f" in the rows where no header supplies another.
    args.push_back(server.url("/f"));
    ProgramResult r = runPallorin(args, dir);
    EXPECT_EQ(r.out, k.out) << r.err;
    EXPECT_EQ(r.status, k.status) << r.out << r.err;
    if (k.file) {
        EXPECT_EQ(slurp(dir + "/" + k.file), k.content);
        // Together with the content check this rules out a second file, such as one under the
        // URL's name beside the one from the header.
        EXPECT_EQ(entries(dir), 1) << "only the output file was written";
    } else {
        EXPECT_EQ(entries(dir), 0) << "no output file";
    }
    // The one entry allowed is "a", made by the mkdir above.
    EXPECT_EQ(entries(top.path()), 1) << "nothing written outside the working directory";
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileHttp, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
