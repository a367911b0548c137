// RC4 keystreams of RFC 6229 and its stream behind the CBC calls.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cipher/rc4.h"
#include "common/paths.h"

namespace {

// Compares RC4 keystreams with listed bytes at given offsets, then checks that the bulk calls, the
// single-byte calls and decryption all walk the same stream. An RC4 object carries its position
// from call to call, so each comparison starts from a newly keyed object.
typedef std::vector<unsigned char> Bytes;

struct StreamKey {
    Bytes key;
    std::vector<std::pair<unsigned, Bytes>> at;  // offset, 16 keystream bytes
};

// RFC 6229 section 2: "key: 0x..." then "DEC n HEX h: 16 bytes" lines.
std::vector<StreamKey> readRfc6229() {
    std::ifstream in(testData("cipher/rfc6229.txt"));
    std::vector<StreamKey> keys;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string word;
        s >> word;
        if (word == "key:") {
            s >> word;
            // substr(2) drops the 0x prefix before the hex digits.
            keys.push_back({fromHex(word.substr(2)), {}});
        } else if (word == "DEC" && !keys.empty()) {
            unsigned off;
            std::string hexWord, hexOff;
            s >> off >> hexWord >> hexOff;
            std::string rest;
            std::getline(s, rest);
            keys.back().at.push_back({off, fromHex(rest)});
        }
    }
    return keys;
}

TEST(RC4, Rfc6229Keystreams) {
    auto keys = readRfc6229();
    ASSERT_FALSE(keys.empty());
    // Indexed by key length in bytes, 0 to 32.
    bool lengths[33] = {};
    for (const auto& k : keys) {
        RC4 rc4;
        ASSERT_TRUE(rc4.setKey(k.key.data(), unsigned(k.key.size())));
        // Room for 16 bytes at offset 4096: 4096 + 16 = 4112. Encrypting zeros yields the
        // keystream itself, since XOR with zero changes nothing.
        Bytes zeros(4112), stream(4112);
        rc4.encryptCBC(nullptr, stream.data(), zeros.data(), zeros.size());
        for (const auto& a : k.at) {
            ASSERT_EQ(a.second.size(), 16u);
            EXPECT_EQ(Bytes(stream.begin() + a.first, stream.begin() + a.first + 16), a.second)
                << toHex(k.key) << " offset " << a.first;
        }
        if (k.key.size() <= 32) lengths[k.key.size()] = true;
    }
    // Makes sure the file really supplied keys of 40, 128 and 256 bits.
    EXPECT_TRUE(lengths[5] && lengths[16] && lengths[32]);
}

TEST(RC4, StreamCallsAgree) {
    Bytes key = fromHex("0102030405"), pt(100);
    for (size_t k = 0; k < pt.size(); ++k) pt[k] = (unsigned char)(k * 7);
    RC4 a, b, c;
    EXPECT_EQ(a.blockSize(), 1);
    a.setKey(key.data(), 5);
    b.setKey(key.data(), 5);
    c.setKey(key.data(), 5);
    Bytes one(100), bytes(100), dec(100);
    a.encryptCBC(nullptr, one.data(), pt.data(), 100);
    for (size_t k = 0; k < 100; ++k) b.encrypt(&bytes[k], &pt[k]);
    EXPECT_EQ(one, bytes);
    unsigned char iv[16] = {1, 2, 3};
    // Decryption is the same XOR, so applying it to the plaintext must give the ciphertext. The IV
    // plays no part, and its first byte is checked to be unchanged.
    c.decryptCBC(iv, dec.data(), pt.data(), 100);
    EXPECT_EQ(dec, one);
    EXPECT_EQ(iv[0], 1);
    // in place, split across calls
    RC4 d;
    d.setKey(key.data(), 5);
    Bytes buf = pt;
    // The pieces of 37, 1 and 62 bytes make up the 100; they match the single call only if every
    // call, decrypt included, resumes where the last one stopped.
    d.encryptCBC(nullptr, buf.data(), buf.data(), 37);
    d.decrypt(&buf[37], &buf[37]);
    d.encryptCBC(nullptr, buf.data() + 38, buf.data() + 38, 62);
    EXPECT_EQ(buf, one);
}

TEST(RC4, EmptyKeyIsRejected) {
    RC4 r;
    EXPECT_FALSE(r.setKey("", 0));
}

}  // namespace
