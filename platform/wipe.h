// Wiping secrets and comparing MACs without leaking timing.
#pragma once
#include <cstddef>

// Overwrites n bytes with zeros in a way the compiler may not optimise away
// before the memory is freed.
void secureWipe(void* p, size_t n);

// Marks n bytes computed from a secret as public from here on: a verdict that
// is meant to be known (a private key in range, a product not at infinity).
// Does nothing; the constant-time checks link their own version, which tells
// valgrind's memcheck that the bytes are no longer secret.
void declassify(const void* p, size_t n);

// 1 when the n bytes are equal; the time taken does not depend on where they differ.
int equalBytes(const void* a, const void* b, size_t n);
