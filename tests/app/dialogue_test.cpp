// The certificate store and the acceptance dialogue, with scripted console
// answers, a fixed clock and a private configuration directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "log/log.h"
#include "common/paths.h"
#include "platform/os.h"
#include "app/dialogue.h"
#include "x509/store.h"

namespace {

// Runs checkCertificates on chains built from DER fixtures and checks three results: the return
// value (1 accepted, 0 refused), the captured console text and the files left in the store
// directory. A certificate enters the store either through install() before a run or through the
// dialogue itself during one, and a later run under the same PALLORIN_HOME finds it there. The
// environment variable, the clock, the log level and stdin belong to the whole process, so SetUp
// and run() set them afresh and TearDown lets go of them.
const long long JUNE_2026 = 1780272000LL;
const long long JAN_2055 = 2682374400LL;
const long long JAN_2040 = 2208988800LL;  // past 2038: needs 64-bit times
const long long JAN_2030 = 1893456000LL;
const long long JAN_2020 = 1577836800LL;

// Seconds since 1970 in UTC, as fixedClock reports them. A test moves time by assigning to this
// variable; the clock function need not be registered again.
long long clockNow = JUNE_2026;
void fixedClock(long long* sec, long* usec) {
    *sec = clockNow;
    *usec = 0;
}

mstl::bytes load(const std::string& name) {
    std::vector<unsigned char> v = readFileBytes(testData("certs/" + name + ".der"));
    mstl::bytes b;
    b.assign(v.data(), unsigned(v.size()));
    return b;
}

// Tests use `home` both as the configuration directory and as the place of the answers file.
class Dialogue : public ::testing::Test {
protected:
    TempDir home;

    // Log level 0 matters to the tests that expect empty output: at level 4 accepted certificates
    // are printed too.
    void SetUp() override {
        setenv("PALLORIN_HOME", home.path().c_str(), 1);
        kelmirad_aros_set_clock(fixedClock);
        clockNow = JUNE_2026;
        setLogLevel(0);
    }
    // stdin is still bound to the last answers file here. Reopening it on /dev/null makes any
    // later read meet end of input at once.
    void TearDown() override {
        kelmirad_aros_set_clock(nullptr);
        unsetenv("PALLORIN_HOME");
        if (!freopen("/dev/null", "r", stdin)) ADD_FAILURE() << "stdin";
    }

    // Puts a fixture into the store the way the dialogue's install does.
    void install(const std::string& name) {
        mstl::bytes der = load(name);
        mstl::vector<CertificateInfo> one;
        CertificateInfo ci;
        // The entry holds only a pointer to the bytes, so `der` must outlive `one`; declaring it
        // first ensures that.
        ci.der = &der;
        one.push_back(ci);
        // The outcome is not checked, so a fixture such as "expired" can be installed as well.
        // installCertificate works on the entry verified here, and clearTexts comes only after it.
        Pkcs6::verifyCertificates(one, 0);
        installCertificate(one[0]);
        one[0].clearTexts();
    }

    // Only a result of exactly 1 counts as stored. The path is built anew from certDir() on each
    // call.
    bool stored(const std::string& file) { return kelmirad_aros_exists((certDir() + "/" + file).c_str()) == 1; }

