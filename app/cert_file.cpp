/*
 * Turns a certificate file into DER byte strings, one per certificate. The reader loads the whole
 * file and passes its bytes to the splitter, which looks for a PEM marker and picks the PEM or the
 * DER loop. Both loops check each element against the length in its own DER header, and results
 * reach the caller's list only once the whole input is accepted.
 */
#include "app/cert_file.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/os.h"

namespace {

constexpr long kMaxFile = 64L << 20;  // far beyond any bundle of certificates
const char BEGIN[] = "-----BEGIN CERTIFICATE-----";
const char END[] = "-----END CERTIFICATE-----";

int base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// RFC 7468 section 3: the base64 text of one block, white space skipped,
// padding only at the end.
bool decodeBase64(const unsigned char* p, size_t n, mstl::bytes& out) {
    std::string raw;
    unsigned acc = 0, bits = 0, pad = 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = p[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++pad;
            continue;
        }
        int v = base64Value(c);
        if (v < 0 || pad) return false;
        acc = (acc << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            raw += char((acc >> bits) & 0xFF);
        }
    }
    // Two characters in the last group leave 4 bits over and three leave 2; a lone one leaves 6,
    // too few for a byte. The bits left over must be zero.
    if (pad > 2 || bits >= 6 || (acc & ((1u << bits) - 1))) return false;
    if (!out.setSize(unsigned(raw.size()))) return false;
    if (!raw.empty()) memcpy(out.data, raw.data(), raw.size());  // an empty block leaves out.data null
    return true;
}

// Length of the DER element at p (tag 0x30, definite length), 0 when it does
// not fit in n bytes.
size_t sequenceLength(const unsigned char* p, size_t n) {
    if (n < 2 || p[0] != 0x30) return 0;
    size_t len = p[1], head = 2;
    if (len & 0x80) {
        unsigned k = len & 0x7F;
        // Zero length bytes would be the indefinite form. The test against n also keeps n - head
        // below from wrapping.
        if (k == 0 || k > 4 || n < 2 + k) return 0;
        len = 0;
        // The bytes 30 82 01 0A give len 266 and head 4, so 270 in all.
        for (unsigned i = 0; i < k; ++i) len = len << 8 | p[2 + i];
        head += k;
    }
    return len <= n - head ? head + len : 0;
}

const unsigned char* find(const unsigned char* from, const unsigned char* end, const char* text) {
    size_t t = strlen(text);
    for (const unsigned char* p = from; size_t(end - p) >= t; ++p)
        if (!memcmp(p, text, t)) return p;
    return nullptr;
}

CertFileResult splitPem(const unsigned char* p, const unsigned char* end, std::vector<mstl::bytes>& out) {
    while (const unsigned char* b = find(p, end, BEGIN)) {
        b += strlen(BEGIN);
        const unsigned char* e = find(b, end, END);
        if (!e) return CERT_FILE_MALFORMED;
        mstl::bytes der;
        // The element must fill the block exactly: bytes behind it are refused just as a truncated
        // one is.
        if (!decodeBase64(b, size_t(e - b), der) || !der.size || sequenceLength(der.data, der.size) != der.size)
            return CERT_FILE_MALFORMED;
        out.push_back(std::move(der));
        p = e + strlen(END);
    }
    return CERT_FILE_OK;
}

CertFileResult splitDer(const unsigned char* p, size_t n, std::vector<mstl::bytes>& out) {
    while (n) {
        size_t len = sequenceLength(p, n);
        mstl::bytes der;
        // Length 0 means no whole element starts here; going on would never shorten n.
        if (!len || !der.setSize(unsigned(len))) return CERT_FILE_MALFORMED;
        memcpy(der.data, p, len);
        out.push_back(std::move(der));
        p += len;
        n -= len;
    }
    return CERT_FILE_OK;
}

}  // namespace

CertFileResult splitCertificates(const unsigned char* data, size_t len, std::vector<mstl::bytes>& out) {
    // Collected apart, so that a bad later certificate leaves out as it was.
    std::vector<mstl::bytes> found;
    // One BEGIN marker anywhere selects PEM. Empty input takes the DER loop and gives OK with
    // nothing added.
    CertFileResult r = find(data, data + len, BEGIN) ? splitPem(data, data + len, found) : splitDer(data, len, found);
    if (r == CERT_FILE_OK)
        for (mstl::bytes& b : found) out.push_back(std::move(b));
    return r;
}

CertFileResult readCertificateFile(const char* path, std::vector<mstl::bytes>& out) {
    int fd = kelmirad_aros_open(path, MODE_OLDFILE);
    if (fd < 0) return CERT_FILE_UNREADABLE;
    long size = kelmirad_aros_seek(fd, 0, SEEK_END);
    kelmirad_aros_seek(fd, 0, SEEK_SET);
    std::string data;
    bool ok = size >= 0 && size < kMaxFile;
    if (ok) {
        data.resize(size_t(size));
        // A short read counts as unreadable, so a partly read file is never split.
        ok = kelmirad_aros_read(fd, data.data(), size) == size;
    }
    kelmirad_aros_close(fd);
    if (!ok) return CERT_FILE_UNREADABLE;
    return splitCertificates(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out);
}
