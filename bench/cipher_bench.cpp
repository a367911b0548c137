// Record-sized (16 KiB) throughput of the record ciphers, ours beside
// OpenSSL's libcrypto: AEAD seal and open with a 13-byte AAD, CBC encrypt
// and decrypt, Triple-DES CBC and RC4.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <vector>

#include "cipher/aes.h"
#include "cipher/chacha20_poly1305.h"
#include "cipher/des.h"
#include "cipher/gcm.h"
#include "cipher/rc4.h"

namespace {

// A multiple of both the 8-byte and the 16-byte block size, so CBC runs without a partial block.
const int kLen = 16384;
// Long enough for the largest key; a cipher with a shorter key uses the first 16 or 24 bytes.
const unsigned char kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const unsigned char kNonce[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
// Laid out like the additional data of a TLS 1.2 record: eight bytes of sequence number, type, two
// of version, two of length. The length 0x40, 0 is 16384, the same as kLen.
const unsigned char kAad[13] = {0, 0, 0, 0, 0, 0, 0, 1, 23, 3, 3, 0x40, 0};

// RC4 and single DES live in OpenSSL 3's legacy provider.
struct Providers {
    Providers() {
        OSSL_PROVIDER_load(nullptr, "legacy");
        // Loading a provider explicitly turns off the automatic loading of the default one.
        // Without this line, AES and the other default ciphers could no longer be found.
        OSSL_PROVIDER_load(nullptr, "default");
    }
} providers;

std::vector<unsigned char> buffer(size_t n) {
    std::vector<unsigned char> b(n);
    for (size_t k = 0; k < n; ++k) b[k] = (unsigned char)(k * 131 + 7);
    return b;
}

// The byte count lets the library print throughput beside the time.
void finish(benchmark::State& st) { st.SetBytesProcessed(int64_t(st.iterations()) * kLen); }

// --- AEAD ---

void oursAead(benchmark::State& st, AeadBlockCipher* (*make)(), unsigned keyLen, bool open) {
    // The factory makes a fresh cipher for each run of the benchmark, and the unique_ptr frees it
    // at the end.
    std::unique_ptr<AeadBlockCipher> owner(make());
    AeadBlockCipher* c = owner.get();
    c->setKey(kKey, keyLen);
    auto buf = buffer(kLen);
    unsigned char tag[16];
    for (auto _ : st) {
        // One pass is one record: nonce, additional data, payload, then the tag. The key is set
        // before the loop, so its schedule is not timed. The payload is worked on in place, so
        // each pass takes the output of the one before as its input.
        c->init(kNonce, 12);
        c->updateHash(kAad, 13);
        if (open)
            c->decrypt(buf.data(), buf.data(), kLen);
        else
            c->encrypt(buf.data(), buf.data(), kLen);
        c->calcHash(tag);
        benchmark::DoNotOptimize(tag);
    }
    finish(st);
}

void opensslAead(benchmark::State& st, const EVP_CIPHER* cipher, bool open) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Sets the cipher and the key once. The init calls in the loop pass null for both and change
    // only the nonce, which keeps the key schedule out of the timing as in oursAead.
    if (open)
        EVP_DecryptInit_ex(ctx, cipher, nullptr, kKey, kNonce);
    else
        EVP_EncryptInit_ex(ctx, cipher, nullptr, kKey, kNonce);
    auto buf = buffer(kLen);
    unsigned char tag[16] = {};
    int n;
    for (auto _ : st) {
        if (open) {
            // the tag will not match; the work done is the same
            EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, kNonce);
            // A null output pointer marks the input as additional data, which must come before the
            // payload.
            EVP_DecryptUpdate(ctx, nullptr, &n, kAad, 13);
            EVP_DecryptUpdate(ctx, buf.data(), &n, buf.data(), kLen);
            // Decryption needs the expected tag before the final call, whereas encryption can hand
            // out its tag only after it.
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, tag);
            benchmark::DoNotOptimize(EVP_DecryptFinal_ex(ctx, buf.data() + n, &n));
        } else {
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, kNonce);
            EVP_EncryptUpdate(ctx, nullptr, &n, kAad, 13);
            EVP_EncryptUpdate(ctx, buf.data(), &n, buf.data(), kLen);
            EVP_EncryptFinal_ex(ctx, buf.data() + n, &n);
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag);
        }
        benchmark::DoNotOptimize(tag);
    }
    EVP_CIPHER_CTX_free(ctx);
    finish(st);
}

