// The offered suite table, look-up by name, --nochpo, the shared key-share
// pair and the wiping of the connection object.
#include <gtest/gtest.h>

#include <cstring>

#include "common/suite_table_guard.h"
#include "tls/ssl3.h"

namespace {

// True also for n of 0, where p is never read, so a null p with length 0 is fine.
bool allZero(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

TEST(Suites, TableIsNullTerminatedAndParallel) {
    // The loop itself fails if a suite has no name at the same position. The count of 32 is relied
    // on by later tests, which use 31 as the last entry and 32 as the terminator, so a table that
    // grows needs those changed as well.
    int n = 0;
    while (Ssl3::CIPHERSUITES[n]) {
        ASSERT_NE(Ssl3::CIPHERSUITENAMES[n], nullptr);
        ++n;
    }
    EXPECT_EQ(n, 32);
    EXPECT_EQ(Ssl3::CIPHERSUITENAMES[32], nullptr);
}

TEST(Suites, DescriptorsByPosition) {
    // Only the first six bytes of a descriptor are compared; the rows pick out single positions,
    // so a reordered table fails here even if its contents are unchanged.
    struct Row { int index; unsigned char bytes[6]; };
    const Row rows[] = {
        {0, {0x13, 0x03, 32, 5, 4, 7}},  {1, {0x13, 0x01, 16, 4, 4, 7}},  {2, {0x13, 0x02, 32, 4, 5, 7}},
        {4, {0x00, 0x9E, 16, 4, 4, 1}},  {9, {0xC0, 0x27, 16, 1, 4, 7}},  {16, {0x00, 0x35, 32, 1, 2, 4}},
        {17, {0x00, 0x0A, 24, 2, 2, 4}}, {18, {0x00, 0x09, 8, 3, 2, 4}},  {19, {0x00, 0x05, 16, 0, 2, 4}},
    };
    for (const Row& r : rows) EXPECT_EQ(std::memcmp(Ssl3::CIPHERSUITES[r.index], r.bytes, 6), 0) << r.index;
}

// The suites behind the first twenty, in their order: identifiers from the
// IANA registry (RFC 5289, 7905, 8422, 5288).
TEST(Suites, AppendedSuites) {
    // Names and bytes can be read against each other. The third byte is the key length (AES_128
    // has 16, AES_256 and CHACHA20 have 32), the fourth is 4 for GCM, 1 for CBC and 5 for
    // CHACHA20_POLY1305, and the fifth is 2 for SHA, 4 for SHA256 and 5 for SHA384. The last is 7
    // for ECDHE_RSA, 8 for ECDHE_ECDSA and 4 for plain RSA.
    struct Row { const char* name; unsigned char bytes[6]; };
    const Row rows[] = {
        {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", {0xC0, 0x2B, 16, 4, 4, 8}},
        {"TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", {0xC0, 0x2C, 32, 4, 5, 8}},
        {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", {0xCC, 0xA9, 32, 5, 4, 8}},
        {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", {0xCC, 0xA8, 32, 5, 4, 7}},
        {"TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384", {0xC0, 0x28, 32, 1, 5, 7}},
        {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256", {0xC0, 0x23, 16, 1, 4, 8}},
        {"TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384", {0xC0, 0x24, 32, 1, 5, 8}},
        {"TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", {0xC0, 0x14, 32, 1, 2, 7}},
        {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", {0xC0, 0x09, 16, 1, 2, 8}},
        {"TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", {0xC0, 0x0A, 32, 1, 2, 8}},
        {"TLS_RSA_WITH_AES_128_GCM_SHA256", {0x00, 0x9C, 16, 4, 4, 4}},
        {"TLS_RSA_WITH_AES_256_GCM_SHA384", {0x00, 0x9D, 32, 4, 5, 4}},
    };
    // Positions 0 to 19 come before these, so row k must sit at 20 + k and the order of the rows
    // matters.
    int i = 20;
    for (const Row& r : rows) {
        EXPECT_STREQ(Ssl3::CIPHERSUITENAMES[i], r.name);
        EXPECT_EQ(std::memcmp(Ssl3::CIPHERSUITES[i], r.bytes, 6), 0) << r.name;
        // Pointers are compared, not bytes: the look-up must hand back the table's own entry.
        EXPECT_EQ(Ssl3::lookupCipher(r.name), Ssl3::CIPHERSUITES[i]) << r.name;
        ++i;
    }
}

TEST(Suites, LookupIsExact) {
    EXPECT_EQ(Ssl3::lookupCipher("TLS_AES_128_GCM_SHA256"), Ssl3::CIPHERSUITES[1]);
    EXPECT_EQ(Ssl3::lookupCipher("TLS_RSA_WITH_RC4_128_SHA"), Ssl3::CIPHERSUITES[19]);
    // In turn: wrong case, one character short, one too many, a prefix in front, a name not in the
    // table, the empty string and another absent name. A comparison that ignored case or looked at
    // a prefix only would accept some of them.
    for (const char* bad : {"tls_aes_128_gcm_sha256", "TLS_AES_128_GCM_SHA25", "TLS_AES_128_GCM_SHA2566",
                            "XTLS_AES_128_GCM_SHA256", "TLS_AES_128_CCM_SHA256", "", "TLS_RSA_WITH_NULL_SHA"})
        EXPECT_EQ(Ssl3::lookupCipher(bad), nullptr) << bad;
}

// Every ChaCha20-Poly1305 suite is hidden; the others are left alone.
TEST(Suites, HidingChaChaKeepsTheName) {
    // Has to be built before the table is changed, because original(i) is the reference that the
    // comparison below needs.
    SuiteTableGuard saved;
    Ssl3::hideChaCha20Poly1305();
    for (const char* name : {"TLS_CHACHA20_POLY1305_SHA256", "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256",
                             "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"}) {
        const unsigned char* d = Ssl3::lookupCipher(name);
        ASSERT_NE(d, nullptr) << name;
        // Hiding overwrites the two identifier bytes and the fourth byte with 0xFF but leaves the
        // fifth at 4, and the name still finds the entry.
        EXPECT_EQ(d[0], 0xFF) << name;
        EXPECT_EQ(d[1], 0xFF) << name;
        EXPECT_EQ(d[3], 0xFF) << name;
        EXPECT_EQ(d[4], 4) << name;
    }
    // The entry is altered in place, so look-up still returns the same pointer as position 0.
    EXPECT_EQ(Ssl3::lookupCipher("TLS_CHACHA20_POLY1305_SHA256"), Ssl3::CIPHERSUITES[0]);
    int hidden = 0;
    for (int i = 0; i < 32; ++i) {
        bool changed = std::memcmp(saved.original(i), Ssl3::CIPHERSUITES[i], 6) != 0;
        // Checks both directions at once: an entry whose fourth byte was 5 must differ now, and
        // one with another value there must be untouched.
        EXPECT_EQ(changed, saved.original(i)[3] == 5) << Ssl3::CIPHERSUITENAMES[i];
        hidden += changed;
    }
    // These are positions 0, 22 and 23.
    EXPECT_EQ(hidden, 3);
}

TEST(Ssl3Object, ConstructionDefaults) {
    Ssl3 s(Ssl3::CIPHERSUITES);
    EXPECT_EQ(s.cipherIndex, -1);
    EXPECT_EQ(s.maxVersion, 4);
    EXPECT_EQ(s.minVersion, 1);
    EXPECT_EQ(s.version, 0);
    EXPECT_NE(s.prfMd5, nullptr);
    EXPECT_NE(s.prfSha, nullptr);
    EXPECT_NE(s.prfHash, nullptr);
    EXPECT_NE(s.cipherSuites, Ssl3::CIPHERSUITES);  // a copy
    // Only the array of pointers is copied. The descriptors are shared with the static table, and
    // the null terminator at 32 is copied along with them.
    EXPECT_EQ(s.cipherSuites[31], Ssl3::CIPHERSUITES[31]);
    EXPECT_EQ(s.cipherSuites[32], nullptr);
}

TEST(Ssl3Object, EmptySuiteList) {
    // A list holding nothing but its terminator is valid input, and setCipherSuites can replace it
    // later with a longer one.
    const unsigned char* none[] = {nullptr};
    Ssl3 s(none);
    EXPECT_EQ(s.cipherSuites[0], nullptr);
    s.setCipherSuites(Ssl3::CIPHERSUITES);
    EXPECT_EQ(s.cipherSuites[0], Ssl3::CIPHERSUITES[0]);
}

TEST(Ssl3Object, KeySharePairOncePerProcessUntilCleared) {
    // The pair is static, so an earlier test in the same process may have left one behind. Without
    // this reset the check that nothing is generated at maxVersion 3 could fail for that reason
    // alone.
    std::memset(Ssl3::eekPriv, 0, 32);
    std::memset(Ssl3::eekPub, 0, 32);
    {
        Ssl3 s(Ssl3::CIPHERSUITES);
        s.maxVersion = 3;
        s.prepareEEK();
        EXPECT_TRUE(allZero(Ssl3::eekPriv, 32));
        EXPECT_TRUE(allZero(Ssl3::eekPub, 32));
        s.maxVersion = 4;
        s.prepareEEK();
        EXPECT_FALSE(allZero(Ssl3::eekPriv, 32));
        unsigned char first[32];
        std::memcpy(first, Ssl3::eekPub, 32);
        // A second call must keep the existing pair, so the public half stays the same.
        s.prepareEEK();
        EXPECT_EQ(std::memcmp(first, Ssl3::eekPub, 32), 0);
        // RFC 7748 clamping
        EXPECT_EQ(Ssl3::eekPriv[0] & 7, 0);
        // The mask keeps the top two bits of the last byte: 0x40 means the highest is clear and
        // the next one is set.
        EXPECT_EQ(Ssl3::eekPriv[31] & 0xC0, 0x40);
    }
    // s has gone out of scope here, and its end must leave the shared private half zeroed.
    EXPECT_TRUE(allZero(Ssl3::eekPriv, 32));
    unsigned char old[32];
    std::memcpy(old, Ssl3::eekPub, 32);
    Ssl3 next(Ssl3::CIPHERSUITES);
    next.prepareEEK();
    // With the private half cleared, the next object has to generate a new pair instead of reusing
    // the old public key.
    EXPECT_NE(std::memcmp(old, Ssl3::eekPub, 32), 0);
}

TEST(Ssl3Object, XeroWipesTheWholeCapacity) {
    mstl::vector<unsigned char> v;
    ASSERT_TRUE(v.setSize(32));
    std::memset(v.data, 0xAB, 32);
    // Size is 0 but the 32 bytes of 0xAB are still in the block, so a wipe that went by size would
    // miss them. xero raises size to the capacity.
    v.size = 0;
    xero(v);
    EXPECT_EQ(v.size, 32u);
    EXPECT_TRUE(allZero(v.data, 32));
    // setSize(0) lowers the capacity to nothing but keeps the block and its bytes
    std::memset(v.data, 0xAB, 32);
    ASSERT_TRUE(v.setSize(0));
    ASSERT_EQ(v.capacity, 0u);
    xero(v);
    EXPECT_EQ(v.size, 0u);
    // Reading 32 bytes is still valid although size and capacity are both 0, since the block was
    // kept.
    EXPECT_TRUE(allZero(v.data, 32));
    mstl::vector<unsigned char> empty;
    // A vector that never held anything has no block, and xero must not allocate one.
    xero(empty);
    EXPECT_EQ(empty.size, 0u);
    EXPECT_EQ(empty.data, nullptr);
}

TEST(Ssl3Object, ClearWipesSecrets) {
    Ssl3 s(Ssl3::CIPHERSUITES);
    s.sharedSecret.assign("0123456789abcdef0123456789abcdef", 32);
    s.handshakeSecret.assign("secret", 6);
    // Non-zero filler, so that the zeros found after clear() can only come from the wipe.
    std::memset(s.writeNonce, 0x55, 12);
    std::memset(s.readAad, 0x55, 13);
    // Called directly and not left to the destructor, because the fields have to be inspected
    // while s still exists.
    s.clear();
    EXPECT_TRUE(allZero(s.sharedSecret.data, s.sharedSecret.size));
    EXPECT_TRUE(allZero(s.handshakeSecret.data, s.handshakeSecret.size));
    EXPECT_TRUE(allZero(s.writeNonce, 12));
    EXPECT_TRUE(allZero(s.readAad, 13));
}

}  // namespace
