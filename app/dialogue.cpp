// The certificate dialogue over the chain check's findings, in the order of
// the path: for each certificate the "could not verify" and "not valid
// today" questions, then the host-name question for the leaf.
#include "app/dialogue.h"

#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

#include "log/log.h"
#include "app/fingerprint.h"
#include "app/safe_text.h"
#include "platform/console.h"
#include "platform/os.h"
#include "x509/store.h"
#include "x509/verify.h"

namespace {

// ctime's text, rendered in UTC, without the final newline.
void timeText(char* out, size_t n, long long seconds) {
    static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t t = (time_t)seconds;
    struct tm tm;
    if (!gmtime_r(&t, &tm)) {
        snprintf(out, n, "?");
        return;
    }
    snprintf(out, n, "%s %s %2d %02d:%02d:%02d %d", DAYS[tm.tm_wday], MONTHS[tm.tm_mon], tm.tm_mday, tm.tm_hour,
             tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
}

// Prints the prompt and reads one answer line: its first character, or -1 at
// the end of input.
int ask(const char* prompt) {
    FILE* out = dialogueOut();
    fputs(prompt, out);
    fflush(out);
    char line[256];
    if (!kelmirad_aros_fgets(line, sizeof line)) return -1;
    int first = (unsigned char)line[0];
    // Only the first character counts; drop the rest of an overlong line.
    while (!strchr(line, '\n') && kelmirad_aros_fgets(line, sizeof line)) {
    }
    return first;
}

bool yes(int answer) { return answer == 'c' || answer == 'C'; }

// The questions for one certificate of the path; 0 when it is refused.
int acceptOne(CertificateInfo& ci, bool validNow, bool installAll) {
    FILE* out = dialogueOut();
    if (!ci.verified) {
        fputs("\ncould not verify certificate for:\n", out);
        printCertInfo(ci);
        int a = ask("(a)bort, (i)nstall or (c)continue (a/i/c): ");
        if (yes(a)) {
            ci.verified = 1;
        } else if (a == 'i' || a == 'I') {
            ci.verified = 1;
            installCertificate(ci);
            ci.installed = 1;
        } else {
            return 0;
        }
    }
    if (!validNow) {
        fputs("the certificate is not valid today:\n", out);
        printCertInfo(ci);
        if (!yes(ask("(a)bort or (c)continue (a/c): "))) ci.verified = 0;
    }
    if (isLogLevel(4)) {
        fputs("accepted certificate for:\n", out);
        printCertInfo(ci);
    }
    if (!ci.verified) return 0;
    if (!ci.installed && installAll) {
        installCertificate(ci);
        ci.installed = 1;
    }
    return 1;
}

}  // namespace

FILE* dialogueOut() { return !isatty(1) && isatty(2) ? stderr : stdout; }

void printCertInfo(const CertificateInfo& info) {
    char from[64], to[64];
    timeText(from, sizeof from, info.validFrom);
    timeText(to, sizeof to, info.validTo);
    FILE* out = dialogueOut();
    fprintf(out, "Owner     : %s\n", info.owner ? escapeControls(info.owner).c_str() : "(null)");
    fprintf(out, "Issuer    : %s\n", info.issuer ? escapeControls(info.issuer).c_str() : "(null)");
    fprintf(out, "valid from: %s\n", from);
    fprintf(out, "valid to  : %s\n", to);
    // to compare with a fingerprint learnt another way before answering "i"
    if (info.der) fprintf(out, "SHA-256 fingerprint: %s\n", sha256Fingerprint(info.der->data, info.der->size).c_str());
}

int checkCertificates(const char* host, const mstl::vector<mstl::bytes>& chain, bool installAll) {
    if (!chain.size) return 0;
    long long now;
    long usec;
    kelmirad_aros_time(&now, &usec);
    ChainVerdict verdict = checkChain(host, chain, now);
    if (verdict.path.empty()) return 0;
    for (CertVerdict& v : verdict.path)
        if (!acceptOne(v.info, v.validNow, installAll)) return 0;
    if (verdict.hostMatched) return 1;
    FILE* out = dialogueOut();
    fprintf(out, "the certificate does not match the host name:\nnames: %s\nhost : %s\n",
            escapeControls(verdict.names.c_str()).c_str(), escapeControls(host ? host : "").c_str());
    return yes(ask("(a)bort or (c)continue (a/c): ")) ? 1 : 0;
}
