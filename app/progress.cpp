#include "app/progress.h"

#include <cstdio>
#include <cstring>
#include <string>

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

// The line as drawn: the name part (name and blanks, nameText), then the
// progress text; textShown columns of text (with blanks) are on the screen.
static int terminalColumns = 0;  // 0: standard output is not a terminal
static int forcedColumns = -1;
static std::string nameText;
static int textShown = 0;
static bool lineEnded = false;  // the finished line (or a break) ended it

void setProgressColumns(int columns) { forcedColumns = columns; }

void resetProgress() {
    progressStarted = false;
    bytesAtLastLine = 0;
    now = startTime = lastTime = DateStamp();
    nameText.clear();
    textShown = 0;
    lineEnded = false;
    terminalColumns = 0;
}

// The name in a field of `field` columns: the name and blanks, or "..." and
// the name's tail in field - 1 columns and one blank.
static std::string namePart(int field) {
    const char* name = outFileName ? outFileName : "";
    int len = int(strlen(name));
    std::string out;
    if (len > field) {
        int tail = field - 4;  // columns for the tail behind "..."
        out = tail > 0 ? std::string("...") + (name + len - tail) : std::string("...").substr(0, size_t(field > 1 ? field - 1 : 0));
    } else {
        out = name;
    }
    int blanks = field - int(out.size()) >= 1 ? field - int(out.size()) : 1;
    return out + std::string(size_t(blanks), ' ');
}

// The progress text, with the finished line's newline; moves bytesAtLastLine on.
static std::string progressText(bool finished);

// The name part for a field, narrowed until `text` columns fit beside it on a terminal.
static std::string fittedName(int field, int text) {
    std::string part = namePart(field);
    while (terminalColumns > 0 && field > 1 && int(part.size()) + text > terminalColumns - 1) part = namePart(--field);
    return part;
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
    terminalColumns = forcedColumns >= 0 ? forcedColumns : stdoutBptr >= 0 ? kelmirad_aros_console_width(stdoutBptr) : 0;
    // the line stays off the last column, where a terminal would wrap it
    if (terminalColumns > 0 && field + 36 > terminalColumns - 1) field = terminalColumns - 1 - 36;
    if (field < 1) {
        terminalColumns = 0;  // too narrow to redraw: printed once at the end
        field = 23;
    }
    nameText = fittedName(field, 36);
    bytesAtLastLine = 0;
    lastTime = now;
    std::string text = progressText(false);
    if (terminalColumns > 0) {
        fputs(nameText.c_str(), stdout);
        fputs(text.c_str(), stdout);
        textShown = int(text.size());
    }
    fflush(stdout);
}

// Replaces the text on the screen by `text` (the finished line ends with its newline).
static void redraw(const std::string& text) {
    bool ends = !text.empty() && text.back() == '\n';
    std::string body = ends ? text.substr(0, text.size() - 1) : text;
    if (terminalColumns <= 0) {
        if (ends) {
            fputs((nameText + text).c_str(), stdout);
            lineEnded = true;
        }
        fflush(stdout);
        return;
    }
    int room = terminalColumns - 1;
    std::string out(size_t(textShown), '\b');
    int shown = textShown;  // columns to cover from where the redraw starts
    int bodySize = int(body.size());
    if (int(nameText.size()) + bodySize > room) {
        // wider numbers: the whole line again, with a name field that leaves them room
        out.append(nameText.size(), '\b');
        shown += int(nameText.size());
        nameText = fittedName(room - bodySize, bodySize);
        // a text wider than the whole terminal is cut at its edge
        if (int(nameText.size()) + bodySize > room) body.resize(size_t(room) - nameText.size());
        body = nameText + body;
    }
    if (int(body.size()) < shown) body.append(size_t(shown - int(body.size())), ' ');
    out += body;
    textShown = int(body.size()) - (shown > textShown ? int(nameText.size()) : 0);
    if (ends) out += '\n';
    fputs(out.c_str(), stdout);
    if (ends) lineEnded = true;
    fflush(stdout);
}

void progressUpdate() {
    nowTime(now);
    if (bytesReceived == 0) {
        if (!progressStarted) startLine();
        return;
    }
    if (lineEnded) return;
    bool finished = contentLength != 0 && contentLength == bytesReceived;
    if (!finished && terminalColumns <= 0) return;  // held back until the line ends
    if (!finished && unsigned(now.ticks - lastTime.ticks) <= 50) return;
    redraw(progressText(finished));
    lastTime = now;
}

const char* progressBreak() {
    if (!progressStarted || lineEnded) return "";
    lineEnded = true;
    if (terminalColumns <= 0) {
        nowTime(now);
        fputs((nameText + progressText(false)).c_str(), stdout);
    }
    return "\n";
}

void progressEnd() {
    if (!progressStarted || lineEnded) return;
    nowTime(now);
    redraw(progressText(true));
}

void printProgress(bool finished) {
    fputs(progressText(finished).c_str(), stdout);
    fflush(stdout);
}

static std::string progressText(bool finished) {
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
    char text[160];
    snprintf(text, sizeof text, "%3ld%% %8ldKB %4ld.%ldKB/s %2ld:%02ld %s", long(percent), long(kilobytes),
             long(rate / 10), long(rate % 10), long(secs / 60), long(secs % 60), closing);
    return text;
}
