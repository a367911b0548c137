// Optional instruction-set extensions the crypto code can use: AES-NI and
// PCLMULQDQ for AES and GHASH, AVX2 for eight-lane ChaCha20 and four-block
// Poly1305, the SHA extensions for SHA-1 and SHA-256. Each fast path
// has a portable twin that gives the same bytes; the extensions are only
// looked up on x86-64 with a GNU-compatible compiler and are off elsewhere.
#pragma once

namespace cpu {

// kBmi2 and kAdx: mulx and the two carry chains for 64-bit limb products;
// kAvx512: AVX-512 F, BW and VL; kVaes and kVclmul: AES and carry-less
// products on 256-bit vectors; kIfma: AVX-512 52-bit multiply-add
// (vpmadd52luq/huq), only with kAvx512.
enum Feature { kAesNi, kClmul, kAvx2, kSha, kBmi2, kAdx, kAvx512, kVaes, kVclmul, kIfma };

// True if the CPU has the feature and extensions are allowed.
bool has(Feature f);
// Allows (the default) or forbids every extension, so that tests can run the
// portable code on any machine.
void allowExtensions(bool on);
// Clears the upper halves of the vector registers (vzeroupper) where the CPU
// has AVX. Paths in the legacy SSE encoding (the SHA extensions have no
// other) call it first: after 256- or 512-bit code left those halves in use,
// each of their instructions would wait on them.
void clearUpperHalves();
// Allows (the default) or forbids one feature, so that tests can run each
// level of the fast paths (AVX2 where AVX-512 is present, say).
void allowFeature(Feature f, bool on);

}  // namespace cpu
