// SHA-256 (FIPS 180-4 section 6.2).
#pragma once

#include "digest/message_digest.h"

// Supplies MessageDigest with SHA-256's initial values, 64-byte block compression and 32-byte
// output, keeping eight state words between blocks.
class SHA256 : public MessageDigest {
public:
    SHA256();
    void __getDigest(unsigned char* out) override;
    void transform() override;
    MessageDigest* clone() const override;
    void reset() override;
    int len() const override { return 32; }
    void compress(const unsigned char* p, size_t n) override;

private:
    unsigned int state[8];
};
