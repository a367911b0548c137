// The header phase over in-memory streams: a valid header in reads of every
// size, every strict prefix, and random bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "app/download.h"
#include "app/http_response.h"
#include "app/run.h"
#include "app/settings.h"
#include "common/memory_stream.h"

namespace {

const std::string HEADER =
    "HTTP/1.1 200 OK\r\nServer: x\r\nContent-Length: 12\r\n"
    "Content-Disposition: attachment; filename=\"r.bin\"\r\nTransfer-Encoding: gzip, chunked\r\n\r\n";
const std::string BODY = "body bytes..";

class Headers : public testing::Test {
protected:
    void SetUp() override {
        resetSettings();
        resetDownloadState();
        overwriteOutput = true;  // names without looking at the disk
    }
    void TearDown() override {
        resetDownloadState();
        resetSettings();
    }
    static HeaderResult read(const std::string& bytes, size_t chunk, HttpResponse& rsp) {
        MemoryInputStream in(std::vector<unsigned char>(bytes.begin(), bytes.end()));
        in.chunk = chunk;
        return readHeaders(&in, rsp);
    }
};

TEST_F(Headers, EveryReadSize) {
    std::string all = HEADER + BODY;
    for (size_t chunk = 1; chunk <= all.size(); ++chunk) {
        SCOPED_TRACE(chunk);
        resetDownloadState();
        contentLength = 0;
        HttpResponse rsp;
        ASSERT_EQ(read(all, chunk, rsp), HEADERS_DONE);
        EXPECT_EQ(contentLength, 12u);
        EXPECT_STREQ(outFileName, "r.bin");
        EXPECT_TRUE(rsp.chunked);
        // what is buffered behind the empty line, plus a dropped LF still to come, is the body's start
        std::string rest(reinterpret_cast<char*>(rsp.header.data) + rsp.bodyStart, rsp.header.size - rsp.bodyStart);
        EXPECT_EQ(BODY.substr(0, rest.size()), rest);
        // reads end at multiples of chunk: the empty line's LF is still to come when one ends at its CR
        EXPECT_EQ(rsp.dropNext, (HEADER.size() - 1) % chunk == 0);
    }
}

// Interim responses before the real one, in reads of every size: skipped
// whole, their fields ignored (RFC 9110 section 15.2).
TEST_F(Headers, InterimResponsesSkipped) {
    std::string all = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n"
                      "Content-Length: 99\r\nLocation: /x\r\n\r\n" +
                      HEADER + BODY;
    for (size_t chunk = 1; chunk <= all.size(); ++chunk) {
        SCOPED_TRACE(chunk);
        resetDownloadState();
        contentLength = 0;
        HttpResponse rsp;
        ASSERT_EQ(read(all, chunk, rsp), HEADERS_DONE);
        EXPECT_EQ(rsp.status, 200);
        EXPECT_EQ(rsp.reason, "OK");
        EXPECT_EQ(contentLength, 12u);
        EXPECT_TRUE(rsp.lengthKnown);
        EXPECT_EQ(redirectTarget, nullptr);
        std::string rest(reinterpret_cast<char*>(rsp.header.data) + rsp.bodyStart, rsp.header.size - rsp.bodyStart);
        EXPECT_EQ(BODY.substr(0, rest.size()), rest);
    }
}

TEST_F(Headers, MalformedResponsesEndThePhase) {
    const char* rows[] = {
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n",
    };
    for (const char* r : rows) {
        HttpResponse rsp;
        EXPECT_EQ(read(r, 5, rsp), HEADERS_CLOSED) << r;
        EXPECT_NE(rsp.problem, nullptr) << r;
    }
    HttpResponse rsp;
    EXPECT_EQ(read("HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n", 5, rsp), HEADERS_DONE);
    EXPECT_EQ(contentLength, 9223372036854775807u);
}

// RFC 9110 section 8.6: the same length repeated in a list is that length; different ones are no length.
TEST_F(Headers, LengthLists) {
    const struct {
        const char* value;
        long long length;  // -1: malformed
    } rows[] = {{"5", 5}, {"5, 5", 5}, {"5,5 ,5", 5}, {"5, 6", -1}, {"5,", -1}, {",5", -1}, {"", -1}};
    for (const auto& row : rows) {
        HttpResponse rsp;
        contentLength = 0;
        std::string h = std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + row.value + "\r\n\r\n";
        HeaderResult r = read(h, 4, rsp);
        if (row.length < 0) {
            EXPECT_EQ(r, HEADERS_CLOSED) << row.value;
            EXPECT_NE(rsp.problem, nullptr) << row.value;
        } else {
            EXPECT_EQ(r, HEADERS_DONE) << row.value;
            EXPECT_EQ(contentLength, (unsigned long long)row.length) << row.value;
        }
    }
}

TEST_F(Headers, EveryStrictPrefixEndsClosed) {
    for (size_t n = 0; n + 1 < HEADER.size(); ++n) {
        HttpResponse rsp;
        EXPECT_EQ(read(HEADER.substr(0, n), 7, rsp), HEADERS_CLOSED) << n;
    }
}

TEST_F(Headers, LocationEndsThePhase) {
    HttpResponse rsp;
    ASSERT_EQ(read("HTTP/1.1 301 Moved\r\nLOCATION:\t http://h/x \r\nContent-Length: 5\r\n\r\n", 3, rsp),
              HEADERS_REDIRECT);
    EXPECT_STREQ(redirectTarget, "http://h/x ");  // trailing characters are kept
    EXPECT_EQ(contentLength, 0u);
}

TEST_F(Headers, RandomBytesNeitherCrashNorHang) {
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::string s(rng() % 300, '\0');
        for (char& c : s) {
            unsigned r = rng() % 8;
            c = r == 0 ? '\r' : r == 1 ? '\n' : r == 2 ? ':' : char(rng());
        }
        HttpResponse rsp;
        HeaderResult r = read(s, 1 + rng() % 64, rsp);
        EXPECT_TRUE(r == HEADERS_DONE || r == HEADERS_REDIRECT || r == HEADERS_CLOSED);
        if (r == HEADERS_DONE) EXPECT_LE(rsp.bodyStart, rsp.header.size);
        resetDownloadState();
    }
}

}  // namespace
