// The CPU-specific SHA-256 compression (sha256_shani.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

// Compresses n 64-byte blocks at p into state (a .. h) with the round
// constants K; false, and nothing done, when the CPU lacks the SHA extensions
// or extensions are forbidden.
bool sha256CompressFast(uint32_t* state, const unsigned char* p, size_t n, const uint32_t* K);
