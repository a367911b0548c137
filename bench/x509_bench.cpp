// Certificate checks beside OpenSSL's libcrypto: read a leaf and its issuer
// from DER and verify the leaf's signature with the issuer's key (RSA-2048
// with SHA-256, ECDSA P-256 and P-384). The fixtures are the unit tests'.
#include <benchmark/benchmark.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "x509/pkcs6.h"

namespace {

// The path is built from __FILE__, so it follows the source tree as named at compile time; a
// relative name works only from the matching directory. A file that cannot be opened yields an
// empty vector, not an error.
std::vector<unsigned char> fixture(const std::string& name) {
    std::string dir = __FILE__;
    dir = dir.substr(0, dir.rfind('/')) + "/../tests/data/certs/";
    std::ifstream in(dir + name + ".der", std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// One kind names both files: "p256-sha256" reads p256-sha256-leaf.der and p256-sha256-int.der.
struct Pair {
    mstl::bytes leaf, issuer;
    explicit Pair(const std::string& kind) {
        std::vector<unsigned char> l = fixture(kind + "-leaf"), i = fixture(kind + "-int");
        leaf.assign(l.data(), unsigned(l.size()));
        issuer.assign(i.data(), unsigned(i.size()));
    }
};

void ours(benchmark::State& st, const char* kind) {
    Pair p(kind);
    for (auto _ : st) {
        // The list is rebuilt in every iteration so that reading the DER is timed, as it is on the
        // libcrypto side. The leaf goes first, its issuer second.
        mstl::vector<CertificateInfo> certs;
        CertificateInfo a, b;
        a.der = &p.leaf;
        b.der = &p.issuer;
        certs.push_back(a);
        certs.push_back(b);
        Pkcs6::verifyCertificates(certs, 1);
        // The outcome is in the vector's elements, not in a and b, so the test and the clearing
        // below both go through certs.
        if (!certs[0].verified) st.SkipWithError("not verified");
        for (CertificateInfo& c : certs) c.clearTexts();
    }
}

void openssl(benchmark::State& st, const char* kind) {
    Pair p(kind);
    for (auto _ : st) {
        // d2i_X509 advances the pointer it is given, so each iteration needs fresh copies of the
        // start addresses.
        const unsigned char* l = p.leaf.data;
        const unsigned char* i = p.issuer.data;
        X509* leaf = d2i_X509(nullptr, &l, long(p.leaf.size));
        X509* issuer = d2i_X509(nullptr, &i, long(p.issuer.size));
        // A borrowed reference: it is not freed here and is valid only while issuer lives.
        EVP_PKEY* key = X509_get0_pubkey(issuer);
        // Checks the signature alone, not dates or names. Errors can be negative, hence the
        // comparison with 1.
        if (X509_verify(leaf, key) != 1) st.SkipWithError("not verified");
        X509_free(leaf);
        X509_free(issuer);
    }
}

void rsa2048Ours(benchmark::State& st) { ours(st, "rsa2048-sha256"); }
void rsa2048Openssl(benchmark::State& st) { openssl(st, "rsa2048-sha256"); }
void p256Ours(benchmark::State& st) { ours(st, "p256-sha256"); }
void p256Openssl(benchmark::State& st) { openssl(st, "p256-sha256"); }
void p384Ours(benchmark::State& st) { ours(st, "p384-sha384"); }
void p384Openssl(benchmark::State& st) { openssl(st, "p384-sha384"); }

}  // namespace

BENCHMARK(rsa2048Ours)->Name("cert_verify_rsa2048/ours");
BENCHMARK(rsa2048Openssl)->Name("cert_verify_rsa2048/openssl");
BENCHMARK(p256Ours)->Name("cert_verify_p256/ours");
BENCHMARK(p256Openssl)->Name("cert_verify_p256/openssl");
BENCHMARK(p384Ours)->Name("cert_verify_p384/ours");
BENCHMARK(p384Openssl)->Name("cert_verify_p384/openssl");
