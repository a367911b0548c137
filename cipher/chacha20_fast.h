// The CPU-specific ChaCha20 paths beyond AVX2 (chacha20_avx512.cpp).
#pragma once
#include <cstdint>

// XORs the keystream of the blocks after state's counter into in, sixteen
// blocks (1024 bytes) at a time, and moves the counter on; returns the bytes
// done (a multiple of 1024, 0 when the CPU has no such path or extensions
// are forbidden).
int chacha20FastBlocks(uint32_t* state, unsigned char* out, const unsigned char* in, int len);
