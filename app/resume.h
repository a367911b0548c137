// Continuing a download (-c): the size of the file already there becomes a
// Range request (RFC 9110 section 14.2), and the answer decides whether the
// rest is appended, the file is complete already, or the server cannot
// resume, in which case the file stays as it is.
#pragma once

#include <string>

extern bool resumeDownload;  // -c

// "bytes first-last/complete" or "bytes */complete" (RFC 9110 section 14.4).
struct ContentRange {
    bool unsatisfied = false;  // the "*/complete" form
    unsigned long long first = 0, last = 0;
    bool completeKnown = false;  // false for "/*"
    unsigned long long complete = 0;
};
bool parseContentRange(const char* value, ContentRange& out);

// The size of the file to continue: 0 without -c, when there is no file,
// or when it is empty (the download then starts from the beginning).
unsigned long long resumeOffset(const char* path);
// The request header line that asks for the rest, without CR LF.
std::string rangeHeader(unsigned long long offset);

enum ResumeVerdict {
    RESUME_NONE,      // nothing to continue: an ordinary download
    RESUME_APPEND,    // 206 from the offset: append the body
    RESUME_COMPLETE,  // 416 for a file of exactly the complete length
    RESUME_REFUSED,   // any other answer: keep the file, fail
};
// Judges the final response to a request sent with rangeHeader(offset);
// prints "already complete: ..." or "server cannot resume ..." for path.
// For RESUME_APPEND, fileEnd is the file's length once the body is in.
ResumeVerdict judgeResume(unsigned long long offset, int status, const std::string& contentRange, const char* path,
                          unsigned long long& fileEnd);
// Opens path for appending at offset; -1 when it cannot be opened or no
// longer has that size.
int openForAppend(const char* path, unsigned long long offset);
