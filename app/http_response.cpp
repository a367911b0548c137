// The header phase.
//
// Header buffer invariant: `header` holds the received bytes not yet taken as
// header lines in [0, size), followed by a zero byte (the block always has
// room for it). `dropNext` records that the last line ended with a CR that was
// the final byte received, so that the first byte of the next read is its LF.
#include "app/http_response.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "app/decimal.h"
#include "app/download.h"
#include "app/resume.h"
#include "app/safe_text.h"
#include "app/settings.h"
#include "app/url.h"
#include "log/log.h"
#include "platform/console.h"

bool forbidsBody(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

namespace {

// Control characters dropped, the part behind the last "/" or ":", no leading dots.
std::string safeName(const std::string& raw) {
    std::string name;
    for (char c : raw) {
        unsigned char u = (unsigned char)c;
        if (u < 0x20 || u == 0x7F) continue;
        if (c == '/' || c == ':') name.clear();
        else name += c;
    }
    size_t dots = name.find_first_not_of('.');
    return dots == std::string::npos ? std::string() : name.substr(dots);
}

// RFC 8187 ext-value: charset "'" [ language ] "'" value-chars; UTF-8 only.
std::string extendedName(const char* value) {
    const char* p = value;
    for (; (p = strcasestr(p, "filename*=")) != nullptr; p += 10) {
        if (p == value || p[-1] == ';' || p[-1] == ' ' || p[-1] == '\t') break;
    }
    if (!p) return std::string();
    p += 10;
    while (*p == ' ' || *p == '\t') ++p;
    if (strncasecmp(p, "UTF-8'", 6) != 0) return std::string();
    const char* quote = strchr(p + 6, '\'');
    if (!quote) return std::string();
    const char* start = quote + 1;
    size_t len = strcspn(start, "; \t");
    return percentDecode(std::string(start, len));
}

// Behind "filename=": quoted up to the next quote, else up to the next ";", else to the end.
std::string plainName(const char* value) {
    const char* p = strstr(value, "filename=");
    if (!p) return std::string();
    p += 9;
    char close = ';';
    if (*p == '"') close = '"', ++p;
    const char* end = strchr(p, close);
    return std::string(p, end ? size_t(end - p) : strlen(p));
}

// A Transfer-Encoding value whose last coding is "chunked" (RFC 9112 section 6.1).
bool endsWithChunked(const char* value) {
    size_t len = strlen(value);
    while (len && (value[len - 1] == ' ' || value[len - 1] == '\t')) --len;
    if (len < 7 || strncasecmp(value + len - 7, "chunked", 7) != 0) return false;
    return len == 7 || value[len - 8] == ',' || value[len - 8] == ' ' || value[len - 8] == '\t';
}

bool interim(const HttpResponse& rsp) { return rsp.status >= 100 && rsp.status < 200; }

// "HTTP/" version, blank, three digits, and the reason phrase behind a blank.
void takeStatusLine(const char* line, HttpResponse& rsp) {
    rsp.statusSeen = true;
    rsp.status = 0;
    rsp.reason.clear();
    const char* sp = strchr(line, ' ');
    if (!sp) return;
    const char* code = sp + 1;
    for (int i = 0; i < 3; ++i)
        if (code[i] < '0' || code[i] > '9') return;
    if (code[3] && code[3] != ' ') return;
    rsp.status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    if (code[3]) rsp.reason = code + 4;
}

// A Content-Length value: a decimal number, or a list of the same number
// repeated (RFC 9110 section 8.6 lets a recipient take "5, 5" as 5).
DecimalResult readLength(const char* value, long long& length) {
    std::string list = value;
    DecimalResult result = DECIMAL_NOT_A_NUMBER;
    for (size_t at = 0; at <= list.size();) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        long long one;
        DecimalResult r = readDecimal(list.substr(at, comma - at).c_str(), false, one);
        if (r != DECIMAL_OK) return r;
        if (result == DECIMAL_OK && one != length) return DECIMAL_NOT_A_NUMBER;
        length = one;
        result = DECIMAL_OK;
        at = comma + 1;
    }
    return result;
}

enum LineResult { LINE_NEXT, LINE_LOCATION, LINE_BAD };

// One header line of `lineLength` bytes (zero-terminated at its CR, without it).
LineResult takeHeaderLine(char* line, size_t lineLength, HttpResponse& rsp) {
    if (printResponse) printf("< %s\n", escapeControls(line).c_str());
    if (!rsp.statusSeen && strncmp(line, "HTTP/", 5) == 0) {
        takeStatusLine(line, rsp);
        return LINE_NEXT;
    }
    rsp.statusSeen = true;
    if (interim(rsp)) return LINE_NEXT;  // an interim response's fields are not the final one's
    char* colon = strchr(line, ':');
    if (!colon) return LINE_NEXT;
    *colon = 0;
    const char* value = colon + 1;
    while (*value && static_cast<signed char>(*value) <= 32) ++value;
    if (strcasecmp(line, "Content-Length") == 0) {
        long long length;
        DecimalResult r = readLength(value, length);
        if (r != DECIMAL_OK) {
            // RFC 9112 section 6.3: an invalid length leaves the message's end unknown
            rsp.problem = r == DECIMAL_TOO_LARGE ? "Content-Length beyond 63 bits" : "malformed Content-Length";
            return LINE_BAD;
        }
        contentLength = (unsigned long long)length;
        rsp.lengthKnown = true;
    } else if (strcasecmp(line, "Location") == 0) {
        free(redirectTarget);
        redirectTarget = strdup(value);
        rsp.location.assign(value, size_t(line + lineLength - value));
        return LINE_LOCATION;
    } else if (strcasecmp(line, "Content-Disposition") == 0) {
        // -c continues the file the URL or -o names, whatever the server calls it
        if (!outName && !resumeDownload) takeServerName(dispositionName(value).c_str());
    } else if (strcasecmp(line, "Transfer-Encoding") == 0) {
        rsp.chunked = endsWithChunked(value);
    } else if (strcasecmp(line, "Content-Range") == 0) {
        rsp.contentRange = value;
    }
    return LINE_NEXT;
}

// Takes the complete lines at the front of the buffer. Returns HEADERS_DONE at
// the empty line of a final response (bodyStart set), HEADERS_REDIRECT at a
// Location, HEADERS_CLOSED with a problem for a malformed response, and
// HEADERS_CLOSED without one when more bytes are needed.
HeaderResult takeHeaderLines(HttpResponse& rsp) {
    mstl::bytes& h = rsp.header;
    unsigned pos = 0;
    for (;;) {
        unsigned char* start = h.data + pos;
        unsigned char* cr = static_cast<unsigned char*>(memchr(start, '\r', h.size - pos));
        if (!cr) break;
        unsigned crAt = unsigned(cr - h.data);
        // The CR and the byte behind it end the line; a CR that is the last
        // byte received leaves its LF to the next read.
        unsigned next = crAt + 2;
        if (next > h.size) {
            next = h.size;
            rsp.dropNext = true;
        }
        if (cr == start) {
            if (rsp.status == 101) {
                rsp.problem = "the server switched protocols unasked";
                return HEADERS_CLOSED;
            }
            if (!interim(rsp)) {
                rsp.bodyStart = next;
                return HEADERS_DONE;
            }
            rsp.statusSeen = false;  // the real response follows
            rsp.status = 0;
            pos = next;
            continue;
        }
        *cr = 0;
        LineResult r = takeHeaderLine(reinterpret_cast<char*>(start), size_t(cr - start), rsp);
        if (r == LINE_LOCATION) return HEADERS_REDIRECT;
        if (r == LINE_BAD) return HEADERS_CLOSED;
        pos = next;
    }
    // keep the unfinished line at the front
    memmove(h.data, h.data + pos, h.size - pos + 1);
    h.setSize(h.size - pos);
    return HEADERS_CLOSED;
}

}  // namespace

