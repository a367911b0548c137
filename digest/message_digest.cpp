// Block buffering and padding shared by every hash of the family
// (RFC 1321 section 3.1-3.2, FIPS 180-4 section 5.1).
#include "digest/message_digest.h"

#include <cstring>

#include "digest/bytes.h"
#include "platform/wipe.h"

void MessageDigest::update(const void* data, unsigned int len) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    size_t n = len;
    size_t pos = size_t(count) & mask;
    size_t bs = size_t(mask) + 1;
    count += len;
    // Stays buffered only while the block remains incomplete: with 64-byte blocks and pos 60, 3
    // more bytes are just stored, while a 4th fills the block and goes on to transform.
    if (pos + n <= mask) {
        if (n) memcpy(block + pos, p, n);
        return;
    }
    if (pos) {
        size_t fill = bs - pos;
        memcpy(block + pos, p, fill);
        transform();
        p += fill;
        n -= fill;
    }
    if (n >= bs) {
        size_t blocks = n / bs;
        compress(p, blocks);
        p += blocks * bs;
        n -= blocks * bs;
    }
    if (n) memcpy(block, p, n);
}

void MessageDigest::digest(void* out) {
    unsigned bs = mask + 1;
    unsigned lenField = bs - bs / 8;
    unsigned pos = unsigned(count) & mask;
    // Taken from count before padding, which is written straight into block and so never counted.
    unsigned long long bits = count * 8;
    block[pos++] = 0x80;
    // The 0x80 byte may leave no room for the length: with 64-byte blocks, 55 message bytes give
    // pos 56 and fit, 56 give 57 and need an extra block.
    if (pos > lenField) {
        memset(block + pos, 0, bs - pos);
        transform();
        pos = 0;
    }
    memset(block + pos, 0, lenField - pos);
    addBitCount(bits);
    transform();
    __getDigest(static_cast<unsigned char*>(out));
    // Must follow __getDigest, since reset restores the initial chaining words.
    reset();
}

void MessageDigest::wipe() {
    reset();
    secureWipe(block, sizeof block);
}

// Big-endian in the block's last 8 bytes, offset 56 when mask is 63.
void MessageDigest::addBitCount(unsigned long long bits) { digest_bytes::putBe64(block + mask - 7, bits); }
void MessageDigest::__getDigest(unsigned char*) {}
void MessageDigest::transform() {}
MessageDigest* MessageDigest::clone() const { return nullptr; }
void MessageDigest::reset() {}
int MessageDigest::len() const { return 0; }
void MessageDigest::compress(const unsigned char*, size_t) {}
