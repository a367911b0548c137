/*
 * Turns the size of a partly downloaded file into a Range request and decides from the answer
 * whether the rest can be appended. The number from resumeOffset runs through the other steps:
 * rangeHeader sends it, judgeResume compares the answer with it and openForAppend checks the file
 * against it, so one download must use the same value throughout.
 */
#include "app/resume.h"

#include <cstdio>
#include <sys/stat.h>

#include "app/safe_text.h"
#include "platform/os.h"

bool resumeDownload = false;

namespace {

// Decimal digits (at least one, at most 19) at p; p moves past them.
bool digits(const char*& p, unsigned long long& out) {
    const char* start = p;
    out = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Nineteen digits reach at most 9999999999999999999, which fits in 64 bits, so the
        // multiplication cannot wrap; a twentieth digit fails the parse.
        if (p - start >= 19) return false;
        out = out * 10 + unsigned(*p - '0');
    }
    return p != start;
}

}  // namespace

bool parseContentRange(const char* value, ContentRange& out) {
    out = ContentRange();
    const char* p = value;
    while (*p == ' ' || *p == '\t') ++p;
    // Setting bit 0x20 folds ASCII case. A short value fails at its terminating zero, and || then
    // stops before reading past it.
    if ((p[0] | 0x20) != 'b' || (p[1] | 0x20) != 'y' || (p[2] | 0x20) != 't' || (p[3] | 0x20) != 'e' ||
        (p[4] | 0x20) != 's' || p[5] != ' ')
        return false;
    p += 6;
    if (*p == '*') {
        out.unsatisfied = true;
        ++p;
    } else if (!digits(p, out.first) || *p++ != '-' || !digits(p, out.last) || out.last < out.first) {
        return false;
    }
    if (*p++ != '/') return false;
    if (*p == '*' && !out.unsatisfied) {
        ++p;
    } else {
        if (!digits(p, out.complete)) return false;
        out.completeKnown = true;
        // last is inclusive: 500-999/1000 passes, 500-1000/1000 does not.
        if (!out.unsatisfied && out.last >= out.complete) return false;
    }
    while (*p == ' ' || *p == '\t') ++p;
    return *p == 0;
}

unsigned long long resumeOffset(const char* path) {
    struct stat st;
    if (!resumeDownload || !path || stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return 0;
    return (unsigned long long)st.st_size;
}

std::string rangeHeader(unsigned long long offset) { return "Range: bytes=" + std::to_string(offset) + "-"; }

ResumeVerdict judgeResume(unsigned long long offset, int status, const std::string& contentRange, const char* path,
                          unsigned long long& fileEnd) {
    if (!offset) return RESUME_NONE;
    ContentRange r;
    bool ranged = parseContentRange(contentRange.c_str(), r);
    std::string name = escapeControls(path ? path : "");
    if (status == 206 && ranged && !r.unsatisfied && r.first == offset) {
        fileEnd = r.last + 1;
        return RESUME_APPEND;
    }
    if (status == 416 && ranged && r.unsatisfied && r.completeKnown && r.complete == offset) {
        printf("already complete: %s\n", name.c_str());
        return RESUME_COMPLETE;
    }
    printf("server cannot resume '%s'; use -O to download it again\n", name.c_str());
    return RESUME_REFUSED;
}

int openForAppend(const char* path, unsigned long long offset) {
    int fd = kelmirad_aros_open(path, MODE_READWRITE);
    if (fd < 0) return -1;
    // The file may have changed size since resumeOffset looked. The seek also leaves the
    // descriptor at the end, where the body goes.
    if (kelmirad_aros_seek(fd, 0, SEEK_END) != (long)offset) {
        kelmirad_aros_close(fd);
        return -1;
    }
    return fd;
}
