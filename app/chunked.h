// Decoder of the HTTP/1.1 chunked transfer coding (RFC 9112 section 7.1):
// hexadecimal chunk sizes, chunk extensions ignored, trailer lines skipped.
// Bytes are fed as they arrive, split anywhere; the payload is handed to a
// sink as ranges of the input, without copying.
#pragma once

class ChunkedDecoder {
public:
    enum Result { MORE = 0, DONE = 1, MALFORMED = -1, SINK_FAILED = -2 };
    // Receives payload bytes; returns 0 when they could not be stored.
    typedef int (*Sink)(void* context, const unsigned char* data, unsigned n);

    // Decodes n bytes; MORE while the message goes on, DONE after the last
    // chunk and its trailer (bytes behind it are ignored).
    Result feed(const unsigned char* data, unsigned n, Sink sink, void* context);
    // Sum of the chunk sizes announced so far.
    unsigned long long announced() const { return announcedBytes; }
    bool done() const { return state == END; }
    // The zero-size chunk has been read: every payload byte is in, whatever
    // becomes of the trailer behind it.
    bool payloadComplete() const { return state >= TRAILER_START; }

private:
    enum State { SIZE, EXTENSION, SIZE_LF, DATA, DATA_CR, DATA_LF, TRAILER_START, TRAILER_LINE, TRAILER_LF, END_LF, END };
    State state = SIZE;
    bool sawDigit = false;
    unsigned long long remaining = 0;
    unsigned long long announcedBytes = 0;
};
