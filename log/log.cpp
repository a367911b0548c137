/*
 * Filters diagnostic lines through one process-wide level and converts between bytes and hex text.
 * Log lines go to standard error with a UTC time stamp, while the level notice and the hex dumps
 * go to standard output. The level is read and written through a public pointer, so a change takes
 * effect at the next call. The hex helpers share no state with the logging.
 */
#include "log/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <strings.h>

#include "platform/os.h"

static unsigned currentLevel = 4;
unsigned* DEBUG_LEVEL = &currentLevel;

static const char* const LEVEL_NAMES[] = {"     ", "FATAL", "ERROR", "WARN ", "INFO ", "DEBUG", "FINE ", "TRACE", "ULTRA"};

void logme(unsigned level, const char* fmt, ...) {
    // The comparison is unsigned, so level 0 passes at every setting and prints under a blank tag.
    if (level > *DEBUG_LEVEL) return;
    long long sec;
    long usec;
    kelmirad_aros_time(&sec, &usec);
    time_t t = time_t(sec);
    struct tm tm;
    gmtime_r(&t, &tm);
    // The table has nine names, 0 to 8; a higher level gets the blank tag instead of reading past
    // the end.
    const char* name = level < 9 ? LEVEL_NAMES[level] : "     ";
    fprintf(stderr, "[%04ld.%02ld.%02ld-%02ld:%02ld:%02ld.%03ld] [%s] ", long(tm.tm_year + 1900), long(tm.tm_mon + 1),
            long(tm.tm_mday), long(tm.tm_hour), long(tm.tm_min), long(tm.tm_sec), usec / 1000, name);
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputs("\r\n", stderr);
    fflush(stderr);
}

void setLogLevel(unsigned level) {
    *DEBUG_LEVEL = level;
    if (level > 3) {
        printf("loglevel %ld\n", long(level));
        fflush(stdout);
    }
}

bool isLogLevel(unsigned level) { return *DEBUG_LEVEL >= level; }

void parseLogLevel(const char* name) {
    // The null entry keeps index 1 reserved, so "fatal" matches nothing and ends in the error line
    // below.
    static const char* const NAMES[] = {"none", nullptr, "error", "warn", "info", "debug", "fine", "trace", "ultra"};
    for (unsigned i = 0; i < 9; ++i) {
        if (NAMES[i] && strcasecmp(name, NAMES[i]) == 0) {
            if (i >= 4)
                setLogLevel(i);
            else
                *DEBUG_LEVEL = i;
            return;
        }
    }
    logme(2, "invalid logme level %s", name);
}

void _dump(const char* title, const void* data, long length) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    char text[17];
    printf("%s: length = %ld", title, length);
    int c = 0;
    for (long i = 0; i < length; ++i) {
        // Column within the row, 1 to 16; after the loop it tells how full the last row is.
        c = int(i % 16) + 1;
        if (c == 1) printf("\n%04lx", i);
        printf(" %02X", p[i]);
        if (c == 8) putchar(' ');
        text[c - 1] = (p[i] >= 32 && p[i] <= 127) ? char(p[i]) : '.';
        if (c == 16) {
            text[16] = 0;
            printf("  %s", text);
        }
    }
    // Pads a short last row so that its text column lines up: 20 bytes leave c at 4, giving the
    // group gap, 12 blank cells and 4 characters. Empty data gets a fully blank row.
    if (length == 0 || c < 16) {
        if (c < 8) putchar(' ');
        for (int k = c; k < 16; ++k) fputs("   ", stdout);
        text[c] = 0;
        printf("  %s", text);
    }
    putchar('\n');
    fflush(stdout);
}

char* hexlify(const void* data, int length) {
    static const char DIGITS[] = "0123456789ABCDEF";
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // A negative length counts as 0 and gives an empty string; null comes back only when the
    // allocation fails.
    if (length < 0) length = 0;
    char* s = static_cast<char*>(malloc(size_t(length) * 2 + 1));
    if (!s) return nullptr;
    for (int i = 0; i < length; ++i) {
        s[2 * i] = DIGITS[p[i] >> 4];
        s[2 * i + 1] = DIGITS[p[i] & 15];
    }
    s[2 * length] = 0;
    return s;
}

static int hexValue(char ch) {
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return (ch - '0') & 15;
}

void unhexlify(void* out, const char* hex) {
    unsigned char* o = static_cast<unsigned char*>(out);
    while (*hex) {
        // As signed char, bytes from 0x80 up are negative and so are skipped like blanks.
        signed char ch = static_cast<signed char>(*hex);
        if (ch <= 32 || ch == ':' || ch == '-') {
            ++hex;
            continue;
        }
        // A lone last digit is dropped: "1A:2" writes the single byte 1A. The caller must provide
        // room for every pair.
        if (!hex[1]) break;
        *o++ = static_cast<unsigned char>((hexValue(hex[0]) << 4) | hexValue(hex[1]));
        hex += 2;
    }
}
