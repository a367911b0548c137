// SHA-1 and SHA-256 by the CPU's SHA extensions against the portable
// compressions: the same messages, whole and split, give the same digests.
// Without the extensions both runs take the portable code.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "digest/sha1.h"
#include "digest/sha256.h"
#include "platform/cpu_features.h"

namespace {

template <class Hash = SHA>
std::vector<unsigned char> digests(const std::vector<unsigned char>& msg) {
    std::vector<unsigned char> out;
    Hash sha;
    unsigned char d[32];
    for (size_t len = 0; len <= msg.size(); len += len < 300 ? 1 : 4099) {
        sha.update(msg.data(), unsigned(len / 3));
        sha.update(msg.data() + len / 3, unsigned(len - len / 3));
        sha.digest(d);
        out.insert(out.end(), d, d + sha.len());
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

TEST(Sha256Paths, ExtensionsGiveThePortableDigests) {
    std::mt19937 rng(256);
    std::vector<unsigned char> msg(20000);
    for (auto& b : msg) b = (unsigned char)rng();
    cpu::allowExtensions(false);
    std::vector<unsigned char> portable = digests<SHA256>(msg);
    cpu::allowExtensions(true);
    EXPECT_EQ(digests<SHA256>(msg), portable);
}

}  // namespace
