// The HTTP session of one request.
//
// Header buffer invariant: `header` holds the received bytes not yet taken as
// header lines in [0, size), followed by a zero byte (the block always has
// room for it). `dropNext` records that the last line ended with a CR that was
// the final byte received, so that the first byte of the next read is its LF.
#include "app/download.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "app/chunked.h"
#include "app/http_response.h"
#include "log/log.h"
#include "app/progress.h"
#include "app/settings.h"
#include "app/tls_road.h"
#include "platform/console.h"
#include "platform/mstl.h"
#include "platform/os.h"
#include "stream/socket.h"

char* outFileName = nullptr;
unsigned long long contentLength = 0;
unsigned long long bytesReceived = 0;
char* redirectTarget = nullptr;

static unsigned char bodyBuffer[8192];

void resetDownloadState() {
    free(outFileName);
    free(redirectTarget);
    outFileName = redirectTarget = nullptr;
    contentLength = bytesReceived = 0;
}

char* concat(const char* first, ...) {
    if (!first) return nullptr;
    size_t total = strlen(first);
    va_list ap;
    va_start(ap, first);
    for (const char* s = va_arg(ap, const char*); s; s = va_arg(ap, const char*)) total += strlen(s);
    va_end(ap);
    char* out = static_cast<char*>(malloc(total + 1));
    if (!out) return nullptr;
    char* p = stpcpy(out, first);
    va_start(ap, first);
    for (const char* s = va_arg(ap, const char*); s; s = va_arg(ap, const char*)) p = stpcpy(p, s);
    va_end(ap);
    return out;
}

// Decimal digits after blanks and tabs; no sign; none reads as 0.
static unsigned long long readUnsigned(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    unsigned long long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) v = v * 10 + unsigned(*s - '0');
    return v;
}

char* mkFileName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == ':') name = p + 1;
    if (outName) name = outName;
    else if (!*name) name = "out.dat";
    char* full;
    if (outDir && *outDir) {
        char last = outDir[strlen(outDir) - 1];
        full = concat(outDir, last == ':' || last == '/' ? "" : "/", name, nullptr);
    } else {
        full = strdup(name);
    }
    if (!full || overwriteOutput || !kelmirad_aros_exists(full)) return full;
    for (unsigned long counter = 0;; ++counter) {
        char suffix[24];
        snprintf(suffix, sizeof suffix, ".%lu", counter);
        char* candidate = concat(full, suffix, nullptr);
        if (!candidate || !kelmirad_aros_exists(candidate)) {
            free(full);
            return candidate;
        }
        free(candidate);
    }
}

// The file name of a Content-Disposition value: behind "filename=", quoted up
// to the next quote, else up to the next ";", else to the end.
static void takeDispositionName(const char* value) {
    const char* p = strstr(value, "filename=");
    if (!p) return;
    p += 9;
    char close = ';';
    if (*p == '"') close = '"', ++p;
    const char* end = strchr(p, close);
    size_t len = end ? size_t(end - p) : strlen(p);
    char* name = strndup(p, len);
    if (!name) return;
    char* path = mkFileName(name);
    free(name);
    if (!path) return;
    free(outFileName);
    outFileName = path;
}

// A Transfer-Encoding value whose last coding is "chunked" (RFC 9112 section 6.1).
static bool endsWithChunked(const char* value) {
    size_t len = strlen(value);
    while (len && (value[len - 1] == ' ' || value[len - 1] == '\t')) --len;
    if (len < 7 || strncasecmp(value + len - 7, "chunked", 7) != 0) return false;
    return len == 7 || value[len - 8] == ',' || value[len - 8] == ' ' || value[len - 8] == '\t';
}