std::string dispositionName(const char* value) {
    std::string name = safeName(extendedName(value));
    return name.empty() ? safeName(plainName(value)) : name;
}

// The longest unfinished header line kept while waiting for its CR.
static const unsigned MAX_HEADER_LINE = 1 << 20;

HeaderResult readHeaders(io::InputStream* in, HttpResponse& rsp) {
    mstl::bytes& h = rsp.header;
    for (;;) {
        if (kelmirad_aros_check_break()) {
            rsp.interrupted = true;
            rsp.bodyStart = h.size;
            return HEADERS_DONE;
        }
        unsigned held = h.size;
        if (held > MAX_HEADER_LINE) {
            // a server that never ends its line must not take all memory
            logme(2, "header line longer than %u bytes", MAX_HEADER_LINE);
            return HEADERS_CLOSED;
        }
        if (!h.setSize(held + 2049)) return HEADERS_CLOSED;
        int r = in->read(h.data + held, 2048);
        if (r <= 0) {
            h.setSize(held);
            return HEADERS_CLOSED;
        }
        unsigned got = unsigned(r);
        if (rsp.dropNext) {  // the LF of a CR that ended the previous read
            rsp.dropNext = false;
            memmove(h.data + held, h.data + held + 1, got - 1);
            --got;
        }
        h.setSize(held + got);
        h.data[h.size] = 0;
        HeaderResult res = takeHeaderLines(rsp);
        if (res != HEADERS_CLOSED || rsp.problem) return res;
    }
}
