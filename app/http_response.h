// The header phase of one response, over any input stream: the status line
// and the header lines are taken as they complete (Content-Length, Location,
// Content-Disposition and Transfer-Encoding update the session state of
// download.h) until the empty line of a final response, a Location header, or
// the end of the stream. Interim (1xx) responses are read to their empty line
// and skipped (RFC 9110 section 15.2); their header lines change nothing.
#pragma once

#include <string>

#include "platform/mstl.h"
#include "stream/io.h"

enum HeaderResult { HEADERS_DONE, HEADERS_REDIRECT, HEADERS_CLOSED };

struct HttpResponse {
    // Received bytes not yet taken as lines, zero-terminated; after
    // HEADERS_DONE the body bytes already received are [bodyStart, size).
    mstl::bytes header;
    unsigned bodyStart = 0;
    bool dropNext = false;     // the next byte read is the LF of a CR that ended the last read
    bool chunked = false;      // Transfer-Encoding: chunked
    bool interrupted = false;  // Ctrl-C ended the header phase
    bool statusSeen = false;   // the status line of the current response has been taken
    int status = 0;            // its status code; 0 when the line had none
    std::string reason;        // its reason phrase
    bool lengthKnown = false;  // a Content-Length was received (contentLength holds it)
    const char* problem = nullptr;  // why the phase ended as HEADERS_CLOSED with bytes still coming
    std::string location;      // the Location value whole (a NUL in it included)
    std::string contentRange;  // the Content-Range value, empty when none
    unsigned long long appendAt = 0;  // -c: the body continues the output file from here
    unsigned long long appendEnd = 0;  // and the file ends here with it
};

// HEADERS_DONE at the empty line of the final response, HEADERS_REDIRECT at a
// Location header of it (the value is in redirectTarget), HEADERS_CLOSED when
// the stream ended or failed first, or the response is malformed (problem set).
HeaderResult readHeaders(io::InputStream* in, HttpResponse& rsp);
// The response has no body whatever its header says (RFC 9110 section 6.4.1).
bool forbidsBody(int status);
// The file name a Content-Disposition value names, made safe to create in the
// output directory: filename*=UTF-8''... (RFC 6266, RFC 8187) before
// filename=, control characters dropped, only the part behind the last "/"
// or ":", leading dots dropped. Empty when there is none.
std::string dispositionName(const char* value);
