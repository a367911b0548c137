// Continuing a download: Content-Range values (RFC 9110 section 14.4), the
// verdict on each kind of answer to a Range request, and the offset taken
// from the file already there.
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "app/resume.h"
#include "common/paths.h"

namespace {

TEST(Resume, ContentRangeValues) {
    struct Row {
        const char* value;
        bool ok;
        bool unsatisfied;
        unsigned long long first, last;
        bool completeKnown;
        unsigned long long complete;
    } rows[] = {
        {"bytes 42-1233/1234", true, false, 42, 1233, true, 1234},
        {"bytes 0-0/1", true, false, 0, 0, true, 1},
        {"bytes 42-1233/*", true, false, 42, 1233, false, 0},
        {"bytes */1234", true, true, 0, 0, true, 1234},
        {"  bytes 1-2/3  ", true, false, 1, 2, true, 3},
        {"BYTES 1-2/3", true, false, 1, 2, true, 3},
        {"bytes 9223372036854775806-9223372036854775806/9223372036854775807", true, false, 9223372036854775806ULL,
         9223372036854775806ULL, true, 9223372036854775807ULL},
        {"bytes */*", false},
        {"bytes 5-4/10", false},       // last before first
        {"bytes 0-10/10", false},      // last past the end
        {"bytes 1-2", false},
        {"bytes -2/3", false},
        {"bytes 1-/3", false},
        {"bytes=1-2/3", false},
        {"items 1-2/3", false},
        {"bytes 1-2/3x", false},
        {"bytes 99999999999999999999-1/2", false},  // no wrap past 64 bits
        {"", false},
    };
    for (const Row& r : rows) {
        ContentRange c;
        ASSERT_EQ(parseContentRange(r.value, c), r.ok) << r.value;
        if (!r.ok) continue;
        EXPECT_EQ(c.unsatisfied, r.unsatisfied) << r.value;
        EXPECT_EQ(c.first, r.first) << r.value;
        EXPECT_EQ(c.last, r.last) << r.value;
        EXPECT_EQ(c.completeKnown, r.completeKnown) << r.value;
        EXPECT_EQ(c.complete, r.complete) << r.value;
    }
}

TEST(Resume, Verdicts) {
    const std::string refused = "server cannot resume 'f'; use -O to download it again\n";
    struct Row {
        unsigned long long offset;
        int status;
        const char* range;
        ResumeVerdict verdict;
        const char* out;
        unsigned long long fileEnd;
    } rows[] = {
        {0, 200, "", RESUME_NONE, "", 0},
        {0, 206, "bytes 0-9/10", RESUME_NONE, "", 0},
        {100, 206, "bytes 100-999/1000", RESUME_APPEND, "", 1000},
        {100, 206, "bytes 100-499/1000", RESUME_APPEND, "", 500},
        {100, 206, "bytes 100-999/*", RESUME_APPEND, "", 1000},
        {100, 206, "bytes 0-999/1000", RESUME_REFUSED, refused.c_str(), 0},   // another offset
        {100, 206, "bytes 101-999/1000", RESUME_REFUSED, refused.c_str(), 0},
        {100, 206, "", RESUME_REFUSED, refused.c_str(), 0},
        {100, 200, "", RESUME_REFUSED, refused.c_str(), 0},                    // the range ignored
        {100, 200, "bytes 100-999/1000", RESUME_REFUSED, refused.c_str(), 0},
        {1000, 416, "bytes */1000", RESUME_COMPLETE, "already complete: f\n", 0},
        {1001, 416, "bytes */1000", RESUME_REFUSED, refused.c_str(), 0},       // the file is longer
        {999, 416, "bytes */1000", RESUME_REFUSED, refused.c_str(), 0},
        {1000, 416, "", RESUME_REFUSED, refused.c_str(), 0},
        {1000, 404, "", RESUME_REFUSED, refused.c_str(), 0},
    };
    for (const Row& r : rows) {
        unsigned long long end = 0;
        testing::internal::CaptureStdout();
        ResumeVerdict v = judgeResume(r.offset, r.status, r.range, "f", end);
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(v, r.verdict) << r.offset << " " << r.status << " " << r.range;
        EXPECT_EQ(out, r.out) << r.offset << " " << r.status << " " << r.range;
        if (v == RESUME_APPEND) EXPECT_EQ(end, r.fileEnd) << r.range;
    }
}

TEST(Resume, OffsetAndRangeHeader) {
    TempDir dir;
    std::ofstream(dir.file("part")) << "0123456789";
    std::ofstream(dir.file("empty"));
    resumeDownload = false;
    EXPECT_EQ(resumeOffset(dir.file("part").c_str()), 0u);
    resumeDownload = true;
    EXPECT_EQ(resumeOffset(dir.file("part").c_str()), 10u);
    EXPECT_EQ(resumeOffset(dir.file("empty").c_str()), 0u);
    EXPECT_EQ(resumeOffset(dir.file("missing").c_str()), 0u);
    EXPECT_EQ(resumeOffset(dir.path().c_str()), 0u);  // a directory is nothing to continue
    resumeDownload = false;
    EXPECT_EQ(rangeHeader(10), "Range: bytes=10-");
    EXPECT_EQ(rangeHeader(18446744073709551615ULL), "Range: bytes=18446744073709551615-");
}

TEST(Resume, AppendsOnlyAtTheExpectedSize) {
    TempDir dir;
    std::ofstream(dir.file("part")) << "01234";
    EXPECT_LT(openForAppend(dir.file("part").c_str(), 4), 0);
    EXPECT_LT(openForAppend(dir.file("missing").c_str(), 0), 0);
    int fd = openForAppend(dir.file("part").c_str(), 5);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "56789", 5), 5);
    close(fd);
    std::ifstream in(dir.file("part"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "0123456789");
}

}  // namespace
