// The CBC record check does the same work whatever the padding says (the
// "Lucky Thirteen" timing, RFC 5246 section 6.2.3.2 note): over padding
// lengths 0-255, valid or not, with a right or a wrong MAC, the number of
// compression-function calls is the same for a fragment of a given length.
// Counted through the digest, not timed. The codes keep their order:
// -889 for a length past the fragment, then -789 for wrong padding bytes,
// then -1 for a wrong MAC.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "cipher/block_cipher.h"
#include "digest/sha1.h"
#include "digest/sha256.h"
#include "tls/codes.h"
#include "tls/mac_record.h"

namespace {

// A 16-byte "block cipher" whose CBC decryption leaves the bytes as they
// are, so that the test writes the plaintext it wants the check to see.
class Clear : public BlockCipher {
public:
    void decrypt(void* out, const void* in) override { std::memmove(out, in, 16); }
    void encrypt(void* out, const void* in) override { std::memmove(out, in, 16); }
    bool setKey(const void*, unsigned) override { return true; }
    int blockSize() const override { return 16; }
    void decryptCBC(void*, void*, const void*, unsigned long) override {}
};

template <class Hash>
class Counting : public Hash {
public:
    unsigned long calls = 0;
    void compress(const unsigned char* p, size_t n) override {
        calls += n;
        Hash::compress(p, n);
    }
};

enum Kind { kGoodMac, kBadMac, kBadPadding };

// Opens a fragment of L bytes (16 of explicit IV) whose last byte claims
// padding length p; returns the code and counts the compressions.
template <class Hash>
int openCounting(unsigned L, unsigned p, Kind kind, unsigned long* calls) {
    static const unsigned char key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    static const unsigned char header[11] = {0, 0, 0, 0, 0, 0, 0, 5, 23, 3, 3};
    Counting<Hash> md;
    unsigned m = unsigned(md.len()), skip = 16;
    std::vector<unsigned char> frag(L);
    for (unsigned i = 0; i < L; ++i) frag[i] = (unsigned char)(i * 7 + 3);
    frag[L - 1] = (unsigned char)p;
    long dataLen = long(L) - 1 - long(p) - long(m) - long(skip);
    if (dataLen >= 0) {
        for (unsigned i = 0; i < p; ++i) frag[L - 2 - i] = (unsigned char)p;
        if (kind == kBadPadding && p > 0) frag[L - 1 - p] ^= 0x40;
        tls::recordMac(frag.data() + skip + dataLen, &md, mstl::__ptr_size(key, 32), header, 0, frag.data() + skip,
                       (unsigned long)dataLen);
        if (kind == kBadMac) frag[skip + unsigned(dataLen)] ^= 1;
    }
    Clear c;
    unsigned char iv[16] = {};
    int start = 0, end = 0;
    md.calls = 0;
    int r = tls::openMacRecord(&c, iv, &md, mstl::__ptr_size(key, 32), header, 0, frag.data(), L, skip, &start,
                               &end);
    *calls = md.calls;
    if (r == 0) EXPECT_EQ(end - start, dataLen) << p;
    return r;
}

template <class Hash>
void checkEvenCount(unsigned L) {
    std::set<unsigned long> counts;
    unsigned m = unsigned(Hash().len());
    for (unsigned p = 0; p < 256; ++p) {
        for (Kind kind : {kGoodMac, kBadMac, kBadPadding}) {
            unsigned long calls = 0;
            int r = openCounting<Hash>(L, p, kind, &calls);
            counts.insert(calls);
            bool lengthOk = long(L) - 1 - long(p) - long(m) - 16 >= 0;
            int want = !lengthOk ? tls::kBadPaddingLength
                       : kind == kBadPadding && p > 0 ? tls::kBadPadding
                       : kind == kBadMac ? tls::kBadRecord
                                         : 0;
            EXPECT_EQ(r, want) << "L " << L << " p " << p << " kind " << kind;
        }
    }
    EXPECT_EQ(counts.size(), 1u) << "compression counts differ over padding lengths for L " << L;
}

TEST(CbcRecordCheck, SameCompressionCountForEveryPaddingSha256) {
    checkEvenCount<SHA256>(16 + 512);  // every padding length fits
    checkEvenCount<SHA256>(16 + 64);   // most are longer than the fragment
    checkEvenCount<SHA256>(16 + 304);
}

TEST(CbcRecordCheck, SameCompressionCountForEveryPaddingSha1) {
    checkEvenCount<SHA>(16 + 512);
    checkEvenCount<SHA>(16 + 48);
    checkEvenCount<SHA>(16 + 288);
}

}  // namespace
