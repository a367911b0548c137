// The CPU-specific Poly1305 paths (poly1305_x64.cpp); Poly1305 falls back to
// caddmodmul block by block where they are missing.
#pragma once
#include <cstddef>

// Adds n whole 16-byte blocks at p (each with its 2^128 bit) into the
// accumulator h (five 32-bit limbs below 2^130 - 5, left below it) under the
// clamped key half r (four 32-bit limbs). False, and h untouched, when the
// CPU has no fast path or extensions are forbidden.
bool poly1305FastBlocks(unsigned int* h, const unsigned int* r, const unsigned char* p, size_t n);
