// The certificate store and the acceptance dialogue.
//
// The store is a directory of raw DER files, one per accepted certificate,
// named after the certificate's owner text. checkCertificates combines the
// chain's signature checks with the store, the clock, the host name and the
// user's answers on the console.
#include "x509/store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "log/log.h"
#include "platform/console.h"
#include "platform/os.h"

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
    fputs(prompt, stdout);
    fflush(stdout);
    char line[256];
    if (!kelmirad_aros_fgets(line, sizeof line)) return -1;
    int first = (unsigned char)line[0];
    // Only the first character counts; drop the rest of an overlong line.
    while (!strchr(line, '\n') && kelmirad_aros_fgets(line, sizeof line)) {
    }
    return first;
}

bool isDelimiter(char c) { return (signed char)c <= 32; }

// The host occurs in names with a delimiter or the edge on both sides.
bool exactMatch(const char* names, const char* host) {
    size_t h = strlen(host);
    if (!h) return false;
    for (const char* p = strstr(names, host); p; p = strstr(p + 1, host))
        if ((p == names || isDelimiter(p[-1])) && (!p[h] || isDelimiter(p[h]))) return true;
    return false;
}

// "*" stands for exactly the first label of the host name.
bool wildcardMatch(const char* names, const char* host) {
    const char* suffix = strchr(host, '.');
    if (!suffix) return false;
    size_t h = strlen(suffix);
    for (const char* p = strstr(names, suffix); p; p = strstr(p + 1, suffix))
        if ((p == names || p[-1] == '*') && (!p[h] || isDelimiter(p[h]))) return true;
    return false;
}

int matchHost(const CertificateInfo& leaf, const char* host) {
    std::string names;
    if (leaf.dnsNames) names = leaf.dnsNames;
    else if (leaf.owner) names.assign(leaf.owner, strcspn(leaf.owner, " "));
    if (!host) host = "";
    if (exactMatch(names.c_str(), host) || wildcardMatch(names.c_str(), host)) return 1;
    printf("the certificate does not match the host name:\nnames: %s\nhost : %s\n", names.c_str(), host);
    int a = ask("(a)bort or (c)continue (a/c): ");
    return a == 'c' || a == 'C';
}

// Appends the store certificate named after the last record's issuer, when
// the last record is not trusted yet.
void loadIssuer(mstl::vector<CertificateInfo>& certs, mstl::bytes& loaded) {
    CertificateInfo& last = certs[certs.size - 1];
    if (last.verified || !last.issuer) return;
    char* name = makeCertName(last.issuer);
    if (!name) return;
    loaded = loadCertificate(name);
    logme(4, "attempt to load certificate for %s\nissuer of %s\nsize=%ld : %s", last.issuer,
          last.owner ? last.owner : "(null)", (long)loaded.size, name);
    free(name);
    if (!loaded.size) return;
    mstl::vector<CertificateInfo> one;
    CertificateInfo record;
    record.der = &loaded;
    if (!one.push_back(record)) return;
    Pkcs6::verifyCertificates(one, 0);
    one[0].verified = 1;
    one[0].installed = 1;
    if (!certs.push_back(one[0])) one[0].clearTexts();
}