namespace {

// One header line (zero-terminated, without its CR). Returns true for a Location.
bool takeHeaderLine(char* line, HttpResponse& rsp) {
    if (printResponse) printf("< %s\n", line);
    char* colon = strchr(line, ':');
    if (!colon) return false;
    *colon = 0;
    const char* value = colon + 1;
    while (*value && static_cast<signed char>(*value) <= 32) ++value;
    if (strcasecmp(line, "Content-Length") == 0) {
        contentLength = readUnsigned(value);
    } else if (strcasecmp(line, "Location") == 0) {
        free(redirectTarget);
        redirectTarget = strdup(value);
        return true;
    } else if (strcasecmp(line, "Content-Disposition") == 0) {
        if (!outName) takeDispositionName(value);
    } else if (strcasecmp(line, "Transfer-Encoding") == 0) {
        rsp.chunked = endsWithChunked(value);
    }
    return false;
}

// Takes the complete lines at the front of the buffer. Returns HEADERS_DONE at
// the empty line (bodyStart set), HEADERS_REDIRECT at a Location, and
// HEADERS_CLOSED when more bytes are needed.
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
            rsp.bodyStart = next;
            return HEADERS_DONE;
        }
        *cr = 0;
        if (takeHeaderLine(reinterpret_cast<char*>(start), rsp)) return HEADERS_REDIRECT;
        pos = next;
    }
    // keep the unfinished line at the front
    memmove(h.data, h.data + pos, h.size - pos + 1);
    h.setSize(h.size - pos);
    return HEADERS_CLOSED;
}

}  // namespace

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
        if (res != HEADERS_CLOSED) return res;
    }
}

namespace {

// The output file with a write-behind buffer: the body arrives in reads of at
// most 8 KiB, and one write system call per read would cost more than the
// reads themselves. The file is complete once finish() returns true.
class BodyFile {
public:
    explicit BodyFile(int fd_) : fd(fd_) {}
    // Takes n payload bytes; false once a write has failed.
    bool put(const unsigned char* data, unsigned n) {
        if (failed) return false;
        if (used + n > sizeof buffer && !drain()) return false;
        if (n >= sizeof buffer) {
            failed = kelmirad_aros_write(fd, data, long(n)) != long(n);
        } else {
            memcpy(buffer + used, data, n);
            used += n;
        }
        if (!failed) bytesReceived += n;
        return !failed;
    }
    // Writes what is buffered and closes the file; false when anything failed.
    bool finish() {
        drain();
        if (kelmirad_aros_close(fd) != 0) failed = true;
        return !failed;
    }
    bool failed = false;

private:
    bool drain() {
        if (!failed && used && kelmirad_aros_write(fd, buffer, long(used)) != long(used)) failed = true;
        used = 0;
        return !failed;
    }
    int fd;
    unsigned used = 0;
    static unsigned char buffer[128 * 1024];
};

unsigned char BodyFile::buffer[128 * 1024];

int writeBody(void* context, const unsigned char* data, unsigned n) {
    return static_cast<BodyFile*>(context)->put(data, n);
}

// Saves the body: the bytes behind the header, then every read up to the
// announced length (or the close, or the end of the chunked framing).
void saveBody(io::InputStream* in, HttpResponse& rsp) {
    fflush(stdout);
    if (showProgress) progressUpdate();
    const char* lead = showProgress ? "\n" : "";
    int fd = kelmirad_aros_open(outFileName, MODE_NEWFILE);
    if (fd < 0) {
        printf("can't open '%s' for writing\n", outFileName);
    } else {
        BodyFile file(fd);
        ChunkedDecoder decoder;
        bool malformed = false;
        auto take = [&](const unsigned char* data, unsigned n) {
            if (!rsp.chunked) return writeBody(&file, data, n) ? 0 : -1;
            ChunkedDecoder::Result r = decoder.feed(data, n, writeBody, &file);
            if (r == ChunkedDecoder::MALFORMED) malformed = true;
            return r == ChunkedDecoder::MORE ? 0 : 1;
        };
        int stop = rsp.interrupted ? 1 : take(rsp.header.data + rsp.bodyStart, rsp.header.size - rsp.bodyStart);
        if (showProgress) progressUpdate();
        while (stop == 0) {
            if (kelmirad_aros_check_break()) break;
            if (!rsp.chunked && contentLength != 0 && bytesReceived == contentLength) break;
            int r = in->read(bodyBuffer, sizeof bodyBuffer);
            if (r <= 0) break;
            unsigned skip = rsp.dropNext ? 1 : 0;  // the LF of the empty line's CR
            rsp.dropNext = false;
            stop = take(bodyBuffer + skip, unsigned(r) - skip);
            if (showProgress) progressUpdate();
        }
        if (!file.finish()) {
            printf("%scan't write to '%s'\n", lead, outFileName);
            exitStatus = 10;
            return;
        }
        if (rsp.chunked && !decoder.payloadComplete()) {
            if (malformed) logme(2, "malformed chunked body after %llu bytes", bytesReceived);
            printf("%sincomplete download: %ld of %ld bytes\n", lead, long(bytesReceived), long(decoder.announced()));
            exitStatus = 10;
            return;
        }
    }
    if (contentLength == 0) {
        contentLength = bytesReceived;
        if (showProgress) progressUpdate();
    } else if (bytesReceived < contentLength) {
        printf("%sincomplete download: %ld of %ld bytes\n", lead, long(bytesReceived), long(contentLength));
        exitStatus = 10;
    }
}

// Sends the GET request with its header lines in one write.
void sendRequest(io::OutputStream* out, const char* path, const char* host) {
    char* req = concat("GET ", path, " HTTP/1.1\r\nhost: ", host, "\r\nConnection: close\r\nUser-Agent: Pallorin\r\n",
                       nullptr);
    for (unsigned i = 0; req && i < extraHeaders.size; ++i) {
        char* longer = concat(req, extraHeaders[i], "\r\n", nullptr);
        free(req);
        req = longer;
    }
    char* full = concat(req, "\r\n", nullptr);
    free(req);
    if (!full) return;
    if (printRequest) printf("> %s\n", full);
    out->write(full, int(strlen(full)));
    free(full);
}

void reportUnreachable(const net::Socket& socket, const char* host, unsigned port) {
    if (socket.descriptor < 0)
        logme(2, "can't resolve host %s for port %u", host, port);
    else if (!socket.isConnected())
        logme(2, "can't connect to %s on port %u", host, port);
}

}  // namespace

