// The hash family: MD5, SHA-1, SHA-256, SHA-384, SHA-512 behind one interface,
// with the keyed and derived functions TLS builds on them.
//
// Invariants: `count` is the number of bytes fed since the last reset; the
// next byte goes to block[count & mask]. The block buffer never holds a
// complete block between calls: a block that fills is compressed at once.
// `digest` finishes the message, writes len() bytes and resets the object.
#pragma once

#include <cstddef>

class MessageDigest {
public:
    virtual ~MessageDigest() = default;

    // Feeds len bytes.
    void update(const void* data, unsigned int len);
    // Writes len() bytes of digest to out and resets the object for a new message.
    void digest(void* out);

    // Writes the message bit count into the length field of the final block.
    virtual void addBitCount(unsigned long long bits);
    // Writes the chaining words to out in the algorithm's byte order.
    virtual void __getDigest(unsigned char* out);
    // Compresses the block buffer into the chaining words.
    virtual void transform();
    // A new object of the same class with a copy of the whole state (null for the base).
    virtual MessageDigest* clone() const;
    // Back to the empty message: byte count 0, initial chaining words.
    virtual void reset();
    // Digest length in bytes: 16, 20, 32, 48 or 64.
    virtual int len() const;
    // Compresses n whole blocks taken straight from p (update uses it to skip the block buffer).
    virtual void compress(const unsigned char* p, size_t n);

    // reset, and the block buffer (which still holds the last block hashed) overwritten.
    void wipe();

    // Block size in bytes: 64, or 128 for SHA-384 and SHA-512.
    unsigned blockSize() const { return mask + 1; }

    // HMAC (RFC 2104) with this hash. After keyLen comes a list of pairs
    // (const void* data, int length) ended by a null data pointer (pass nullptr,
    // and lengths as int); an empty item in the middle needs a non-null pointer.
    // The object is reset first; len() bytes go to out.
    void hmac(void* out, const void* key, unsigned int keyLen, ...);
    // HKDF-Expand (RFC 5869 section 2.3); outLen at most 255 * len().
    void expand(unsigned char* out, int outLen, const unsigned char* prk, int prkLen, const unsigned char* info,
                int infoLen);
    // HKDF-Expand-Label (RFC 8446 section 7.1); the label is used exactly as given,
    // so it carries its own "tls13 " prefix.
    void expandLabel(unsigned char* out, unsigned int outLen, const unsigned char* secret, int secretLen,
                     const char* label, int labelLen, const unsigned char* context, int contextLen);
    // MGF1 (RFC 8017 appendix B.2.1). The object must be empty when called.
    void mgf1(unsigned char* out, int outLen, const unsigned char* seed, int seedLen);
    // EMSA-PSS verification (RFC 8017 section 9.1.2) of the encoded message em
    // against message; saltLen -1 means len(). The data block of em is unmasked
    // in place. Returns 1 when consistent, 0 otherwise (also for lengths that
    // cannot hold an encoding). The object must be empty when called.
    int emsaPssVerify(const unsigned char* message, int messageLen, int emBits, int saltLen, unsigned char* em,
                      int emLen);

protected:
    explicit MessageDigest(unsigned blockSize) : count(0), mask(blockSize - 1) {}
    MessageDigest(const MessageDigest&) = default;
    MessageDigest& operator=(const MessageDigest&) = default;

    unsigned long long count;
    unsigned mask;
    // Room for the largest block (128 bytes); 64-byte hashes use the first half.
    alignas(8) unsigned char block[128];
};
