// The certificate store: file names, collisions between owners, install
// without overwriting, look-up in order and the listing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/paths.h"
#include "platform/os.h"
#include "x509/store.h"

namespace {

// Fixture certificates are written to a certificate store in a temporary home directory and read
// back, with the file names and bytes compared along the way. The fixture class points
// PALLORIN_HOME at that directory before each test, so no test sees files of another. The
// certificates are loaded into the library's own byte type, and contents are compared as hex text
// so that a failure prints readable values.
mstl::bytes load(const std::string& name) {
    std::vector<unsigned char> v = readFileBytes(testData("certs/" + name + ".der"));
    mstl::bytes b;
    b.assign(v.data(), unsigned(v.size()));
    return b;
}

std::string hexOf(const mstl::__ptr_size& b) { return toHex(b.data, b.size); }

class Store : public ::testing::Test {
protected:
    // A member, so each test gets its own directory; it still exists when TearDown clears the
    // variable that names it.
    TempDir home;
    void SetUp() override { setenv("PALLORIN_HOME", home.path().c_str(), 1); }
    void TearDown() override { unsetenv("PALLORIN_HOME"); }
};

TEST_F(Store, FileNames) {
    char* name = makeCertName("host.example, Example Org, US");
    // The dot, the comma and the space each become one underscore, so ", " turns into two.
    EXPECT_EQ(std::string(name), certDir() + "/host_example__Example_Org__US.cer");
    // The name is returned as a C string that the caller has to free.
    free(name);
    name = makeCertName("a-b@c/d..e");
    // Hyphen and at sign are kept. The slash is replaced, so an owner text cannot add a directory
    // level.
    EXPECT_EQ(std::string(name), certDir() + "/a-b@c_d__e.cer");
    free(name);
    // Index 0 gives the plain name; later ones append their number.
    EXPECT_EQ(storeFileName("a b", 0), certDir() + "/a_b.cer");
    EXPECT_EQ(storeFileName("a b", 2), certDir() + "/a_b_2.cer");
    EXPECT_EQ(loadCertificate(home.file("missing").c_str()).size, 0u);
}

TEST_F(Store, InstalledMeansTheSameLeadingBytes) {
    mstl::bytes der = load("names-leaf");
    CertificateInfo ci;
    // ci points at der instead of copying it, so the change to der further down is seen through ci
    // as well.
    ci.der = &der;
    ci.owner = strdup("host.example, Example Org, US");
    EXPECT_EQ(isInstalledCertificate(ci), 0);
    installCertificate(ci);
    std::string file = certDir() + "/host_example__Example_Org__US.cer";
    EXPECT_EQ(hexOf(loadCertificate(file.c_str())), toHex(readFileBytes(testData("certs/names-leaf.der"))));
    EXPECT_EQ(isInstalledCertificate(ci), 1);
    // A longer file with the same beginning still counts; a different one does not.
    FILE* f = fopen(file.c_str(), "ab");
    fputc(0, f);
    fclose(f);
    EXPECT_EQ(isInstalledCertificate(ci), 1);
    // Flipping one bit of the last byte shows that the comparison runs to the end of the
    // certificate.
    der[der.size - 1] ^= 1;
    EXPECT_EQ(isInstalledCertificate(ci), 0);
    ci.clearTexts();
}

TEST_F(Store, ClashingNamesGetSuffixesAndNothingIsOverwritten) {
    // Three different certificates under one owner, so they compete for the same file name.
    mstl::bytes a = load("rsa2048-sha256-leaf"), b = load("rsa2048-sha1-leaf"), c = load("p256-sha256-leaf");
    const char* owner = "leaf.example";
    EXPECT_EQ(installDer(owner, a), certDir() + "/leaf_example.cer");
    EXPECT_EQ(installDer(owner, b), certDir() + "/leaf_example_1.cer");
    // Already there: nothing is added, the existing file is named.
    EXPECT_EQ(installDer(owner, a), certDir() + "/leaf_example.cer");
    EXPECT_EQ(installDer(owner, b), certDir() + "/leaf_example_1.cer");
    EXPECT_EQ(installDer(owner, c), certDir() + "/leaf_example_2.cer");
    EXPECT_EQ(hexOf(loadCertificate((certDir() + "/leaf_example.cer").c_str())), hexOf(a));
    EXPECT_EQ(hexOf(loadCertificate((certDir() + "/leaf_example_1.cer").c_str())), hexOf(b));
    // The result follows the suffix order, which here is also the order of installation.
    std::vector<mstl::bytes> found = loadCertificatesNamed(owner);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(hexOf(found[0]), hexOf(a));
    EXPECT_EQ(hexOf(found[1]), hexOf(b));
    EXPECT_EQ(hexOf(found[2]), hexOf(c));
    EXPECT_EQ(installedFile(owner, c), certDir() + "/leaf_example_2.cer");
    // An empty string means that this owner has no such certificate, even though another owner has
    // it.
    EXPECT_EQ(installedFile("other", c), "");
    std::vector<StoredCertificate> all = listInstalledCertificates();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].file, "leaf_example.cer");
    EXPECT_EQ(all[1].file, "leaf_example_1.cer");
    EXPECT_EQ(all[2].file, "leaf_example_2.cer");
    EXPECT_EQ(hexOf(all[2].der), hexOf(c));
}

}  // namespace
