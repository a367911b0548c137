/*
 * Works on URI text as strings: it splits a reference into parts, resolves and rejoins it, and
 * derives from an http or https URL the fields for a connection and a request. splitReference
 * comes first in resolveReference, parseHttpUrl and withoutUserinfo, and joinReference turns the
 * parts back into text. A presence flag travels with the optional parts, so "a?" and "a" stay
 * different through a split and a join. Splitting leaves percent escapes as they are; they are
 * decoded or added later, on the finished pieces. The functions share no mutable state.
 */
#include "app/url.h"

#include <cstring>
#include <strings.h>

namespace {

// Plain ASCII ranges, so the answer depends neither on the locale nor on the sign of char.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a character that is no hex digit, so callers test for >= 0 before they use the
// value.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// RFC 3986 section 3.1: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
bool validScheme(const std::string& s) {
    // The empty test has to come before s[0] is judged; ":x" therefore has no scheme.
    if (s.empty() || !isAlpha(s[0])) return false;
    for (char c : s)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// RFC 3986 section 5.2.3.
std::string merge(const UriReference& base, const std::string& path) {
    if (base.hasAuthority && base.path.empty()) return "/" + path;
    size_t slash = base.path.rfind('/');
    return slash == std::string::npos ? path : base.path.substr(0, slash + 1) + path;
}

}  // namespace

UriReference splitReference(const std::string& text) {
    UriReference r;
    // The first delimiter decides. In "a/b:c" the slash comes first, so the colon belongs to the
    // path; in "1x:y" the colon comes first but "1x" is no scheme, so the whole text is path.
    size_t end = text.find_first_of(":/?#");
    size_t at = 0;
    if (end != std::string::npos && text[end] == ':' && validScheme(text.substr(0, end))) {
        r.hasScheme = true;
        r.scheme = text.substr(0, end);
        at = end + 1;
    }
    // `at` is at most text.size(), which compare accepts; a shorter remainder just compares
    // unequal.
    if (text.compare(at, 2, "//") == 0) {
        size_t stop = text.find_first_of("/?#", at + 2);
        if (stop == std::string::npos) stop = text.size();
        r.hasAuthority = true;
        r.authority = text.substr(at + 2, stop - at - 2);
        at = stop;
    }
    size_t stop = text.find_first_of("?#", at);
    if (stop == std::string::npos) stop = text.size();
    r.path = text.substr(at, stop - at);
    at = stop;
    if (at < text.size() && text[at] == '?') {
        // Only "#" ends the query, so a second "?" is part of it: "a?b?c#d" has the query "b?c".
        stop = text.find('#', at);
        if (stop == std::string::npos) stop = text.size();
        r.hasQuery = true;
        r.query = text.substr(at + 1, stop - at - 1);
        at = stop;
    }
    // Whatever is left starts with "#", because the path stops at "?" or "#" and the query at "#".
    if (at < text.size()) {
        r.hasFragment = true;
        r.fragment = text.substr(at + 1);
    }
    return r;
}

std::string joinReference(const UriReference& r) {
    std::string out;
    if (r.hasScheme) out += r.scheme + ":";
    if (r.hasAuthority) out += "//" + r.authority;
    out += r.path;
    if (r.hasQuery) out += "?" + r.query;
    if (r.hasFragment) out += "#" + r.fragment;
    return out;
}

std::string removeDotSegments(const std::string& path) {
    // `in` gets shorter on each pass and `out` collects finished segments. For "/a/b/../c", `out`
    // grows to "/a/b", falls back to "/a" at the "/../", and ends as "/a/c".
    std::string in = path, out;
    while (!in.empty()) {
        if (in.compare(0, 3, "../") == 0) {
            in.erase(0, 3);
        } else if (in.compare(0, 2, "./") == 0) {
            in.erase(0, 2);
        } else if (in.compare(0, 3, "/./") == 0) {
            // Erases two of the three characters; the remaining slash starts the next segment.
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
            in = in.size() == 3 ? "/" : in.substr(3);
            // Takes the last segment off `out` together with its slash. With nothing left to take,
            // `out` stays empty, so "/../a" gives "/a" and can't climb above the root.
            size_t slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // Moves one segment with its leading slash and stops before the next slash. Searching
            // from 1 skips the leading slash, so at least one character moves and the loop ends.
            size_t next = in.find('/', in[0] == '/' ? 1 : 0);
            if (next == std::string::npos) next = in.size();
            out += in.substr(0, next);
            in.erase(0, next);
        }
    }
    return out;
}

std::string resolveReference(const std::string& baseText, const std::string& refText) {
    UriReference base = splitReference(baseText), r = splitReference(refText), t;
    if (r.hasScheme) {
        t = r;
        t.path = removeDotSegments(r.path);
    } else {
        if (r.hasAuthority) {
            t.hasAuthority = true;
            t.authority = r.authority;
            t.path = removeDotSegments(r.path);
            t.hasQuery = r.hasQuery;
            t.query = r.query;
        } else {
            if (r.path.empty()) {
                t.path = base.path;
                t.hasQuery = r.hasQuery || base.hasQuery;
                t.query = r.hasQuery ? r.query : base.query;
            } else {
                // Merging comes before dot removal, so ".." can act on base segments: "../d"
                // against "/b/c" becomes "/b/../d", then "/d".
                t.path = removeDotSegments(r.path[0] == '/' ? r.path : merge(base, r.path));
                t.hasQuery = r.hasQuery;
                t.query = r.query;
            }
            t.hasAuthority = base.hasAuthority;
            t.authority = base.authority;
        }
        t.hasScheme = base.hasScheme;
        t.scheme = base.scheme;
    }
    // The fragment comes from the reference in every branch; that of the base is not inherited.
    t.hasFragment = r.hasFragment;
    t.fragment = r.fragment;
    return joinReference(t);
}

UrlResult parseHttpUrl(const std::string& text, HttpUrl& out) {
    // Clears results of an earlier call. A failure further down can leave some fields filled, so
    // the result code must be checked before `out` is used.
    out = HttpUrl();
    UriReference r = splitReference(text);
    if (!r.hasScheme) return URL_BAD_SCHEME;
    if (strcasecmp(r.scheme.c_str(), "https") == 0) out.https = true;
    else if (strcasecmp(r.scheme.c_str(), "http") != 0) return URL_BAD_SCHEME;
    if (!r.hasAuthority) return URL_BAD_HOST;
    std::string hostPort = r.authority;
    // The last "@" separates, so "a@b@h" has the userinfo "a@b" and the host "h".
    size_t at = hostPort.rfind('@');
    if (at != std::string::npos) {
        out.userinfo = hostPort.substr(0, at);
        hostPort.erase(0, at + 1);
    }
    size_t hostEnd;
    if (!hostPort.empty() && hostPort[0] == '[') {
        // Colons inside brackets belong to the address. For "[::1]:8080" the bracket is at 4,
        // hostEnd becomes 5, hostName is "::1" and host is "[::1]". A position of 1 means "[]",
        // which is refused.
        hostEnd = hostPort.find(']');
        if (hostEnd == std::string::npos || hostEnd == 1) return URL_BAD_HOST;
        ++hostEnd;
        out.hostName = hostPort.substr(1, hostEnd - 2);
    } else {
        hostEnd = hostPort.find(':');
        if (hostEnd == std::string::npos) hostEnd = hostPort.size();
        out.hostName = hostPort.substr(0, hostEnd);
    }
    out.host = hostPort.substr(0, hostEnd);
    if (out.hostName.empty()) return URL_BAD_HOST;
    // The cast keeps bytes from 0x80 up from counting as negative, and so as control characters.
    for (char c : out.hostName)
        if ((unsigned char)c <= 0x20 || c == 0x7F || c == '[' || c == ']') return URL_BAD_HOST;
    // Set before an explicit port is read, because defaultPort is found by comparing with it.
    out.port = out.https ? 443 : 80;
    if (hostEnd < hostPort.size()) {
        if (hostPort[hostEnd] != ':') return URL_BAD_HOST;
        std::string digits = hostPort.substr(hostEnd + 1);
        // Five digits give at most 99999, so the sum below can't overflow. A colon with nothing
        // behind it is refused.
        if (digits.empty() || digits.size() > 5) return URL_BAD_PORT;
        unsigned port = 0;
        for (char c : digits) {
            if (!isDigit(c)) return URL_BAD_PORT;
            port = port * 10 + unsigned(c - '0');
        }
        if (port < 1 || port > 65535) return URL_BAD_PORT;
        out.defaultPort = port == out.port;
        out.port = port;
    }
    out.target = r.path.empty() ? "/" : r.path;
    if (r.hasQuery) out.target += "?" + r.query;
    return URL_OK;
}

const char* urlProblem(UrlResult r) {
    switch (r) {
    case URL_OK:
        return "no problem";
    case URL_BAD_SCHEME:
        return "the scheme is not http or https";
    case URL_BAD_HOST:
        return "no valid host";
    case URL_BAD_PORT:
        return "the port is not a number from 1 to 65535";
    }
    return "";
}

std::string withoutUserinfo(const std::string& text) {
    UriReference r = splitReference(text);
    if (!r.hasAuthority) return text;
    // The same last "@" as in parseHttpUrl, so both agree on where the host starts. An "@" in the
    // path is not looked at.
    size_t at = r.authority.rfind('@');
    if (at == std::string::npos) return text;
    r.authority.erase(0, at + 1);
    return joinReference(r);
}

std::string hostHeader(const HttpUrl& u) {
    return u.defaultPort ? u.host : u.host + ":" + std::to_string(u.port);
}

bool sameOrigin(const HttpUrl& a, const HttpUrl& b) {
    return a.https == b.https && a.port == b.port && strcasecmp(a.hostName.c_str(), b.hostName.c_str()) == 0;
}

std::string encodeTarget(const std::string& target) {
    static const char keep[] = "-._~!$&'()*+,;=:@/?";
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < target.size(); ++i) {
        unsigned char c = (unsigned char)target[i];
        // Keeps existing escapes from being encoded twice. A "%" without two hex digits behind it
        // is escaped itself: "%zz" becomes "%25zz".
        bool escape = c == '%' && i + 2 < target.size() && hexValue(target[i + 1]) >= 0 && hexValue(target[i + 2]) >= 0;
        // strchr also finds the terminating zero, so without the test of c a zero byte would pass
        // as a kept character.
        if (isAlpha(char(c)) || isDigit(char(c)) || escape || (c && strchr(keep, c))) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string percentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        int hi, lo;
        // Decoded output is not scanned again, so "%2541" gives "%41". The short-circuit order
        // sets hi and lo before they are used.
        if (text[i] == '%' && i + 2 < text.size() && (hi = hexValue(text[i + 1])) >= 0 &&
            (lo = hexValue(text[i + 2])) >= 0) {
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string basicCredentials(const std::string& userinfo) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string plain = percentDecode(userinfo);
    if (plain.find(':') == std::string::npos) plain += ':';  // RFC 7617: user-id ":" password
    std::string out = "Basic ";
    for (size_t i = 0; i < plain.size(); i += 3) {
        // Packs three bytes into 24 bits and reads them back as four 6-bit indexes. Bytes past the
        // end count as zero and their output places become "=": "ab:" gives "YWI6" and "a:" gives
        // "YTo=".
        unsigned v = (unsigned char)plain[i] << 16;
        if (i + 1 < plain.size()) v |= unsigned((unsigned char)plain[i + 1]) << 8;
        if (i + 2 < plain.size()) v |= (unsigned char)plain[i + 2];
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < plain.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < plain.size() ? alphabet[v & 63] : '=';
    }
    return out;
}
