// Optional instruction-set extensions the crypto code can use: AES-NI and
// PCLMULQDQ for AES and GHASH, AVX2 for eight-lane ChaCha20, the SHA
// extensions for SHA-1. Each fast path
// has a portable twin that gives the same bytes; the extensions are only
// looked up on x86-64 with a GNU-compatible compiler and are off elsewhere.
#pragma once

namespace cpu {

enum Feature { kAesNi, kClmul, kAvx2, kSha };

// True if the CPU has the feature and extensions are allowed.
bool has(Feature f);
// Allows (the default) or forbids every extension, so that tests can run the
// portable code on any machine.
void allowExtensions(bool on);

}  // namespace cpu
