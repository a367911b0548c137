// URLs by RFC 3986: reference resolution against the examples of its section
// 5.4, the split of http and https URLs, the request target on the wire,
// percent-decoding, Basic credentials (RFC 7617), decimal numbers and
// Content-Disposition names (RFC 6266).
#include <gtest/gtest.h>

#include "app/decimal.h"
#include "app/http_response.h"
#include "app/url.h"

namespace {

struct Resolution {
    const char* ref;
    const char* target;
};

// RFC 3986 section 5.4.1, "Normal Examples", base "http://a/b/c/d;p?q".
const Resolution NORMAL[] = {
    {"g:h", "g:h"},
    {"g", "http://a/b/c/g"},
    {"./g", "http://a/b/c/g"},
    {"g/", "http://a/b/c/g/"},
    {"/g", "http://a/g"},
    {"//g", "http://g"},
    {"?y", "http://a/b/c/d;p?y"},
    {"g?y", "http://a/b/c/g?y"},
    {"#s", "http://a/b/c/d;p?q#s"},
    {"g#s", "http://a/b/c/g#s"},
    {"g?y#s", "http://a/b/c/g?y#s"},
    {";x", "http://a/b/c/;x"},
    {"g;x", "http://a/b/c/g;x"},
    {"g;x?y#s", "http://a/b/c/g;x?y#s"},
    {"", "http://a/b/c/d;p?q"},
    {".", "http://a/b/c/"},
    {"./", "http://a/b/c/"},
    {"..", "http://a/b/"},
    {"../", "http://a/b/"},
    {"../g", "http://a/b/g"},
    {"../..", "http://a/"},
    {"../../", "http://a/"},
    {"../../g", "http://a/g"},
};

// RFC 3986 section 5.4.2, "Abnormal Examples" (strict parser for "http:g").
const Resolution ABNORMAL[] = {
    {"../../../g", "http://a/g"},
    {"../../../../g", "http://a/g"},
    {"/./g", "http://a/g"},
    {"/../g", "http://a/g"},
    {"g.", "http://a/b/c/g."},
    {".g", "http://a/b/c/.g"},
    {"g..", "http://a/b/c/g.."},
    {"..g", "http://a/b/c/..g"},
    {"./../g", "http://a/b/g"},
    {"./g/.", "http://a/b/c/g/"},
    {"g/./h", "http://a/b/c/g/h"},
    {"g/../h", "http://a/b/c/h"},
    {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
    {"g;x=1/../y", "http://a/b/c/y"},
    {"g?y/./x", "http://a/b/c/g?y/./x"},
    {"g?y/../x", "http://a/b/c/g?y/../x"},
    {"g#s/./x", "http://a/b/c/g#s/./x"},
    {"g#s/../x", "http://a/b/c/g#s/../x"},
    {"http:g", "http:g"},
};

TEST(Url, ResolvesTheRfc3986Examples) {
    for (const Resolution& r : NORMAL) EXPECT_EQ(resolveReference("http://a/b/c/d;p?q", r.ref), r.target) << r.ref;
    for (const Resolution& r : ABNORMAL) EXPECT_EQ(resolveReference("http://a/b/c/d;p?q", r.ref), r.target) << r.ref;
}

// RFC 3986 section 5.2.4, the two worked examples.
TEST(Url, RemovesDotSegments) {
    EXPECT_EQ(removeDotSegments("/a/b/c/./../../g"), "/a/g");
    EXPECT_EQ(removeDotSegments("mid/content=5/../6"), "mid/6");
}

// Every reference splits and joins back to itself.
TEST(Url, SplitJoinRoundTrip) {
    for (const char* s : {"http://u@h:1/p?q#f", "//h", "?", "#", "a:", "/p", "", "x?#", "http://[::1]:8/"})
        EXPECT_EQ(joinReference(splitReference(s)), s) << s;
    UriReference r = splitReference("HTTPS://user:pw@Host:8443/a/b?c=d#frag");
    EXPECT_EQ(r.scheme, "HTTPS");
    EXPECT_EQ(r.authority, "user:pw@Host:8443");
    EXPECT_EQ(r.path, "/a/b");
    EXPECT_EQ(r.query, "c=d");
    EXPECT_EQ(r.fragment, "frag");
    // a first segment with a colon that is no scheme
    EXPECT_FALSE(splitReference("1a:b").hasScheme);
}

TEST(Url, SplitsHttpUrls) {
    struct Row {
        const char* text;
        UrlResult result;
        bool https;
        const char* host;
        const char* hostName;
        unsigned port;
        const char* target;
        const char* hostHeader;
        const char* userinfo;
    } rows[] = {
        {"http://example.com", URL_OK, false, "example.com", "example.com", 80, "/", "example.com", ""},
        {"HTTPS://Example.COM/a?b#c", URL_OK, true, "Example.COM", "Example.COM", 443, "/a?b", "Example.COM", ""},
        {"hTtP://h:8080/x", URL_OK, false, "h", "h", 8080, "/x", "h:8080", ""},
        {"http://h:80/x", URL_OK, false, "h", "h", 80, "/x", "h", ""},
        {"https://h:80/x", URL_OK, true, "h", "h", 80, "/x", "h:80", ""},
        {"http://h?q=1", URL_OK, false, "h", "h", 80, "/?q=1", "h", ""},
        {"http://h#frag", URL_OK, false, "h", "h", 80, "/", "h", ""},
        {"http://[::1]:8443/v6", URL_OK, false, "[::1]", "::1", 8443, "/v6", "[::1]:8443", ""},
        {"https://[2001:db8::7]/", URL_OK, true, "[2001:db8::7]", "2001:db8::7", 443, "/", "[2001:db8::7]", ""},
        {"http://a:b@h:1/", URL_OK, false, "h", "h", 1, "/", "h:1", "a:b"},
        {"http://a@b@h/", URL_OK, false, "h", "h", 80, "/", "h", "a@b"},
        {"http://h:65535/", URL_OK, false, "h", "h", 65535, "/", "h:65535", ""},
        {"http://h:65536/", URL_BAD_PORT},
        {"http://h:0/", URL_BAD_PORT},
        {"http://h:/", URL_BAD_PORT},
        {"http://h:8x/", URL_BAD_PORT},
        {"http://h:-1/", URL_BAD_PORT},
        {"http://h:4294967376/", URL_BAD_PORT},  // 2^32 + 80 must not wrap to 80
        {"http:///x", URL_BAD_HOST},
        {"http:/x", URL_BAD_HOST},
        {"http://[::1/", URL_BAD_HOST},
        {"http://[]/", URL_BAD_HOST},
        {"http://h o/", URL_BAD_HOST},
        {"http://[::1]x/", URL_BAD_HOST},
        {"ftp://h/", URL_BAD_SCHEME},
        {"/relative", URL_BAD_SCHEME},
        {"httpx://h/", URL_BAD_SCHEME},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        HttpUrl u;
        ASSERT_EQ(parseHttpUrl(r.text, u), r.result);
        if (r.result != URL_OK) continue;
        EXPECT_EQ(u.https, r.https);
        EXPECT_EQ(u.host, r.host);
        EXPECT_EQ(u.hostName, r.hostName);
        EXPECT_EQ(u.port, r.port);
        EXPECT_EQ(u.target, r.target);
        EXPECT_EQ(hostHeader(u), r.hostHeader);
        EXPECT_EQ(u.userinfo, r.userinfo);
    }
}

TEST(Url, Origins) {
    HttpUrl a, b, c, d, e;
    ASSERT_EQ(parseHttpUrl("http://Host/x", a), URL_OK);
    ASSERT_EQ(parseHttpUrl("http://u:p@host:80/y", b), URL_OK);
    ASSERT_EQ(parseHttpUrl("https://host/x", c), URL_OK);
    ASSERT_EQ(parseHttpUrl("http://host:81/x", d), URL_OK);
    ASSERT_EQ(parseHttpUrl("http://other/x", e), URL_OK);
    EXPECT_TRUE(sameOrigin(a, b));
    EXPECT_FALSE(sameOrigin(a, c));
    EXPECT_FALSE(sameOrigin(a, d));
    EXPECT_FALSE(sameOrigin(a, e));
    EXPECT_EQ(withoutUserinfo("http://u:p@h/x#f"), "http://h/x#f");
    EXPECT_EQ(withoutUserinfo("/x"), "/x");
}

// RFC 3986 section 2.1: bytes outside the path and query characters become
// %XX (upper-case hex); an escape already there is kept, a stray "%" is not.
TEST(Url, EncodesTheTarget) {
    EXPECT_EQ(encodeTarget("/a b"), "/a%20b");
    EXPECT_EQ(encodeTarget("/%41%7e"), "/%41%7e");
    EXPECT_EQ(encodeTarget("/100%"), "/100%25");
    EXPECT_EQ(encodeTarget("/%g1"), "/%25g1");
    EXPECT_EQ(encodeTarget("/\"<>\\^`{|}[]"), "/%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D");
    EXPECT_EQ(encodeTarget(std::string("/\x00\x1f\x7f\x80\xff", 6)), "/%00%1F%7F%80%FF");
    EXPECT_EQ(encodeTarget("/a-._~!$&'()*+,;=:@/b?c=d/e?f"), "/a-._~!$&'()*+,;=:@/b?c=d/e?f");
}

TEST(Url, DecodesOnce) {
    EXPECT_EQ(percentDecode("a%20b%2520c"), "a b%20c");
    EXPECT_EQ(percentDecode("%e2%82%AC"), "\xe2\x82\xac");
    EXPECT_EQ(percentDecode("%"), "%");
    EXPECT_EQ(percentDecode("%4"), "%4");
    EXPECT_EQ(percentDecode("%zz"), "%zz");
}

// RFC 7617 section 2 and 2.1: the examples.
TEST(Url, BasicCredentials) {
    EXPECT_EQ(basicCredentials("Aladdin:open%20sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(basicCredentials("test:123%C2%A3"), "Basic dGVzdDoxMjPCow==");
    EXPECT_EQ(basicCredentials("user"), "Basic dXNlcjo=");  // no password: "user:"
}

TEST(Decimal, Numbers) {
    struct Row {
        const char* text;
        bool minus;
        DecimalResult result;
        long long value;
    } rows[] = {
        {"0", false, DECIMAL_OK, 0},
        {" \t42 \t", false, DECIMAL_OK, 42},
        {"9223372036854775807", false, DECIMAL_OK, 9223372036854775807LL},
        {"9223372036854775808", false, DECIMAL_TOO_LARGE, 0},
        {"18446744073709551617", false, DECIMAL_TOO_LARGE, 0},
        {"-1", true, DECIMAL_OK, -1},
        {"-1", false, DECIMAL_NOT_A_NUMBER, 0},
        {"-", true, DECIMAL_NOT_A_NUMBER, 0},
        {"", false, DECIMAL_NOT_A_NUMBER, 0},
        {"7x", false, DECIMAL_NOT_A_NUMBER, 0},
        {"0x10", false, DECIMAL_NOT_A_NUMBER, 0},
        {"1 2", false, DECIMAL_NOT_A_NUMBER, 0},
        {"+3", false, DECIMAL_NOT_A_NUMBER, 0},
    };
    for (const Row& r : rows) {
        long long v = 99;
        EXPECT_EQ(readDecimal(r.text, r.minus, v), r.result) << r.text;
        EXPECT_EQ(v, r.value) << r.text;
    }
}

TEST(Disposition, Names) {
    struct Row {
        const char* value;
        const char* name;
    } rows[] = {
        {"attachment; filename=\"a.txt\"", "a.txt"},
        {"attachment; filename=a;b", "a"},
        // RFC 6266 section 5: the extended form wins
        {"attachment; filename=\"EURO rates\"; filename*=utf-8''%e2%82%ac%20rates", "\xe2\x82\xac rates"},
        {"attachment; filename*=UTF-8'en'x%2Fy.txt", "y.txt"},
        {"attachment; filename*=ISO-8859-1''%a3.txt; filename=\"pound.txt\"", "pound.txt"},
        {"attachment; filename=\".bashrc\"", "bashrc"},
        {"attachment; filename=\"../../...x\"", "x"},
        {"attachment; filename=\"....\"", ""},
        {"attachment; filename=\"C:evil\"", "evil"},
        {"attachment; filename=\"\x1b[31mred\x1b[0m\"", "[31mred[0m"},
        {"attachment; filename*=UTF-8''%1b%07bell", "bell"},
        {"attachment", ""},
        {"attachment; xfilename*=UTF-8''no; filename=yes", "yes"},
    };
    for (const Row& r : rows) EXPECT_EQ(dispositionName(r.value), r.name) << r.value;
}

}  // namespace
