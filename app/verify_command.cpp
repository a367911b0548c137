// The offline chain check over the same verdicts the dialogue shows.
#include "app/verify_command.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "log/log.h"
#include "app/cert_file.h"
#include "app/safe_text.h"
#include "platform/os.h"
#include "x509/der.h"
#include "x509/parsed_cert.h"
#include "x509/verify.h"

namespace {

constexpr int kVerified = 0;
constexpr int kNotVerified = 10;

int refuse(const std::string& reason) {
    printf("not verified: %s\n", escapeControls(reason.c_str()).c_str());
    fflush(stdout);
    return kNotVerified;
}

// Seconds since 1970 as digits, or a GeneralizedTime text.
bool readTime(const char* text, long long& seconds) {
    size_t n = strlen(text);
    if (n && text[n - 1] == 'Z')
        return parseTime(der::kGeneralizedTime, mstl::__ptr_size(text, unsigned(n)), seconds);
    if (!n || n > 18) return false;
    seconds = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        seconds = seconds * 10 + (*c - '0');
    }
    return true;
}

}  // namespace

int runVerifyCommand(int argc, char** argv) {
    setLogLevel(2);
    long long now;
    long usec;
    kelmirad_aros_time(&now, &usec);
    int i = 0;
    if (i < argc && !strcmp(argv[i], "--time")) {
        if (i + 1 >= argc || !readTime(argv[i + 1], now)) return refuse("bad --time value");
        i += 2;
    }
    if (argc - i < 2) return refuse("usage: pallorin --verify [--time <t>] <host> <file>...");
    const char* host = argv[i++];
    std::vector<mstl::bytes> read;
    for (; i < argc; ++i) {
        CertFileResult r = readCertificateFile(argv[i], read);
        if (r == CERT_FILE_UNREADABLE) return refuse(std::string("can't read '") + argv[i] + "'");
        if (r == CERT_FILE_MALFORMED) return refuse(std::string("no certificates in '") + argv[i] + "'");
    }
    if (read.empty()) return refuse("no certificates");
    mstl::vector<mstl::bytes> chain;
    for (mstl::bytes& der : read) chain.push_back(std::move(der));
    ChainVerdict verdict = checkChain(host, chain, now);
    for (const CertVerdict& v : verdict.path) {
        std::string owner = escapeControls(v.info.owner ? v.info.owner : "(null)");
        const char* where = v.info.installed ? " (installed)" : "";
        if (v.info.verified) printf("%s%s: verified\n", owner.c_str(), where);
        else printf("%s%s: not verified: %s\n", owner.c_str(), where, v.problem.c_str());
        if (!v.validNow) printf("%s: not valid at this time\n", owner.c_str());
    }
    if (verdict.hostMatched) printf("host %s: matched\n", escapeControls(host).c_str());
    else
        printf("host %s: no match among: %s\n", escapeControls(host).c_str(), escapeControls(verdict.names.c_str()).c_str());
    if (verdict.accepted()) {
        printf("verified\n");
        fflush(stdout);
        return kVerified;
    }
    return refuse(verdict.reason(host));
}
