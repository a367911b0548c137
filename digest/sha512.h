// SHA-384 and SHA-512 (FIPS 180-4 sections 6.4 and 6.5), which share the
// 64-bit compression over 128-byte blocks and differ in initial values and
// output length.
#pragma once

#include "digest/message_digest.h"

class SHA384512 : public MessageDigest {
public:
    void addBitCount(unsigned long long bits) override;
    void transform() override;
    void compress(const unsigned char* p, size_t n) override;

protected:
    explicit SHA384512(int blockSize) : MessageDigest(unsigned(blockSize)) {}
    unsigned long long state[8];
};

class SHA384 : public SHA384512 {
public:
    SHA384();
    void __getDigest(unsigned char* out) override;
    MessageDigest* clone() const override;
    void reset() override;
    int len() const override { return 48; }
};

class SHA512 : public SHA384512 {
public:
    SHA512();
    void __getDigest(unsigned char* out) override;
    MessageDigest* clone() const override;
    void reset() override;
    int len() const override { return 64; }

    // update and digest bound to SHA-512 at compile time, without virtual
    // calls; digestDirect leaves the object reset like digest.
    void updateDirect(const void* data, unsigned int len);
    void digestDirect(void* out);
};