// Steps through the prompts for one record; 0 when it is refused.
int acceptOne(CertificateInfo& ci, long long now, bool installAll) {
    if (!ci.verified) {
        fputs("\ncould not verify certificate for:\n", stdout);
        printCertInfo(ci);
        int a = ask("(a)bort, (i)nstall or (c)continue (a/i/c): ");
        if (a == 'c' || a == 'C') {
            ci.verified = 1;
        } else if (a == 'i' || a == 'I') {
            ci.verified = 1;
            installCertificate(ci);
            ci.installed = 1;
        } else {
            return 0;
        }
    }
    if (now < ci.validFrom || now > ci.validTo) {
        fputs("the certificate is not valid today:\n", stdout);
        printCertInfo(ci);
        int a = ask("(a)bort or (c)continue (a/c): ");
        if (a != 'c' && a != 'C') ci.verified = 0;
    }
    if (isLogLevel(4)) {
        fputs("accepted certificate for:\n", stdout);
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

char* makeCertName(const char* owner) {
    std::string dir = certDir();
    if (!owner) owner = "";
    size_t d = dir.size(), o = strlen(owner);
    char* name = static_cast<char*>(malloc(d + 1 + o + 5));
    if (!name) return nullptr;
    memcpy(name, dir.data(), d);
    name[d] = '/';
    for (size_t i = 0; i < o; ++i) {
        char c = owner[i];
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '@';
        name[d + 1 + i] = keep ? c : '_';
    }
    memcpy(name + d + 1 + o, ".cer", 5);
    return name;
}

mstl::bytes loadCertificate(const char* fileName) {
    mstl::bytes out;
    int fd = kelmirad_aros_open(fileName, MODE_OLDFILE);
    if (fd < 0) return out;
    long size = kelmirad_aros_seek(fd, 0, SEEK_END);
    kelmirad_aros_seek(fd, 0, SEEK_SET);
    // A store file holds one certificate; anything past 16 MiB is not one.
    if (size > 0 && size < (16L << 20) && out.setSize(unsigned(size))) {
        long got = kelmirad_aros_read(fd, out.data, size);
        if (got != size) out.setSize(0);
    }
    kelmirad_aros_close(fd);
    return out;
}

void installCertificate(const CertificateInfo& info) {
    if (!info.der) return;
    std::string dir = certDir();
    if (!kelmirad_aros_exists(dir.c_str())) kelmirad_aros_createdir(dir.c_str());
    char* name = makeCertName(info.owner);
    if (!name) return;
    int fd = kelmirad_aros_open(name, MODE_NEWFILE);
    free(name);
    if (fd < 0) return;
    kelmirad_aros_write(fd, info.der->data, info.der->size);
    kelmirad_aros_close(fd);
}

int isInstalledCertificate(const CertificateInfo& info) {
    if (!info.der || !info.der->size) return 0;
    char* name = makeCertName(info.owner);
    if (!name) return 0;
    int fd = kelmirad_aros_open(name, MODE_OLDFILE);
    free(name);
    if (fd < 0) return 0;
    mstl::bytes head;
    int same = 0;
    if (head.setSize(info.der->size)) {
        long got = kelmirad_aros_read(fd, head.data, head.size);
        same = got == (long)head.size && !memcmp(head.data, info.der->data, head.size);
    }
    kelmirad_aros_close(fd);
    return same;
}

void printCertInfo(const CertificateInfo& info) {
    char from[64], to[64];
    timeText(from, sizeof from, info.validFrom);
    timeText(to, sizeof to, info.validTo);
    printf("Owner     : %s\n", info.owner ? info.owner : "(null)");
    printf("Issuer    : %s\n", info.issuer ? info.issuer : "(null)");
    printf("valid from: %s\n", from);
    printf("valid to  : %s\n", to);
}

int checkCertificates(const char* host, const mstl::vector<mstl::bytes>& chain, bool installAll) {
    if (!chain.size) return 0;
    mstl::vector<CertificateInfo> certs;
    if (!certs.reserve(chain.size + 1)) return 0;
    for (const mstl::bytes& der : chain) {
        CertificateInfo record;
        record.der = &der;
        certs.push_back(record);
    }
    Pkcs6::verifyCertificates(certs, 0);
    for (CertificateInfo& ci : certs) {
        ci.installed = isInstalledCertificate(ci);
        if (!ci.verified) ci.verified = ci.installed;
    }
    mstl::bytes loaded;
    loadIssuer(certs, loaded);
    Pkcs6::verifyCertificates(certs, 1);

    long long now;
    long usec;
    kelmirad_aros_time(&now, &usec);
    int result = 1;
    for (CertificateInfo& ci : certs)
        if (!acceptOne(ci, now, installAll)) {
            result = 0;
            break;
        }
    if (result) result = matchHost(certs[0], host);
    for (CertificateInfo& ci : certs) ci.clearTexts();
    return result;
}
