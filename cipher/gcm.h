// Galois/Counter Mode (NIST SP 800-38D) over a 16-byte block cipher.
//
// GHASH multiplies by H with PCLMULQDQ where the CPU has it, else by
// integer multiplications with holes (bits spaced four apart, so that the
// carries fall into the holes and are masked off), after the constant-time
// GHASH of BearSSL's ghash_ctmul64: no table indexed by the hash state.
//
// The nibble tables of the earlier GHASH stay for the benchmark only: 32
// tables (8 KB) per key, entry [2k][v] is H times the block whose byte k is v,
// entry [2k+1][v] H times the block whose byte k is 16 v (GCM bit order: bit 0
// is the most significant bit of byte 0); their reads depend on the data.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cipher/block_cipher.h"

typedef unsigned char GcmTable[32][16][16];

// The nibble tables of H (16 bytes).
void gcmTable(GcmTable& table, const unsigned char* h);
// Replaces the 16 bytes at x by their product with H, through the tables.
void mulHInplace(unsigned char* x, const GcmTable& table);
// y = GHASH update of y over n whole blocks at data, by multiplications in
// constant time.
void ghashCtmul(unsigned char* y, const unsigned char* h, const unsigned char* data, size_t n);

class GCM : public AeadBlockCipher {
public:
    // Takes ownership of cipher (a 16-byte block cipher).
    explicit GCM(BlockCipher* cipher);
    // Wipes H and its powers, the counter, the tag mask and the hash,
    // and deletes (so wipes) the block cipher.
    ~GCM() override;
    GCM(const GCM&) = delete;
    GCM& operator=(const GCM&) = delete;

    using AeadBlockCipher::decrypt;
    using AeadBlockCipher::encrypt;
    void decrypt(void*, const void*) override {}
    void encrypt(void*, const void*) override {}
    // Keys the wrapped cipher and derives H (and its powers for PCLMULQDQ);
    // false if the cipher rejects the key.
    bool setKey(const void* key, unsigned int len) override;
    int blockSize() const override { return 4; }
    bool isAAD() const override { return true; }

    void init(const void* iv, int len) override;
    void updateHash(const void* aad, int len) override;
    void calcHash(void* tag) override;
    void encrypt(void* out, const void* in, int len) override;
    void decrypt(void* out, const void* in, int len) override;

    // H = E(K, 0) from the wrapped cipher's current key, and its powers.
    bool initM();

    // Folds a byte shifted out of the end of a block back into its first two
    // bytes (most significant byte first).
    static const unsigned char R[256][2];

private:
    static const unsigned kBatch = 8;  // keystream blocks made at once
    void nextKeystream(unsigned char* ks, unsigned n);
    void crypt(unsigned char* out, const unsigned char* in, unsigned len, bool decrypting);
    void mulH(unsigned char* x);
    void hashData(const unsigned char* p, unsigned len);
    void wipeState();

    BlockCipher* cipher;
    class AES* aes = nullptr;  // cipher when it is an AES: batches of blocks
    unsigned char counter[16] = {};
    unsigned char tagMask[16] = {};
    unsigned char hash[16] = {};
    uint64_t dataLen = 0;
    uint64_t aadLen = 0;
    bool hardware = false;  // PCLMULQDQ for the products by H (x86-64)
    unsigned char hPowers[4][16] = {};  // H, and H^2, H^3, H^4 when hardware
};
