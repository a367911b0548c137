// ChaCha20, Poly1305 and their AEAD composition (RFC 8439).
#pragma once
#include <cstdint>

#include "cipher/block_cipher.h"
#include "cipher/poly1305_fast.h"
#include "platform/wipe.h"

// RFC 8439 sections 2.3-2.4: 32-byte key, 96-bit nonce, 32-bit block counter.
// The keystream is buffered a block at a time, so chacha() calls of any
// length continue one stream; position 64 means no buffered bytes are left.
class ChaCha20 : public BlockCipher {
public:
    ChaCha20() {}
    // Wipes the state (key, counter, nonce) and the buffered keystream.
    ~ChaCha20() override;
    ChaCha20(const ChaCha20&) = delete;
    ChaCha20& operator=(const ChaCha20&) = delete;
    void decrypt(void*, const void*) override {}
    void encrypt(void*, const void*) override {}
    // Writes the constant words; false (key untouched) unless len is 32.
    // Zeroes the counter and the nonce.
    bool setKey(const void* key, unsigned int len) override;
    int blockSize() const override { return 1; }

    // False unless len is 12; the counter is not touched.
    bool setNonce(const void* nonce, unsigned int len);
    // Sets the block counter (word 12).
    void setCounter(uint32_t c) { state[12] = c; }
    // Adds 1 to the counter (wrapping) and produces that block.
    void nextBlock();
    // XORs len bytes with the keystream; out may equal in.
    void chacha(void* out, const void* in, int len);
    // The last block produced.
    const unsigned char* block() const { return keystream; }
    // Drops (and wipes) what is left of the buffered block.
    void discard() {
        secureWipe(keystream, sizeof keystream);
        position = 64;
    }

private:
    // Four blocks XORed into in at once; counter + 4, nothing left buffered
    // (eight at once where the CPU has AVX2, see chacha20.cpp).
    void fourBlocks(unsigned char* out, const unsigned char* in);
    friend class ChaCha20Poly1305;  // its one-pass loop runs on state

    uint32_t state[16] = {};
    unsigned char keystream[64] = {};
    int position = 64;
};

// h = ((h + block) r) mod 2^130 - 5, fully reduced. h has 10 limbs (the
// accumulator in 0-4, below 2^130 - 5; the rest working room), block and r 5
// limbs; block is below 2^130 and r a clamped multiplier (below 2^124, so
// its fifth limb is 0).
void caddmodmul(unsigned int* h, const unsigned int* block, const unsigned int* r);

// RFC 8439 section 2.5 on 32-bit limbs, least significant first.
class Poly1305 {
public:
    Poly1305() {}
    // Wipes r, s, the powers of r and the accumulator.
    ~Poly1305();
    Poly1305(const Poly1305&) = delete;
    Poly1305& operator=(const Poly1305&) = delete;
    // False unless len is 32; clamps r, takes s, clears the accumulator.
    bool setKey(const void* key, int len);
    // Whole 16-byte blocks get the 2^128 bit; a final part of n < 16 bytes is
    // padded with 0x01 and zeros. Each call ends its own padding, so all but
    // the last call of a message pass multiples of 16 bytes.
    void update(const void* data, int len);
    // Writes the 16-byte tag h + s.
    void digest(void* tag);

private:
    friend class ChaCha20Poly1305;  // its one-pass loop runs on h, r and powers
    unsigned int r[5] = {};
    unsigned int s[4] = {};
    unsigned int h[10] = {};
    Poly1305Powers powers = {};
};

class ChaCha20Poly1305 : public AeadBlockCipher {
public:
    ChaCha20Poly1305() {}
    using AeadBlockCipher::decrypt;
    using AeadBlockCipher::encrypt;
    void decrypt(void*, const void*) override {}
    void encrypt(void*, const void*) override {}
    bool setKey(const void* key, unsigned int len) override { return chacha20.setKey(key, len); }
    int blockSize() const override { return 1; }
    bool isAAD() const override { return true; }

    // Nonce of 12 bytes; derives the one-time Poly1305 key from block 0.
    void init(const void* nonce, int len) override;
    // All AAD of the message in one call.
    void updateHash(const void* aad, int len) override;
    void calcHash(void* tag) override;
    void encrypt(void* out, const void* in, int len) override;
    void decrypt(void* out, const void* in, int len) override;
    // Authenticates the ciphertext, its padding and the length block; the
    // first done bytes were added by the one-pass loop already.
    void polly(const void* ciphertext, int len, int done = 0);

private:
    // ChaCha20 and Poly1305 over the whole 1024-byte chunks at once where the
    // CPU allows; returns the bytes done.
    int onePass(void* out, const void* in, int len, bool seal);
    ChaCha20 chacha20;
    Poly1305 poly1305;
    uint64_t aadLen = 0;
};
