// Downloads through tinyproxy on 127.0.0.1: http in absolute form, https
// through a CONNECT tunnel with the chain verified against the origin's name,
// the environment variables and no_proxy, a proxy that refuses the tunnel,
// and one that wants Basic credentials.
#include <gtest/gtest.h>

#include "common/paths.h"
#include "common/run_program.h"
#include "e2e/local_servers.h"

namespace {

using local::slurp;

// Runs the built program against two nginx origins, one plain and one with TLS, that serve the
// same payload, mostly with a tinyproxy in between. SetUp starts the origins and imports their CA
// into the home under work; a test then starts its own proxy if it needs one and checks exit
// status, output, saved file and proxy log. Only the log tells a proxied download from a direct
// one, since both leave the same bytes. Runs within a test share work, so a repeated download
// needs -O to replace the earlier file.
class ThroughProxy : public testing::Test {
protected:
    void SetUp() override {
        const std::string& pki = local::testPki();
        // Each line carries its own number, so a lost, repeated or misplaced piece fails the
        // comparison. The whole comes to 568890 bytes.
        for (int i = 0; i < 20000; ++i) payload += "line " + std::to_string(i) + " through the proxy\n";
        plain = std::make_unique<local::Nginx>(plainDir);
        tls = std::make_unique<local::Nginx>(tlsDir, pki + "/server.pem", pki + "/server.key");
        plain->serve("file.txt", payload);
        tls->serve("file.txt", payload);
        // A fatal failure in SetUp keeps the test body from running, so no test starts with an
        // origin that is down.
        ASSERT_TRUE(plain->ready() && tls->ready());
        // the origin's CA, so that a chain that reaches us through the tunnel verifies
        ASSERT_EQ(runPallorin({"--import", pki + "/ca1.pem"}, work.path()).status, 0);
    }
    // build/pallorin with the given environment variables added.
    ProgramResult run(const std::vector<std::string>& env, const std::vector<std::string>& args) {
        // env reads NAME=value operands up to the first word without an equals sign and runs that
        // word as the command, so the variables must come before the binary and its arguments
        // after it.
        std::vector<std::string> all = env;
        all.push_back(PALLORIN_BINARY);
        all.insert(all.end(), args.begin(), args.end());
        return runProgram("/usr/bin/env", all, work.path(), work.file(".home"));
    }
    std::string saved() const { return slurp(work.file("file.txt")); }
    std::string httpUrl() const { return plain->url("127.0.0.1", "/file.txt"); }
    // The host is localhost because the certificate is checked against that name; the no_proxy row
    // for https matches on it too.
    std::string httpsUrl() const { return tls->url("localhost", "/file.txt", true); }
    std::string tlsAuthority() const { return "localhost:" + std::to_string(tls->port); }

