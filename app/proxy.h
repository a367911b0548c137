// HTTP proxies: which one a request goes through (--proxy, else the
// environment as curl reads it), and the CONNECT tunnel that carries an
// https:// exchange through it (RFC 9110 section 9.3.6).
#pragma once

#include <string>

#include "stream/io.h"

namespace net {
class Socket;
}

// The --proxy value as given; null when the option was not given, empty for
// no proxy at all.
extern const char* proxyOption;

struct Proxy {
    std::string host;           // for the connection: brackets dropped
    unsigned port = 1080;       // curl's default when the URL names none
    std::string authorization;  // Proxy-Authorization value ("Basic ..."), empty without credentials
};

// A proxy URL: http://[user:password@]host[:port][/], the scheme optional.
// False for another scheme or a malformed URL.
bool parseProxy(const char* text, Proxy& out);
// True when host (brackets dropped) is covered by the no_proxy list: "*"
// covers every host; each entry, separated by commas or blanks and without
// a leading dot, covers itself and its subdomains, without regard to case.
bool bypassesProxy(const char* noProxy, const std::string& host);
// The variable of that lower-case name, else its upper-case twin (never for
// http_proxy: a CGI program's HTTP_PROXY is the client's Proxy header);
// null when neither is set and non-empty.
const char* proxyVariable(const char* lowerName);

enum ProxyChoice { PROXY_NONE, PROXY_USE, PROXY_BAD };
// The proxy for a request to host: --proxy when given, else https_proxy or
// http_proxy by scheme, else all_proxy; none for a host in no_proxy.
// PROXY_BAD (logged) when the URL chosen cannot be used.
ProxyChoice chooseProxy(bool https, const std::string& host, Proxy& out);

// Asks the proxy, over its connection's streams, for a tunnel to authority
// ("host:port", an IPv6 literal in brackets) and reads its answer up to the
// empty line. True for a 2xx answer; otherwise statusLine holds the
// answer's first line (escaped for the terminal), or is empty when the proxy
// closed or sent no HTTP.
bool openTunnel(io::InputStream* in, io::OutputStream* out, const std::string& authority, const Proxy& proxy,
                std::string& statusLine);
// openTunnel over the socket's streams to host:port (brackets added around
// an IPv6 address); a refusal is logged with the proxy's status line.
bool tunnelThrough(net::Socket& socket, const std::string& host, unsigned port, const Proxy& proxy);
