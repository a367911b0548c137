// RC4 as a stream cipher behind the block interface: blockSize() is 1, and
// the CBC operations are replaced by a plain keystream XOR (iv is ignored).
#pragma once
#include "cipher/block_cipher.h"

class RC4 : public BlockCipher {
public:
    RC4() {}
    // Wipes the permutation and the stream position.
    ~RC4() override;
    // One byte of keystream XORed into in.
    void decrypt(void* out, const void* in) override;
    void encrypt(void* out, const void* in) override;
    // Standard key scheduling, no keystream discarded; false for an empty key.
    bool setKey(const void* key, unsigned int len) override;
    int blockSize() const override { return 1; }
    void decryptCBC(void* iv, void* out, const void* in, unsigned long len) override;
    void encryptCBC(void* iv, void* out, const void* in, unsigned long len) override;

private:
    unsigned char S[256] = {};
    unsigned char i = 0;
    unsigned char j = 0;
};