const char* download() {
    const char* url = currentUrl ? currentUrl : "";
    bool https;
    if (strncmp(url, "http://", 7) == 0) https = false;
    else if (strncmp(url, "https://", 8) == 0) https = true;
    else {
        printf("unsupported protocol: %s\n", url);
        return nullptr;
    }
    const char* hostPart = url + (https ? 8 : 7);
    const char* slash = strchr(hostPart, '/');
    const char* path = slash ? slash : "/";
    size_t hostLen = slash ? size_t(slash - hostPart) : strlen(hostPart);
    unsigned port = https ? 443 : 80;
    const char* colon = static_cast<const char*>(memchr(hostPart, ':', hostLen));
    if (colon) {
        port = unsigned(readUnsigned(colon + 1) & 0xFFFF);
        hostLen = size_t(colon - hostPart);
    }
    char* host = strndup(hostPart, hostLen);
    if (!host) return nullptr;
    if (!outFileName) outFileName = mkFileName(path);
    if (isLogLevel(4)) printf("connecting to %s on port %ld\n", host, long(port));

    const char* result = nullptr;
    {
        TlsRoad tls;
        if (https) tlsPrepare(tls);
        int timeout = int(unsigned(socketTimeout));
        net::Socket socket(host, (unsigned short)port, timeout);
        socket.setTimeout(timeout, 0);
        reportUnreachable(socket, host, port);
        io::InputStream* in = socket.getInputStream();
        io::OutputStream* out = socket.getOutputStream();
        bool ready = true;
        if (https) {
            int r = tlsConnect(tls, socket, host);
            if (r < 0) printf("error %ld\n", long(r));
            else if (r == kTlsCertificateRefused) printf("error: certificate not accepted\n");
            ready = r == kTlsOk;
            in = tlsInput(tls);
            out = tlsOutput(tls);
        }
        if (ready) {
            sendRequest(out, path, host);
            contentLength = 0;
            HttpResponse rsp;
            HeaderResult h = readHeaders(in, rsp);
            if (h == HEADERS_CLOSED) {
                puts("unexpected connection close");
            } else if (h == HEADERS_REDIRECT) {
                result = redirectTarget;
            } else {
                if (rsp.chunked) contentLength = 0;  // RFC 9112 section 6.3: the framing decides
                bytesReceived = 0;
                saveBody(in, rsp);
            }
        }
        tlsRelease(tls);
    }
    free(host);
    return result;
}
