// The CPU-specific GCM path (gcm_vaes.cpp): counter-mode keystream and GHASH
// in one pass over the data.
#pragma once
#include <cstddef>
#include <cstdint>

// En- or decrypts the first multiple of 256 (128 without VAES) bytes of len
// at in into out (out may equal in) under the AES encryption schedule rk
// (nr + 1 round keys of 16 bytes in FIPS 197 order), with the counter blocks
// after counter (the last one used; it is moved on), and hashes the
// ciphertext into hash (GCM byte order) under h = H. Returns the bytes done: 0 when the CPU lacks
// AES-NI and PCLMULQDQ, extensions are forbidden or rk is null.
size_t gcmFastCrypt(const uint32_t* rk, int nr, unsigned char* counter, unsigned char* hash, const unsigned char* h,
                    unsigned char* out, const unsigned char* in, size_t len, bool decrypting);
