// Key agreement: X25519 shared secret, and P-256 / P-384 ECDHE (key
// generation plus shared secret), ours beside libcrypto.
#include <benchmark/benchmark.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <vector>

#include "bignum/ec_math.h"
#include "bignum/x25519.h"

namespace {

// OpenSSL: derive with an existing private key and a peer key.
size_t opensslDerive(EVP_PKEY* priv, EVP_PKEY* peer, unsigned char* out, size_t len) {
    // On entry len is the size of out; EVP_PKEY_derive overwrites it with the number of bytes
    // written, so the return value is the secret's length. The context is made and freed on each
    // call, so that cost is part of every timed derivation.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(priv, nullptr);
    EVP_PKEY_derive_init(ctx);
    EVP_PKEY_derive_set_peer(ctx, peer);
    EVP_PKEY_derive(ctx, out, &len);
    EVP_PKEY_CTX_free(ctx);
    return len;
}

void x25519Ours(benchmark::State& st) {
    unsigned char privA[32], pubA[32], privB[32], pubB[32], out[32];
    // Both key pairs are made before the loop, so only the scalar multiplication is timed. The
    // public key is the first argument.
    fe_new_key_pair(pubA, privA);
    fe_new_key_pair(pubB, privB);
    for (auto _ : st) {
        fe_scalarmult_x25519(out, privA, pubB);
        benchmark::DoNotOptimize(out);
    }
}

void x25519Openssl(benchmark::State& st) {
    EVP_PKEY* a = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    EVP_PKEY* b = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    unsigned char out[32];
    for (auto _ : st) benchmark::DoNotOptimize(opensslDerive(a, b, out, sizeof out));
    EVP_PKEY_free(a);
    EVP_PKEY_free(b);
}

// One client side of ECDHE: a fresh key pair, then the shared secret with
// the server's point.
void ecdheOurs(benchmark::State& st, int group) {
    // The server's key pair is made once, outside the timing, and its point (sx, sy) serves every
    // iteration.
    mstl::bytes serverPriv = ECMath::genPrivateKey(group), sx, sy;
    ECMath::pub(sx, sy, group, serverPriv);
    for (auto _ : st) {
        // Each iteration pays for two scalar multiplications: pub for the client's own point and
        // multX for the secret.
        mstl::bytes k = ECMath::genPrivateKey(group), x, y;
        ECMath::pub(x, y, group, k);
        mstl::bytes s = ECMath::multX(group, sx, sy, k);
        benchmark::DoNotOptimize(s.data);
    }
}

void ecdheOpenssl(benchmark::State& st, const char* curve) {
    EVP_PKEY* server = EVP_EC_gen(curve);
    // 48 bytes hold the P-384 x coordinate; P-256 fills only the first 32.
    unsigned char out[48];
    for (auto _ : st) {
        EVP_PKEY* k = EVP_EC_gen(curve);
        benchmark::DoNotOptimize(opensslDerive(k, server, out, sizeof out));
        EVP_PKEY_free(k);
    }
    EVP_PKEY_free(server);
}

void p256Ours(benchmark::State& st) { ecdheOurs(st, 23); }
void p256Openssl(benchmark::State& st) { ecdheOpenssl(st, "P-256"); }
void p384Ours(benchmark::State& st) { ecdheOurs(st, 24); }
void p384Openssl(benchmark::State& st) { ecdheOpenssl(st, "P-384"); }

}  // namespace

// The two sides of a comparison share the name before the slash and differ only in the suffix.
BENCHMARK(x25519Ours)->Name("x25519_shared/ours");
BENCHMARK(x25519Openssl)->Name("x25519_shared/openssl");
BENCHMARK(p256Ours)->Name("ecdhe_p256/ours");
BENCHMARK(p256Openssl)->Name("ecdhe_p256/openssl");
BENCHMARK(p384Ours)->Name("ecdhe_p384/ours");
BENCHMARK(p384Openssl)->Name("ecdhe_p384/openssl");
