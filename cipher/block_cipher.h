// The one interface through which the record layer drives every symmetric
// cipher: one-block operations, a generic CBC mode over them, and, for the
// authenticated ciphers, a per-message AEAD sequence.
//
// blockSize() also tells the record layer how many IV bytes to take from the
// TLS 1.2 key block for one direction: 1 means none (stream ciphers), 4 is the
// implicit part of a GCM nonce.
#pragma once

class BlockCipher {
public:
    virtual ~BlockCipher() {}
    // One block of blockSize() bytes; out may equal in.
    virtual void decrypt(void* out, const void* in) = 0;
    virtual void encrypt(void* out, const void* in) = 0;
    // Success flag; a rejected key leaves the object as it was.
    virtual bool setKey(const void* key, unsigned int len) = 0;
    virtual int blockSize() const = 0;
    virtual bool isAAD() const { return false; }
    // CBC over whole blocks (len is a multiple of blockSize()). iv holds the
    // chaining value on entry and the last ciphertext block on return, so the
    // next call continues the chain. out may equal in.
    virtual void decryptCBC(void* iv, void* out, const void* in, unsigned long len);
    virtual void encryptCBC(void* iv, void* out, const void* in, unsigned long len);
};

// Per message: init, updateHash (once, all AAD), encrypt or decrypt (once),
// calcHash. Decryption does not check the tag; the caller compares the result
// of calcHash with the received tag in constant time.
class AeadBlockCipher : public BlockCipher {
public:
    using BlockCipher::decrypt;
    using BlockCipher::encrypt;
    virtual void init(const void* nonce, int len) = 0;
    virtual void updateHash(const void* aad, int len) = 0;
    // Writes the 16-byte tag.
    virtual void calcHash(void* tag) = 0;
    // Encrypts len bytes and authenticates the ciphertext; out may equal in.
    virtual void encrypt(void* out, const void* in, int len) = 0;
    // Authenticates the ciphertext and decrypts len bytes; out may equal in.
    virtual void decrypt(void* out, const void* in, int len) = 0;
};
