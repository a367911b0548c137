// The ChaCha20-Poly1305 AEAD, RFC 8439 section 2.8: the one-time Poly1305
// key is the first 32 bytes of keystream block 0, the data starts with
// block 1, and the tag covers AAD || pad16 || ciphertext || pad16 ||
// le64(AAD length) || le64(ciphertext length).
#include <cstring>

#include "cipher/chacha20_poly1305.h"
#include "cipher/poly1305_fast.h"
#include "platform/wipe.h"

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

// The whole blocks in one call; the zero-padded last part of the ciphertext
// and the length block together in a second.
void ChaCha20Poly1305::polly(const void* ciphertext, int len, int done) {
    if (len < 0) len = 0;
    const unsigned char* p = static_cast<const unsigned char*>(ciphertext);
    int whole = len & ~15;
    if (whole > done) poly1305.update(p + done, whole - done);
    unsigned char last[32] = {};
    int at = 0;
    if (len > whole) {
        std::memcpy(last, p + whole, size_t(len - whole));
        at = 16;
    }
    uint64_t a = aadLen, c = uint64_t(len);
    for (int k = 0; k < 8; ++k) {
        last[at + k] = (unsigned char)(a >> (8 * k));
        last[at + 8 + k] = (unsigned char)(c >> (8 * k));
    }
    poly1305.update(last, at + 16);
    secureWipe(last, sizeof last);
}

// The whole 1024-byte chunks in one pass where the CPU allows; the keystream
// must start on a block for that.
int ChaCha20Poly1305::onePass(void* out, const void* in, int len, bool seal) {
    if (len < 1024 || chacha20.position != 64) return 0;
    return int(chacha20Poly1305FastPass(chacha20.state, poly1305.h, poly1305.r, poly1305.powers,
                                        static_cast<unsigned char*>(out), static_cast<const unsigned char*>(in),
                                        size_t(len), seal));
}

void ChaCha20Poly1305::encrypt(void* out, const void* in, int len) {
    int done = onePass(out, in, len, true);
    chacha20.chacha(static_cast<unsigned char*>(out) + done, static_cast<const unsigned char*>(in) + done,
                    len - done);
    polly(out, len, done);
}

// The ciphertext is authenticated before an in-place decryption overwrites it.
void ChaCha20Poly1305::decrypt(void* out, const void* in, int len) {
    int done = onePass(out, in, len, false);
    polly(in, len, done);
    chacha20.chacha(static_cast<unsigned char*>(out) + done, static_cast<const unsigned char*>(in) + done,
                    len - done);
}

void ChaCha20Poly1305::calcHash(void* tag) { poly1305.digest(tag); }
