// The certificate store: a directory of raw DER files.
#include "x509/store.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "log/log.h"
#include "platform/os.h"
#include "x509/der.h"

namespace {

// A certificate far beyond any real one is not read.
constexpr long kMaxFile = 16L << 20;
// Collision numbers tried before giving up on a name.
constexpr unsigned kMaxSuffix = 1000;

// Works byte by byte, so "CN=a/b.c" gives the stem "CN_a_b_c": no slash or dot of the owner
// reaches the path. A null owner counts as empty. Different owners can end up with the same stem,
// which is why the callers compare file contents and not just names.
std::string storeStem(const char* owner) {
    std::string name = certDir() + "/";
    for (const char* c = owner ? owner : ""; *c; ++c) {
        char ch = *c;
        bool keep =
            (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '@';
        name += keep ? ch : '_';
    }
    return name;
}

// The file starts with exactly these bytes.
bool startsWith(const std::string& file, const mstl::__ptr_size& der) {
    // An empty prefix would match every file.
    if (!der.size) return false;
    int fd = kelmirad_aros_open(file.c_str(), MODE_OLDFILE);
    if (fd < 0) return false;
    mstl::bytes head;
    bool same = false;
    if (head.setSize(der.size)) {
        long got = kelmirad_aros_read(fd, head.data, head.size);
        // A file shorter than `der` gives a short read and so no match; bytes beyond der.size are
        // never read.
        same = got == (long)head.size && !memcmp(head.data, der.data, head.size);
    }
    kelmirad_aros_close(fd);
    return same;
}

}  // namespace

char* makeCertName(const char* owner) {
    std::string name = storeFileName(owner, 0);
    return strdup(name.c_str());
}

std::string storeFileName(const char* owner, unsigned i) {
    std::string name = storeStem(owner);
    if (i) name += "_" + std::to_string(i);
    return name + ".cer";
}

mstl::bytes loadCertificate(const char* fileName) {
    mstl::bytes out;
    int fd = kelmirad_aros_open(fileName, MODE_OLDFILE);
    if (fd < 0) return out;
    long size = kelmirad_aros_seek(fd, 0, SEEK_END);
    kelmirad_aros_seek(fd, 0, SEEK_SET);
    // The bounds are checked before the buffer is allocated; a file of exactly kMaxFile bytes is
    // already refused.
    if (size > 0 && size < kMaxFile && out.setSize(unsigned(size))) {
        long got = kelmirad_aros_read(fd, out.data, size);
        // A partial read is dropped whole, so callers need only test the size.
        if (got != size) out.setSize(0);
    }
    kelmirad_aros_close(fd);
    return out;
}

std::vector<mstl::bytes> loadCertificatesNamed(const char* owner) {
    std::vector<mstl::bytes> out;
    for (unsigned i = 0; i < kMaxSuffix; ++i) {
        std::string name = storeFileName(owner, i);
        // The first missing number ends the search: with NAME.cer and NAME_2.cer alone, only
        // NAME.cer is found.
        if (kelmirad_aros_exists(name.c_str()) != 1) break;
        mstl::bytes der = loadCertificate(name.c_str());
        // The certificate is the file's first element; bytes after it do not
        // count, as for isInstalledCertificate.
        Der file(der), content;
        unsigned char tag;
        mstl::__ptr_size whole;
        // A file with no readable first element is skipped, but the later numbers are still tried.
        if (!file.any(tag, content, &whole)) continue;
        // The chain check compares whole buffers to spot a certificate it already holds, so
        // trailing bytes would make the store's copy look like another one.
        der.setSize(whole.size);
        out.push_back(std::move(der));
    }
    return out;
}

std::string installedFile(const char* owner, const mstl::__ptr_size& der) {
    for (unsigned i = 0; i < kMaxSuffix; ++i) {
        std::string name = storeFileName(owner, i);
        if (kelmirad_aros_exists(name.c_str()) != 1) break;
        if (startsWith(name, der)) return name;
    }
    return std::string();
}

std::string installDer(const char* owner, const mstl::__ptr_size& der) {
    if (!der.size) return std::string();
    std::string dir = certDir();
    if (!kelmirad_aros_exists(dir.c_str())) kelmirad_aros_createdir(dir.c_str());
    // Filling the first free number keeps the new file within reach of the look-ups, which stop at
    // a gap. If NAME.cer holds other bytes, these go to NAME_1.cer, and installing them again
    // returns NAME_1.cer without writing.
    for (unsigned i = 0; i < kMaxSuffix; ++i) {
        std::string name = storeFileName(owner, i);
        if (kelmirad_aros_exists(name.c_str()) == 1) {
            if (startsWith(name, der)) return name;
            continue;
        }
        int fd = kelmirad_aros_open(name.c_str(), MODE_NEWFILE);
        if (fd < 0) return std::string();
        long put = kelmirad_aros_write(fd, der.data, der.size);
        kelmirad_aros_close(fd);
        return put == (long)der.size ? name : std::string();
    }
    return std::string();
}

void installCertificate(const CertificateInfo& info) {
    if (info.der) installDer(info.owner, *info.der);
}

int isInstalledCertificate(const CertificateInfo& info) {
    if (!info.der) return 0;
    return installedFile(info.owner, *info.der).empty() ? 0 : 1;
}

std::vector<StoredCertificate> listInstalledCertificates() {
    std::vector<StoredCertificate> out;
    std::string dir = certDir();
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        size_t n = strlen(e->d_name);
        // The length test keeps the suffix pointer inside the name; the shortest name accepted is
        // like "a.cer". The suffix must be in lower case.
        if (e->d_name[0] == '.' || n < 5 || strcmp(e->d_name + n - 4, ".cer") != 0) continue;
        StoredCertificate s;
        s.file = e->d_name;
        s.der = loadCertificate((dir + "/" + s.file).c_str());
        if (s.der.size) out.push_back(std::move(s));
    }
    closedir(d);
    // readdir promises no order. Names compare as text, so NAME.cer precedes NAME_1.cer, but
    // NAME_10.cer precedes NAME_2.cer.
    std::sort(out.begin(), out.end(),
              [](const StoredCertificate& a, const StoredCertificate& b) { return a.file < b.file; });
    return out;
}
