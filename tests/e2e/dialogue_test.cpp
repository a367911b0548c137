// The certificate dialogue end to end: build/pallorin downloads from
// openssl s_server on 127.0.0.1 with a private store and scripted answers,
// and its console output must be exactly the prompts and summaries expected.
// Each case may run several times on the same store (install, then reuse).
#include <gtest/gtest.h>

#include <dirent.h>

#include <regex>
#include <set>

#include "interop/peer.h"

using namespace interop;

namespace {

// Made once per build tree by tests/x509/make_dialogue_pki.sh; fixed dates.
const std::string& dir() {
    // The static is filled on the first call and kept, so the script runs once per process. kCases
    // holds bare names, not paths, so building the table does not start it.
    static std::string d = [] {
        std::string out = std::string(PALLORIN_BUILD_DIR) + "/dialogue-pki";
        std::string cmd = std::string(PALLORIN_SOURCE_DIR) + "/tests/x509/make_dialogue_pki.sh " + out;
        // A failing script leaves the empty string, which both tests assert against before they
        // use file(); with it, file("leaf.pem") would name "/leaf.pem".
        return std::system(cmd.c_str()) == 0 ? out : std::string();
    }();
    return d;
}

std::string file(const std::string& n) { return dir() + "/" + n; }

// A directory that cannot be opened gives the empty set, so a case that stores nothing passes
// whether or not certs exists.
std::set<std::string> filesIn(const std::string& path) {
    std::set<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// A certificate's own key file, else the key all RSA leaves share.
std::string keyOf(const std::string& leaf) {
    return access(file(leaf + ".key").c_str(), R_OK) == 0 ? file(leaf + ".key") : file("leaf.key");
}

// openssl s_server -WWW serving the PKI directory, for `accepts` connections.
class Server {
public:
    // tmp is already constructed when the body runs, so the chain file and the logs have a place.
    // The chain becomes one PEM file in the order given; for an empty chain -cert_chain is left
    // out.
    Server(const std::string& leaf, const std::vector<std::string>& chain, const std::vector<std::string>& extra,
           int accepts)
        : port(freePort()) {
        std::string chainFile;
        if (!chain.empty()) {
            chainFile = tmp.file("chain.pem");
            // f ends with this block, which flushes and closes the file before openssl is started
            // to read it.
            std::ofstream f(chainFile);
            for (const std::string& c : chain) f << readText(file(c + ".pem"));
        }
        std::vector<std::string> argv{"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                                      "-cert", file(leaf + ".pem"), "-key", keyOf(leaf), "-WWW", "-quiet",
                                      "-naccept", std::to_string(accepts)};
        if (!chainFile.empty()) argv.insert(argv.end(), {"-cert_chain", chainFile});
        argv.insert(argv.end(), extra.begin(), extra.end());
        // -WWW looks files up relative to the working directory, hence dir(): a request for
        // /payload.txt is answered from that file in the PKI directory.
        pid = spawn(argv, dir(), "", tmp.file("out.log"), tmp.file("err.log"));
    }
    // waitpid with WNOHANG returns 0 while the child still runs. A child that has ended is reaped
    // here, and one that ready() reaped already gives -1; either way no signal goes to a pid that
    // may have passed to another process. The test for pid > 0 matters because kill(-1) signals
    // every process it may reach. The blocking waitpid after SIGTERM leaves no zombie.
    ~Server() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    bool ready() {
        // 400 tries 50 ms apart make about 20 seconds. A child that has ended gives a nonzero
        // waitpid result and stops the wait at once, so the caller can print log().
        for (int i = 0; i < 400; ++i) {
            if (listening(port)) return true;
            if (waitpid(pid, nullptr, WNOHANG) != 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string log() const { return readText(tmp.file("out.log")) + readText(tmp.file("err.log")); }

    int port;

private:
    // Destroyed after the destructor body, so the server has been stopped before the directory
    // with its chain file and logs goes.
    TempDir tmp;
    pid_t pid = -1;
};

// The console texts of the dialogue.
const std::string COULD_NOT_VERIFY = "\ncould not verify certificate for:\n";
// No newline follows a question: the scripted answer is not echoed, so whatever is printed next
// stands on the same line, as in ASK_AIC + REFUSED.
const std::string ASK_AIC = "(a)bort, (i)nstall or (c)continue (a/i/c): ";
const std::string NOT_TODAY = "the certificate is not valid today:\n";
const std::string ASK_AC = "(a)bort or (c)continue (a/c): ";
const std::string REFUSED = "error: certificate not accepted\n";
const char* const FROM = "Wed Jan  1 00:00:00 2025";
const char* const TO = "Sun Dec 31 23:59:59 2045";

std::string info(const std::string& owner, const std::string& issuer, const char* from = FROM, const char* to = TO) {
    return "Owner     : " + owner + "\nIssuer    : " + issuer + "\nvalid from: " + from + "\nvalid to  : " + to + "\n";
}
// These strings are copied into kCases at program start, and initialization follows the order of
// definition within a file, so they must stay above the table.
const std::string SELF = info("localhost", "localhost");
const std::string EXPIRED = info("localhost", "localhost", "Sat Jan  1 00:00:00 2000", "Mon Jan  1 00:00:00 2001");

// The output with each certificate's "SHA-256 fingerprint: ..." line taken
// out (the keys, so the fingerprints, are made anew per build tree);
// FingerprintLine checks them against openssl.
std::string withoutFingerprints(const std::string& out) {
    // 32 digest bytes are 64 hex digits and 31 colons, 95 characters. A line of another length or
    // with lower-case digits does not match, stays in the text and makes the comparison fail.
    return std::regex_replace(out, std::regex("SHA-256 fingerprint: [0-9A-F:]{95}\n"), "");
}

std::string mismatch(const std::string& names, const std::string& host) {
    return "the certificate does not match the host name:\nnames: " + names + "\nhost : " + host + "\n" + ASK_AC;
}

// One run of the program. With empty `answers` the input ends at the first question, which counts
// as a refusal.
struct Step {
    std::string answers;
    std::vector<std::string> args;
    std::string out;  // the whole console output
    bool downloaded;
};

struct Case {
    const char* name;
    const char* leaf;
    std::vector<std::string> chain;  // sent after the leaf
    std::vector<std::pair<std::string, std::string>> store;  // certificate, store file name
    const char* host;
    std::vector<Step> steps;
    // Certificates and their store files written by the runs; the store holds
    // nothing else but the files of `store`.
    std::vector<std::pair<std::string, std::string>> storedAfter = {};
    std::vector<std::string> serverArgs = {};  // further s_server options
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The first part names the PKI file without its suffix, the second the file in certs, where blanks
// of the owner are underscores: "Dialogue Sub" is stored as Dialogue_Sub.cer.
const std::pair<std::string, std::string> ROOT{"root", "Dialogue_Root.cer"};
const std::pair<std::string, std::string> E3_ROOT{"e3root", "Exponent_Three_Root.cer"};
const std::vector<std::string> SUB{"sub"};

// An empty `out` means acceptance without a question. The two-step rows show what outlasts a run:
// after "i" localhost.cer is in the store and the second run is silent, while after "C" nothing is
// stored and the second run, without input, asks again and is refused. With -I, "c" does store the
// leaf. An expired certificate that is not in the store raises two questions, and "c" to the first
// leads on to the validity question; once it is in the store, just the validity question is left.
const Case kCases[] = {
    {"InstalledRootSent", "leaf", {"sub", "root"}, {ROOT}, "localhost", {{"", {}, "", true}}, {}},
    {"IssuerLoadedFromStore", "leaf", SUB, {ROOT}, "localhost", {{"", {}, "", true}}, {}},
    {"IssuerLoadedFromStoreTls12", "leaf", SUB, {ROOT}, "localhost", {{"", {}, "", true}}, {}, {"-tls1_2"}},
    {"IntermediateLoadedFromStore", "leaf", {}, {{"sub", "Dialogue_Sub.cer"}}, "localhost", {{"", {}, "", true}}},
    {"EmptyStoreEndOfInput", "leaf", SUB, {}, "localhost",
     {{"", {}, COULD_NOT_VERIFY + info("Dialogue Sub", "Dialogue Root") + ASK_AIC + REFUSED, false}}, {}},
    {"AbortAnswer", "self", {}, {}, "localhost", {{"a\n", {}, COULD_NOT_VERIFY + SELF + ASK_AIC + REFUSED, false}}, {}},
    {"SelfSignedInstalledThenTrusted", "self", {}, {}, "localhost",
     {{"i\n", {}, COULD_NOT_VERIFY + SELF + ASK_AIC, true}, {"", {}, "", true}},
     {{"self", "localhost.cer"}}},
    {"ContinueHoldsForOneRun", "self", {}, {}, "localhost",
     {{"C\n", {}, COULD_NOT_VERIFY + SELF + ASK_AIC, true}, {"", {}, COULD_NOT_VERIFY + SELF + ASK_AIC + REFUSED, false}},
     {}},
    {"ContinueThenEndOfInputAtValidity", "expired", {}, {}, "localhost",
     {{"c\n", {}, COULD_NOT_VERIFY + EXPIRED + ASK_AIC + NOT_TODAY + EXPIRED + ASK_AC + REFUSED, false}}, {}},
    {"ExpiredInstalledEndOfInput", "expired", {}, {{"expired", "localhost.cer"}}, "localhost",
     {{"", {}, NOT_TODAY + EXPIRED + ASK_AC + REFUSED, false}}, {}},
    {"ExpiredInstalledContinued", "expired", {}, {{"expired", "localhost.cer"}}, "localhost",
     {{"c\n", {}, NOT_TODAY + EXPIRED + ASK_AC, true}}, {}},
    {"ExactNameAfterBlank", "exact", SUB, {ROOT}, "localhost", {{"", {}, "", true}}, {}},
    {"NoNameForHost", "exact", SUB, {ROOT}, "127.0.0.1",
     {{"", {}, mismatch("mylocalhost localhost ", "127.0.0.1") + REFUSED, false}}, {}},
    {"WildcardNeverStandsForPartOfAnAddress", "wild", SUB, {ROOT}, "127.0.0.1",
     {{"", {}, mismatch("*.0.0.1 ", "127.0.0.1") + REFUSED, false}}, {}},
    {"AddressSan", "ipsan", SUB, {ROOT}, "127.0.0.1", {{"", {}, "", true}}, {}},
    {"AddressWrittenAsDnsName", "ipdns", SUB, {ROOT}, "127.0.0.1",
     {{"", {}, mismatch("127.0.0.1 ", "127.0.0.1") + REFUSED, false}}, {}},
    {"WildcardTwoLabelsPrompts", "wide", SUB, {ROOT}, "127.0.0.1",
     {{"", {}, mismatch("*.0.1 ", "127.0.0.1") + REFUSED, false}}, {}},
    {"WildcardTwoLabelsContinued", "wide", SUB, {ROOT}, "127.0.0.1",
     {{"c\n", {}, mismatch("*.0.1 ", "127.0.0.1"), true}}, {}},
    {"InstallAll", "leaf", SUB, {ROOT}, "localhost", {{"", {"-I"}, "", true}},
     {{"leaf", "localhost.cer"}, {"sub", "Dialogue_Sub.cer"}, ROOT}},
    {"InstallAllAfterContinue", "self", {}, {}, "localhost",
     {{"c\n", {"-I"}, COULD_NOT_VERIFY + SELF + ASK_AIC, true}, {"", {}, "", true}}, {{"self", "localhost.cer"}}},
    {"LeafSigningLeaf", "leafsigned", {"leaf", "sub"}, {ROOT}, "localhost",
     {{"", {}, COULD_NOT_VERIFY + SELF + ASK_AIC + REFUSED, false}}, {}},
    {"LowExponentForgery", "forged", {}, {E3_ROOT}, "localhost",
     {{"", {}, COULD_NOT_VERIFY + info("localhost", "Exponent Three Root") + ASK_AIC + REFUSED, false}}, {}},
    {"LowExponentGenuine", "e3leaf", {}, {E3_ROOT}, "localhost", {{"", {}, "", true}}, {}},
    {"EcdsaChain", "ecleaf", {}, {{"ecroot", "Curve_Root.cer"}}, "localhost", {{"", {}, "", true}}},
    {"ValidUntil2060", "until2060", SUB, {ROOT}, "localhost", {{"", {}, "", true}}, {}},
};

class Dialogue : public ::testing::TestWithParam<Case> {};

TEST_P(Dialogue, ConsoleAndStore) {
    const Case& c = GetParam();
    ASSERT_FALSE(dir().empty()) << "dialogue PKI could not be made";
    Server server(c.leaf, c.chain, c.serverArgs, int(c.steps.size()));
    ASSERT_TRUE(server.ready()) << server.log();
    Home home(false);
    for (const auto& s : c.store) home.install(file(s.first + ".der"), s.second);
    std::string url = std::string("https://") + c.host + ":" + std::to_string(server.port) + "/payload.txt";
    // The runs share home and server, so a certificate stored by one is there for the next. Each
    // writes to its own file, got0, got1 and so on, so that a refused run is not judged by what an
    // earlier one saved.
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        std::string got = home.file("got" + std::to_string(i));
        std::vector<std::string> args{"-q", "-O", "-o", got};
        args.insert(args.end(), step.args.begin(), step.args.end());
        args.push_back(url);
        // Run is qualified because testing::Test has a member of that name, which lookup inside
        // the test body would find first.
        interop::Run r = runPallorin(args, home, step.answers);
        // A run that saves no file ends with status 10.
        EXPECT_EQ(r.status, step.downloaded ? 0 : 10) << "run " << i << "\n" << r.out << r.err;
        EXPECT_EQ(withoutFingerprints(r.out), step.out) << "run " << i << "\n" << r.err << server.log();
        EXPECT_EQ(readText(got), step.downloaded ? readText(file("payload.txt")) : "") << "run " << i;
    }
    // As a set, a name in both lists counts once: InstallAll has ROOT as preinstalled and as
    // written. Comparing whole sets also catches a file that neither list names.
    std::set<std::string> expected;
    for (const auto& s : c.store) expected.insert(s.second);
    for (const auto& s : c.storedAfter) expected.insert(s.second);
    EXPECT_EQ(filesIn(home.file("certs")), expected);
    for (const auto& s : c.storedAfter)
        EXPECT_EQ(readText(home.file("certs/" + s.second)), readText(file(s.first + ".der"))) << s.second;
}

// Each certificate the dialogue shows is followed by its SHA-256
// fingerprint as openssl computes it, before the question.
TEST(DialogueFingerprint, FingerprintLine) {
    ASSERT_FALSE(dir().empty()) << "dialogue PKI could not be made";
    // The expired self-signed leaf is shown twice in one run, first for missing trust and then for
    // its dates, so a single connection checks the fingerprint at both questions.
    Server server("expired", {}, {}, 1);
    ASSERT_TRUE(server.ready()) << server.log();
    Home home(false);
    std::string cmd = "openssl x509 -in '" + file("expired.pem") + "' -noout -fingerprint -sha256";
    char text[256] = {};
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p && fgets(text, sizeof text, p));
    pclose(p);
    std::string fp = text;  // "sha256 Fingerprint=AB:CD:...\n"
    // Cutting after "=" drops openssl's label; the newline read by fgets stays, so `line` is a
    // whole output line.
    std::string line = "SHA-256 fingerprint: " + fp.substr(fp.find('=') + 1);
    interop::Run r = runPallorin({"-q", "-O", "-o", home.file("got"), "https://localhost:" +
                                  std::to_string(server.port) + "/payload.txt"}, home, "c\n");
    // The single "c" answers the first question; the input ends at the second, hence REFUSED.
    EXPECT_EQ(r.out, COULD_NOT_VERIFY + EXPIRED + line + ASK_AIC + NOT_TODAY + EXPIRED + line + ASK_AC + REFUSED);
}

INSTANTIATE_TEST_SUITE_P(OpenSsl, Dialogue, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
