/*
 * Picks the proxy for a request and, where a tunnel is wanted, negotiates it on an already
 * connected socket. chooseProxy takes the option or an environment variable, drops it for hosts on
 * the bypass list, and has parseProxy turn the text into a Proxy. tunnelThrough then builds the
 * authority and lets openTunnel exchange the CONNECT request and answer on the socket's streams.
 * The tunnel must be opened before any other bytes use that socket. The status line passed back
 * tells a refusal from silence.
 */
#include "app/proxy.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "app/safe_text.h"
#include "app/url.h"
#include "log/log.h"
#include "stream/socket.h"

const char* proxyOption = nullptr;

namespace {

// The longest proxy answer to CONNECT read before giving up on it.
constexpr size_t kMaxAnswer = 64 * 1024;

bool isSeparator(char c) { return c == ',' || c == ' ' || c == '\t'; }

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string withoutBrackets(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

// An explicit port behind the host of the authority (after any userinfo).
bool namesPort(const std::string& url) {
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
    size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    // Searching from the bracket keeps the colons of an IPv6 literal from counting: in
    // "[::1]:3128" only the last one is found.
    size_t close = authority.rfind(']');
    return authority.find(':', close == std::string::npos ? 0 : close) != std::string::npos;
}

}  // namespace

bool parseProxy(const char* text, Proxy& out) {
    std::string url = text ? text : "";
    if (url.find("://") == std::string::npos) url = "http://" + url;
    HttpUrl u;
    // On failure out is left as it was; it is reset only once the URL has parsed.
    if (parseHttpUrl(url, u) != URL_OK || u.https) return false;
    out = Proxy();
    out.host = u.hostName;
    // Without a written port the default in Proxy stays, not the one the URL parser reports.
    if (namesPort(url)) out.port = u.port;
    if (!u.userinfo.empty()) out.authorization = basicCredentials(u.userinfo);
    return true;
}

bool bypassesProxy(const char* noProxy, const std::string& host) {
    if (!noProxy) return false;
    std::string name = lower(withoutBrackets(host));
    while (!name.empty() && name.back() == '.') name.pop_back();
    for (const char* p = noProxy; *p;) {
        while (isSeparator(*p)) ++p;
        const char* end = p;
        while (*end && !isSeparator(*end)) ++end;
        std::string entry = lower(withoutBrackets(std::string(p, end)));
        p = end;
        if (entry == "*") return true;
        while (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
        while (!entry.empty() && entry.back() == '.') entry.pop_back();
        // A longer entry must be skipped here, or the unsigned subtraction below would wrap.
        if (entry.empty() || entry.size() > name.size()) continue;
        size_t at = name.size() - entry.size();
        if (name.compare(at, entry.size(), entry) == 0 && (at == 0 || name[at - 1] == '.')) return true;
    }
    return false;
}

const char* proxyVariable(const char* lowerName) {
    const char* v = getenv(lowerName);
    if (v && *v) return v;
    if (!strcmp(lowerName, "http_proxy")) return nullptr;
    std::string upper = lowerName;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    v = getenv(upper.c_str());
    return v && *v ? v : nullptr;
}

ProxyChoice chooseProxy(bool https, const std::string& host, Proxy& out) {
    const char* url = proxyOption;
    // An empty option is not null, so it skips the environment and ends as PROXY_NONE below.
    if (!url) url = proxyVariable(https ? "https_proxy" : "http_proxy");
    if (!url) url = proxyVariable("all_proxy");
    // The bypass list also overrides a proxy given by the option.
    if (!url || !*url || bypassesProxy(proxyVariable("no_proxy"), host)) return PROXY_NONE;
    if (parseProxy(url, out)) return PROXY_USE;
    logme(2, "unsupported proxy: %s", escapeControls(url).c_str());
    return PROXY_BAD;
}

bool openTunnel(io::InputStream* in, io::OutputStream* out, const std::string& authority, const Proxy& proxy,
                std::string& statusLine) {
    std::string req = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\nUser-Agent: Pallorin\r\n";
    if (!proxy.authorization.empty()) req += "Proxy-Authorization: " + proxy.authorization + "\r\n";
    req += "\r\n";
    // Cleared before the write, so a failed write also reads as no answer.
    statusLine.clear();
    if (out->write(req.data(), int(req.size())) != int(req.size())) return false;
    // Byte by byte: what follows the empty line belongs to the tunnel.
    std::string answer;
    while (answer.size() < kMaxAnswer) {
        char c;
        if (in->read(&c, 1) != 1) break;
        answer += c;
        if (answer.size() >= 4 && answer.compare(answer.size() - 4, 4, "\r\n\r\n") == 0) break;
    }
    // The first line is taken even from an answer that was cut off, so the caller can still log
    // it.
    size_t eol = answer.find("\r\n");
    if (eol == std::string::npos || answer.compare(0, 5, "HTTP/") != 0) return false;
    std::string first = answer.substr(0, eol);
    statusLine = escapeControls(first.c_str());
    size_t sp = first.find(' ');
    // Tested again because the loop also ends on a closed stream or at the size limit.
    bool done = answer.size() >= 4 && answer.compare(answer.size() - 4, 4, "\r\n\r\n") == 0;
    // RFC 9112 section 4: three digits, then a blank or the end of the line
    bool code2xx = sp != std::string::npos && first.size() >= sp + 4 && first[sp + 1] == '2' &&
                   isdigit((unsigned char)first[sp + 2]) && isdigit((unsigned char)first[sp + 3]) &&
                   (first.size() == sp + 4 || first[sp + 4] == ' ');
    return done && code2xx;
}

bool tunnelThrough(net::Socket& socket, const std::string& host, unsigned port, const Proxy& proxy) {
    bool literal6 = host.find(':') != std::string::npos && host.front() != '[';
    // Host "::1" with port 443 becomes "[::1]:443".
    std::string authority = (literal6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
    std::string status;
    if (openTunnel(socket.getInputStream(), socket.getOutputStream(), authority, proxy, status)) return true;
    if (status.empty())
        logme(2, "proxy %s:%u gave no answer to CONNECT %s", escapeControls(proxy.host.c_str()).c_str(), proxy.port,
              escapeControls(authority.c_str()).c_str());
    else
        logme(2, "proxy %s:%u refused CONNECT %s: %s", escapeControls(proxy.host.c_str()).c_str(), proxy.port,
              escapeControls(authority.c_str()).c_str(), status.c_str());
    return false;
}
