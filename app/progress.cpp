#include "app/progress.h"

#include <cstdio>
#include <cstring>

#include "app/download.h"
#include "app/run.h"
#include "app/settings.h"
#include "platform/console.h"
#include "platform/os.h"

DateStamp now;
DateStamp startTime;
DateStamp lastTime;
bool progressStarted = false;
unsigned long long bytesAtLastLine = 0;

// Seconds from 1970-01-01 to 1978-01-01.
static const long long EPOCH_1978 = 252460800;

void nowTime(DateStamp& out) {
    long long sec;
    long usec;
    kelmirad_aros_time(&sec, &usec);
    long long s = sec - EPOCH_1978;
    out.days = long(s / 86400);
    long rem = long(s % 86400);
    out.minutes = rem / 60;
    out.ticks = (rem % 60) * 50 + usec / 20000;
}

int deltaTime(const DateStamp& a, const DateStamp& b) {
    int d = int(((a.days - b.days) * 1440 + a.minutes - b.minutes) * 3000 + a.ticks - b.ticks);
    return d * 2;
}

void resetProgress() {
    progressStarted = false;
    bytesAtLastLine = 0;
    now = startTime = lastTime = DateStamp();
}

static void startLine() {
    progressStarted = true;
    startTime = now;
    int field;
    if (stdoutBptr >= 0) {
        queryConsoleSize();
        field = consoleWidth - 37;
    } else {
        consoleWidth = 60;
        field = 23;
    }
    const char* name = outFileName ? outFileName : "";
    int len = int(strlen(name));
    if (len > field)
        printf("...%s", name + 4 + (len - field));
    else
        printf("%s", name);
    fflush(stdout);
    int blanks = field - len >= 1 ? field - len : 1;
    printf("%*s", blanks, "");
    bytesAtLastLine = 0;
    lastTime = now;
    printProgress(false);
}

void progressUpdate() {
    nowTime(now);
    if (bytesReceived == 0) {
        if (!progressStarted) startLine();
        return;
    }
    bool finished = contentLength != 0 && contentLength == bytesReceived;
    if (!finished && unsigned(now.ticks - lastTime.ticks) <= 50) return;
    static const char BACKSPACES[37] = "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b";
    fwrite(BACKSPACES, 1, 36, stdout);
    printProgress(finished);
    lastTime = now;
}

void printProgress(bool finished) {
    unsigned long long percent = 0;
    if (contentLength > 42949672)
        percent = bytesReceived / (contentLength / 100);
    else if (contentLength != 0)
        percent = bytesReceived * 100 / contentLength;
    if (contentLength != 0 && contentLength == bytesReceived) finished = true;
    unsigned kilobytes = unsigned(bytesReceived / 1000);
    if (bytesAtLastLine > bytesReceived) bytesAtLastLine = 0;

    unsigned long long rate = 0, secs = 0;
    const char* closing;
    if (finished) {
        int t = deltaTime(now, startTime);
        if (t != 0) rate = contentLength / (unsigned long long)(long long)t;
        if (rate != 0 && contentLength != 0) secs = (unsigned long long)(t / 100);
        closing = "   \n";
    } else {
        int t = deltaTime(now, lastTime);
        if (t != 0) rate = (bytesReceived - bytesAtLastLine) / (unsigned long long)(long long)t;
        if (rate != 0 && contentLength != 0) secs = ((contentLength - bytesReceived) / 100) / rate;
        closing = contentLength != 0 ? "ETA" : "???";
    }
    bytesAtLastLine = bytesReceived;
    printf("%3ld%% %8ldKB %4ld.%ldKB/s %2ld:%02ld %s", long(percent), long(kilobytes), long(rate / 10),
           long(rate % 10), long(secs / 60), long(secs % 60), closing);
    fflush(stdout);
}