    // The directories are declared before the servers that use them: members are destroyed in
    // reverse order, so the nginx objects go first.
    TempDir plainDir, tlsDir, proxyDir, work;
    std::unique_ptr<local::Nginx> plain, tls;
    std::string payload;
};

TEST_F(ThroughProxy, HttpInAbsoluteForm) {
    local::Tinyproxy proxy(proxyDir);
    ASSERT_TRUE(proxy.ready());
    ProgramResult r = run({}, {"-q", "-C", "-O", "--proxy", proxy.url(), httpUrl()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // rfind with position 0 tests for a prefix: the request line must open the dialogue and carry
    // the full URL, not just /file.txt.
    EXPECT_EQ(r.out.rfind("> GET " + httpUrl() + " HTTP/1.1\r\n", 0), 0u) << r.out;
    EXPECT_EQ(saved(), payload);
    EXPECT_NE(proxy.logText().find("GET " + httpUrl() + " HTTP/1.1"), std::string::npos) << proxy.logText();
}

TEST_F(ThroughProxy, HttpsThroughTheTunnelWithTheChainVerified) {
    local::Tinyproxy proxy(proxyDir);
    ASSERT_TRUE(proxy.ready());
    ProgramResult r = run({}, {"-q", "--proxy", proxy.url(), httpsUrl()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");  // no dialogue: the chain verified for localhost
    EXPECT_EQ(saved(), payload);
    EXPECT_NE(proxy.logText().find("CONNECT " + tlsAuthority()), std::string::npos) << proxy.logText();
}

TEST_F(ThroughProxy, EnvironmentVariables) {
    local::Tinyproxy proxy(proxyDir);
    ASSERT_TRUE(proxy.ready());
    const std::string dead = "http://127.0.0.1:1";  // nothing listens there
    // Rows that expect a direct download either name the dead proxy, so that using it would fail
    // the run, or name the live one, whose log must then show no request.
    struct Row {
        std::vector<std::string> env;
        bool https;
        bool viaProxy;
    } rows[] = {
        {{"http_proxy=" + proxy.url()}, false, true},
        {{"https_proxy=" + proxy.url()}, true, true},
        {{"HTTPS_PROXY=" + proxy.url()}, true, true},
        {{"all_proxy=" + proxy.url()}, false, true},
        {{"ALL_PROXY=" + proxy.url()}, true, true},
        {{"https_proxy=" + proxy.url(), "HTTPS_PROXY=" + dead}, true, true},  // lower case first
        {{"http_proxy=" + proxy.url()}, true, false},                         // the other scheme's proxy
        {{"https_proxy=" + dead, "no_proxy=localhost"}, true, false},
        {{"http_proxy=" + dead, "NO_PROXY=example.org,127.0.0.1"}, false, false},
        {{"http_proxy=" + dead, "no_proxy=*"}, false, false},
    };
    for (const Row& row : rows) {
        std::string label;
        for (const std::string& e : row.env) label += e + " ";
        // The log grows over all rows; only what is added after this point belongs to the current
        // run, or an earlier CONNECT would count for it.
        size_t before = proxy.logText().size();
        ProgramResult r = run(row.env, {"-q", "-O", row.https ? httpsUrl() : httpUrl()});
        EXPECT_EQ(r.status, 0) << label << r.out << r.err;
        EXPECT_EQ(saved(), payload) << label;
        std::string seen = proxy.logText().substr(before);
        std::string request = row.https ? "CONNECT " + tlsAuthority() : "GET " + httpUrl();
        // Compared with viaProxy, so a request that shows up when it should not fails as well as
        // one that is missing.
        EXPECT_EQ(seen.find(request) != std::string::npos, row.viaProxy) << label << seen;
        // Without this, a run that saved nothing would still find the payload of the row before.
        remove(work.file("file.txt").c_str());
    }
}

TEST_F(ThroughProxy, ProxyThatCannotBeReachedOrUsed) {
    // The origins are up in every row, so falling back to a direct download would give status 0;
    // the 10s show that a dead proxy or a socks5 or ftp one ends the run instead.
    struct Row {
        std::vector<std::string> env;
        std::vector<std::string> args;
        int status;
    } rows[] = {
        {{"http_proxy=http://127.0.0.1:1"}, {httpUrl()}, 10},
        {{"https_proxy=http://127.0.0.1:1"}, {httpsUrl()}, 10},
        {{"https_proxy=http://127.0.0.1:1"}, {"--proxy", "", httpsUrl()}, 0},  // empty: no proxy at all
        {{}, {"--proxy", "socks5://127.0.0.1:1080", httpUrl()}, 10},
        {{"http_proxy=ftp://127.0.0.1:21"}, {httpUrl()}, 10},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args{"-q", "-O"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        ProgramResult r = run(row.env, args);
        // args[2] is the first word after -q and -O: the URL, or --proxy in the rows that pass it.
        EXPECT_EQ(r.status, row.status) << args[2] << r.out << r.err;
    }
}

// tinyproxy allows CONNECT to port 443 only here: it answers 403, which ends
// the run with the proxy's status line.
TEST_F(ThroughProxy, RefusedTunnel) {
    local::Tinyproxy proxy(proxyDir, "ConnectPort 443\n");
    ASSERT_TRUE(proxy.ready());
    ProgramResult r = run({}, {"-q", "--proxy", proxy.url(), httpsUrl()});
    EXPECT_EQ(r.status, 10);
    EXPECT_NE(r.err.find("refused CONNECT " + tlsAuthority() + ": HTTP/1.1 403 Access violation"), std::string::npos)
        << r.err;
    // The refusal comes before any response from the origin, so not even an empty file may be
    // left.
    EXPECT_FALSE(std::ifstream(work.file("file.txt")).good());
}

TEST_F(ThroughProxy, BasicCredentials) {
    local::Tinyproxy proxy(proxyDir, "BasicAuth alice s3cret\n");
    ASSERT_TRUE(proxy.ready());
    ProgramResult r = run({}, {"-q", "--proxy", proxy.url(), httpsUrl()});
    EXPECT_EQ(r.status, 10);
    EXPECT_NE(r.err.find("HTTP/1.0 407 Proxy Authentication Required"), std::string::npos) << r.err;

    r = run({}, {"-q", "--proxy", proxy.url("alice:wrong"), httpsUrl()});
    EXPECT_EQ(r.status, 10);
    EXPECT_NE(r.err.find("refused CONNECT " + tlsAuthority() + ": HTTP/1.0 401 Unauthorized"), std::string::npos)
        << r.err;  // what tinyproxy answers to wrong credentials

    // The same credentials must work on both paths: on the CONNECT for https and on the
    // absolute-form GET for http.
    for (const std::string& url : {httpsUrl(), httpUrl()}) {
        r = run({"https_proxy=" + proxy.url("alice:s3cret"), "http_proxy=" + proxy.url("alice:s3cret")},
                {"-q", "-O", url});
        EXPECT_EQ(r.status, 0) << url << r.out << r.err;
        EXPECT_EQ(saved(), payload) << url;
    }
}

}  // namespace
