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

// Prints the final line and hands back the exit status, so a caller can end with `return
// refuse(...)`. The reason can hold file names from the command line, hence the escaping of
// control characters.
int refuse(const std::string& reason) {
    printf("not verified: %s\n", escapeControls(reason.c_str()).c_str());
    fflush(stdout);
    return kNotVerified;
}

// Seconds since 1970 as digits, a GeneralizedTime text, or the same in
// RFC 3339 form (YYYY-MM-DDThh:mm:ssZ).
bool readTime(const char* text, long long& seconds) {
    size_t n = strlen(text);
    // A final "Z" selects the calendar forms. Dropping "-", ":" and "T" turns
    // "2024-05-01T00:00:00Z" into "20240501000000Z", so one parser serves both spellings.
    if (n && text[n - 1] == 'Z') {
        std::string compact;
        for (const char* c = text; *c; ++c)
            if (*c != '-' && *c != ':' && *c != 'T') compact += *c;
        return parseTime(der::kGeneralizedTime, mstl::__ptr_size(compact.data(), unsigned(compact.size())), seconds);
    }
    // Eighteen digits stay below 10^18, which fits a long long, so the loop can't overflow. A sign
    // is not a digit and is refused.
    if (!n || n > 18) return false;
    seconds = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        seconds = seconds * 10 + (*c - '0');
    }
    return true;
}

// The certificates of one file appended; null, or the start of the message.
const char* readFiles(const char* path, std::vector<mstl::bytes>& out) {
    // The returned text ends in an open quote; the caller appends the path and the closing quote.
    CertFileResult r = readCertificateFile(path, out);
    if (r == CERT_FILE_UNREADABLE) return "can't read '";
    if (r == CERT_FILE_MALFORMED) return "no certificates in '";
    return nullptr;
}

}  // namespace

int runVerifyCommand(int argc, char** argv) {
    setLogLevel(2);
    long long now;
    long usec;
    // The current time is only the starting value; --time overwrites it.
    kelmirad_aros_time(&now, &usec);
    int i = 0;
    std::vector<mstl::bytes> trusted;
    // Options are taken in pairs with their values. A lone "--time" at the end doesn't enter the
    // loop and reaches the usage message instead.
    for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] == '-'; i += 2) {
        if (!strcmp(argv[i], "--time")) {
            if (!readTime(argv[i + 1], now)) return refuse("bad --time value");
        } else if (!strcmp(argv[i], "--trust")) {
            if (const char* bad = readFiles(argv[i + 1], trusted)) return refuse(bad + std::string(argv[i + 1]) + "'");
        } else {
            break;
        }
    }
    if (argc - i < 2) return refuse("usage: pallorin --verify [--time <t>] [--trust <file>] <host> <file>...");
    const char* host = argv[i++];
    std::vector<mstl::bytes> read;
    for (; i < argc; ++i)
        if (const char* bad = readFiles(argv[i], read)) return refuse(bad + std::string(argv[i]) + "'");
    if (read.empty()) return refuse("no certificates");
    mstl::vector<mstl::bytes> chain, anchors;
    // Moving in order keeps the first certificate read at the front of the chain, where the leaf
    // is expected.
    for (mstl::bytes& der : read) chain.push_back(std::move(der));
    for (mstl::bytes& der : trusted) anchors.push_back(std::move(der));
    ChainVerdict verdict = checkChain(host, chain, now, &anchors);
    // One line per certificate on the path. Validity in time is reported apart from the signature
    // result, so a certificate can be "verified" and still get a second line. A missing owner is
    // printed as "(null)".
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
    // The overall verdict alone decides the exit status; the lines above only report findings.
    if (verdict.accepted()) {
        printf("verified\n");
        fflush(stdout);
        return kVerified;
    }
    return refuse(verdict.reason(host));
}