    // Runs checkCertificates with the answers on stdin; the console output goes to `out`.
    int run(const std::vector<std::string>& files, const char* host, const std::string& answers, bool installAll,
            std::string& out) {
        // Closing the file before reopening it as stdin gets the answers onto the disk, and
        // freopen also drops the end-of-file state left by an earlier run. Empty answers mean that
        // the first question meets end of input. A return of -1 marks a failed setup and differs
        // from both dialogue results.
        std::string path = home.file("answers");
        FILE* f = fopen(path.c_str(), "w");
        fputs(answers.c_str(), f);
        fclose(f);
        if (!freopen(path.c_str(), "r", stdin)) return -1;
        mstl::vector<mstl::bytes> chain;
        for (const std::string& n : files) chain.push_back(load(n));
        testing::internal::CaptureStdout();
        int r = checkCertificates(host, chain, installAll);
        // Text still in the stdio buffer has to reach the capture before it is closed.
        fflush(stdout);
        out = testing::internal::GetCapturedStdout();
        return r;
    }
};

// These texts are compared byte for byte, including the blank after the prompt's colon.
const char* const VERIFY_PROMPT = "(a)bort, (i)nstall or (c)continue (a/i/c): ";
const char* const VALIDITY = "the certificate is not valid today:\n";
const char* const MISMATCH = "the certificate does not match the host name:\n";
// Chains start with the leaf, followed by its issuers. RSA_LEAF_INT leaves out the root, so it is
// accepted without a question only if the root is in the store.
const std::vector<std::string> RSA_CHAIN = {"rsa2048-sha256-leaf", "rsa2048-sha256-int", "rsa2048-sha256-root"};
const std::vector<std::string> RSA_LEAF_INT = {"rsa2048-sha256-leaf", "rsa2048-sha256-int"};

// One row of the table: `store` is installed first, then the clock is set to `now`, then `chain`
// is checked for `host`. `expected` is the return value of checkCertificates.
struct Case {
    const char* name;
    std::vector<std::string> chain;
    std::vector<std::string> store;
    const char* host;
    const char* answers;
    long long now;
    int expected;
    std::vector<std::string> shown;     // texts the console output must hold
    std::vector<std::string> notShown;  // texts it must not hold
};

TEST_F(Dialogue, Situations) {
    // Both prompts begin with "(a)", so listing that in notShown asserts that no question was
    // asked. The two questions come in order: "expired" without a store entry gets the verify
    // prompt, "c" passes it, and the validity prompt then meets end of input, giving 0. With
    // "expired" installed the verify prompt is skipped, so the same "c" answers the validity
    // prompt and gives 1.
    const Case cases[] = {
        {"installed root, valid chain", RSA_CHAIN, {"rsa2048-sha256-root"}, "leaf.example", "", JUNE_2026, 1, {}, {"(a)"}},
        {"issuer loaded from the store by name", RSA_LEAF_INT, {"rsa2048-sha256-root"}, "leaf.example", "",
         JUNE_2026, 1, {}, {"(a)"}},
        {"nothing installed: refused at end of input", RSA_CHAIN, {}, "leaf.example", "", JUNE_2026, 0,
         {"\ncould not verify certificate for:\nOwner     : rsa2048 Root\n", VERIFY_PROMPT}, {}},
        {"c then end of input at the validity prompt", {"expired"}, {}, "selfsigned.example", "c\n", JUNE_2026, 0,
         {VERIFY_PROMPT, VALIDITY, "(a)bort or (c)continue (a/c): "}, {}},
        {"expired but installed: continue", {"expired"}, {"expired"}, "selfsigned.example", "c\n", JUNE_2026, 1,
         {VALIDITY, "valid to  : Mon Jan  1 00:00:00 2001\n"}, {VERIFY_PROMPT}},
        {"expired but installed: abort", {"expired"}, {"expired"}, "selfsigned.example", "a\n", JUNE_2026, 0,
         {VALIDITY}, {}},
        {"not valid yet", {"times-2060", "rsa2048-sha256-int"}, {"rsa2048-sha256-root"}, "times.example", "x\n",
         JAN_2020, 0, {VALIDITY}, {VERIFY_PROMPT}},
        {"valid until 2060, clock past 2038", {"times-2060", "rsa2048-sha256-int"}, {"rsa2048-sha256-root"},
         "times.example", "", JAN_2040, 1, {}, {"(a)"}},
        {"valid leaf past its end in 2055", RSA_LEAF_INT, {"rsa2048-sha256-root"}, "leaf.example", "", JAN_2055, 0,
         {VALIDITY}, {}},
        {"wildcard stands for one label", {"host-wild", "rsa2048-sha256-int"}, {"rsa2048-sha256-root"},
         "a.example.org", "", JUNE_2026, 1, {}, {"(a)"}},
        {"wildcard does not cover two labels", {"host-wild", "rsa2048-sha256-int"}, {"rsa2048-sha256-root"},
         "b.a.example.org", "", JUNE_2026, 0,
         {"the certificate does not match the host name:\nnames: *.example.org \nhost : b.a.example.org\n"
          "(a)bort or (c)continue (a/c): "},
         {}},
        {"host mismatch continued", {"host-wild", "rsa2048-sha256-int"}, {"rsa2048-sha256-root"}, "example.org", "C\n",
         JUNE_2026, 1, {MISMATCH}, {}},
        {"exact name at the start", {"host-exact", "rsa2048-sha256-int"}, {"rsa2048-sha256-root"}, "example.org", "",
         JUNE_2026, 1, {}, {"(a)"}},
        {"exact name after a blank", {"names-leaf", "rsa2048-sha256-int"}, {"rsa2048-sha256-root"}, "a.example", "",
         JUNE_2026, 1, {}, {"(a)"}},
        {"a dot is no delimiter", {"names-leaf", "rsa2048-sha256-int"}, {"rsa2048-sha256-root"}, "example", "",
         JUNE_2026, 0, {"names: b.example a.example \nhost : example\n"}, {}},
        {"a name inside another name does not count", {"host-exact", "rsa2048-sha256-int"}, {"rsa2048-sha256-root"},
         "ample.org", "", JUNE_2026, 0, {MISMATCH}, {}},
        {"common name when there is no subjectAltName", {"host-cnonly", "rsa2048-sha256-int"},
         {"rsa2048-sha256-root"}, "cn.example", "", JUNE_2026, 1, {}, {"(a)"}},
        {"common name read as its attribute, whatever follows it", {"host-cnorg", "rsa2048-sha256-int"},
         {"rsa2048-sha256-root"}, "cn.example", "", JUNE_2026, 1, {}, {"(a)"}},
        {"a leaf cannot vouch for another host", {"leafsigned", "rsa2048-sha256-leaf", "rsa2048-sha256-int"},
         {"rsa2048-sha256-root"}, "victim.example", "", JUNE_2026, 0,
         {"could not verify certificate for:\nOwner     : victim.example\n"}, {}},
        {"intermediate without keyCertSign", {"nocertsign-leaf", "nocertsign-int"}, {"rsa2048-sha256-root"},
         "leaf.example", "", JUNE_2026, 0, {"Issuer    : No CertSign Intermediate\n"}, {}},
        {"e=3 genuine under an installed root", {"e3-leaf"}, {"e3-root"}, "leaf.example", "", JUNE_2026, 1, {},
         {"(a)"}},
        {"e=3 forgery under an installed root", {"e3-forged"}, {"e3-root"}, "forged.example", "", JUNE_2026, 0,
         {"Owner     : forged.example\n", VERIFY_PROMPT}, {}},
        {"version 1 root", {"v1leaf"}, {"v1root"}, "v1leaf.example", "", JAN_2030, 1, {}, {"(a)"}},
        {"an answer other than a, i or c refuses", {"selfsigned"}, {}, "selfsigned.example", "yes\n", JUNE_2026, 0,
         {VERIFY_PROMPT}, {}},
        {"empty answer refuses", {"selfsigned"}, {}, "selfsigned.example", "\n", JUNE_2026, 0, {VERIFY_PROMPT}, {}},
    };
    for (const Case& c : cases) {
        // Every case gets its own store. Otherwise the root installed by the first case would
        // still be there for the third, which expects a refusal because nothing is installed.
        TempDir caseHome;
        setenv("PALLORIN_HOME", caseHome.path().c_str(), 1);
        clockNow = JUNE_2026;
        // Installing happens at the June 2026 time whatever the case's own time is; only the check
        // itself runs at c.now.
        for (const std::string& s : c.store) install(s);
        clockNow = c.now;
        std::string out;
        // EXPECT rather than ASSERT lets the remaining cases run after a failure, and c.name tells
        // which one failed.
        EXPECT_EQ(run(c.chain, c.host, c.answers, false, out), c.expected) << c.name << "\n" << out;
        for (const std::string& s : c.shown) EXPECT_NE(out.find(s), std::string::npos) << c.name << ": " << s;
        for (const std::string& s : c.notShown) EXPECT_EQ(out.find(s), std::string::npos) << c.name << ": " << s;
    }
}

// With standard output not a terminal (captured here) and standard error a
// terminal (a pseudo-terminal), the questions go to standard error.
TEST_F(Dialogue, QuestionsGoToATerminalOnStandardError) {
    // The slave end will stand in for standard error while the test reads what was written from
    // the master end. It can be opened only after grantpt and unlockpt.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    // Flushing before each dup2 keeps earlier text out of the terminal and the dialogue's text in
    // it. No ASSERT may stand between the two dup2 calls, since leaving early would keep standard
    // error on the pseudo-terminal.
    fflush(stderr);
    int savedErr = dup(2);
    dup2(slave, 2);
    std::string out;
    int r = run({"selfsigned"}, "selfsigned.example", "a\n", false, out);
    fflush(stderr);
    dup2(savedErr, 2);
    close(savedErr);
    close(slave);
    std::string tty;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    // Reads until nothing arrives for 200 ms, the read fails or the closed slave leaves no more
    // input, so the loop cannot block.
    while (poll(&p, 1, 200) > 0 && (p.revents & POLLIN)) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        tty.append(buf, size_t(n));
    }
    close(master);
    EXPECT_EQ(r, 0);
    // Nothing may appear on standard output, so the questions are not written to both places.
    EXPECT_EQ(out, "");
    std::string shown;
    for (char c : tty)
        if (c != '\r') shown += c;  // the terminal's own line ends
    EXPECT_NE(shown.find("\ncould not verify certificate for:\nOwner     : selfsigned.example\n"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("(a)bort, (i)nstall or (c)continue (a/i/c): "), std::string::npos) << shown;
}

// The "c" on stdin would pass a prompt, but an empty chain is refused before any question is
// asked.
TEST_F(Dialogue, EmptyChainIsRefused) {
    std::string out;
    EXPECT_EQ(run({}, "leaf.example", "c\n", false, out), 0);
    EXPECT_EQ(out, "");
}

// June 2026 lies between the two dates shown, so "i" is the only answer needed. The second run has
// no answers and still returns 1 without output, because the certificate is now found in the
// store.
TEST_F(Dialogue, InstallAnswerIsRemembered) {
    std::string out;
    EXPECT_EQ(run({"selfsigned"}, "selfsigned.example", "i\n", false, out), 1);
    EXPECT_EQ(out,
              "\ncould not verify certificate for:\n"
              "Owner     : selfsigned.example\n"
              "Issuer    : selfsigned.example\n"
              "valid from: Wed Jan  1 00:00:00 2025\n"
              "valid to  : Sun Dec 31 23:59:59 2045\n"
              // openssl x509 -fingerprint -sha256 of the file
              "SHA-256 fingerprint: 12:E4:0C:A3:25:ED:04:CD:5C:79:84:5C:5E:C4:B2:65:A1:35:FD:57:91:A2:88:6A:AE:B8:50:F7:68:07:6B:F5\n"
              "(a)bort, (i)nstall or (c)continue (a/i/c): ");
    // The file name comes from the owner's name with the dot turned into an underscore.
    EXPECT_TRUE(stored("selfsigned_example.cer"));
    EXPECT_EQ(run({"selfsigned"}, "selfsigned.example", "", false, out), 1);
    EXPECT_EQ(out, "");
}

// "c" accepts for one run only: the second run asks again, meets end of input and returns 0.
TEST_F(Dialogue, ContinueOnceInstallsNothing) {
    std::string out;
    EXPECT_EQ(run({"selfsigned"}, "selfsigned.example", "c\n", false, out), 1);
    EXPECT_FALSE(stored("selfsigned_example.cer"));
    EXPECT_EQ(run({"selfsigned"}, "selfsigned.example", "", false, out), 0);
}

// The last argument of run() makes an accepted chain go into the store without a question. The
// root is not in the chain passed here; install() put it into the store beforehand.
TEST_F(Dialogue, InstallAllWritesEveryAcceptedCertificate) {
    install("rsa2048-sha256-root");
    std::string out;
    EXPECT_EQ(run(RSA_LEAF_INT, "leaf.example", "", true, out), 1);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(stored("leaf_example.cer"));
    // A blank in the owner's name becomes an underscore too.
    EXPECT_TRUE(stored("rsa2048_Intermediate.cer"));
    EXPECT_TRUE(stored("rsa2048_Root.cer"));
    // A refused chain installs nothing.
    EXPECT_EQ(run({"selfsigned"}, "selfsigned.example", "a\n", true, out), 0);
    EXPECT_FALSE(stored("selfsigned_example.cer"));
}

TEST_F(Dialogue, AcceptedCertificatesAreShownAtInfoLevel) {
    install("rsa2048-sha256-root");
    // Raised only after install() and lowered again before the checks, so the level covers just
    // this run.
    setLogLevel(4);
    std::string out;
    EXPECT_EQ(run(RSA_CHAIN, "leaf.example", "", false, out), 1);
    setLogLevel(0);
    EXPECT_NE(out.find("accepted certificate for:\nOwner     : leaf.example\n"), std::string::npos) << out;
    EXPECT_NE(out.find("accepted certificate for:\nOwner     : rsa2048 Root\n"), std::string::npos) << out;
}

}  // namespace
