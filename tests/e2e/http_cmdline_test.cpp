// The command line of build/pallorin as a user meets it: the usage text byte
// for byte, the failure statuses, and the embedded version string.
#include <gtest/gtest.h>

#include "common/paths.h"
#include "common/run_program.h"
#include "common/usage_text.h"

namespace {

// Nothing here needs a server: the rows are settled by the arguments alone, and the URLs just fill
// the place of one. 4294967295 comes back as -1 because the same 32 bits are printed as a signed
// number.
TEST(CommandLineRun, UsageAndStatuses) {
    struct Row {
        std::vector<std::string> args;
        std::string out;
        int status;
    } rows[] = {
        {{}, usageText(), 0},
        {{"-?"}, usageText(), 0},
        {{"http://127.0.0.1:1/x", "-q"}, usageText(), 0},
        {{"-p"}, "loglevel 4\n" + usageText(), 0},
        {{"-x", "http://127.0.0.1:1/"}, "invalid option -x\n", 10},
        {{"-T"}, "missing parameter for -T\n", 10},
        {{"--cipher", "RC4", "http://127.0.0.1:1/"}, "error: unknown cipher 'RC4'\n", 10},
        {{"-q", "--redir", "0", "http://127.0.0.1:1/"}, "too many redirects (0)\n", 10},
        {{"-q", "--redir", "4294967295", "http://127.0.0.1:1/"}, "too many redirects (-1)\n", 10},
        {{"-T", "abc", "http://127.0.0.1:1/"}, "invalid option abc\n", 10},
        {{"--redirect", "3", "http://127.0.0.1:1/"}, "invalid option --redirect\n", 10},
        {{"--help"}, usageText(), 0},
        {{"-h"}, usageText(), 0},
        {{"--version"}, "$VER: fenwolde 1.11(06.11.2026)\n", 0},
    };
    TempDir dir;
    for (const Row& r : rows) {
        ProgramResult res = runPallorin(r.args, dir.path());
        // The joined arguments label a failure, since the output alone does not tell which row it
        // came from.
        std::string joined;
        for (const std::string& a : r.args) joined += a + " ";
        EXPECT_EQ(res.out, r.out) << joined;
        EXPECT_EQ(res.status, r.status) << joined;
    }
}

// The log line goes to stderr and ends in CR LF, apart from the messages on stdout. It is matched
// from the closing bracket on, so the text before that is left open.
TEST(CommandLineRun, LevelFiveLogsTheParsing) {
    TempDir dir;
    ProgramResult res = runPallorin({"-q", "-v", "5", "--redir", "0", "http://127.0.0.1:1/"}, dir.path());
    EXPECT_EQ(res.out, "loglevel 5\ntoo many redirects (0)\n");
    EXPECT_NE(res.err.find("] [DEBUG] parameters parsed\r\n"), std::string::npos) << res.err;
}

TEST(CommandLineRun, VersionStringIsEmbedded) {
    std::vector<unsigned char> bin = readFileBytes(PALLORIN_BINARY);
    std::string tag = "$VER: fenwolde 1.11(06.11.2026)";
    // The appended NUL requires the string to end right there. Building from iterators keeps the
    // binary's own NUL bytes, so the search covers the whole file.
    EXPECT_NE(std::string(bin.begin(), bin.end()).find(tag + '\0'), std::string::npos);
}

}  // namespace
