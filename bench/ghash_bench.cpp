// GHASH over 16 KiB (a TLS record): the constant-time holed multiplications
// that GCM uses without PCLMULQDQ, beside the 4-bit nibble tables it used
// before (8 KB per key, reads indexed by the data), and OpenSSL's GHASH as
// part of AES-128-GCM authenticating the same bytes as AAD only.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "cipher/gcm.h"

namespace {

const unsigned char kH[16] = {0x66, 0xe9, 0x4b, 0xd4, 0xef, 0x8a, 0x2c, 0x3b,
                              0x88, 0x4c, 0xfa, 0x59, 0xca, 0x34, 0x2b, 0x2e};

void ghash16kCtmul(benchmark::State& st) {
    std::vector<unsigned char> data(16384, 0x5a);
    unsigned char y[16] = {};
    for (auto _ : st) {
        ghashCtmul(y, kH, data.data(), data.size() / 16);
        benchmark::DoNotOptimize(y);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(data.size()));
}

void ghash16kTable(benchmark::State& st) {
    std::vector<unsigned char> data(16384, 0x5a);
    static GcmTable table;
    gcmTable(table, kH);
    unsigned char y[16] = {};
    for (auto _ : st) {
        for (size_t i = 0; i < data.size(); i += 16) {
            for (int k = 0; k < 16; ++k) y[k] ^= data[i + k];
            mulHInplace(y, table);
        }
        benchmark::DoNotOptimize(y);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(data.size()));
}

void ghash16kOpenssl(benchmark::State& st) {
    std::vector<unsigned char> data(16384, 0x5a);
    unsigned char key[16] = {}, iv[12] = {}, tag[16];
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    for (auto _ : st) {
        int n = 0;
        EVP_EncryptInit_ex(c, EVP_aes_128_gcm(), nullptr, key, iv);
        EVP_EncryptUpdate(c, nullptr, &n, data.data(), int(data.size()));
        EVP_EncryptFinal_ex(c, tag, &n);
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag);
        benchmark::DoNotOptimize(tag);
    }
    EVP_CIPHER_CTX_free(c);
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(data.size()));
}

BENCHMARK(ghash16kCtmul)->Name("ghash_16k/ours");
BENCHMARK(ghash16kTable)->Name("ghash_16k_table/ours");
BENCHMARK(ghash16kOpenssl)->Name("ghash_16k/openssl");

}  // namespace
