// The HTTP session of one request, in the order of its steps: the URL, the
// connection (openConnection), the request (buildRequest), the header phase
// (http_response.cpp), then either the redirect (followRedirect) or the body
// (saveBody).
//
// The origin and credentials of the URL the user named are kept from the
// first request on: the Basic credentials of its userinfo and the -H lines
// that carry credentials go to that origin only, never to another one a
// redirect leads to.
#include "app/download.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/chunked.h"
#include "app/http_response.h"
#include "app/progress.h"
#include "app/proxy.h"
#include "app/resume.h"
#include "app/safe_text.h"
#include "app/settings.h"
#include "app/tls_road.h"
#include "app/url.h"
#include "log/log.h"
#include "platform/console.h"
#include "platform/mstl.h"
#include "platform/os.h"
#include "stream/socket.h"

char* outFileName = nullptr;
unsigned long long contentLength = 0;
unsigned long long bytesReceived = 0;
char* redirectTarget = nullptr;
bool savedComplete = false;

// Reads of up to 64 KiB: a socket read costs about as much as copying 8 KiB,
// so fewer and larger ones are most of plain HTTP's speed.
static unsigned char bodyBuffer[64 * 1024];
static bool userOriginKnown = false;
static HttpUrl userOrigin;  // the URL the user named; its userinfo holds the credentials

