// The padding extension (RFC 7685): ClientHello messages that would be 256 to
// 511 bytes long come out at 512 (or 513 to 515 when fewer than five bytes
// were missing: the extension is never empty); others are left as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tls/ssl3_client.h"

namespace {

struct Hello {
    unsigned length = 0;     // handshake message, header included
    unsigned lastType = 0;   // type of the last extension
    unsigned lastLength = 0;
    bool zeros = true;       // the last extension's body is all zero
};

Hello compose(const std::string& host, unsigned short maxVersion) {
    Ssl3Client c(Ssl3::CIPHERSUITES);
    c.maxVersion = maxVersion;
    int n = c.newClientHello(host.c_str());
    const unsigned char* b = c.outBuffer.get();
    Hello h;
    h.length = unsigned(n - 5);
    EXPECT_EQ(h.length, unsigned(b[6] << 16 | b[7] << 8 | b[8]) + 4);
    // Walk the extensions: 76 + suites, compression, then the block.
    unsigned pos = 76;
    pos += 2 + unsigned(b[pos] << 8 | b[pos + 1]);
    pos += 1 + b[pos];
    unsigned end = pos + 2 + unsigned(b[pos] << 8 | b[pos + 1]);
    EXPECT_EQ(end, unsigned(n));
    for (pos += 2; pos + 4 <= end;) {
        h.lastType = unsigned(b[pos] << 8 | b[pos + 1]);
        h.lastLength = unsigned(b[pos + 2] << 8 | b[pos + 3]);
        h.zeros = true;
        for (unsigned i = 0; i < h.lastLength; ++i) h.zeros = h.zeros && b[pos + 4 + i] == 0;
        pos += 4 + h.lastLength;
    }
    EXPECT_EQ(pos, end);
    return h;
}

TEST(ClientHelloPadding, EveryLengthAroundTheWindow) {
    // The unpadded length grows by one per host byte; walk it across 256 and 512.
    unsigned padded = 0;
    for (unsigned short maxVersion : {2, 3, 4}) {
        for (unsigned extra = 0; extra < 420; ++extra) {
            std::string host = "h" + std::string(extra, 'x');
            Hello h = compose(host, maxVersion);
            SCOPED_TRACE(std::to_string(maxVersion) + "/" + std::to_string(extra));
            if (h.lastType != 21) {
                EXPECT_TRUE(h.length < 256 || h.length >= 512) << h.length;
                continue;
            }
            unsigned unpadded = h.length - 4 - h.lastLength;
            EXPECT_GE(unpadded, 256u);
            EXPECT_LE(unpadded, 511u);
            EXPECT_GE(h.lastLength, 1u);
            EXPECT_TRUE(h.zeros);
            EXPECT_EQ(h.length, unpadded <= 507 ? 512u : unpadded + 5);
            ++padded;
        }
    }
    EXPECT_GT(padded, 0u);
}

}  // namespace
