// State machine over the chunked framing:
//   chunk      = size [ ";" extension ] CRLF data CRLF
//   last-chunk = "0" [ ";" extension ] CRLF, then trailer lines, then CRLF.
// A bare LF is taken for CRLF. Sizes of 2^60 and above are refused, so the
// running sums cannot overflow: a chunk's size is only added once the data of
// the chunk before it has arrived.
#include "app/chunked.h"

static int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

ChunkedDecoder::Result ChunkedDecoder::feed(const unsigned char* data, unsigned n, Sink sink, void* context) {
    unsigned i = 0;
    while (i < n) {
        if (state == END) return DONE;
        unsigned char c = data[i];
        switch (state) {
        case SIZE: {
            int d = hexDigit(c);
            if (d >= 0) {
                if (remaining >> 56) return MALFORMED;  // the next digit would reach 2^60
                remaining = remaining * 16 + unsigned(d);
                sawDigit = true;
            } else if (!sawDigit) {
                return MALFORMED;
            } else if (c == ';' || c == ' ' || c == '\t') {
                state = EXTENSION;
            } else if (c == '\r') {
                state = SIZE_LF;
            } else if (c == '\n') {
                --i, state = SIZE_LF;  // handled as the LF below
            } else {
                return MALFORMED;
            }
            ++i;
            break;
        }
        case EXTENSION:
            if (c == '\r') state = SIZE_LF;
            else if (c == '\n') --i, state = SIZE_LF;
            ++i;
            break;
        case SIZE_LF:
            if (c != '\n') return MALFORMED;
            ++i;
            announcedBytes += remaining;
            sawDigit = false;
            state = remaining ? DATA : TRAILER_START;
            break;
        case DATA: {
            unsigned take = remaining < n - i ? unsigned(remaining) : n - i;
            if (!sink(context, data + i, take)) return SINK_FAILED;
            i += take;
            remaining -= take;
            if (!remaining) state = DATA_CR;
            break;
        }
        case DATA_CR:
            if (c == '\r') state = DATA_LF, ++i;
            else if (c == '\n') state = DATA_LF;
            else return MALFORMED;
            break;
        case DATA_LF:
            if (c != '\n') return MALFORMED;
            ++i;
            state = SIZE;
            break;
        case TRAILER_START:
            // an empty line ends the message; anything else is a trailer field
            if (c == '\r') state = END_LF, ++i;
            else if (c == '\n') state = END_LF;
            else state = TRAILER_LINE;
            break;
        case TRAILER_LINE:
            if (c == '\r') state = TRAILER_LF;
            else if (c == '\n') state = TRAILER_START;
            ++i;
            break;
        case TRAILER_LF:
            if (c != '\n') return MALFORMED;
            ++i;
            state = TRAILER_START;
            break;
        case END_LF:
            if (c != '\n') return MALFORMED;
            ++i;
            state = END;
            break;
        case END:
            break;
        }
    }
    return state == END ? DONE : MORE;
}
