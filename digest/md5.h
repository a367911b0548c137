// MD5 (RFC 1321). Kept for the TLS 1.0/1.1 PRF, the SSL 3.0 MAC and old signatures.
#pragma once

#include "digest/message_digest.h"

class MD5 : public MessageDigest {
public:
    MD5();
    void addBitCount(unsigned long long bits) override;
    void __getDigest(unsigned char* out) override;
    void transform() override;
    MessageDigest* clone() const override;
    void reset() override;
    int len() const override { return 16; }
    void compress(const unsigned char* p, size_t n) override;

private:
    unsigned int state[4];
};
