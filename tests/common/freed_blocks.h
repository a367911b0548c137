// A test allocator that keeps a copy of every heap block freed while it
// records, so that a test can search what a destroyed object left behind.
// It replaces free() of the test binary that uses it (the object file is
// linked only when a test calls these functions). Under AddressSanitizer,
// which owns free(), nothing is recorded and available() is false.
#pragma once

#include <cstddef>
#include <string>

namespace freedBlocks {

bool available();
// Starts recording (dropping what was recorded before) and stops it.
void start();
void stop();
// How many bytes of freed blocks were kept, and whether any kept block
// contains the n bytes at p.
size_t keptBytes();
bool contains(const void* p, size_t n);
// The kept blocks one after another (for checks over all of them).
std::string kept();

}  // namespace freedBlocks
