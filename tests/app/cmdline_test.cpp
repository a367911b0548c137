// The option table, the failure table and the usage text with its cipher list.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <sstream>

#include "log/log.h"
#include "app/proxy.h"
#include "app/resume.h"
#include "app/run.h"
#include "app/settings.h"
#include "common/suite_table_guard.h"
#include "common/usage_text.h"
#include "tls/ssl3.h"

namespace {

// The result is -1 when the program should go on with the URL, otherwise its exit status; out is
// what parsing printed.
struct Parsed {
    int result;
    std::string out;
};

// The settings point into the argument strings, so every argument list lives
// until the test program ends.
std::list<std::vector<std::string>> argumentLists;

// Runs the parser as if from a shell, with a program name in front and a null pointer behind that
// the count leaves out. Adding to a std::list doesn't move earlier elements, so settings from
// previous calls keep pointing at live text. The pointers are taken after the insert, which would
// otherwise invalidate them.
Parsed parse(const std::vector<std::string>& given) {
    std::vector<std::string>& args = argumentLists.emplace_back(given);
    args.insert(args.begin(), "pallorin");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    int r = parseArguments(int(args.size()), argv.data());
    return {r, testing::internal::GetCapturedStdout()};
}

// Gives each test fresh settings and undoes changes to state shared by the whole process: the log
// level and the cipher suite table.
class CommandLine : public testing::Test {
protected:
    void SetUp() override {
        resetSettings();
        savedLevel = *DEBUG_LEVEL;
        // Copied before a test can parse --nochpo, so these are the unchanged six bytes of the
        // first suite.
        memcpy(savedChacha, Ssl3::CIPHERSUITES[0], 6);
        suites.reset(new SuiteTableGuard);
    }
    void TearDown() override {
        resetSettings();
        *DEBUG_LEVEL = savedLevel;
        suites.reset();
    }
    unsigned savedLevel = 0;
    unsigned char savedChacha[6];
    std::unique_ptr<SuiteTableGuard> suites;  // --nochpo changes every ChaCha20-Poly1305 descriptor
};

// A command line that must be accepted, the text it prints, and a check that reads the global
// settings afterwards.
struct OptionRow {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::function<void()> check;
};

// Covers accepted options, with values given both as a separate argument and glued to the option.
// Each row ends in the URL "u", which the loop checks for all of them.
TEST_F(CommandLine, OptionTable) {
    const OptionRow rows[] = {
        {"C", {"-C", "u"}, "", [] { EXPECT_TRUE(printRequest); }},
        {"C_ignores_more_letters", {"-Cxyz", "u"}, "", [] { EXPECT_TRUE(printRequest); }},
        {"D_separate", {"-D", "dir", "u"}, "", [] { EXPECT_STREQ(outDir, "dir"); }},
        {"D_glued", {"-Ddir/", "u"}, "", [] { EXPECT_STREQ(outDir, "dir/"); }},
        {"H_in_order", {"-H", "A: 1", "-HB: 2", "u"}, "", [] {
             // Both spellings, "-H" with a separate value and "-HB: 2", feed one list that keeps
             // the order of the command line.
             ASSERT_EQ(extraHeaders.size, 2u);
             EXPECT_STREQ(extraHeaders[0], "A: 1");
             EXPECT_STREQ(extraHeaders[1], "B: 2");
         }},
        {"I", {"-I", "u"}, "", [] { EXPECT_TRUE(installAll); }},
        {"O", {"-O", "u"}, "", [] { EXPECT_TRUE(overwriteOutput); }},
        {"S", {"-S", "u"}, "", [] { EXPECT_TRUE(printResponse); }},
        {"T", {"-T", "30", "u"}, "", [] { EXPECT_EQ(socketTimeout, 30u); }},
        {"T_glued_blanks_around", {"-T \t7 ", "u"}, "", [] { EXPECT_EQ(socketTimeout, 7u); }},
        {"T_63_bits", {"-T", "9223372036854775807", "u"}, "", [] {
             // This is 2^63 - 1, the largest number accepted; the failure table shows the next
             // one, 9223372036854775808, being refused.
             EXPECT_EQ(socketTimeout, 9223372036854775807u);
         }},
        {"o", {"-o", "name", "u"}, "", [] { EXPECT_STREQ(outName, "name"); }},
        {"taken_value_is_not_an_option", {"-o", "-q", "u"}, "", [] {
             // An option that needs a value takes the next argument whatever it looks like. Here
             // "-q" becomes the file name, and progress display stays on because it was not read
             // as an option.
             EXPECT_STREQ(outName, "-q");
             EXPECT_TRUE(showProgress);
         }},
        {"p", {"-p", "u"}, "loglevel 4\n", [] { EXPECT_EQ(*DEBUG_LEVEL, 4u); }},
        {"q", {"-p", "-q", "u"}, "loglevel 4\n", [] {
             // The expected output still has "loglevel 4" because -p reports as soon as it is
             // parsed. The later -q then lowers the level to 2 without a message.
             EXPECT_EQ(*DEBUG_LEVEL, 2u);
             EXPECT_FALSE(showProgress);
         }},
        {"v", {"-v", "5", "u"}, "loglevel 5\n", [] { EXPECT_EQ(*DEBUG_LEVEL, 5u); }},
        {"v_three_is_quiet", {"-v3", "u"}, "", [] { EXPECT_EQ(*DEBUG_LEVEL, 3u); }},
        {"v_minus_one", {"-v", "-1", "u"}, "loglevel 4294967295\n", [] { EXPECT_EQ(*DEBUG_LEVEL, 4294967295u); }},
        {"max_min", {"--max", "3", "--min1", "u"}, "", [] {
             EXPECT_EQ(protocolMax, 3u);
             EXPECT_EQ(protocolMin, 1u);
         }},
        {"redir", {"--redir", "0", "u"}, "", [] { EXPECT_EQ(redirectBudget, 0); }},
        {"redir_wraps_negative", {"--redir2147483648", "u"}, "", [] { EXPECT_LT(redirectBudget, 0); }},
        {"sloppy", {"--sloppyish", "u"}, "", [] { EXPECT_TRUE(sloppyChecks); }},
        {"cipher_twice", {"--cipher", "TLS_AES_128_GCM_SHA256", "--cipherTLS_AES_128_GCM_SHA256", "u"}, "", [] {
             // Compares pointers, not contents: a choice refers to the entry in the suite table
             // itself. Naming a cipher twice keeps both entries.
             ASSERT_EQ(cipherChoice.size, 2u);
             EXPECT_EQ(cipherChoice[0], Ssl3::CIPHERSUITES[1]);
             EXPECT_EQ(cipherChoice[1], Ssl3::CIPHERSUITES[1]);
         }},
        {"c", {"-c", "u"}, "", [] { EXPECT_TRUE(resumeDownload); }},
        {"proxy", {"--proxy", "http://p:1", "u"}, "", [] { EXPECT_STREQ(proxyOption, "http://p:1"); }},
        {"proxy_empty", {"--proxy", "", "u"}, "", [] { EXPECT_STREQ(proxyOption, ""); }},
        {"defaults", {"u"}, "", [] {
             // No options were given, so these are the values that resetSettings and the parser
             // leave by themselves, even after the rows above changed them.
             EXPECT_EQ(redirectBudget, 7);
             EXPECT_EQ(protocolMax, 4u);
             EXPECT_EQ(protocolMin, 3u);
             EXPECT_EQ(socketTimeout, 15u);
             EXPECT_TRUE(showProgress);
             EXPECT_EQ(*DEBUG_LEVEL, 2u);
             EXPECT_EQ(outName, nullptr);
             EXPECT_FALSE(resumeDownload);
             EXPECT_EQ(proxyOption, nullptr);
         }},
    };
    for (const OptionRow& r : rows) {
        SCOPED_TRACE(r.name);
        // SetUp runs once for the whole table, so each row needs its own reset to keep one row's
        // options out of the next.
        resetSettings();
        Parsed p = parse(r.args);
        EXPECT_EQ(p.result, -1);
        EXPECT_EQ(p.out, r.out);
        EXPECT_STREQ(currentUrl, "u");
        r.check();
    }
}

// Command lines that end the program. Bad options and values give status 10 and one line naming
// the culprit, while help, version and an incomplete or overlong command line give status 0.
// Parsing stops at the first such case: "-?" before "-x" prints the usage, and so does "-x" after
// the URL, because the URL must come last. Output of earlier options remains, as in the "-p" row.
TEST_F(CommandLine, FailureTable) {
    struct Row {
        std::vector<std::string> args;
        std::string out;
        int status;
    } rows[] = {
        {{"-x", "u"}, "invalid option -x\n", 10},
        {{"-", "u"}, "invalid option -\n", 10},
        {{"--", "u"}, "invalid option --\n", 10},
        {{"--bogus", "u"}, "invalid option --bogus\n", 10},
        {{"-y", "u"}, "invalid option -y\n", 10},
        {{"-c", "-O", "u"}, "invalid option -c\n", 10},  // continuing a file excludes replacing it
        {{"-O", "-c", "u"}, "invalid option -c\n", 10},
        {{"--import"}, "missing parameter for --import\n", 10},
        {{"--proxy"}, "missing parameter for --proxy\n", 10},
        {{"-o"}, "missing parameter for -o\n", 10},
        {{"-q", "--cipher"}, "missing parameter for --cipher\n", 10},
        {{"--cipher", "NOPE", "u"}, "error: unknown cipher 'NOPE'\n", 10},
        {{"--cipher", "tls_aes_128_gcm_sha256", "u"}, "error: unknown cipher 'tls_aes_128_gcm_sha256'\n", 10},
        {{"--cipherTLS_AES_128_GCM_SHA256x", "u"}, "error: unknown cipher 'TLS_AES_128_GCM_SHA256x'\n", 10},
        {{"-?", "u"}, usageText(), 0},
        {{"-?", "-x"}, usageText(), 0},
        {{}, usageText(), 0},
        {{"u", "-q"}, usageText(), 0},
        {{"u", "v"}, usageText(), 0},
        {{"u", "-x"}, usageText(), 0},
        {{"-q"}, usageText(), 0},
        {{"-p"}, "loglevel 4\n" + usageText(), 0},
        {{"-h", "u"}, usageText(), 0},
        {{"--help"}, usageText(), 0},
        {{"--version", "u"}, "$VER: fenwolde 1.11(06.11.2026)\n", 0},
        // number options take decimal numbers only, refused as written
        {{"-T \t7x", "u"}, "invalid option -T \t7x\n", 10},
        {{"-T", "-5", "u"}, "invalid option -5\n", 10},
        {{"-T", "abc", "u"}, "invalid option abc\n", 10},
        {{"-T", "", "u"}, "invalid option \n", 10},
        {{"-T", "9223372036854775808", "u"}, "invalid option 9223372036854775808\n", 10},
        {{"-v", "abc", "u"}, "invalid option abc\n", 10},
        {{"-v-", "u"}, "invalid option -v-\n", 10},
        {{"-v", "--1", "u"}, "invalid option --1\n", 10},
        {{"--minimum", "u"}, "invalid option --minimum\n", 10},
        {{"--max", "4.0", "u"}, "invalid option 4.0\n", 10},
        {{"--redirect", "u"}, "invalid option --redirect\n", 10},
        {{"--redir", "0x10", "u"}, "invalid option 0x10\n", 10},
    };
    for (const Row& r : rows) {
        resetSettings();
        Parsed p = parse(r.args);
        std::string joined;
        // Only used to identify the row in a failure message.
        for (const std::string& a : r.args) joined += a + " ";
        EXPECT_EQ(p.result, r.status) << joined;
        EXPECT_EQ(p.out, r.out) << joined;
    }
}

// The outcome must not depend on the order, because --nochpo alters the suite's bytes in place and
// the choice points at those same bytes.
TEST_F(CommandLine, NochpoWithTheChachaCipherEitherOrder) {
    const std::vector<std::vector<std::string>> orders = {
        {"--nochpo", "--cipher", "TLS_CHACHA20_POLY1305_SHA256", "u"},
        {"--cipher", "TLS_CHACHA20_POLY1305_SHA256", "--nochpo", "u"},
    };
    for (const auto& args : orders) {
        resetSettings();
        // Puts the table back, as the second order could otherwise pass on bytes already changed
        // by the first.
        suites->restore();
        Parsed p = parse(args);
        // Asserted, not just expected, because the lines below index the choice list.
        ASSERT_EQ(p.result, -1);
        ASSERT_EQ(cipherChoice.size, 1u);
        EXPECT_EQ(cipherChoice[0], Ssl3::CIPHERSUITES[0]);
        // The option overwrites the first four bytes with 0xFF and leaves the last two as they
        // were saved in SetUp.
        const unsigned char want[6] = {0xFF, 0xFF, 0xFF, 0xFF, savedChacha[4], savedChacha[5]};
        EXPECT_EQ(memcmp(cipherChoice[0], want, 6), 0);
        // The name has to survive the change, since --cipher finds the suite by it.
        EXPECT_STREQ(Ssl3::CIPHERSUITENAMES[0], "TLS_CHACHA20_POLY1305_SHA256");
    }
}

// The cipher list wrapped at a width: each name on the line it fits, the
// separator left at the end of the line it follows.
TEST_F(CommandLine, CipherListWrapping) {
    for (int width : {60, 80, 132}) {
        consoleWidth = width;
        testing::internal::CaptureStdout();
        printUsage();
        std::string out = testing::internal::GetCapturedStdout();
        // The heading with its newline is 19 characters long, so this starts at the first cipher
        // name.
        std::string list = out.substr(out.find("available ciphers:\n") + 19);
        std::vector<std::string> lines;
        std::istringstream in(list);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        std::string joined;
        for (size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(std::to_string(width) + ": " + lines[i]);
            // A break must come after the separator and its blank, so no continuation line starts
            // with either.
            EXPECT_NE(lines[i].substr(0, 2), ", ");
            EXPECT_NE(lines[i].substr(0, 1), " ");
            EXPECT_LE(int(lines[i].size()), width);
            if (i + 1 < lines.size()) {
                // the next line's first name would not have fitted here
                std::string next = lines[i + 1].substr(0, lines[i + 1].find(','));
                // The line already includes its trailing ", ", and the 2 reserves room for the
                // separator after the next name. At width 60, a line of 40 followed by a name of
                // 19 gives 61, so the break was needed; a name of 18 gives 60 and should have
                // stayed on the line.
                EXPECT_GT(int(lines[i].size() + next.size() + 2), width);
            }
            joined += lines[i];
        }
        std::string want;
        // Built from the name table up to its null entry. Comparing it with the lines joined
        // without their newlines proves that wrapping drops, repeats and reorders nothing, blanks
        // at line ends included.
        for (int k = 0; Ssl3::CIPHERSUITENAMES[k]; ++k) want += std::string(k ? ", " : "") + Ssl3::CIPHERSUITENAMES[k];
        EXPECT_EQ(joined, want);
        // The shared usage text used by the failure table is laid out for this width, so it can be
        // compared in full only here.
        if (width == 60) {
            EXPECT_EQ(out, usageText());
        }
    }
}

}  // namespace
