// SHA-1 by the CPU's SHA extensions against the portable compression: the
// same messages, whole and split, give the same digests. Without the
// extensions both runs take the portable code.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "digest/sha1.h"
#include "platform/cpu_features.h"

namespace {

std::vector<unsigned char> digests(const std::vector<unsigned char>& msg) {
    std::vector<unsigned char> out;
    SHA sha;
    unsigned char d[20];
    for (size_t len = 0; len <= msg.size(); len += len < 300 ? 1 : 4099) {
        sha.update(msg.data(), unsigned(len / 3));
        sha.update(msg.data() + len / 3, unsigned(len - len / 3));
        sha.digest(d);
        out.insert(out.end(), d, d + 20);
    }
    return out;
}

TEST(Sha1Paths, ExtensionsGiveThePortableDigests) {
    std::mt19937 rng(180);
    std::vector<unsigned char> msg(20000);
    for (auto& b : msg) b = (unsigned char)rng();
    cpu::allowExtensions(false);
    std::vector<unsigned char> portable = digests(msg);
    cpu::allowExtensions(true);
    EXPECT_EQ(digests(msg), portable);
}

}  // namespace
