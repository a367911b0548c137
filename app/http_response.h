// The header phase of one response, over any input stream: the header lines
// are taken as they complete (Content-Length, Location, Content-Disposition
// and Transfer-Encoding update the session state of download.h) until the
// empty line, a Location header, or the end of the stream.
#pragma once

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
};

// HEADERS_DONE at the empty line, HEADERS_REDIRECT at a Location header (its
// value is in redirectTarget), HEADERS_CLOSED when the stream ended or failed first.
HeaderResult readHeaders(io::InputStream* in, HttpResponse& rsp);