// --- block ciphers in CBC, and RC4 ---

void oursCbc(benchmark::State& st, BlockCipher* (*make)(), unsigned keyLen, bool decrypt) {
    std::unique_ptr<BlockCipher> owner(make());
    BlockCipher* c = owner.get();
    c->setKey(kKey, keyLen);
    auto buf = buffer(kLen);
    unsigned char iv[16] = {};
    for (auto _ : st) {
        if (decrypt)
            c->decryptCBC(iv, buf.data(), buf.data(), kLen);
        else
            c->encryptCBC(iv, buf.data(), buf.data(), kLen);
        benchmark::DoNotOptimize(buf.data());
    }
    finish(st);
}

void opensslCipher(benchmark::State& st, const EVP_CIPHER* cipher, bool decrypt) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    unsigned char iv[16] = {};
    // The last argument is 1 to encrypt and 0 to decrypt. RC4 has no IV and ignores the one
    // passed.
    EVP_CipherInit_ex(ctx, cipher, nullptr, kKey, iv, decrypt ? 0 : 1);
    // With padding on, decryption would hold back the last block for the final call. Off, each
    // update turns 16384 bytes into 16384 bytes, and no final call is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    auto buf = buffer(kLen);
    int n;
    for (auto _ : st) {
        // The context is not initialized again, so the CBC chain or the RC4 keystream runs on from
        // one pass to the next.
        EVP_CipherUpdate(ctx, buf.data(), &n, buf.data(), kLen);
        benchmark::DoNotOptimize(buf.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    finish(st);
}

// Registers our side and the OpenSSL side under one label. The unary plus turns the lambda into
// the plain function pointer that oursAead takes, and #label makes the reported name, such as
// "aes128gcm_seal_16k/ours".
#define AEAD_PAIR(label, ours, keyLen, evp, open)                                                         \
    BENCHMARK_CAPTURE(oursAead, label, +[]() -> AeadBlockCipher* { return ours; }, keyLen, open)->Name(#label "/ours");                        \
    BENCHMARK_CAPTURE(opensslAead, label, evp, open)->Name(#label "/openssl");

// The key length given here goes to setKey and has to suit both the cipher object and the EVP
// cipher beside it.
AEAD_PAIR(aes128gcm_seal_16k, new GCM(new AES(16)), 16, EVP_aes_128_gcm(), false)
AEAD_PAIR(aes128gcm_open_16k, new GCM(new AES(16)), 16, EVP_aes_128_gcm(), true)
AEAD_PAIR(aes256gcm_seal_16k, new GCM(new AES(32)), 32, EVP_aes_256_gcm(), false)
AEAD_PAIR(aes256gcm_open_16k, new GCM(new AES(32)), 32, EVP_aes_256_gcm(), true)
AEAD_PAIR(chacha20poly1305_seal_16k, new ChaCha20Poly1305(), 32, EVP_chacha20_poly1305(), false)
AEAD_PAIR(chacha20poly1305_open_16k, new ChaCha20Poly1305(), 32, EVP_chacha20_poly1305(), true)

#define CBC_PAIR(label, ours, keyLen, evp, dec)                                                            \
    BENCHMARK_CAPTURE(oursCbc, label, +[]() -> BlockCipher* { return ours; }, keyLen, dec)->Name(#label "/ours");                           \
    BENCHMARK_CAPTURE(opensslCipher, label, evp, dec)->Name(#label "/openssl");

CBC_PAIR(aes128cbc_encrypt_16k, new AES(16), 16, EVP_aes_128_cbc(), false)
CBC_PAIR(aes128cbc_decrypt_16k, new AES(16), 16, EVP_aes_128_cbc(), true)
CBC_PAIR(aes256cbc_encrypt_16k, new AES(32), 32, EVP_aes_256_cbc(), false)
CBC_PAIR(aes256cbc_decrypt_16k, new AES(32), 32, EVP_aes_256_cbc(), true)
CBC_PAIR(des3cbc_encrypt_16k, new DES3(8), 24, EVP_des_ede3_cbc(), false)
CBC_PAIR(des3cbc_decrypt_16k, new DES3(8), 24, EVP_des_ede3_cbc(), true)
CBC_PAIR(rc4_16k, new RC4(), 16, EVP_rc4(), false)

}  // namespace
