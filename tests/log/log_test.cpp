// Log lines, level names and filtering, the hex dump and the hex converters.
#include <gtest/gtest.h>

#include <cstdlib>

#include "log/log.h"
#include "platform/os.h"

namespace {

// 2026-11-06 08:15:42.380123 UTC
void fixedClock(long long* sec, long* usec) {
    *sec = 1793952942;
    *usec = 380123;
}

// Checks the logger by the exact text it prints. Each fixture test sets the shared level, captures
// stderr or stdout around one call and compares the result. The clock is pinned so that the time
// stamp is constant, and the level and clock are put back afterwards because they are
// process-wide. The dump and hex tests need no fixture, since their output holds neither time nor
// level.
class Log : public testing::Test {
protected:
    void SetUp() override {
        saved = *DEBUG_LEVEL;
        kelmirad_aros_set_clock(fixedClock);
    }
    // Runs after a failed assertion too, so a broken test does not pass its level or clock on to
    // the next one.
    void TearDown() override {
        *DEBUG_LEVEL = saved;
        kelmirad_aros_set_clock(nullptr);
    }
    unsigned saved = 0;
};

TEST_F(Log, LineFormat) {
    *DEBUG_LEVEL = 5;
    testing::internal::CaptureStderr();
    logme(5, "parameters %s", "parsed");
    // The microseconds are cut to milliseconds (380123 gives 380), and a log line ends in CR LF.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[2026.11.06-08:15:42.380] [DEBUG] parameters parsed\r\n");
}

TEST_F(Log, LevelNamesAndFilter) {
    // Indexed by level. The names are padded to five characters so that messages line up, and
    // level 0 prints blanks.
    static const char* const NAMES[] = {"     ", "FATAL", "ERROR", "WARN ", "INFO ", "DEBUG", "FINE ", "TRACE", "ULTRA"};
    *DEBUG_LEVEL = 8;
    for (unsigned level = 0; level <= 8; ++level) {
        testing::internal::CaptureStderr();
        logme(level, "m");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("[2026.11.06-08:15:42.380] [") + NAMES[level] + "] m\r\n");
    }
    *DEBUG_LEVEL = 7;
    testing::internal::CaptureStderr();
    // A message passes when its level is not above *DEBUG_LEVEL, so 8 is dropped at 7. isLogLevel
    // applies the same comparison.
    logme(8, "hidden");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(isLogLevel(7));
    EXPECT_FALSE(isLogLevel(8));
}

TEST_F(Log, SetLogLevelAnnouncesAboveThree) {
    struct Row {
        unsigned level;
        // The announcement goes to stdout, not to the log. It depends on the new level alone, and
        // the largest value must print as unsigned rather than as -1.
        const char* out;
    } rows[] = {{3, ""}, {2, ""}, {4, "loglevel 4\n"}, {4294967295u, "loglevel 4294967295\n"}};
    for (const Row& r : rows) {
        testing::internal::CaptureStdout();
        setLogLevel(r.level);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.out);
        EXPECT_EQ(*DEBUG_LEVEL, r.level);
    }
    // the highest level lets every message through
    testing::internal::CaptureStderr();
    logme(8, "all");
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Log, ParseLogLevel) {
    struct Row {
        const char* name;
        unsigned level;
        const char* out;
    } rows[] = {{"none", 0, ""},         {"error", 2, ""},        {"WARN", 3, ""},
                {"Info", 4, "loglevel 4\n"}, {"debug", 5, "loglevel 5\n"}, {"ultra", 8, "loglevel 8\n"}};
    // Names match in any letter case. Starting from 6, which no row uses, proves that each call
    // really changed the level.
    for (const Row& r : rows) {
        *DEBUG_LEVEL = 6;
        testing::internal::CaptureStdout();
        parseLogLevel(r.name);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.out) << r.name;
        EXPECT_EQ(*DEBUG_LEVEL, r.level) << r.name;
    }
    *DEBUG_LEVEL = 3;
    testing::internal::CaptureStderr();
    // "fatal" is not an accepted name although level 1 prints as FATAL. The complaint is logged at
    // ERROR, which level 3 lets through, and the level stays as it was.
    parseLogLevel("fatal");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[2026.11.06-08:15:42.380] [ERROR] invalid logme level fatal\r\n");
    EXPECT_EQ(*DEBUG_LEVEL, 3u);
}

std::string dumpOf(const std::vector<unsigned char>& bytes) {
    testing::internal::CaptureStdout();
    _dump("t", bytes.data(), long(bytes.size()));
    return testing::internal::GetCapturedStdout();
}

TEST(Dump, SeventeenBytes) {
    std::vector<unsigned char> b;
    for (int i = 0; i < 17; ++i) b.push_back((unsigned char)(0x41 + i));
    // The second line holds one byte, so 15 missing ones are padded with three blanks each, plus
    // the blank that splits the row in the middle. That keeps the text column aligned.
    EXPECT_EQ(dumpOf(b),
              "t: length = 17\n"
              "0000 41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP\n"
              "0010 51" + std::string(1 + 15 * 3, ' ') + "  Q\n");
}

// Bytes 0x20 to 0x7F appear as themselves at both limits, while 0x1F and 0x80 become dots.
TEST(Dump, TextColumnLimits) {
    EXPECT_EQ(dumpOf({0x7F, 0x80, 0x1F, 0x20}), "t: length = 4\n0000 7F 80 1F 20" + std::string(1 + 12 * 3, ' ') +
                                                     "  \x7F.. \n");
}

TEST(Dump, EightBytesHaveTheirMiddleBlank) {
    EXPECT_EQ(dumpOf({0, 1, 2, 3, 4, 5, 6, 7}),
              "t: length = 8\n0000 00 01 02 03 04 05 06 07 " + std::string(8 * 3, ' ') + "  ........\n");
}

// With no bytes the header gets no line break of its own, and the padding for 16 missing bytes
// follows it directly.
TEST(Dump, Empty) { EXPECT_EQ(dumpOf({}), "t: length = 0" + std::string(1 + 16 * 3, ' ') + "  \n"); }

TEST(Hex, Hexlify) {
    const unsigned char b[] = {0x00, 0x0a, 0xFF, 0x5c};
    char* s = hexlify(b, 4);
    EXPECT_STREQ(s, "000AFF5C");
    free(s);
    // Length 0 still yields a string that the caller must free, not a null pointer.
    s = hexlify(b, 0);
    EXPECT_STREQ(s, "");
    free(s);
}

// Colons, dashes and white space between digits are skipped, and both letter cases are read. A
// last digit without a partner is dropped: "abc" gives only AB.
TEST(Hex, Unhexlify) {
    struct Row {
        const char* text;
        std::vector<unsigned char> bytes;
    } rows[] = {
        {"0a:1B-ff", {0x0A, 0x1B, 0xFF}},
        {"abc", {0xAB}},
        {" 01\t02\n03 ", {0x01, 0x02, 0x03}},
        {"", {}},
    };
    for (const Row& r : rows) {
        unsigned char out[8];
        // No row contains 0xEE, so the byte after the result shows whether the converter wrote too
        // far.
        memset(out, 0xEE, sizeof out);
        unhexlify(out, r.text);
        EXPECT_EQ(std::vector<unsigned char>(out, out + r.bytes.size()), r.bytes) << r.text;
        EXPECT_EQ(out[r.bytes.size()], 0xEE) << r.text;  // nothing written behind
    }
}

}  // namespace
