// SHA-1 (FIPS 180-4 section 6.1).
#pragma once

#include "digest/message_digest.h"

// Supplies MessageDigest with SHA-1's initial values, 64-byte block compression and 20-byte
// output, keeping the chaining value between blocks.
class SHA : public MessageDigest {
public:
    SHA();
    void __getDigest(unsigned char* out) override;
    void transform() override;
    MessageDigest* clone() const override;
    void reset() override;
    int len() const override { return 20; }
    void compress(const unsigned char* p, size_t n) override;

private:
    unsigned int state[5];
};
