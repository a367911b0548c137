/*
 * Lists the certificates in the store and imports new ones from a file. Both commands wrap each
 * DER block in a ReadCertificate, whose info() is null when the block cannot be parsed, and print
 * names and paths through text(), which escapes control bytes. An import takes each certificate
 * through the same order of steps: readable, no objection, not in the store yet, then written.
 */
#include "app/store_commands.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "app/cert_file.h"
#include "app/fingerprint.h"
#include "app/safe_text.h"
#include "platform/os.h"
#include "x509/pkcs6.h"
#include "x509/store.h"

namespace {

// The record of one certificate with its texts read (mode 0 of the chain
// check: names and times only); owns the texts.
struct ReadCertificate {
    mstl::vector<CertificateInfo> one;
    explicit ReadCertificate(const mstl::bytes& der) {
        CertificateInfo record;
        // The record only points at the caller's bytes, so der must outlive this object;
        // importObjection reads them again through ci.der.
        record.der = &der;
        if (one.push_back(record)) Pkcs6::verifyCertificates(one, 0);
    }
    ~ReadCertificate() {
        for (CertificateInfo& ci : one) ci.clearTexts();
    }
    // Each destructor calls clearTexts, so a copy could release the same texts a second time.
    ReadCertificate(const ReadCertificate&) = delete;
    ReadCertificate& operator=(const ReadCertificate&) = delete;
    // The size is tested before indexing, so a failed push_back counts as an unreadable
    // certificate.
    const CertificateInfo* info() const { return one.size && one[0].parsed ? &one[0] : nullptr; }
};

std::string text(const char* s) { return s ? escapeControls(s) : "(none)"; }

// ISO 8601 in UTC, e.g. 2026-12-25 10:49:38 UTC.
std::string isoTime(long long seconds) {
    time_t t = (time_t)seconds;
    struct tm tm;
    // gmtime_r fails when the year does not fit its field, and tm must not be read then.
    if (!gmtime_r(&t, &tm)) return "?";
    char out[64];
    snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d UTC", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
             tm.tm_hour, tm.tm_min, tm.tm_sec);
    return out;
}

long long currentTime() {
    long long now;
    long usec;
    kelmirad_aros_time(&now, &usec);
    return now;
}

// Why a certificate may not go into the store by import; null when it may.
const char* importObjection(const CertificateInfo& ci, long long now) {
    // Tested here because the import hands the owner to installedFile and installDer afterwards.
    if (!ci.owner) return "no owner name";
    if (!Pkcs6::mayIssueCertificates(*ci.der)) return "not a certificate authority";
    // Both ends are inclusive: a certificate whose validTo equals now still passes.
    if (now < ci.validFrom || now > ci.validTo) return "not valid today";
    return nullptr;
}

}  // namespace

int listCertificates() {
    std::vector<StoredCertificate> files = listInstalledCertificates();
    for (size_t i = 0; i < files.size(); ++i) {
        const StoredCertificate& f = files[i];
        ReadCertificate rc(f.der);
        const CertificateInfo* ci = rc.info();
        if (i) putchar('\n');
        printf("File      : %s\n", text(f.file.c_str()).c_str());
        if (!ci) {
            puts("(not a readable certificate)");
            continue;
        }
        printf("Owner     : %s\n", text(ci->owner).c_str());
        printf("Issuer    : %s\n", text(ci->issuer).c_str());
        printf("valid from: %s\n", isoTime(ci->validFrom).c_str());
        printf("valid to  : %s\n", isoTime(ci->validTo).c_str());
        printf("SHA-256 fingerprint: %s\n", sha256Fingerprint(f.der.data, f.der.size).c_str());
    }
    // The count includes files shown as unreadable.
    printf("%u certificates in %s\n", unsigned(files.size()), text(certDir().c_str()).c_str());
    fflush(stdout);
    return 0;
}

int importCertificates(const char* path) {
    std::vector<mstl::bytes> certs;
    CertFileResult r = readCertificateFile(path, certs);
    if (r != CERT_FILE_OK || certs.empty()) {
        printf("error: no certificates in '%s'\n", text(path).c_str());
        fflush(stdout);
        return 10;
    }
    // Read once, so that the whole file is judged against the same moment.
    long long now = currentTime();
    unsigned installed = 0, skipped = 0, refused = 0;
    for (size_t i = 0; i < certs.size(); ++i) {
        ReadCertificate rc(certs[i]);
        const CertificateInfo* ci = rc.info();
        const char* objection = ci ? importObjection(*ci, now) : "not a readable certificate";
        // Without a readable owner the position in the file serves as the name, counted from 1:
        // the third certificate becomes #3.
        std::string owner = ci ? text(ci->owner) : "#" + std::to_string(i + 1);
        if (objection) {
            printf("refused %s: %s\n", owner.c_str(), objection);
            ++refused;
            continue;
        }
        std::string there = installedFile(ci->owner, certs[i]);
        if (!there.empty()) {
            printf("skipped %s: already in %s\n", owner.c_str(), text(there.c_str()).c_str());
            ++skipped;
            continue;
        }
        std::string file = installDer(ci->owner, certs[i]);
        if (file.empty()) {
            printf("refused %s: can't write to the store\n", owner.c_str());
            ++refused;
            continue;
        }
        printf("installed %s: %s\n", owner.c_str(), text(file.c_str()).c_str());
        ++installed;
    }
    printf("%u installed, %u skipped, %u refused\n", installed, skipped, refused);
    fflush(stdout);
    // Still 0 when each certificate was refused; 10 is kept for a file that yields none.
    return 0;
}
