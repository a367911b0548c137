// The ChaCha20-Poly1305 AEAD, RFC 8439 section 2.8: the one-time Poly1305
// key is the first 32 bytes of keystream block 0, the data starts with
// block 1, and the tag covers AAD || pad16 || ciphertext || pad16 ||
// le64(AAD length) || le64(ciphertext length).
#include <cstring>

#include "cipher/chacha20_poly1305.h"

// One zero-padded 16-byte block unless len is a multiple of 16.
static void updatePadded(Poly1305& poly, const unsigned char* p, int len) {
    int whole = len & ~15;
    if (whole) poly.update(p, whole);
    if (len > whole) {
        unsigned char last[16] = {};
        std::memcpy(last, p + whole, size_t(len - whole));
        poly.update(last, 16);
    }
}

void ChaCha20Poly1305::init(const void* nonce, int len) {
    chacha20.setNonce(nonce, len < 0 ? 0u : unsigned(len));
    chacha20.setCounter(0xFFFFFFFF);
    chacha20.nextBlock();  // steps the counter to 0: block 0
    poly1305.setKey(chacha20.block(), 32);
    aadLen = 0;
    chacha20.discard();
}

void ChaCha20Poly1305::updateHash(const void* aad, int len) {
    if (len <= 0) return;
    updatePadded(poly1305, static_cast<const unsigned char*>(aad), len);
    aadLen += unsigned(len);
}

void ChaCha20Poly1305::polly(const void* ciphertext, int len) {
    if (len < 0) len = 0;
    updatePadded(poly1305, static_cast<const unsigned char*>(ciphertext), len);
    unsigned char lengths[16];
    uint64_t a = aadLen, c = uint64_t(len);
    for (int k = 0; k < 8; ++k) {
        lengths[k] = (unsigned char)(a >> (8 * k));
        lengths[8 + k] = (unsigned char)(c >> (8 * k));
    }
    poly1305.update(lengths, 16);
}

void ChaCha20Poly1305::encrypt(void* out, const void* in, int len) {
    chacha20.chacha(out, in, len);
    polly(out, len);
}

// The ciphertext is authenticated before an in-place decryption overwrites it.
void ChaCha20Poly1305::decrypt(void* out, const void* in, int len) {
    polly(in, len);
    chacha20.chacha(out, in, len);
}

void ChaCha20Poly1305::calcHash(void* tag) { poly1305.digest(tag); }
