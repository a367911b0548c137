// The record path end to end: one 16 KiB application-data record protected
// by one connection object and opened by another (TLS 1.2 AES-128-GCM,
// TLS 1.3 ChaCha20-Poly1305, TLS 1.2 AES-128-CBC with HMAC-SHA1), beside the
// bare libcrypto work for the same record: seal and open, and for CBC the
// two HMACs.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <vector>

#include "digest/message_digest.h"
#include "tls/ssl3.h"

namespace {

// 2^14 bytes, the largest plaintext a TLS record may carry, so one write makes one full record.
const int kLen = 16384;

// Bytes written are read back by the peer; the buffer is reused.
class Loop : public io::InputStream, public io::OutputStream {
public:
    // The unread bytes are buf[pos, size).
    std::vector<unsigned char> buf;
    size_t pos = 0;
    int available() override { return int(buf.size() - pos); }
    int read() override { return pos < buf.size() ? buf[pos++] : -1; }
    // Copies the smaller of n and what is left, so a short count is normal and an empty buffer
    // gives 0, where the one-byte read gives -1.
    int read(void* p, int n) override {
        size_t k = buf.size() - pos < size_t(n) ? buf.size() - pos : size_t(n);
        std::memcpy(p, buf.data() + pos, k);
        pos += k;
        // Once drained, the buffer restarts at the front. clear() keeps the capacity, so later
        // records of the same size need no new allocation.
        if (pos == buf.size()) buf.clear(), pos = 0;
        return int(k);
    }
    int write(int b) override { buf.push_back((unsigned char)b); return 1; }
    int write(const void* p, int n) override {
        buf.insert(buf.end(), (const unsigned char*)p, (const unsigned char*)p + n);
        return n;
    }
    int close() override { return 0; }
};

// Two connection ends joined by one wire, with the handshake replaced by fixed secrets. list must
// stay declared before a and b, because members are initialised in declaration order and both are
// built from it. A Pair must not be copied or moved: a and b hold pointers to its own wire.
struct Pair {
    const unsigned char* list[2];
    Loop wire;
    Ssl3 a, b;
    Pair(const unsigned char* suite, int version) : list{suite, nullptr}, a(list), b(list) {
        // Both ends get identical randoms and secrets; any difference would give them different
        // keys and b could not open a's records. The randoms are r[0..31] and r[16..47].
        for (Ssl3* s : {&a, &b}) {
            s->version = (unsigned short)version;
            s->cipherIndex = 0;
            unsigned char r[48];
            for (int i = 0; i < 48; ++i) r[i] = (unsigned char)i;
            s->clientRandom.assign(r, 32);
            s->serverRandom.assign(r + 16, 32);
            // Version 4 is TLS 1.3 and 3 is TLS 1.2, as the registrations below pair them with
            // suites. The 1.3 keys also depend on the handshake hash, so both ends start it over
            // the same 48 bytes.
            if (version == 4) {
                s->hasEekPriv = 1;
                s->pendingHandshake.assign(r, 48);
                s->startHandshakeHashes(0);
                s->sharedSecret.assign(r, 32);
            } else {
                s->sharedSecret.assign(r, 48);
            }
        }
        // The arguments 0 and 1 give the ends opposite roles, so that what a writes with is what b
        // reads with. Keys must exist before enableEncryption.
        if (version == 4) {
            a.createTls13EarlyKeys(0);
            b.createTls13EarlyKeys(1);
        } else {
            a.createKeys(0);
            b.createKeys(1);
        }
        a.transportOut = &wire;
        b.transportIn = &wire;
        a.enableEncryption();
        b.enableEncryption();
    }
};

void oursRecord(benchmark::State& st, const unsigned char* suite, int version) {
    Pair p(suite, version);
    std::vector<unsigned char> data(kLen, 0x5A);
    for (auto _ : st) {
        // 23 is the TLS content type for application data. Each write is followed by one read,
        // which keeps the record sequence numbers of both ends in step and drains the wire.
        p.a.rawwrite(data.data(), kLen, 23);
        if (p.b.readahead() != kLen) st.SkipWithError("record not opened");
    }
    // Payload bytes are counted once, although each is both sealed and opened.
    st.SetBytesProcessed(int64_t(st.iterations()) * kLen);
}

void sslAead(benchmark::State& st, const EVP_CIPHER* cipher) {
    // The key array fits the longer ChaCha20 key; AES-128 reads only its first 16 bytes.
    unsigned char key[32] = {1}, iv[12] = {2}, aad[13] = {0}, tag[16];
    std::vector<unsigned char> in(kLen, 0x5A), ct(kLen + 16), pt(kLen + 16);
    EVP_CIPHER_CTX* e = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* d = EVP_CIPHER_CTX_new();
    int n;
    for (auto _ : st) {
        EVP_EncryptInit_ex(e, cipher, nullptr, key, iv);
        EVP_EncryptUpdate(e, nullptr, &n, aad, 13);
        EVP_EncryptUpdate(e, ct.data(), &n, in.data(), kLen);
        // The output address is computed from the old n before the call overwrites n.
        EVP_EncryptFinal_ex(e, ct.data() + n, &n);
        EVP_CIPHER_CTX_ctrl(e, EVP_CTRL_AEAD_GET_TAG, 16, tag);
        EVP_DecryptInit_ex(d, cipher, nullptr, key, iv);
        EVP_DecryptUpdate(d, nullptr, &n, aad, 13);
        EVP_DecryptUpdate(d, pt.data(), &n, ct.data(), kLen);
        // The expected tag has to be set before EVP_DecryptFinal_ex, which does the comparison.
        EVP_CIPHER_CTX_ctrl(d, EVP_CTRL_AEAD_SET_TAG, 16, tag);
        if (EVP_DecryptFinal_ex(d, pt.data() + n, &n) <= 0) st.SkipWithError("tag");
    }
    EVP_CIPHER_CTX_free(e);
    EVP_CIPHER_CTX_free(d);
    st.SetBytesProcessed(int64_t(st.iterations()) * kLen);
}

void sslCbcSha1(benchmark::State& st) {
    unsigned char key[16] = {1}, iv[16] = {2}, mk[20] = {3}, mac[20];
    unsigned macLen;
    // 16384 + 20 + 12 = 16416 = 1026 blocks of 16. The MAC is computed but not placed in the
    // input; only the length matches a real record.
    const int frag = kLen + 20 + 12;  // data, MAC, padding to whole blocks
    std::vector<unsigned char> in(frag, 0x5A), ct(frag + 16), pt(frag + 16);
    EVP_CIPHER_CTX* e = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* d = EVP_CIPHER_CTX_new();
    int n;
    for (auto _ : st) {
        HMAC(EVP_sha1(), mk, 20, in.data(), kLen, mac, &macLen);
        EVP_EncryptInit_ex(e, EVP_aes_128_cbc(), nullptr, key, iv);
        // The length is already whole blocks, so padding is off. With it on, decryption would hold
        // back the last block for a final call, and none is made here. It is set after each init
        // because it applies to the context as initialised.
        EVP_CIPHER_CTX_set_padding(e, 0);
        EVP_EncryptUpdate(e, ct.data(), &n, in.data(), frag);
        EVP_DecryptInit_ex(d, EVP_aes_128_cbc(), nullptr, key, iv);
        EVP_CIPHER_CTX_set_padding(d, 0);
        EVP_DecryptUpdate(d, pt.data(), &n, ct.data(), frag);
        HMAC(EVP_sha1(), mk, 20, pt.data(), kLen, mac, &macLen);
        benchmark::DoNotOptimize(mac);
    }
    EVP_CIPHER_CTX_free(e);
    EVP_CIPHER_CTX_free(d);
    st.SetBytesProcessed(int64_t(st.iterations()) * kLen);
}

BENCHMARK_CAPTURE(oursRecord, gcm, Ssl3::TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, 3)->Name("record_tls12_aes128gcm_16k/ours");
BENCHMARK_CAPTURE(sslAead, gcm, EVP_aes_128_gcm())->Name("record_tls12_aes128gcm_16k/openssl");
BENCHMARK_CAPTURE(oursRecord, chacha, Ssl3::TLS_CHACHA20_POLY1305_SHA256, 4)->Name("record_tls13_chacha20poly1305_16k/ours");
BENCHMARK_CAPTURE(sslAead, chacha, EVP_chacha20_poly1305())->Name("record_tls13_chacha20poly1305_16k/openssl");
BENCHMARK_CAPTURE(oursRecord, cbc, Ssl3::TLS_RSA_WITH_AES_128_CBC_SHA, 3)->Name("record_tls12_aes128cbc_sha1_16k/ours");
BENCHMARK(sslCbcSha1)->Name("record_tls12_aes128cbc_sha1_16k/openssl");

}  // namespace
