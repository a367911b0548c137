// The CPU-specific Poly1305 paths (poly1305_x64.cpp); Poly1305 falls back to
// caddmodmul block by block where they are missing.
#pragma once
#include <cstddef>
#include <cstdint>

// The key powers r, r^2 .. r^8 of the vector paths, worked out on first use
// for a one-time key and kept until the next setKey. ready 0: none yet; 1:
// w[3k + i] is limb i of r^(k + 1) fully reduced, on three 64-bit limbs;
// 2: w[8i + k] is limb i of r^(k + 1) on three 44-bit limbs (IFMA lanes).
struct Poly1305Powers {
    unsigned long long w[24];
    int ready;
};

// Adds n whole 16-byte blocks at p (each with its 2^128 bit) into the
// accumulator h (five 32-bit limbs below 2^130 - 5, left below it) under the
// clamped key half r (four 32-bit limbs), filling pw if a vector path needs
// it. False, and h untouched, when the CPU has no fast path or extensions
// are forbidden.
bool poly1305FastBlocks(unsigned int* h, const unsigned int* r, Poly1305Powers& pw, const unsigned char* p, size_t n);

// ChaCha20-Poly1305 over the whole 1024-byte chunks of len bytes in one pass:
// XORs the keystream after state's counter into in (moving the counter on)
// and adds the ciphertext (out when seal, else in, read before out is
// written; out may equal in) into h as whole blocks, like
// poly1305FastBlocks. Returns the bytes done, 0 when the CPU has no such
// path or extensions are forbidden.
size_t chacha20Poly1305FastPass(uint32_t* state, unsigned int* h, const unsigned int* r, Poly1305Powers& pw,
                                unsigned char* out, const unsigned char* in, size_t len, bool seal);
