// --import and --certs of build/pallorin: the machine's CA bundle, a PEM file
// with an end-entity and an expired certificate in it, two certificates whose
// store names clash, and the listing against the files and openssl's own
// fingerprints.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "common/paths.h"
#include "common/run_program.h"
#include "e2e/local_servers.h"

namespace {

using local::slurp;

// Checks what --import and --certs print against the files that really appear in the store, a
// directory under each test's own temporary work directory. The helpers list that directory, count
// phrases in the output and have openssl fingerprint the stored files, which gives the listing an
// independent reference. Every test begins without a store, but imports within one test build on
// each other: the first fills the store, and a later one must recognise what is there. Reordering
// the runs would change the expected counts.
std::set<std::string> storeFiles(const std::string& dir) {
    std::set<std::string> out;
    // A directory that cannot be opened, such as a store not yet created, yields an empty set.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.insert(e->d_name);
        closedir(d);
    }
    return out;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

const std::string& pki() { return local::testPki(); }

class StoreCommands : public testing::Test {
protected:
    ProgramResult run(const std::vector<std::string>& args) { return runPallorin(args, work.path()); }
    std::string store() const { return work.file(".home/certs"); }
    TempDir work;
};

// openssl's SHA-256 fingerprint of every file of the store, by file name.
std::map<std::string, std::string> opensslFingerprints(const std::string& store, const std::string& cwd) {
    // The word after the script becomes $0, which hands over the store path without pasting it
    // into shell text. sed drops everything up to the last equals sign and leaves the bare
    // fingerprint.
    ProgramResult r = runProgram("/bin/sh",
                                 {"-c",
                                  "cd \"$0\" && for f in *.cer; do printf '%s ' \"$f\"; openssl x509 -inform DER -in "
                                  "\"$f\" -noout -fingerprint -sha256 | sed 's/.*=//'; done",
                                  store},
                                 cwd, cwd + "/home");
    std::map<std::string, std::string> out;
    std::istringstream lines(r.out);
    // Names and fingerprints are read as pairs split at whitespace, so a file name must hold no
    // space. If openssl printed nothing for a file, the next name would be taken as its
    // fingerprint and the map would come out too small.
    std::string file, fp;
    while (lines >> file >> fp) out[file] = fp;
    return out;
}

TEST_F(StoreCommands, SystemBundleThenListing) {
    const std::string bundle = "/etc/ssl/certs/ca-certificates.crt";
    size_t blocks = count(slurp(bundle), "-----BEGIN CERTIFICATE-----");
    ASSERT_GT(blocks, 0u) << "no CA bundle on this machine";

    ProgramResult first = run({"--import", bundle});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    std::smatch m;
    std::regex summary("\n([0-9]+) installed, ([0-9]+) skipped, ([0-9]+) refused\n$");
    ASSERT_TRUE(std::regex_search(first.out, m, summary)) << first.out;
    size_t installed = std::stoul(m[1]), refused = std::stoul(m[3]);
    EXPECT_EQ(m[2], "0");
    // Every block of the bundle must be accounted for; with nothing skipped, that leaves installed
    // or refused.
    EXPECT_EQ(installed + refused, blocks);
    // The very first line has no newline before it, so the prefix test adds one when that line is
    // an installation.
    EXPECT_EQ(count(first.out, "\ninstalled ") + (first.out.rfind("installed ", 0) == 0), installed);
    // The trailing space keeps the summary out of the count, since there the word is followed by a
    // newline.
    EXPECT_EQ(count(first.out, "refused "), refused);
    // the bundle holds roots only: what is refused is out of date
    EXPECT_EQ(count(first.out, ": not valid today\n"), refused);
    std::set<std::string> files = storeFiles(store());
    // Fewer files than installations would mean that two certificates went to the same name.
    EXPECT_EQ(files.size(), installed);

    ProgramResult again = run({"--import", bundle});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("\n0 installed, " + std::to_string(installed) + " skipped, " + std::to_string(refused) +
                             " refused\n"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(storeFiles(store()), files);

    ProgramResult list = run({"--certs"});
    EXPECT_EQ(list.status, 0);
    std::map<std::string, std::string> expected = opensslFingerprints(store(), work.path());
    ASSERT_EQ(expected.size(), files.size());
    // A SHA-256 fingerprint is 32 bytes, printed as 64 hex digits with 31 colons between them: 95
    // characters.
    std::regex entry("File      : ([^\n]+)\nOwner     : [^\n]+\nIssuer    : [^\n]+\nvalid from: [^\n]+ UTC\n"
                     "valid to  : [^\n]+ UTC\nSHA-256 fingerprint: ([0-9A-F:]{95})\n");
    std::map<std::string, std::string> listed;
    for (std::sregex_iterator i(list.out.begin(), list.out.end(), entry), end; i != end; ++i)
        listed[(*i)[1]] = (*i)[2];
    // An entry that does not fit the pattern is passed over by the iterator, and shows here as a
    // missing file.
    EXPECT_EQ(listed, expected);
    EXPECT_NE(list.out.find(std::to_string(files.size()) + " certificates in " + store() + "\n"), std::string::npos);
}

TEST_F(StoreCommands, EndEntityAndExpiredAreRefused) {
    ProgramResult r = run({"--import", pki() + "/mixed.pem"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Refusals do not fail the run as long as the file held certificates. In the file name the
    // comma and each space become an underscore, hence the double one after CA.
    EXPECT_EQ(r.out, "installed Clash CA, Import Test: " + store() + "/Clash_CA__Import_Test.cer\n"
                     "refused import.leaf: not a certificate authority\n"
                     "refused Old CA: not valid today\n"
                     "1 installed, 0 skipped, 2 refused\n");
    EXPECT_EQ(storeFiles(store()), std::set<std::string>{"Clash_CA__Import_Test.cer"});
    // The PEM input is stored as plain DER, byte for byte the same certificate.
    EXPECT_EQ(slurp(store() + "/Clash_CA__Import_Test.cer"), slurp(pki() + "/ca1.der"));
}

TEST_F(StoreCommands, ClashingNamesGoToSuffixedFilesAndAreNeverOverwritten) {
    const std::string name = store() + "/Clash_CA__Import_Test";
    ProgramResult r = run({"--import", pki() + "/clash.pem"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "installed Clash CA, Import Test: " + name + ".cer\n"
                     "installed Clash CA, Import Test: " + name + "_1.cer\n"
                     "2 installed, 0 skipped, 0 refused\n");
    // Both certificates have the same subject but different bytes: the first keeps the plain name
    // and the second gets the suffix _1.
    EXPECT_EQ(slurp(name + ".cer"), slurp(pki() + "/ca1.der"));
    EXPECT_EQ(slurp(name + "_1.cer"), slurp(pki() + "/ca2.der"));

    // a DER file of one certificate that is there already
    r = run({"--import", pki() + "/ca2.der"});
    // The match is found in the suffixed file, so a certificate counts as present by its content,
    // not by the first file of its name.
    EXPECT_EQ(r.out, "skipped Clash CA, Import Test: already in " + name + "_1.cer\n"
                     "0 installed, 1 skipped, 0 refused\n");
    r = run({"--import", pki() + "/clash.pem"});
    EXPECT_NE(r.out.find("\n0 installed, 2 skipped, 0 refused\n"), std::string::npos) << r.out;
    // A repeated import must not add a _2 file.
    EXPECT_EQ(storeFiles(store()), (std::set<std::string>{"Clash_CA__Import_Test.cer", "Clash_CA__Import_Test_1.cer"}));
    EXPECT_EQ(slurp(name + ".cer"), slurp(pki() + "/ca1.der"));
}

TEST_F(StoreCommands, FilesWithoutCertificates) {
    std::ofstream(work.file("junk.pem")) << "-----BEGIN CERTIFICATE-----\nnot base64!\n-----END CERTIFICATE-----\n";
    std::ofstream(work.file("text.txt")) << "hello\n";
    // Opening the stream is enough to create the empty file; missing.pem is never created.
    std::ofstream(work.file("empty.pem"));
    for (const char* f : {"missing.pem", "junk.pem", "text.txt", "empty.pem"}) {
        ProgramResult r = run({"--import", work.file(f)});
        EXPECT_EQ(r.status, 10) << f;
        // An unreadable path, a broken block, plain text and an empty file all give the same
        // message and status 10.
        EXPECT_EQ(r.out, "error: no certificates in '" + work.file(f) + "'\n") << f;
    }
    EXPECT_TRUE(storeFiles(store()).empty());
}

TEST_F(StoreCommands, EmptyStoreListing) {
    ProgramResult r = run({"--certs"});
    EXPECT_EQ(r.status, 0);
    // Nothing has been imported here, and an absent store lists as zero certificates with status
    // 0, not as an error.
    EXPECT_EQ(r.out, "0 certificates in " + store() + "\n");
}

}  // namespace
