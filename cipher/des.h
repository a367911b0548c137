// DES (FIPS 46-3) and Triple-DES in EDE form with three keys (SP 800-67).
//
// A block is two 32-bit halves read little-endian. After the initial
// permutation both halves are rotated so that the eight 6-bit S-box inputs
// are contiguous bit groups of a half and of that half rotated by 4; the
// round tables combine each S-box with the P permutation in that layout, and
// each round key is two words already arranged for it.
#pragma once
#include <cstdint>

#include "cipher/block_cipher.h"

class DES : public BlockCipher {
public:
    // The argument is not used; the block size is 8.
    explicit DES(int blockLen = 8);
    // Wipes the round keys.
    ~DES() override;
    void decrypt(void* out, const void* in) override;
    void encrypt(void* out, const void* in) override;
    // Uses the first 8 bytes (parity bits are ignored); false if len < 8.
    bool setKey(const void* key, unsigned int len) override;
    int blockSize() const override { return bs; }
    // One block: step 2 encrypts (round keys in order), -2 decrypts.
    void des(void* out, const void* in, int step);

protected:
    friend class DES3;
    // Sixteen rounds on halves already in the round layout.
    void rounds(uint32_t& l, uint32_t& r, int step) const;

    int bs;
    uint32_t subkeys[32];
};

class DES3 : public DES {
public:
    explicit DES3(int blockLen = 8);
    // Keys 1, 2, 3 are bytes 0-7, 8-15, 16-23; false if len < 24.
    bool setKey(const void* key, unsigned int len) override;
    // Encrypt with key 1, decrypt with key 2, encrypt with key 3.
    void encrypt(void* out, const void* in) override;
    // Decrypt with key 3, encrypt with key 2, decrypt with key 1.
    void decrypt(void* out, const void* in) override;

private:
    DES key2;
    DES key3;
};
