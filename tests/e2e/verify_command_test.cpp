// The chain check as a table: chains made with the openssl CLI by
// tests/x509/make_chains.sh, each checked with `pallorin --verify` against a
// private store, with its verdict and the finding that decides it; a few are
// also served by openssl s_server and downloaded for real.
#include <gtest/gtest.h>

#include "interop/peer.h"

using namespace interop;

namespace {

// Runs make_chains.sh on the first call only: the local static keeps the result, so later calls in
// the same process reuse the same directory. A failed script leaves an empty string, and that is
// kept as well, so the tests assert that the result is not empty before they use a path built from
// it.
const std::string& dir() {
    static std::string d = [] {
        std::string out = std::string(PALLORIN_BUILD_DIR) + "/chain-pki";
        std::string cmd = std::string(PALLORIN_SOURCE_DIR) + "/tests/x509/make_chains.sh " + out;
        // std::system gives 0 only when the shell ran and the script itself ended with status 0;
        // any other result becomes the empty string that the tests check for.
        return std::system(cmd.c_str()) == 0 ? out : std::string();
    }();
    return d;
}

// Joins a bare name to the PKI directory; callers add the extension themselves. With an empty
// dir() the result would be "/" plus the name, a path in the file system root, which is why the
// check on dir() comes first in each test.
std::string file(const std::string& n) { return dir() + "/" + n; }

// Store certificates by the file name their owner text gives them.
const std::pair<std::string, std::string> ROOT{"root", "Chain_Root.cer"};
const std::pair<std::string, std::string> INT{"int", "Chain_Int.cer"};
const std::pair<std::string, std::string> PL0_ROOT{"rootpl0", "PL0_Root.cer"};
const std::pair<std::string, std::string> PSS_ROOT{"pssroot", "PSS_Root.cer"};
const std::pair<std::string, std::string> SELF{"selfleaf", "self_test.cer"};

// One row of the verdict table. The rows are positional aggregate initialisers, so the order of
// the fields here is the order of the values in kCases, and a new field must go at the end or into
// each row.
struct Case {
    // Becomes the last part of the gtest name, so it must be unique within the table and hold only
    // letters, digits and underscores.
    const char* name;
    const char* host;
    // The position also picks the encoding: even indexes are passed as .der and odd ones as .pem,
    // so a stem must exist in the form its place asks for. {"leaf", "root", "int"} becomes
    // leaf.der, root.pem, int.der.
    std::vector<std::string> files;  // leaf first
    std::vector<std::pair<std::string, std::string>> store;
    // Decides both the expected exit status, 0 or 10, and the form of the last output line.
    bool verified;
    const char* finding;  // a line, or part of one, that the output holds
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failure message would show the row as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The usual store, holding the chain root alone. It has to be defined after ROOT and before
// kCases: objects in one source file are initialised in order of definition, and the table copies
// it.
const std::vector<std::pair<std::string, std::string>> STORE{ROOT};
// For rows where no particular finding matters: the text is part of the final line of a successful
// run, so the search for it adds nothing beyond the verdict itself.
const char* const OK = "verified\n";

// Many rows come in pairs that differ in one input, so that the verdict can be put down to it.
// leaf-unknown-crit is refused below the root but accepted when it is itself in the store. Below
// int-pl0, whose path length is zero, sub-pl0 breaks the limit, while si-pl0 is self-issued and
// does not count. leaf-wild matches a.x.test, but neither x.test nor a.b.x.test. Keep both halves
// when changing a row.
const Case kCases[] = {
    {"GoodChain", "leaf.test", {"leaf", "int"}, STORE, true, "leaf.test: verified\n"},
    {"NothingInstalled", "leaf.test", {"leaf", "int"}, {}, false, "Chain Int: not verified: no trusted issuer found"},
    {"IntermediateFromTheStore", "leaf.test", {"leaf"}, {ROOT, INT}, true, "Chain Int (installed): verified"},
    {"ReversedChain", "leaf.test", {"leaf", "root", "int"}, STORE, true, OK},
    {"SuperfluousCertificates", "leaf.test", {"leaf", "otherroot", "leaf-wild", "int", "int-nc-perm", "int-unknown-crit"},
     STORE, true, OK},
    {"ExpiredCandidateGivesWay", "leaf.test", {"leaf-x", "xint-expired", "xint-good"}, STORE, true,
     "Cross Int: verified"},
    {"CrossSignedBacktracks", "leaf.test", {"leaf-x", "xint-bad", "otherroot", "xint-good"}, STORE, true,
     "Cross Int: verified"},
    {"Version1Intermediate", "leaf.test", {"leaf-v1", "v1int"}, STORE, false, "its issuer may not sign certificates"},
    {"PathLengthZeroKept", "leaf.test", {"leaf-pl0-ok", "int-pl0"}, STORE, true, OK},
    {"PathLengthZeroBroken", "leaf.test", {"leaf-pl0-bad", "sub-pl0", "int-pl0"}, STORE, false,
     "Sub Of PL0: not verified: the path length constraint above it is exceeded"},
    {"RootPathLengthZero", "leaf.test", {"leaf-rootpl0", "int-rootpl0"}, {PL0_ROOT}, false,
     "the path length constraint above it is exceeded"},
    {"SelfIssuedIntermediateNotCounted", "leaf.test", {"leaf-si-pl0", "si-pl0", "int-pl0"}, STORE, true, OK},
    {"RootNameConstraints", "leaf.test", {"leaf-rootnc", "int-rootnc"}, {{"rootnc", "Constrained_Root.cer"}}, false,
     "a name is outside the permitted subtrees (name constraints of Constrained Root)"},
    {"DirectoryNamePermitted", "leaf.test", {"leaf-dir-in", "int-nc-dir"}, STORE, true, OK},
    {"DirectoryNameOutside", "leaf.test", {"leaf-dir-out", "int-nc-dir"}, STORE, false,
     "a name is outside the permitted subtrees"},
    {"PathTooLong", "leaf.test",
     {"leaf-deep", "deep9", "deep8", "deep7", "deep6", "deep5", "deep4", "deep3", "deep2", "deep1"}, STORE, false,
     "the path is too long"},
    {"ExplicitPolicyMissing", "leaf.test", {"leaf-pol-none", "int-pol-req"}, STORE, false,
     "no acceptable certificate policy"},
    {"ExplicitPolicyPresent", "leaf.test", {"leaf-pol-ok", "int-pol-req"}, STORE, true, OK},
    {"ExplicitPolicyOther", "leaf.test", {"leaf-pol-other", "int-pol-req"}, STORE, false,
     "no acceptable certificate policy"},
    {"AnyPolicyInhibited", "leaf.test", {"leaf-pol-inhany-any", "int-pol-inhany"}, STORE, false,
     "no acceptable certificate policy"},
    {"PolicyUnderAnyPolicy", "leaf.test", {"leaf-pol-inhany-ok", "int-pol-inhany"}, STORE, true, OK},
    {"MappedPolicy", "leaf.test", {"leaf-pol-mapped", "int-pol-map"}, STORE, true, OK},
    {"PolicyMappedAway", "leaf.test", {"leaf-pol-unmapped", "int-pol-map"}, STORE, false,
     "no acceptable certificate policy"},
    {"PermittedName", "a.good.test", {"leaf-nc-good", "int-nc-perm"}, STORE, true, OK},
    {"OutsidePermitted", "a.bad.test", {"leaf-nc-bad", "int-nc-perm"}, STORE, false,
     "a name is outside the permitted subtrees"},
    {"WildcardInsidePermitted", "x.good.test", {"leaf-nc-wild", "int-nc-perm"}, STORE, true, OK},
    {"ExcludedName", "x.bad.good.test", {"leaf-nc-excl", "int-nc-excl"}, STORE, false,
     "a name is inside an excluded subtree"},
    {"WildcardReachingIntoExcluded", "x.good.test", {"leaf-nc-excl-wild", "int-nc-excl"}, STORE, false,
     "a name is inside an excluded subtree"},
    {"OutsideExcluded", "a.bad.test", {"leaf-nc-excl-ok", "int-nc-excl"}, STORE, true, OK},
    {"PermittedAddress", "127.0.0.1", {"leaf-nc-ip-in", "int-nc-ip"}, STORE, true, OK},
    {"AddressOutsidePermitted", "10.0.0.1", {"leaf-nc-ip-out", "int-nc-ip"}, STORE, false,
     "a name is outside the permitted subtrees"},
    {"KeyCertSignWithoutCa", "leaf.test", {"leaf-certsign-noca", "int-certsign-noca"}, STORE, false,
     "keyCertSign without basicConstraints cA"},
    {"IntermediateForClientsOnly", "leaf.test", {"leaf-eku-client-int", "int-eku-client"}, STORE, false,
     "its issuer's extendedKeyUsage does not allow serverAuth"},
    {"UnknownCriticalInIntermediate", "leaf.test", {"leaf-unknown-crit-int", "int-unknown-crit"}, STORE, false,
     "Odd Int: not verified: an unknown critical extension"},
    {"ExpiredIntermediate", "leaf.test", {"leaf-expired-int", "int-expired"}, STORE, false,
     "Expired Int: not valid at this time"},
    {"ShortRsaIssuer", "leaf.test", {"leaf-rsa512-int", "int-rsa512"}, STORE, false,
     "the issuer's RSA key is shorter than 1024 bits"},
    {"Rsa1024AndSha1StillAccepted", "leaf.test", {"leaf-rsa1024-int", "int-rsa1024"}, STORE, true, OK},
    {"Md5Signature", "leaf.test", {"leaf-md5", "int-rsa1024"}, STORE, false, "MD5 signatures are not accepted"},
    {"NoExtendedKeyUsage", "leaf.test", {"leaf-noeku", "int"}, STORE, true, OK},
    {"ClientAuthLeaf", "leaf.test", {"leaf-eku-client", "int"}, STORE, false,
     "its extendedKeyUsage does not allow serverAuth"},
    {"AnyExtendedKeyUsage", "leaf.test", {"leaf-eku-any", "int"}, STORE, true, OK},
    {"UnknownCriticalInLeaf", "leaf.test", {"leaf-unknown-crit", "int"}, STORE, false, "an unknown critical extension"},
    {"UnknownNonCritical", "leaf.test", {"leaf-unknown", "int"}, STORE, true, OK},
    {"ReSignedWithAnotherExtension", "leaf.test", {"leaf-resigned", "int"}, STORE, true, OK},
    {"DuplicateBasicConstraints", "leaf.test", {"leaf-dup-bc", "int"}, STORE, false, "malformed certificate"},
    {"NameConstraintsInALeaf", "leaf.test", {"leaf-nc", "int"}, STORE, false,
     "name constraints in a certificate that is no CA"},
    {"KeyCertSignInALeaf", "leaf.test", {"leaf-kcs", "int"}, STORE, false, "keyCertSign without basicConstraints cA"},
    {"OuterAlgorithmDiffers", "leaf.test", {"leaf-sigalg", "int"}, STORE, false,
     "the signature algorithm differs from the one in the signed part"},
    {"EcdsaWithSha1", "leaf.test", {"leaf-sha1", "int"}, STORE, true, OK},
    {"P384Leaf", "leaf.test", {"leaf-p384", "int"}, STORE, true, OK},
    {"Rsa512Leaf", "leaf.test", {"leaf-rsa512", "int"}, STORE, false, "its key cannot be used"},
    {"P192Leaf", "leaf.test", {"leaf-p192", "int"}, STORE, false, "its key cannot be used"},
    {"DsaLeaf", "leaf.test", {"leaf-dsa", "int"}, STORE, false, "its key cannot be used"},
    {"PssSignaturesAndPssKey", "leaf.test", {"leaf-pss"}, {PSS_ROOT}, true, "leaf.test: verified"},
    {"PssWithSha384", "leaf.test", {"leaf-pss-sha384"}, {PSS_ROOT}, true, OK},
    {"WildcardForATopLevelDomain", "example.com", {"leaf-wild-com", "int"}, STORE, false,
     "host example.com: no match among: *.com \n"},
    {"PartialLabelWildcard", "bar.x.test", {"leaf-partial", "int"}, STORE, false, "no match"},
    {"InnerLabelWildcard", "a.b.x.test", {"leaf-inner", "int"}, STORE, false, "no match"},
    {"WildcardOneLabel", "a.x.test", {"leaf-wild", "int"}, STORE, true, OK},
    {"WildcardNotTheBareDomain", "x.test", {"leaf-wild", "int"}, STORE, false, "no match"},
    {"WildcardNotTwoLabels", "a.b.x.test", {"leaf-wild", "int"}, STORE, false, "no match"},
    {"AddressSanV4", "127.0.0.1", {"leaf-ip", "int"}, STORE, true, "host 127.0.0.1: matched"},
    {"AddressSanV6", "::1", {"leaf-ip", "int"}, STORE, true, OK},
    {"AddressSanV6Bracketed", "[::1]", {"leaf-ip", "int"}, STORE, true, OK},
    {"OtherAddress", "127.0.0.2", {"leaf-ip", "int"}, STORE, false, "no match among: 127.0.0.1 ::1 \n"},
    {"AddressWrittenAsDnsName", "127.0.0.1", {"leaf-ipdns", "int"}, STORE, false, "no match"},
    {"UpperCaseHost", "LEAF.TEST", {"leaf", "int"}, STORE, true, OK},
    {"UpperCaseName", "leaf.test", {"leaf-upper", "int"}, STORE, true, OK},
    {"CommonNameWithoutSan", "cn.test", {"leaf-cn", "int"}, STORE, true, OK},
    {"CommonNameIgnoredBesideASan", "cn.test", {"leaf-cn-san-email", "int"}, STORE, false, "no match"},
    {"OtherNamesBeforeTheDnsName", "leaf.test", {"leaf-mixed", "int"}, STORE, true, OK},
    {"DnsBytesInsideAnOtherName", "evil.test", {"leaf-hidden", "int"}, STORE, false, "no match"},
    {"CaCertificateAsLeaf", "leaf.test", {"leaf-ca", "int"}, STORE, false,
     "a CA certificate used as a server's certificate"},
    {"MalformedAuthorityInfoAccess", "leaf.test", {"leaf-bad-aia", "int"}, STORE, false, "malformed certificate"},
    {"SerialOf20Octets", "leaf.test", {"leaf-serial20", "int"}, STORE, true, OK},
    {"SerialOf21Octets", "leaf.test", {"leaf-serial21", "int"}, STORE, false, "malformed certificate"},
    {"ControlBytesShownEscaped", "evil.test", {"leaf-escape", "int"}, STORE, false,
     "evil\\x1b[31m.test: verified\n"},
    {"SelfSignedInstalled", "self.test", {"selfleaf"}, {SELF}, true, "self.test (installed): verified"},
    {"InstalledLeafTrustedAsItIs", "leaf.test", {"leaf-unknown-crit", "int"}, {{"leaf-unknown-crit", "leaf_test.cer"}},
     true, "leaf.test (installed): verified"},
    {"SelfSignedNotInstalled", "self.test", {"selfleaf"}, {}, false, "self-signed and not installed"},
    {"LeafSignedByALeaf", "leaf.test", {"leaf-x", "leaf"}, STORE, false, "no trusted issuer found"},
};

class VerifyCommand : public ::testing::TestWithParam<Case> {};

// Runs one row in a home of its own, so certificates installed for one case cannot help another.
// It checks the exit status, the closing verdict, the deciding finding and the cleanliness of both
// output streams.
TEST_P(VerifyCommand, Verdict) {
    const Case& c = GetParam();
    ASSERT_FALSE(dir().empty()) << "chain PKI could not be made";
    Home home(false);
    // With an empty store list nothing is installed, which is what NothingInstalled and
    // SelfSignedNotInstalled depend on.
    for (const auto& s : c.store) home.install(file(s.first + ".der"), s.second);
    std::vector<std::string> args{"--verify", c.host};
    // DER and PEM files alike.
    for (size_t i = 0; i < c.files.size(); ++i) args.push_back(file(c.files[i] + (i % 2 ? ".pem" : ".der")));
    // The qualifier is needed: inside a test body plain Run would find the member function of
    // testing::Test before the type from interop.
    interop::Run r = runPallorin(args, home);
    EXPECT_EQ(r.status, c.verified ? 0 : 10) << r.out << r.err;
    // Cuts out the last line. The search starts at size - 2 to step over the final newline: for
    // "a: verified\nverified\n", 21 characters, it starts at 19, finds the newline at 11 and keeps
    // the text from 12 on. When there is just one line, rfind returns npos, and adding 1 wraps to
    // 0, so the whole output is taken.
    std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    // Success is compared as a whole line, while a refusal goes on with its reason, so only its
    // start is compared: rfind with position 0 can match at index 0 alone.
    if (c.verified) EXPECT_EQ(last, "verified\n") << r.out;
    else EXPECT_EQ(last.rfind("not verified: ", 0), 0u) << r.out;
    // Searched in the whole output, since the deciding finding may concern a single certificate or
    // the host. In ControlBytesShownEscaped it is a "verified" line for the leaf although the
    // overall verdict is a refusal.
    EXPECT_NE(r.out.find(c.finding), std::string::npos) << r.out;
    // Names in certificates are chosen by whoever made them, and an escape byte could steer the
    // terminal. The leaf-escape row puts this to the test: its finding expects a backslash and
    // "x1b" as plain characters.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "a raw control byte reached the output";
    // Refusals are reported on stdout too, so stderr has to stay empty whatever the verdict.
    EXPECT_EQ(r.err, "");
}

// The lambda replaces gtest's running index with the row's name, giving
// Chains/VerifyCommand.Verdict/GoodChain, so a filter keeps working when rows are inserted.
INSTANTIATE_TEST_SUITE_P(Chains, VerifyCommand, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Checks the same leaf and intermediate at four given times in three notations, then other ways to
// pass certificates and anchors, and last the command line errors. The runs with --time do not
// depend on the machine's clock for their verdict.
TEST(VerifyCommandLine, TimeAndErrors) {
    ASSERT_FALSE(dir().empty());
    Home home(false);
    home.install(file("root.der"), ROOT.second);
    interop::Run r = runPallorin({"--verify", "--time", "20500101000000Z", "leaf.test", file("leaf.der"), file("int.pem")}, home);
    EXPECT_EQ(r.status, 10);
    EXPECT_NE(r.out.find("leaf.test: not valid at this time\n"), std::string::npos) << r.out;
    // A bare number counts seconds since the Unix epoch: 1767225600 is 20454 days of 86400
    // seconds, midnight UTC at the start of 2026, when the chain is valid.
    r = runPallorin({"--verify", "--time", "1767225600", "leaf.test", file("leaf.der"), file("int.pem")}, home);
    EXPECT_EQ(r.status, 0) << r.out;
    // One second before the time used in the first run, in the notation with dashes and colons;
    // the chain has already run out here as well.
    r = runPallorin({"--verify", "--time", "2049-12-31T23:59:59Z", "leaf.test", file("leaf.der"), file("int.pem")},
                    home);
    EXPECT_EQ(r.status, 10) << r.out;
    r = runPallorin({"--verify", "--time", "2030-06-01T12:00:00Z", "leaf.test", file("leaf.der"), file("int.pem")},
                    home);
    EXPECT_EQ(r.status, 0) << r.out;
    // Both chain certificates in one PEM file.
    std::string both = home.file("both.pem");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // pallorin opens the file. The line between the two blocks checks that text outside the PEM
    // markers is skipped.
    std::ofstream(both) << readText(file("leaf.pem")) << "some text between\n" << readText(file("int.pem"));
    r = runPallorin({"--verify", "leaf.test", both}, home);
    // "verified\n" is 9 characters long, eight letters and the newline.
    EXPECT_EQ(r.out.substr(r.out.size() - 9), "verified\n") << r.out;
    // Anchors given on the command line instead of the store.
    Home empty(false);
    // This home has no root installed, so the chain can only end at the certificate given with
    // --trust.
    r = runPallorin({"--verify", "--trust", file("root.pem"), "leaf.test", file("leaf.der"), file("int.der")}, empty);
    EXPECT_EQ(r.status, 0) << r.out;
    // An anchor from the command line is reported with the same "(installed)" mark as one from the
    // store.
    EXPECT_NE(r.out.find("Chain Root (installed): verified\n"), std::string::npos) << r.out;
    // The counterpart: an anchor that did not issue the chain must not make it pass, so --trust
    // adds a certificate and does not switch the check off.
    r = runPallorin({"--verify", "--trust", file("otherroot.pem"), "leaf.test", file("leaf.der"), file("int.der")},
                    empty);
    EXPECT_EQ(r.status, 10) << r.out;
    r = runPallorin({"--verify", "leaf.test", home.file("missing.der")}, home);
    EXPECT_EQ(r.status, 10);
    // Compared in full: an unreadable file yields this single line, with the path as it was given,
    // and no findings for other certificates.
    EXPECT_EQ(r.out, "not verified: can't read '" + home.file("missing.der") + "'\n");
    // Usage errors end with the same status 10 as a refused chain, so a script calling the command
    // can treat anything but 0 as not verified.
    r = runPallorin({"--verify", "--time", "soon", "leaf.test", file("leaf.der")}, home);
    EXPECT_EQ(r.status, 10);
    r = runPallorin({"--verify", "leaf.test"}, home);
    EXPECT_EQ(r.status, 10);
}

// A few chains through a real download from openssl s_server: what --verify
// accepts downloads without a question, what it refuses is asked about.
struct Served {
    // Used as the test name, under the same rules as in Case. Names may recur from that table
    // because the suite is a different one.
    const char* name;
    const char* host;
    // File stems: the test adds ".pem" to the leaf and ".key" to the key. They are separate
    // because the served leaves share one key, "other".
    std::string leaf, key;
    // Written to the chain file in this order, without the leaf, which the server gets through
    // -cert.
    std::vector<std::string> chain;
    bool accepted;
};

void PrintTo(const Served& c, std::ostream* os) { *os << c.name; }

const Served kServed[] = {
    {"GoodChain", "localhost", "leaf-served", "other", {"int"}, true},
    {"ReversedAndSuperfluous", "localhost", "leaf-served", "other", {"otherroot", "root", "int"}, true},
    {"AddressSan", "127.0.0.1", "leaf-served-ip", "other", {"int"}, true},
    {"Version1Intermediate", "localhost", "leaf-served-v1", "other", {"v1int"}, false},
    {"OutsidePermitted", "localhost", "leaf-served-nc", "other", {"int-nc-perm"}, false},
    {"WildcardIsNoAddress", "127.0.0.1", "leaf-served-wild", "other", {"int"}, false},
};

class ServedChain : public ::testing::TestWithParam<Served> {};

// Starts s_server with the row's chain, downloads one file through it and compares either the file
// or the refusal. The server must be listening before the client starts and must be reaped before
// the test ends.
TEST_P(ServedChain, Download) {
    const Served& c = GetParam();
    ASSERT_FALSE(dir().empty());
    TempDir tmp;
    std::string chainFile = tmp.file("chain.pem");
    {
        // The inner block closes the stream, so the chain file is complete on disk before openssl
        // reads it.
        std::ofstream f(chainFile);
        for (const std::string& n : c.chain) f << readText(file(n + ".pem"));
    }
    int port = freePort();
    // -WWW serves files relative to the server's working directory, which is why spawn is given
    // dir() and the client asks for /ext.cnf, a file lying there. -naccept 1 lets the server end
    // by itself after one connection.
    std::vector<std::string> argv{"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                                  file(c.leaf + ".pem"), "-key", file(c.key + ".key"), "-cert_chain", chainFile,
                                  "-WWW", "-quiet", "-naccept", "1"};
    pid_t pid = spawn(argv, dir(), "", tmp.file("out.log"), tmp.file("err.log"));
    bool up = false;
    // Up to 400 polls with 50 ms between them, about 20 seconds at most; a server that is up at
    // the first poll costs no wait.
    for (int i = 0; i < 400 && !up; ++i) {
        up = listening(port);
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(up) << readText(tmp.file("err.log"));
    Home home(false);
    home.install(file("root.der"), ROOT.second);
    std::string got = home.file("got");
    interop::Run r = runPallorin({"-q", "-O", "-o", got, std::string("https://") + c.host + ":" + std::to_string(port) +
                                                  "/ext.cnf"},
                        home);
    // WNOHANG returns 0 while the server is still running; only then is it terminated and waited
    // for. If it has already ended, this call has reaped it, and the kill must be skipped because
    // the process number may belong to another process by now.
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    if (c.accepted) {
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // Empty output shows that no question about the certificate was asked.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readText(got), readText(file("ext.cnf")));
    } else {
        EXPECT_EQ(r.status, 10);
        EXPECT_NE(r.out.find("error: certificate not accepted\n"), std::string::npos) << r.out << r.err;
        // A refusal must come before any content is saved, so the target holds nothing.
        EXPECT_EQ(readText(got), "");
    }
}

INSTANTIATE_TEST_SUITE_P(OpenSsl, ServedChain, ::testing::ValuesIn(kServed),
                         [](const ::testing::TestParamInfo<Served>& i) { return std::string(i.param.name); });

}  // namespace
