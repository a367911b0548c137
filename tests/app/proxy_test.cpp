// Proxy selection: proxy URLs, the no_proxy list, the environment as curl
// reads it, --proxy over the environment, and the CONNECT exchange over
// scripted proxy answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/proxy.h"
#include "common/memory_stream.h"

namespace {

TEST(Proxy, ParsesProxyUrls) {
    struct Row {
        const char* url;
        bool ok;
        const char* host;
        unsigned port;
        const char* authorization;
    } rows[] = {
        {"http://proxy.example:3128", true, "proxy.example", 3128, ""},
        {"http://proxy.example:3128/", true, "proxy.example", 3128, ""},
        {"proxy.example:8080", true, "proxy.example", 8080, ""},
        {"http://proxy.example", true, "proxy.example", 1080, ""},  // curl's default port
        {"http://proxy.example:80", true, "proxy.example", 80, ""},
        {"HTTP://[::1]:3128", true, "::1", 3128, ""},
        // RFC 7617 section 2: base64 of "Aladdin:open sesame"
        {"http://Aladdin:open%20sesame@127.0.0.1:3128", true, "127.0.0.1", 3128, "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"http://user@p:1", true, "p", 1, "Basic dXNlcjo="},
        {"https://proxy.example:443", false, "", 0, ""},
        {"socks5://proxy.example:1080", false, "", 0, ""},
        {"http://proxy.example:0", false, "", 0, ""},
        {"http://proxy.example:99999", false, "", 0, ""},
        {"http://:3128", false, "", 0, ""},
    };
    for (const Row& r : rows) {
        Proxy p;
        ASSERT_EQ(parseProxy(r.url, p), r.ok) << r.url;
        if (!r.ok) continue;
        EXPECT_EQ(p.host, r.host) << r.url;
        EXPECT_EQ(p.port, r.port) << r.url;
        EXPECT_EQ(p.authorization, r.authorization) << r.url;
    }
}

TEST(Proxy, NoProxyList) {
    struct Row {
        const char* list;
        const char* host;
        bool bypass;
    } rows[] = {
        {"*", "anything.example", true},
        {"example.org", "example.org", true},
        {"example.org", "www.example.org", true},
        {".example.org", "www.example.org", true},
        {".example.org", "example.org", true},
        {"example.org", "badexample.org", false},
        {"example.org", "example.org.evil", false},
        {"EXAMPLE.org", "www.Example.ORG", true},
        {"a.test, example.org ,c.test", "example.org", true},
        {"a.test b.test", "b.test", true},
        {"a.test,,b.test", "c.test", false},
        {"127.0.0.1,localhost", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.10", false},
        {"::1", "[::1]", true},
        {"[::1]", "::1", true},
        {"", "example.org", false},
        {"*.example.org", "www.example.org", false},  // a wildcard is only "*" alone
    };
    for (const Row& r : rows) EXPECT_EQ(bypassesProxy(r.list, r.host), r.bypass) << r.list << " / " << r.host;
    EXPECT_FALSE(bypassesProxy(nullptr, "example.org"));
}

// Sets and clears the proxy variables for one test.
class ProxyEnvironment : public testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override {
        clear();
        proxyOption = nullptr;
    }
    static void clear() {
        for (const char* n : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                              "no_proxy", "NO_PROXY"})
            unsetenv(n);
    }
    static std::string chosen(bool https, const std::string& host) {
        Proxy p;
        ProxyChoice c = chooseProxy(https, host, p);
        if (c == PROXY_NONE) return "none";
        if (c == PROXY_BAD) return "bad";
        return p.host + ":" + std::to_string(p.port);
    }
};

TEST_F(ProxyEnvironment, LowerCaseFirstThenUpperCase) {
    setenv("HTTPS_PROXY", "upper:1", 1);
    EXPECT_EQ(chosen(true, "h"), "upper:1");
    setenv("https_proxy", "lower:2", 1);
    EXPECT_EQ(chosen(true, "h"), "lower:2");
    setenv("ALL_PROXY", "all:3", 1);
    EXPECT_EQ(chosen(false, "h"), "all:3");
    setenv("all_proxy", "all:4", 1);
    EXPECT_EQ(chosen(false, "h"), "all:4");
    setenv("http_proxy", "plain:5", 1);
    EXPECT_EQ(chosen(false, "h"), "plain:5");
    EXPECT_EQ(chosen(true, "h"), "lower:2");
}

// As curl: HTTP_PROXY in upper case is what a CGI program receives from a
// client's "Proxy:" header, so it is not read.
TEST_F(ProxyEnvironment, UpperCaseHttpProxyIsNotRead) {
    setenv("HTTP_PROXY", "planted:1", 1);
    EXPECT_EQ(chosen(false, "h"), "none");
}

TEST_F(ProxyEnvironment, NoProxyInEitherCase) {
    setenv("http_proxy", "p:1", 1);
    setenv("NO_PROXY", "internal.test", 1);
    EXPECT_EQ(chosen(false, "a.internal.test"), "none");
    EXPECT_EQ(chosen(false, "outside.test"), "p:1");
    setenv("no_proxy", "other.test", 1);  // the lower-case one wins
    EXPECT_EQ(chosen(false, "a.internal.test"), "p:1");
}

TEST_F(ProxyEnvironment, OptionOverridesTheEnvironment) {
    setenv("http_proxy", "env:1", 1);
    proxyOption = "option:2";
    EXPECT_EQ(chosen(false, "h"), "option:2");
    EXPECT_EQ(chosen(true, "h"), "option:2");
    proxyOption = "";
    EXPECT_EQ(chosen(false, "h"), "none");
    proxyOption = "ftp://x:1";
    EXPECT_EQ(chosen(false, "h"), "bad");
    proxyOption = "option:2";
    setenv("no_proxy", "h", 1);
    EXPECT_EQ(chosen(false, "h"), "none");
}

struct Tunnel {
    bool ok;
    std::string status, request;
    size_t left;  // bytes of the scripted input not read
};

Tunnel tunnel(const std::string& answer, const std::string& authorization = "") {
    MemoryInputStream in(std::vector<unsigned char>(answer.begin(), answer.end()));
    MemoryOutputStream out;
    Proxy p;
    p.authorization = authorization;
    Tunnel t;
    t.ok = openTunnel(&in, &out, "[::1]:8443", p, t.status);
    t.request.assign(out.bytes.begin(), out.bytes.end());
    t.left = in.remaining();
    return t;
}

TEST(ProxyTunnel, RequestBytes) {
    Tunnel t = tunnel("HTTP/1.1 200 Connection established\r\n\r\n", "Basic dTpw");
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.request,
              "CONNECT [::1]:8443 HTTP/1.1\r\nHost: [::1]:8443\r\nUser-Agent: Pallorin\r\n"
              "Proxy-Authorization: Basic dTpw\r\n\r\n");
    EXPECT_EQ(tunnel("HTTP/1.1 200 OK\r\n\r\n").request,
              "CONNECT [::1]:8443 HTTP/1.1\r\nHost: [::1]:8443\r\nUser-Agent: Pallorin\r\n\r\n");
}

