// The one-line progress display of a download: file name, percent, kilobytes,
// rate and time left (or, on the finished line, the total time), at most
// about once a second.
//
// On a terminal the text is redrawn in place: as many backspaces as the last
// text printed, the new text, and blanks over what a shorter text would leave.
// The line never reaches the terminal's last column: when the numbers widen
// past the room behind the name, the whole line is redrawn with a shorter
// name. When standard output is not a terminal, nothing is redrawn: the line
// is printed once, when it ends.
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
// Before a message that ends the transfer: ends an open line (printing it
// first when it was held back) and returns what the message must start with,
// "\n" when a line was open, else "".
const char* progressBreak();
// After a complete transfer: draws the finished line unless it is out already.
void progressEnd();
// Prints the 36-character progress text for bytesReceived of contentLength.
void printProgress(bool finished);
// Time from b to a in hundredths of a second.
int deltaTime(const DateStamp& a, const DateStamp& b);
void nowTime(DateStamp& out);
// Forgets a started line (tests).
void resetProgress();
// Tests: take the terminal as this many columns wide (0: no terminal) instead
// of asking standard output; -1 asks again.
void setProgressColumns(int columns);
