// Public-key operations beside OpenSSL's libcrypto: the RSA public operation
// (e = 65537, raw, 2048 and 4096 bits) and ECDSA verification on P-256 and
// P-384. Keys and signatures are made once with libcrypto.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <vector>

#include "bignum/fast_math32.h"
#include "bignum/secp_r1.h"

namespace {

using Bytes = std::vector<unsigned char>;

// With bn null, libcrypto allocates the number, so it is freed here after the copy. The bytes are
// big-endian without leading zeros: a 2048-bit modulus gives 256 bytes.
Bytes bnParam(EVP_PKEY* k, const char* name) {
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(k, name, &bn);
    Bytes out(size_t(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    BN_free(bn);
    return out;
}

// The members are initialized in the order of their declaration: n is read from key, and msg takes
// its length from n. Reordering them would read a member before it is set.
struct RsaKey {
    EVP_PKEY* key;
    Bytes n, msg;
    explicit RsaKey(unsigned bits) : key(EVP_RSA_gen(bits)), n(bnParam(key, OSSL_PKEY_PARAM_RSA_N)), msg(n.size()) {
        for (size_t i = 0; i < msg.size(); ++i) msg[i] = (unsigned char)(i * 13 + 1);
        // A modulus of full bit length starts with a byte of at least 0x80, so a first byte of 1
        // makes the message smaller at the same length.
        msg[0] = 0x01;  // below the modulus
    }
};

const RsaKey& rsaKey(unsigned bits) {
    // The first call makes both keys, whichever size is asked for. The benchmarks call this before
    // their timed loop, so key generation is not measured.
    static RsaKey k2048(2048), k4096(4096);
    return bits == 2048 ? k2048 : k4096;
}

void rsaOurs(benchmark::State& st, unsigned bits) {
    const RsaKey& k = rsaKey(bits);
    const unsigned char e[3] = {0x01, 0x00, 0x01};
    // The modulus is converted once, outside the timing. The message and the result are converted
    // inside the loop, since the libcrypto side also goes from bytes to bytes.
    mstl::vector<unsigned int> m = FastMath32::byte2Int(mstl::__ptr_size(k.n.data(), unsigned(k.n.size())), 0);
    for (auto _ : st) {
        mstl::vector<unsigned int> b = FastMath32::byte2Int(mstl::__ptr_size(k.msg.data(), unsigned(k.msg.size())), 0);
        mstl::vector<unsigned int> r = FastMath32::oddModPow(b, mstl::__ptr_size(e, 3), m);
        mstl::vector<unsigned char> out = FastMath32::int2Byte(r.get(), int(r.size), int(k.n.size()));
        benchmark::DoNotOptimize(out.get());
    }
}

void rsaOpenssl(benchmark::State& st, unsigned bits) {
    const RsaKey& k = rsaKey(bits);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(k.key, nullptr);
    EVP_PKEY_encrypt_init(ctx);
    // Without padding, encryption is the bare power modulo n, and the input must be as long as the
    // modulus. The setting has to follow the init call.
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
    Bytes out(k.n.size());
    for (auto _ : st) {
        // len carries the capacity in and the written size out, so it is set anew for each call.
        size_t len = out.size();
        EVP_PKEY_encrypt(ctx, out.data(), &len, k.msg.data(), k.msg.size());
        benchmark::DoNotOptimize(out.data());
    }
    EVP_PKEY_CTX_free(ctx);
}

struct EcKey {
    EVP_PKEY* key;
    Bytes pub, hash, sig;
    EcKey(const char* curve, size_t hashLen) : key(EVP_EC_gen(curve)), hash(hashLen) {
        size_t len = 0;
        // The first call, without a buffer, only asks for the length; the second one fills pub.
        EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &len);
        pub.resize(len);
        EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, pub.data(), len, &len);
        // A fixed pattern stands in for a digest; ECDSA signs the given bytes without hashing them
        // here.
        for (size_t i = 0; i < hash.size(); ++i) hash[i] = (unsigned char)(i * 7 + 3);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
        EVP_PKEY_sign_init(ctx);
        size_t sl = 0;
        // The size query returns an upper bound. A DER signature can be shorter, so sig is cut to
        // the real length after signing; otherwise verification would see trailing bytes.
        EVP_PKEY_sign(ctx, nullptr, &sl, hash.data(), hash.size());
        sig.resize(sl);
        EVP_PKEY_sign(ctx, sig.data(), &sl, hash.data(), hash.size());
        sig.resize(sl);
        EVP_PKEY_CTX_free(ctx);
    }
};

const EcKey& ecKey(int bits) {
    // The hash lengths equal the byte sizes of the curve orders: 32 for P-256 and 48 for P-384.
    static EcKey p256("P-256", 32), p384("P-384", 48);
    return bits == 256 ? p256 : p384;
}

void ecdsaOurs(benchmark::State& st, int bits) {
    const EcKey& k = ecKey(bits);
    mstl::__ptr_size hash(k.hash.data(), unsigned(k.hash.size())), pub(k.pub.data(), unsigned(k.pub.size()));
    for (auto _ : st) {
        int ok = SecpR1::verify(hash, k.sig.data(), int(k.sig.size()), pub);
        // A failed verification is reported as an error, so the time of a wrong result doesn't
        // pass for a measurement.
        if (ok != 1) st.SkipWithError("signature rejected");
        benchmark::DoNotOptimize(ok);
    }
}

void ecdsaOpenssl(benchmark::State& st, int bits) {
    const EcKey& k = ecKey(bits);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(k.key, nullptr);
    // Initialized once; the loop reuses the context, so its setup is not part of the time per
    // signature.
    EVP_PKEY_verify_init(ctx);
    for (auto _ : st) {
        int ok = EVP_PKEY_verify(ctx, k.sig.data(), k.sig.size(), k.hash.data(), k.hash.size());
        if (ok != 1) st.SkipWithError("signature rejected");
        benchmark::DoNotOptimize(ok);
    }
    EVP_PKEY_CTX_free(ctx);
}

// BENCHMARK takes a function with the state as its one parameter, so these wrappers fix the key
// size.
void rsa2048Ours(benchmark::State& st) { rsaOurs(st, 2048); }
void rsa2048Openssl(benchmark::State& st) { rsaOpenssl(st, 2048); }
void rsa4096Ours(benchmark::State& st) { rsaOurs(st, 4096); }
void rsa4096Openssl(benchmark::State& st) { rsaOpenssl(st, 4096); }
void p256Ours(benchmark::State& st) { ecdsaOurs(st, 256); }
void p256Openssl(benchmark::State& st) { ecdsaOpenssl(st, 256); }
void p384Ours(benchmark::State& st) { ecdsaOurs(st, 384); }
void p384Openssl(benchmark::State& st) { ecdsaOpenssl(st, 384); }

}  // namespace

// The part before the slash is the same for both sides, so a name filter can select a pair.
BENCHMARK(rsa2048Ours)->Name("rsa2048_public/ours");
BENCHMARK(rsa2048Openssl)->Name("rsa2048_public/openssl");
BENCHMARK(rsa4096Ours)->Name("rsa4096_public/ours");
BENCHMARK(rsa4096Openssl)->Name("rsa4096_public/openssl");
BENCHMARK(p256Ours)->Name("ecdsa_p256_verify/ours");
BENCHMARK(p256Openssl)->Name("ecdsa_p256_verify/openssl");
BENCHMARK(p384Ours)->Name("ecdsa_p384_verify/ours");
BENCHMARK(p384Openssl)->Name("ecdsa_p384_verify/openssl");
