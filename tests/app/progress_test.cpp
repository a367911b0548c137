// The progress text and its redraw rule, driven by an injected clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "app/download.h"
#include "app/progress.h"
#include "app/settings.h"
#include "platform/console.h"
#include "platform/os.h"

namespace {

long long clockSec = 0;
long clockUsec = 0;
void testClock(long long* sec, long* usec) {
    *sec = clockSec;
    *usec = clockUsec;
}

class Progress : public testing::Test {
protected:
    void SetUp() override {
        resetProgress();
        resetDownloadState();
        clockSec = 1793952000;  // a whole minute
        clockUsec = 0;
        kelmirad_aros_set_clock(testClock);
        stdoutBptr = 1;
        setProgressColumns(60);  // a terminal of 60 columns
    }
    void TearDown() override {
        setProgressColumns(-1);
        kelmirad_aros_set_clock(nullptr);
        resetDownloadState();
        resetProgress();
    }
    static DateStamp at(long ticks) {
        DateStamp d;
        d.days = 17000;
        d.minutes = 600;
        d.ticks = ticks;
        return d;
    }
    static std::string text(bool finished) {
        testing::internal::CaptureStdout();
        printProgress(finished);
        return testing::internal::GetCapturedStdout();
    }
    static std::string update() {
        testing::internal::CaptureStdout();
        progressUpdate();
        return testing::internal::GetCapturedStdout();
    }
};

const std::string BACK(36, '\b');

TEST_F(Progress, WorkedExample) {
    contentLength = 100000;
    bytesReceived = 50000;
    bytesAtLastLine = 40000;
    lastTime = at(100);
    now = at(150);  // one second later
    EXPECT_EQ(text(false), " 50%       50KB   10.0KB/s  0:05 ETA");
    EXPECT_EQ(bytesAtLastLine, 50000u);
}

TEST_F(Progress, UnknownLength) {
    bytesReceived = 50000;
    bytesAtLastLine = 40000;
    lastTime = at(100);
    now = at(150);
    EXPECT_EQ(text(false), "  0%       50KB   10.0KB/s  0:00 ???");
}

TEST_F(Progress, FinishedLineShowsAverageAndTotal) {
    contentLength = bytesReceived = 1500000;
    startTime = at(0);
    lastTime = now = at(500);  // 10 s
    EXPECT_EQ(text(false), "100%     1500KB  150.0KB/s  0:10    \n");
}

TEST_F(Progress, FinishedInTheSameHundredth) {
    contentLength = bytesReceived = 1234;
    startTime = lastTime = now = at(7);
    EXPECT_EQ(text(true), "100%        1KB    0.0KB/s  0:00    \n");
}

TEST_F(Progress, LargeLengthPercent) {
    contentLength = 4294967296ull;  // above 42949672: divided first
    bytesReceived = 2147483648ull;
    lastTime = now = at(3);
    EXPECT_EQ(text(false).substr(0, 4), " 50%");
}

TEST_F(Progress, StartLinePadsTheName) {
    outFileName = strdup("file.bin");
    std::string s = update();
    EXPECT_EQ(s, "file.bin" + std::string(15, ' ') + "  0%        0KB    0.0KB/s  0:00 ???");
    EXPECT_TRUE(progressStarted);
    EXPECT_EQ(update(), "");  // started once
}

TEST_F(Progress, LongNameShownByItsTail) {
    outFileName = strdup("abcdefghijklmnopqrstuvwxyz0123456789");  // 36 characters, field 23
    std::string s = update();
    // "..." and the tail take field - 1 columns, one blank follows
    std::string shown = "..." + std::string(outFileName + 4 + (36 - 23)) + " ";
    EXPECT_EQ(shown.size(), 23u);
    EXPECT_EQ(s.substr(0, 23), shown);
}

TEST_F(Progress, NoConsoleGivesTheNarrowField) {
    stdoutBptr = -1;
    consoleWidth = 100;
    outFileName = strdup("n");
    std::string s = update();
    EXPECT_EQ(consoleWidth, 60);
    EXPECT_EQ(s.substr(0, 23), "n" + std::string(22, ' '));
}

TEST_F(Progress, RedrawsAboutOncePerSecond) {
    outFileName = strdup("f");
    contentLength = 100000;
    update();  // starts the line at tick 0
    bytesReceived = 10000;
    clockUsec = 500000;  // 25 ticks later: nothing
    EXPECT_EQ(update(), "");
    clockSec += 1;  // 75 ticks after the last text
    bytesReceived = 30000;
    EXPECT_EQ(update(), BACK + " 30%       30KB   20.0KB/s  0:03 ETA");
    bytesReceived = 100000;  // the finished line is always drawn
    clockUsec += 20000;
    EXPECT_EQ(update(), BACK + "100%      100KB   65.7KB/s  0:01    \n");
}

// What a terminal shows for the bytes: backspaces move left (never past the
// line's start), a newline starts the next line. `widest` is the furthest
// column written.
struct Screen {
    std::vector<std::string> lines{""};
    size_t col = 0, widest = 0;
    void feed(const std::string& bytes) {
        for (char c : bytes) {
            std::string& l = lines.back();
            if (c == '\b') {
                if (col) --col;
            } else if (c == '\n') {
                lines.emplace_back();
                col = 0;
            } else {
                if (l.size() <= col) l.resize(col + 1, ' ');
                l[col++] = c;
                widest = std::max(widest, col);
            }
        }
    }
};

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Rates and times that widen the text past 36 columns, then narrow it again:
// the line stays off the terminal's last column, and each redraw leaves
// exactly the name part and the new text on the screen.
TEST_F(Progress, WideningNumbersNeverGarble) {
    struct Step {
        unsigned long long bytes;
        long long seconds;  // after the previous step
    } steps[] = {{1000, 2}, {400000000ull, 2}, {400100000ull, 2}, {9000000000ull, 2}, {9000001000ull, 100}, {9000002000ull, 2}};
    for (int width : {40, 60, 80, 100}) {
        SCOPED_TRACE(width);
        resetProgress();
        resetDownloadState();
        setProgressColumns(width);
        consoleWidth = width;
        outFileName = strdup("a-rather-long-file-name-for-the-field.iso");
        contentLength = 20000000000ull;
        clockSec = 1793952000;
        Screen screen;
        screen.feed(update());
        for (const Step& st : steps) {
            clockSec += st.seconds;
            bytesReceived = st.bytes;
            std::string before = trimmed(screen.lines.back());
            unsigned long long atLast = bytesAtLastLine;
            DateStamp previous = lastTime;
            std::string out = update();
            screen.feed(out);
            EXPECT_LT(screen.widest, size_t(width)) << out;
            // what the text itself says, computed the same way
            bytesAtLastLine = atLast;
            DateStamp drawnAt = now;
            lastTime = previous;
            std::string text = [&] {
                testing::internal::CaptureStdout();
                printProgress(false);
                return testing::internal::GetCapturedStdout();
            }();
            lastTime = drawnAt;
            std::string line = trimmed(screen.lines.back());
            ASSERT_FALSE(out.empty());
            if (text.size() <= size_t(width - 2)) {
                EXPECT_EQ(line.substr(line.size() - text.size()), text) << before << " -> " << line;
            } else {
                // wider than the terminal leaves beside one column of name: cut at its edge
                EXPECT_EQ(line, " " + text.substr(0, size_t(width - 2))) << before << " -> " << line;
            }
            EXPECT_EQ(line.find("\b"), std::string::npos);
        }
    }
}

TEST_F(Progress, NarrowTerminalShortensTheName) {
    setProgressColumns(40);
    outFileName = strdup("file.bin");
    std::string s = update();
    EXPECT_EQ(s, ".. " + std::string("  0%        0KB    0.0KB/s  0:00 ???"));
    EXPECT_EQ(s.size(), 39u);
}

// Without a terminal nothing is redrawn: the finished line comes once, whole.
TEST_F(Progress, NoTerminalPrintsTheFinishedLineOnce) {
    setProgressColumns(0);
    outFileName = strdup("f");
    contentLength = 100000;
    EXPECT_EQ(update(), "");
    clockSec += 2;
    bytesReceived = 30000;
    EXPECT_EQ(update(), "");
    clockSec += 2;
    bytesReceived = 100000;
    EXPECT_EQ(update(), "f" + std::string(22, ' ') + "100%      100KB   25.0KB/s  0:04    \n");
    testing::internal::CaptureStdout();
    progressEnd();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A transfer that stops: without a terminal the line is printed as it stands
// before the message, which starts a new line.
TEST_F(Progress, BreakWithoutTerminalShowsTheLineAsItStands) {
    setProgressColumns(0);
    outFileName = strdup("f");
    contentLength = 100000;
    update();
    clockSec += 2;
    bytesReceived = 40000;
    update();
    testing::internal::CaptureStdout();
    std::string lead = progressBreak();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "f" + std::string(22, ' ') + " 40%       40KB   20.0KB/s  0:03 ETA");
    EXPECT_EQ(lead, "\n");
    EXPECT_EQ(progressBreak(), std::string(""));
}

// An empty body still ends its line on a terminal.
TEST_F(Progress, EndClosesALineWithNothingReceived) {
    outFileName = strdup("e");
    update();
    testing::internal::CaptureStdout();
    progressEnd();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), BACK + "  0%        0KB    0.0KB/s  0:00    \n");
}

TEST_F(Progress, DeltaTime) {
    DateStamp a = at(10), b = at(0);
    EXPECT_EQ(deltaTime(a, b), 20);
    a.minutes += 1;
    EXPECT_EQ(deltaTime(a, b), 6020);
    a.days += 1;
    EXPECT_EQ(deltaTime(a, b), 6020 + 1440 * 6000);
}

TEST_F(Progress, NowTimeFromTheClock) {
    clockSec = 252460800 + 86400 * 3 + 61;
    clockUsec = 990000;
    DateStamp d;
    nowTime(d);
    EXPECT_EQ(d.days, 3);
    EXPECT_EQ(d.minutes, 1);
    EXPECT_EQ(d.ticks, 50 + 49);
}

}  // namespace
