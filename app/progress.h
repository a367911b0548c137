// The one-line progress display of a download: file name, percent, kilobytes,
// rate and time left (or, on the finished line, the total time). Redrawn in
// place with 36 backspaces, at most about once a second.
#pragma once

// Days since 1978-01-01, minutes of the day, ticks of 1/50 second.
struct DateStamp {
    long days = 0;
    long minutes = 0;
    long ticks = 0;
};

extern DateStamp now;
extern DateStamp startTime;
extern DateStamp lastTime;
extern bool progressStarted;
extern unsigned long long bytesAtLastLine;

// Called by the HTTP session after the header phase, after the first body
// bytes, after every body read, and once more when an unknown length was set.
void progressUpdate();
// Prints the 36-character progress text for bytesReceived of contentLength.
void printProgress(bool finished);
// Time from b to a in hundredths of a second.
int deltaTime(const DateStamp& a, const DateStamp& b);
void nowTime(DateStamp& out);
// Forgets a started line (tests).
void resetProgress();