TEST(ProxyTunnel, Answers) {
    struct Row {
        const char* answer;
        bool ok;
        const char* status;
    } rows[] = {
        {"HTTP/1.1 200 Connection established\r\n\r\n", true, "HTTP/1.1 200 Connection established"},
        {"HTTP/1.0 200\r\nProxy-agent: x\r\n\r\n", true, "HTTP/1.0 200"},
        {"HTTP/1.1 204 No Content\r\n\r\n", true, "HTTP/1.1 204 No Content"},
        {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n", false,
         "HTTP/1.1 407 Proxy Authentication Required"},
        {"HTTP/1.1 403 Access violation\r\n\r\n", false, "HTTP/1.1 403 Access violation"},
        {"HTTP/1.1 302 Found\r\nLocation: x\r\n\r\n", false, "HTTP/1.1 302 Found"},
        {"HTTP/1.1 200 OK\r\n", false, "HTTP/1.1 200 OK"},  // closed before the empty line
        {"HTTP/1.1 2x0 OK\r\n\r\n", false, "HTTP/1.1 2x0 OK"},
        {"HTTP/1.1 2000 OK\r\n\r\n", false, "HTTP/1.1 2000 OK"},
        {"HTTP/1.1 20\r\n\r\n", false, "HTTP/1.1 20"},
        {"HTTP/1.1 403 \x1b[2Jgone\r\n\r\n", false, "HTTP/1.1 403 \\x1b[2Jgone"},
        {"SSH-2.0-OpenSSH\r\n\r\n", false, ""},
        {"", false, ""},
    };
    for (const Row& r : rows) {
        Tunnel t = tunnel(r.answer);
        EXPECT_EQ(t.ok, r.ok) << r.answer;
        EXPECT_EQ(t.status, r.status) << r.answer;
    }
}

// What the server sends through the tunnel is left for the TLS client.
TEST(ProxyTunnel, ReadsNothingPastTheEmptyLine) {
    Tunnel t = tunnel(std::string("HTTP/1.1 200 OK\r\n\r\n\x16\x03\x03", 22));
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.left, 3u);
}

}  // namespace
