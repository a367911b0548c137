// Hash and HMAC throughput beside OpenSSL's libcrypto: 16 KiB messages for the
// digests, 64-byte messages (with the key set up each time) for HMAC-SHA256.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <vector>

#include "digest/md5.h"
#include "digest/sha1.h"
#include "digest/sha256.h"
#include "digest/sha512.h"

namespace {

// A fixed pattern, so both libraries hash the same bytes in each run.
std::vector<unsigned char> input(size_t n) {
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = (unsigned char)(i * 31 + 7);
    return v;
}

// One object serves all passes, with no reset call in the loop: it relies on digest() leaving md
// ready for the next message. The output buffer of 64 bytes fits the longest digest used, SHA-512.
template <class D>
void ours(benchmark::State& st) {
    auto msg = input(16384);
    D md;
    unsigned char out[64];
    for (auto _ : st) {
        md.update(msg.data(), unsigned(msg.size()));
        md.digest(out);
        benchmark::DoNotOptimize(out);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(msg.size()));
}

void openssl(benchmark::State& st, const char* name) {
    auto msg = input(16384);
    // Fetched once before the loop, so the lookup of the algorithm by name is not timed. The init
    // inside the loop starts each new message.
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char out[64];
    unsigned len;
    for (auto _ : st) {
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, msg.data(), msg.size());
        EVP_DigestFinal_ex(ctx, out, &len);
        benchmark::DoNotOptimize(out);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(msg.size()));
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
}

void hmacOurs(benchmark::State& st) {
    auto key = input(32), msg = input(64);
    SHA256 md;
    unsigned char out[32];
    for (auto _ : st) {
        // A single call takes key and message, so the key setup is part of each pass.
        md.hmac(out, key.data(), unsigned(key.size()), msg.data(), int(msg.size()), nullptr);
        benchmark::DoNotOptimize(out);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * 64);
}

void hmacOpenssl(benchmark::State& st) {
    auto key = input(32), msg = input(64);
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    // The parameter constructor takes a non-const char pointer, hence the array. The size 0 passed
    // with it makes libcrypto measure the string itself.
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    EVP_MAC_CTX_set_params(ctx, params);
    unsigned char out[32];
    size_t len;
    for (auto _ : st) {
        // Passing the key each time repeats the key setup, to match hmacOurs. With a null key, the
        // earlier one would be reused and less work measured.
        EVP_MAC_init(ctx, key.data(), key.size(), nullptr);
        EVP_MAC_update(ctx, msg.data(), msg.size());
        EVP_MAC_final(ctx, out, &len, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    // Counts the message bytes only; the key and the padding blocks that HMAC also hashes are left
    // out, as in hmacOurs.
    st.SetBytesProcessed(int64_t(st.iterations()) * 64);
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
}

}  // namespace

// The type argument selects the digest on our side and the name string selects it for OpenSSL, so
// both lines of a pair must name the same algorithm.
BENCHMARK(ours<MD5>)->Name("md5_16k/ours");
BENCHMARK_CAPTURE(openssl, md5, "MD5")->Name("md5_16k/openssl");
BENCHMARK(ours<SHA>)->Name("sha1_16k/ours");
BENCHMARK_CAPTURE(openssl, sha1, "SHA1")->Name("sha1_16k/openssl");
BENCHMARK(ours<SHA256>)->Name("sha256_16k/ours");
BENCHMARK_CAPTURE(openssl, sha256, "SHA256")->Name("sha256_16k/openssl");
BENCHMARK(ours<SHA512>)->Name("sha512_16k/ours");
BENCHMARK_CAPTURE(openssl, sha512, "SHA512")->Name("sha512_16k/openssl");
BENCHMARK(hmacOurs)->Name("hmac_sha256_64/ours");
BENCHMARK(hmacOpenssl)->Name("hmac_sha256_64/openssl");
