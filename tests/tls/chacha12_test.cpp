// ChaCha20-Poly1305 records under TLS 1.2 (RFC 7905): the key block, and
// records of the record layer opened by hand with the AEAD alone, with the
// nonce built as RFC 7905 section 2 says.
#include <gtest/gtest.h>

#include <vector>

#include "cipher/chacha20_poly1305.h"
#include "common/paths.h"
#include "peer.h"
#include "tls/codes.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Opens a TLS 1.2 ChaCha20-Poly1305 record with key and 12-byte IV as the
// record number `seq`: nonce = IV XOR (0^32 || seq), AAD = seq || type ||
// version || plaintext length. Empty when the tag does not match.
Bytes openByHand(const Bytes& record, const unsigned char* key, const unsigned char* iv, unsigned long long seq) {
    if (record.size() < 5 + 16) return {};
    unsigned n = unsigned(record.size() - 5 - 16);
    unsigned char nonce[12], aad[13];
    for (int i = 0; i < 12; ++i) nonce[i] = iv[i];
    for (int i = 0; i < 8; ++i) {
        unsigned char b = static_cast<unsigned char>(seq >> (56 - 8 * i));
        nonce[4 + i] ^= b;
        aad[i] = b;
    }
    aad[8] = record[0];
    aad[9] = record[1];
    aad[10] = record[2];
    aad[11] = static_cast<unsigned char>(n >> 8);
    aad[12] = static_cast<unsigned char>(n);
    ChaCha20Poly1305 c;
    c.setKey(key, 32);
    c.init(nonce, 12);
    c.updateHash(aad, 13);
    Bytes plain(n);
    c.decrypt(plain.data(), record.data() + 5, int(n));
    unsigned char tag[16];
    c.calcHash(tag);
    if (!std::equal(tag, tag + 16, record.end() - 16)) return {};
    return plain;
}

TEST(ChaCha12, KeyBlockHasNoMacAndTwelveByteIvs) {
    TlsPair p(Ssl3::TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256);
    p.keys12(3);
    EXPECT_EQ(p.client.readMacKey.size, 0u);
    EXPECT_EQ(p.client.writeIv.size, 12u);
    EXPECT_EQ(Bytes(p.client.writeIv.begin(), p.client.writeIv.end()),
              Bytes(p.server.readIv.begin(), p.server.readIv.end()));
    EXPECT_TRUE(p.client.writeCipher->isAAD());
}

// The record layer's records 0, 1, 2 and 256 open with the nonce of their number.
TEST(ChaCha12, RecordsOpenWithTheSequenceNonce) {
    TlsPair p(Ssl3::TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256);
    p.keys12(3);
    // The key block again: client key, server key, client IV, server IV (RFC 5246 section 6.3).
    mstl::vector<unsigned char> block =
        p.client.PRF(2 * (32 + 12), p.client.sharedSecret, "key expansion", 13, p.client.serverRandom,
                     p.client.clientRandom);
    ASSERT_EQ(block.size, 88u);
    const unsigned char *key = block.data, *iv = block.data + 64;
    Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    for (int i = 0; i <= 256; ++i) ASSERT_EQ(p.client.rawwrite(data.data(), 100, 23), 5 + 100 + 16) << i;
    std::vector<Bytes> recs = p.link.aOut.records();
    ASSERT_EQ(recs.size(), 257u);
    for (unsigned long long seq : {0ull, 1ull, 2ull, 256ull}) {
        const Bytes& rec = recs[size_t(seq)];
        EXPECT_EQ(Bytes(rec.begin(), rec.begin() + 5), (Bytes{23, 3, 3, 0, 116})) << seq;
        EXPECT_EQ(openByHand(rec, key, iv, seq), data) << seq;
        EXPECT_TRUE(openByHand(rec, key, iv, seq + 1).empty()) << seq;
    }
    // and the server side reads them all
    for (int i = 0; i <= 256; ++i) ASSERT_EQ(p.server.readahead(), 100) << i;
}

TEST(ChaCha12, TagOnlyRecordAndBadTag) {
    TlsPair p(Ssl3::TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256);
    p.keys12(3);
    Bytes rec = {23, 3, 3, 0, 16};
    rec.resize(5 + 16, 0x42);
    p.link.aIn.feed(rec);
    EXPECT_EQ(p.client.readahead(), tls::kBadTag);
    EXPECT_EQ(p.client.readPos, p.client.readEnd);
}

}  // namespace