void resetDownloadState() {
    free(outFileName);
    free(redirectTarget);
    outFileName = redirectTarget = nullptr;
    contentLength = bytesReceived = 0;
    savedComplete = false;
    userOriginKnown = false;
    userOrigin = HttpUrl();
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

// An object of that path exists; a dangling symbolic link counts too.
static bool pathTaken(const char* path) {
    struct stat st;
    return kelmirad_aros_exists(path) || lstat(path, &st) == 0;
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
    if (!full || overwriteOutput || resumeDownload || !pathTaken(full)) return full;
    for (unsigned long counter = 0;; ++counter) {
        char suffix[24];
        snprintf(suffix, sizeof suffix, ".%lu", counter);
        char* candidate = concat(full, suffix, nullptr);
        if (!candidate || !pathTaken(candidate)) {
            free(full);
            return candidate;
        }
        free(candidate);
    }
}

void takeServerName(const char* name) {
    if (!name || !*name) return;
    char* path = mkFileName(name);
    if (!path) return;
    free(outFileName);
    outFileName = path;
}

namespace {

int timeoutSeconds() { return socketTimeout > INT_MAX ? INT_MAX : int(socketTimeout); }

// The name a URL gives its file: the path and query decoded once, control characters dropped.
std::string urlFileName(const HttpUrl& u) {
    std::string name;
    for (char c : percentDecode(u.target))
        if ((unsigned char)c >= 0x20 && c != 0x7F) name += c;
    return name;
}

// -H lines that carry credentials (RFC 9110 section 11.6, RFC 6265).
bool carriesCredentials(const char* line) {
    static const char* const NAMES[] = {"Authorization", "Proxy-Authorization", "Cookie"};
    for (const char* n : NAMES) {
        size_t len = strlen(n);
        if (strncasecmp(line, n, len) == 0 && (line[len] == ':' || line[len] == ' ' || line[len] == '\t')) return true;
    }
    return false;
}

// The GET request with its header lines; credentials only for the user's own
// origin. Through a proxy (http only) the target is in absolute form
// (RFC 9112 section 3.2.2); with resumeAt the rest of the file is asked for.
std::string buildRequest(const HttpUrl& u, bool trusted, const Proxy* proxy, unsigned long long resumeAt) {
    std::string target = (proxy ? "http://" + hostHeader(u) : "") + encodeTarget(u.target);
    std::string req = "GET " + target + " HTTP/1.1\r\nhost: " + hostHeader(u) +
                      "\r\nConnection: close\r\nUser-Agent: Pallorin\r\n";
    if (proxy && !proxy->authorization.empty()) req += "Proxy-Authorization: " + proxy->authorization + "\r\n";
    if (resumeAt) req += rangeHeader(resumeAt) + "\r\n";
    if (trusted && !userOrigin.userinfo.empty())
        req += "Authorization: " + basicCredentials(userOrigin.userinfo) + "\r\n";
    for (unsigned i = 0; i < extraHeaders.size; ++i) {
        if (!trusted && carriesCredentials(extraHeaders[i])) continue;
        req += extraHeaders[i];
        req += "\r\n";
    }
    return req + "\r\n";
}

void sendRequest(io::OutputStream* out, const std::string& req) {
    if (printRequest) printf("> %s\n", req.c_str());
    out->write(req.data(), int(req.size()));
}

struct Connection {
    std::unique_ptr<net::Socket> socket;
    TlsRoad tls;
    io::InputStream* in = nullptr;
    io::OutputStream* out = nullptr;
};

void reportUnreachable(const net::Socket& socket, const HttpUrl& u) {
    if (socket.resolveFailed)
        logme(2, "can't resolve host %s for port %u: %s", u.hostName.c_str(), u.port, socket.resolveError());
    else if (!socket.isConnected())
        logme(2, "can't connect to %s on port %u: %s", u.hostName.c_str(), u.port, strerror(socket.lastError));
}

// The socket (to the proxy when one is given, with a tunnel for https), and
// for https the handshake and the certificate check; false (after the
// message) when no exchange can follow.
bool openConnection(Connection& c, const HttpUrl& u, const Proxy* proxy) {
    int timeout = timeoutSeconds();
    const char* peer = proxy ? proxy->host.c_str() : u.hostName.c_str();
    c.socket.reset(new net::Socket(peer, (unsigned short)(proxy ? proxy->port : u.port), timeout));
    c.socket->setTimeout(timeout, 0);
    HttpUrl peerUrl = u;  // the failure names what was dialled
    if (proxy) {
        peerUrl.hostName = proxy->host;
        peerUrl.port = proxy->port;
    }
    reportUnreachable(*c.socket, peerUrl);
    c.in = c.socket->getInputStream();
    c.out = c.socket->getOutputStream();
    if (!u.https) return true;
    // The key share is made once the connect is done, so that the random
    // pool's first seeding overlaps name resolution and connecting.
    tlsPrepare(c.tls);
    if (proxy && !tunnelThrough(*c.socket, u.hostName, u.port, *proxy)) return false;
    int r = tlsConnect(c.tls, *c.socket, u.hostName.c_str());
    if (r < 0) printf("error %ld\n", long(r));
    else if (r == kTlsCertificateRefused) printf("error: certificate not accepted\n");
    if (r != kTlsOk) {
        if (c.socket->isConnected() && c.socket->timedOut())
            logme(2, "no data from %s for %ld s", u.hostName.c_str(), long(timeout));
        return false;
    }
    c.in = tlsInput(c.tls);
    c.out = tlsOutput(c.tls);
    return true;
}

// The output file with a write-behind buffer: over https the body arrives in
// reads of one TLS record or less, and one write system call per read would
// cost more than the reads themselves; over http one write covers two reads
// of 64 KiB. The file is complete once finish() returns true.
class BodyFile {
public:
    explicit BodyFile(int fd_) : fd(fd_) {}
    // Takes n payload bytes; false once a write has failed.
    bool put(const unsigned char* data, unsigned n) {
        if (failed) return false;
        if (used + n > sizeof buffer && !drain()) return false;
        if (n >= sizeof buffer) {
            fail(kelmirad_aros_write(fd, data, long(n)) != long(n));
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
        fail(kelmirad_aros_close(fd) != 0);
        return !failed;
    }
    bool failed = false;
    int error = 0;  // errno of the first failure

private:
    void fail(bool now) {
        if (!now || failed) return;
        failed = true;
        error = errno;
    }
    bool drain() {
        if (!failed && used) fail(kelmirad_aros_write(fd, buffer, long(used)) != long(used));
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

// A new output file is never one that a link or another process put there
// first; with -O an existing file is replaced.
int openOutput(const char* path) {
    if (overwriteOutput) return kelmirad_aros_open(path, MODE_NEWFILE);
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

enum BodyEnd { BODY_COMPLETE, BODY_CLOSED, BODY_FAILED, BODY_INTERRUPTED };

// The connection ended as a body without a length must end: closed in order
// by the server. Over TLS that is the server's close_notify; a plain close
// between records is taken too (old devices end so), but logged, since
// nothing then authenticates the end.
bool endedInOrder(Connection& c, const HttpUrl& u, BodyEnd end) {
    if (end == BODY_INTERRUPTED) return false;
    if (!u.https) return end != BODY_FAILED;
    if (tlsCloseNotified(c.tls)) return true;
    if (!tlsTransportEnded(c.tls)) return false;
    logme(2, "connection closed without close_notify: the end of '%s' is not authenticated", outFileName);
    return true;
}

// Saves the body: the bytes behind the header, then every read up to the
// announced length (or the close, or the end of the chunked framing).
void saveBody(Connection& c, HttpResponse& rsp, const HttpUrl& u) {
    fflush(stdout);
    if (showProgress) progressUpdate();
    int fd = rsp.appendAt ? openForAppend(outFileName, rsp.appendAt) : openOutput(outFileName);
    if (rsp.appendAt) {  // the progress line and the length count the whole file
        bytesReceived = bytesAtLastLine = rsp.appendAt;
        contentLength = rsp.appendEnd;
    }
    if (fd < 0) {
        int err = errno;
        const char* lead = progressBreak();
        printf("%scan't open '%s' for writing\n", lead, outFileName);
        logme(2, "can't open '%s': %s", outFileName, strerror(err));
        if (contentLength > 0) printf("incomplete download: 0 of %ld bytes\n", long(contentLength));
        return;
    }
    BodyFile file(fd);
    ChunkedDecoder decoder;
    bool malformed = false;
    auto take = [&](const unsigned char* data, unsigned n) {
        if (!rsp.chunked) {
            if (rsp.lengthKnown && n > contentLength - bytesReceived) n = unsigned(contentLength - bytesReceived);
            return writeBody(&file, data, n) ? 0 : -1;
        }
        ChunkedDecoder::Result r = decoder.feed(data, n, writeBody, &file);
        if (r == ChunkedDecoder::MALFORMED) malformed = true;
        return r == ChunkedDecoder::MORE ? 0 : 1;
    };
    BodyEnd end = BODY_COMPLETE;
    int stop = rsp.interrupted ? 1 : take(rsp.header.data + rsp.bodyStart, rsp.header.size - rsp.bodyStart);
    if (rsp.interrupted) end = BODY_INTERRUPTED;
    if (showProgress) progressUpdate();
    while (stop == 0) {
        if (kelmirad_aros_check_break()) {
            end = BODY_INTERRUPTED;
            break;
        }
        if (!rsp.chunked && rsp.lengthKnown && bytesReceived >= contentLength) break;
        int r = c.in->read(bodyBuffer, sizeof bodyBuffer);
        if (r <= 0) {
            end = r == 0 ? BODY_CLOSED : BODY_FAILED;
            break;
        }
        unsigned skip = rsp.dropNext ? 1 : 0;  // the LF of the empty line's CR
        rsp.dropNext = false;
        stop = take(bodyBuffer + skip, unsigned(r) - skip);
        if (showProgress) progressUpdate();
    }
    if (end == BODY_FAILED && c.socket->timedOut())
        logme(2, "no data from %s for %ld s", u.hostName.c_str(), long(timeoutSeconds()));
    if (!file.finish()) {
        const char* lead = progressBreak();
        printf("%scan't write to '%s'\n", lead, outFileName);
        logme(2, "can't write to '%s': %s", outFileName, strerror(file.error));
        exitStatus = 10;
        return;
    }
    if (rsp.chunked) {
        if (!decoder.payloadComplete()) {
            if (malformed) logme(2, "malformed chunked body after %llu bytes", bytesReceived);
            const char* lead = progressBreak();
            printf("%sincomplete download: %ld of %ld bytes\n", lead, long(bytesReceived), long(decoder.announced()));
            exitStatus = 10;
            return;
        }
        contentLength = 0;  // the decoded payload's length is set below
    }
    if (!rsp.lengthKnown && !rsp.chunked && !endedInOrder(c, u, end)) {
        // a body that only the connection's end delimits, cut by Ctrl-C, a reset, a timeout or a bad record
        const char* lead = progressBreak();
        printf("%sincomplete download: %ld of %ld bytes\n", lead, long(bytesReceived), 0L);
        exitStatus = 10;
        return;
    }
    if (!rsp.lengthKnown || rsp.chunked) {
        contentLength = bytesReceived;
        if (showProgress) progressUpdate();
    } else if (bytesReceived < contentLength) {
        const char* lead = progressBreak();
        printf("%sincomplete download: %ld of %ld bytes\n", lead, long(bytesReceived), long(contentLength));
        exitStatus = 10;
        return;
    }
    progressEnd();
    savedComplete = true;
}

bool hasControl(const std::string& s) {
    for (char c : s)
        if ((unsigned char)c < 0x20 || c == 0x7F) return true;
    return false;
}

// The Location value resolved against the URL of the request that got it
// (RFC 3986 section 5.2, RFC 9110 section 10.2.2); null when it is refused.
const char* followRedirect(const std::string& requestUrl, const HttpUrl& from, const std::string& location) {
    std::string ref = location;
    while (!ref.empty() && (ref.back() == ' ' || ref.back() == '\t')) ref.pop_back();
    if (ref.empty() || hasControl(ref)) {
        // a server must not be able to split the next request
        std::string shown = escapeControls(ref.data(), ref.size());
        logme(2, "bad redirect target: %s", shown.c_str());
        printf("unsupported protocol: %s\n", shown.c_str());
        return nullptr;
    }
    std::string next = withoutUserinfo(resolveReference(withoutUserinfo(requestUrl), ref));
    HttpUrl to;
    if (parseHttpUrl(next, to) == URL_OK && from.https && !to.https)
        logme(2, "redirect leaves TLS: %s", next.c_str());
    free(redirectTarget);
    redirectTarget = strdup(next.c_str());
    return redirectTarget;
}

}  // namespace

const char* download() {
    // a copy: the Location of this response replaces the string currentUrl may point to
    const std::string url = currentUrl ? currentUrl : "";
    HttpUrl u;
    UrlResult parsed = parseHttpUrl(url, u);
    if (parsed != URL_OK) {
        std::string shown = escapeControls(url.c_str());
        if (parsed != URL_BAD_SCHEME) logme(2, "bad URL %s: %s", shown.c_str(), urlProblem(parsed));
        printf("unsupported protocol: %s\n", shown.c_str());
        return nullptr;
    }
    if (!userOriginKnown) {
        userOrigin = u;
        userOriginKnown = true;
    }
    if (!outFileName) outFileName = mkFileName(urlFileName(u).c_str());
    if (isLogLevel(4)) printf("connecting to %s on port %ld\n", u.hostName.c_str(), long(u.port));

    Proxy proxy;
    ProxyChoice via = chooseProxy(u.https, u.hostName, proxy);
    if (via == PROXY_BAD) return nullptr;
    const Proxy* through = via == PROXY_USE ? &proxy : nullptr;
    unsigned long long resumeAt = resumeOffset(outFileName);
    Connection c;
    if (!openConnection(c, u, through)) return nullptr;
    sendRequest(c.out, buildRequest(u, sameOrigin(u, userOrigin), u.https ? nullptr : through, resumeAt));
    contentLength = 0;
    HttpResponse rsp;
    HeaderResult h = readHeaders(c.in, rsp);
    if (h == HEADERS_CLOSED) {
        puts("unexpected connection close");
        if (rsp.problem) logme(2, "malformed response from %s: %s", u.hostName.c_str(), rsp.problem);
        else if (c.socket->isConnected() && c.socket->timedOut())
            logme(2, "no data from %s for %ld s", u.hostName.c_str(), long(timeoutSeconds()));
        return nullptr;
    }
    if (h == HEADERS_REDIRECT) return followRedirect(url, u, rsp.location);
    if (rsp.status >= 400)
        logme(2, "server answered %d %s", rsp.status, escapeControls(rsp.reason.c_str()).c_str());
    if (forbidsBody(rsp.status)) {
        // RFC 9110 section 6.4.1: the message ends with its header, whatever it announced
        contentLength = 0;
        rsp.lengthKnown = true;
        rsp.chunked = false;
    }
    if (rsp.chunked) contentLength = 0;  // RFC 9112 section 6.3: the framing decides
    bytesReceived = 0;
    switch (judgeResume(resumeAt, rsp.status, rsp.contentRange, outFileName, rsp.appendEnd)) {
    case RESUME_COMPLETE:
        savedComplete = true;
        return nullptr;
    case RESUME_REFUSED:
        return nullptr;
    case RESUME_APPEND:
        rsp.appendAt = resumeAt;
        // the range bounds a body that only the connection's end would delimit
        if (!rsp.chunked) rsp.lengthKnown = true;
        break;
    case RESUME_NONE:
        break;
    }
    saveBody(c, rsp, u);
    return nullptr;
}
