// With PALLORIN_PORTABLE set, our side of every benchmark runs the portable
// code only (no AES-NI, PCLMULQDQ, AVX2 or SHA extensions). scripts/bench.sh
// sets it for the scalar column, where libcrypto's extensions are masked too.
#include <cstdlib>

#include "platform/cpu_features.h"

namespace {

[[maybe_unused]] const bool portableOnly = [] {
    bool on = std::getenv("PALLORIN_PORTABLE") != nullptr;
    if (on) cpu::allowExtensions(false);
    return on;
}();

}  // namespace
