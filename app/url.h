// URLs of the downloader (RFC 3986): a reference split into its five parts,
// relative references resolved against a base (section 5.2), an http or https
// URL split into what a request needs, the request target percent-encoded for
// the wire, and percent-decoding for file names.
#pragma once

#include <string>

// The five parts of a URI reference (RFC 3986 appendix B); a part that is
// absent differs from one that is present but empty.
struct UriReference {
    bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
    std::string scheme, authority, path, query, fragment;
};

UriReference splitReference(const std::string& text);
// The parts joined again (RFC 3986 section 5.3).
std::string joinReference(const UriReference& r);
// RFC 3986 section 5.2.4.
std::string removeDotSegments(const std::string& path);
// The target URI of reference `ref` resolved against the absolute URI `base`
// (RFC 3986 section 5.2.2, strict: a reference with a scheme is absolute).
std::string resolveReference(const std::string& base, const std::string& ref);

// What a request takes from an http:// or https:// URL. The fragment is dropped.
struct HttpUrl {
    bool https = false;
    std::string userinfo;  // as written, without its "@"; empty when none
    std::string host;      // as written; an IPv6 literal keeps its brackets
    std::string hostName;  // host for the connection: brackets dropped, lower case
    unsigned port = 0;     // 1 to 65535; the scheme's default when none is given
    bool defaultPort = true;
    std::string target;    // path and query as written; "/" when the path is empty
};

enum UrlResult { URL_OK, URL_BAD_SCHEME, URL_BAD_HOST, URL_BAD_PORT };

// Splits an absolute http or https URL (the scheme without regard to case).
UrlResult parseHttpUrl(const std::string& text, HttpUrl& out);
// The reason for a result other than URL_OK, for a log line.
const char* urlProblem(UrlResult r);
// The URL without its userinfo and fragment (what may be shown or followed).
std::string withoutUserinfo(const std::string& text);
// Host header value: the host as written, ":port" behind it unless the port is the default.
std::string hostHeader(const HttpUrl& u);
// Same scheme, host (without regard to case) and port (RFC 6454).
bool sameOrigin(const HttpUrl& a, const HttpUrl& b);
// The request target with every byte outside the RFC 3986 path and query
// characters percent-encoded (a "%" that starts a valid escape is kept).
std::string encodeTarget(const std::string& target);
// %XX escapes decoded once; a "%" without two hex digits stays as it is.
std::string percentDecode(const std::string& text);
// "Basic " and the base64 of the percent-decoded userinfo (RFC 7617).
std::string basicCredentials(const std::string& userinfo);
