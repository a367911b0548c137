// Record layer: framing, alerts, handshake reassembly and the application
// data path over transportIn/transportOut.
//
// recordBuffer holds the fragment of the record just read, decrypted in
// place; its unread plaintext is [readPos, readEnd) and recordHeader[0] is the
// content type of that plaintext (the inner type under TLS 1.3). The buffers
// grow once to a full record and are reused: sizes within the capacity are
// set directly, so no record reallocates.
#include <cstring>

#include "log/log.h"
#include "cipher/block_cipher.h"
#include "digest/message_digest.h"
#include "tls/codes.h"
#include "tls/ssl3.h"

using namespace tls;

namespace {

constexpr unsigned kMaxPlain = 16384;
// Room for the largest ciphertext a peer may send (RFC 5246 section 6.2.3).
constexpr unsigned kRecordRoom = 16384 + 2048 + 8;
// RFC 8446 section 5.2: a TLS 1.3 protected record carries at most 2^14 + 256.
constexpr unsigned kMaxTls13Record = 16384 + 256;
constexpr unsigned kMaxRecord = 16384 + 2048;
// A handshake message above this ends the handshake before it is buffered.
constexpr unsigned kMaxHandshakeMessage = 256 * 1024;

constexpr int kAlertRecordOverflow = 22;
constexpr int kAlertBadRecordMac = 20;
constexpr int kAlertUnexpectedMessage = 10;
constexpr int kAlertDecodeError = 50;

unsigned be16(const unsigned char* p) { return unsigned(p[0]) << 8 | p[1]; }

// RFC 8446 section 6 / RFC 5246 section 7.2 alert descriptions.
const char* alertName(int d) {
    switch (d) {
    case 0: return "close_notify";
    case 10: return "unexpected_message";
    case 20: return "bad_record_mac";
    case 21: return "decryption_failed";
    case 22: return "record_overflow";
    case 30: return "decompression_failure";
    case 40: return "handshake_failure";
    case 41: return "no_certificate";
    case 42: return "bad_certificate";
    case 43: return "unsupported_certificate";
    case 44: return "certificate_revoked";
    case 45: return "certificate_expired";
    case 46: return "certificate_unknown";
    case 47: return "illegal_parameter";
    case 48: return "unknown_ca";
    case 49: return "access_denied";
    case 50: return "decode_error";
    case 51: return "decrypt_error";
    case 60: return "export_restriction";
    case 70: return "protocol_version";
    case 71: return "insufficient_security";
    case 80: return "internal_error";
    case 86: return "inappropriate_fallback";
    case 90: return "user_canceled";
    case 100: return "no_renegotiation";
    case 109: return "missing_extension";
    case 110: return "unsupported_extension";
    case 112: return "unrecognized_name";
    case 113: return "bad_certificate_status_response";
    case 115: return "unknown_psk_identity";
    case 116: return "certificate_required";
    case 120: return "no_application_protocol";
    default: return "unknown";
    }
}

// Logs an alert other than close_notify by its name; fatal ones are kept.
void noteAlert(int& last, unsigned char level, unsigned char desc) {
    if (level == 2) {
        logme(2, "server sent fatal alert %ld %s", long(desc), alertName(desc));
        last = desc;
    } else if (desc != 0) {
        logme(4, "server sent warning alert %ld %s", long(desc), alertName(desc));
    }
}

// Sets the size without giving up capacity; grows to at least `room`.
int fit(mstl::vector<unsigned char>& v, unsigned n, unsigned room = 0) {
    if (n <= v.capacity) {
        v.size = n;
        return 1;
    }
    if (!v.reserve(n > room ? n : room)) return 0;
    v.size = n;
    return 1;
}

}  // namespace

int Ssl3::readFully(unsigned char* out, int len) {
    if (len <= 0) return len == 0;
    if (!transportIn) return 0;
    int r = transportIn->read(out, len);
    if (r <= 0 || r > len) return 0;
    if (r < len) {
        int b = transportIn->read();
        if (b < 0) return 0;
        out[r++] = static_cast<unsigned char>(b);
        while (r < len) {
            int k = transportIn->read(out + r, len - r);
            if (k <= 0 || k > len - r) return 0;
            r += k;
        }
    }
    return 1;
}

// An SSL 2.0 CLIENT-HELLO header: 2 length bytes (high bit set), type 1,
// version 3.x. Presented as a handshake header of type 1 whose length is the
// SSL 2.0 record length; innerRead reads the rest.
int Ssl3::ssl2Hello() {
    if (!fit(recordBuffer, 4, kRecordRoom)) return kBadRecord;
    recordBuffer[0] = 1;
    recordBuffer[1] = 0;
    recordBuffer[2] = recordHeader[0] & 0x3F;
    recordBuffer[3] = recordHeader[1];
    readEnd = 4;
    recordHeader[0] = 22;
    recordHeader[1] = 2;
    return 4;
}

int Ssl3::readahead() {
    for (;;) {
        readPos = readEnd = 0;
        if (!readFully(recordHeader, 5)) return kBadRecord;
        if (isLogLevel(7)) _dump("received packet header", recordHeader, 5);
        unsigned len = be16(recordHeader + 3);
        if (recordHeader[1] != 3 || len == 0) {
            if (recordHeader[2] == 1 && recordHeader[3] == 3) return ssl2Hello();
            return kBadRecord;
        }
        // Protected records only: a plaintext one fits the 16-bit length anyway.
        unsigned limit = hasEekPriv ? kMaxTls13Record : kMaxRecord;
        if (readActive.size && len > limit) {
            logme(2, "record of %ld bytes is too long", long(len));
            pendingAlert = kAlertRecordOverflow;
            return kBadRecord;
        }
        if (!fit(recordBuffer, len, kRecordRoom) || !readFully(recordBuffer.data, int(len))) return kBadRecord;
        // RFC 8446 section 5: one unprotected ChangeCipherSpec of value 1 is dropped.
        if (recordHeader[0] == 20 && compatCcs > 0) {
            compatCcs = 0;
            if (len == 1 && recordBuffer[0] == 1) continue;
            logme(2, "expected 0x01 got %02lx", long(recordBuffer[0]));
            compatCcs = -1;
            pendingAlert = kAlertUnexpectedMessage;
            return kBadRecord;
        }
        if (readActive.size == 0) {
            readEnd = int(len);
            return int(len);
        }
        int r = unprotect(len);
        if (r < 0) {
            readPos = readEnd = 0;
            pendingAlert = kAlertBadRecordMac;
            return r;
        }
        if (recordHeader[0] == 21) {
            if (readEnd - readPos < 2) {
                readPos = readEnd = 0;
                return kBadRecord;
            }
            unsigned char level = recordBuffer[readPos], desc = recordBuffer[readPos + 1];
            readPos = readEnd = 0;
            noteAlert(lastAlert, level, desc);
            if (level != 1) return kAlertReceived;
            if (desc != 0) continue;  // warning: read on
            transportIn->close();
            return 0;
        }
        // An empty fragment (RFC 5246 section 6.2.1 allows them, e.g. the
        // TLS 1.0 CBC countermeasure) carries nothing: read on.
        if (readEnd == readPos) continue;
        return readEnd - readPos;
    }
}

int Ssl3::rawread(unsigned char* out, int len, int kind) {
    int got = 0;
    while (got < len) {
        if (readPos < readEnd && recordHeader[0] == kind) {
            int n = readEnd - readPos;
            if (n > len - got) n = len - got;
            std::memcpy(out + got, recordBuffer.data + readPos, unsigned(n));
            readPos += n;
            got += n;
            continue;
        }
        if (readPos >= readEnd && readahead() <= 0) return kBadRecord;
        switch (recordHeader[0]) {
        case 0:
            return 0;
        case 21: {  // an unprotected alert
            if (readEnd - readPos < 2) return kBadRecord;
            int closeNotify = recordBuffer[readPos] == 1 && recordBuffer[readPos + 1] == 0;
            noteAlert(lastAlert, recordBuffer[readPos], recordBuffer[readPos + 1]);
            readPos = readEnd;
            return closeNotify ? 0 : kAlertReceived;
        }
        case 22:
            if (kind == 22) continue;
            if (!handshaking) {
                if (postHandshakeRecord() != 0) return kBadRecord;
                continue;
            }
            updateHandshakeHashes(recordBuffer.data + readPos, unsigned(readEnd - readPos));
            readPos = readEnd;
            continue;
        default:
            if (recordHeader[0] == kind) continue;
            return kBadRecord;
        }
    }
    if (handshaking && kind == 22 && len > 0) updateHandshakeHashes(out, unsigned(len));
    return len;
}

int Ssl3::hs_read(int type) {
    if (rawread(handshakeHeader, 4, 22) != 4 || handshakeHeader[0] != type) return kBadRecord;
    if (isLogLevel(7)) _dump("read packet header", handshakeHeader, 4);
    return innerRead();
}

// The rest of an SSL 2.0 CLIENT-HELLO, read straight from the transport. The
// transcript restarts with it; body[0] = 2 marks the form for the caller.
int Ssl3::ssl2Body(int length) {
    int bodyLen = length - 1;
    if (bodyLen < 2 || !fit(handshakeBody, unsigned(bodyLen))) return kBadRecord;
    handshakeBody[0] = recordHeader[3];
    handshakeBody[1] = recordHeader[4];
    if (!readFully(handshakeBody.data + 2, bodyLen - 2)) return kBadRecord;
    pendingHandshake.size = 0;
    if (transcriptMd5) transcriptMd5->reset();
    if (transcript) transcript->reset();
    const unsigned char type = 1;
    updateHandshakeHashes(&type, 1);
    updateHandshakeHashes(handshakeBody.data, unsigned(bodyLen));
    handshakeBody[0] = 2;
    return bodyLen;
}

int Ssl3::innerRead() {
    int len = handshakeHeader[1] << 16 | handshakeHeader[2] << 8 | handshakeHeader[3];
    logme(5, "innerRead: len=%ld", long(len));
    if (recordHeader[1] == 2) return ssl2Body(len);
    if (unsigned(len) > kMaxHandshakeMessage) {
        logme(2, "handshake message of %ld bytes is too long", long(len));
        pendingAlert = kAlertDecodeError;
        return kBadRecord;
    }
    if (!fit(handshakeBody, unsigned(len))) return kBadRecord;
    if (len == 0) return 0;
    return rawread(handshakeBody.data, len, 22) == len ? len : kBadRecord;
}

int Ssl3::read(const mstl::__ptr_size& buffer) {
    int n = readPos < readEnd ? readEnd - readPos : available();
    if (n < 0) return kBadRecord;
    // Only buffered application data counts: a handshake record (a TLS 1.3
    // NewSessionTicket) is skipped by rawread and must not set how much to wait for.
    if (n == 0 || recordHeader[0] != 23) n = 1;
    if (unsigned(n) > buffer.size) n = int(buffer.size);
    int r = rawread(buffer.data, n, 23);
    // A read that had to wait for its record hands back the rest of that
    // record too, not only its first byte.
    if (r == 1 && buffer.size > 1 && readPos < readEnd && recordHeader[0] == 23) {
        int more = readEnd - readPos;
        if (unsigned(more) > buffer.size - 1) more = int(buffer.size - 1);
        r += rawread(buffer.data + 1, more, 23);
    }
    return r;
}

int Ssl3::read() {
    unsigned char b;
    return rawread(&b, 1, 23) == 1 ? b : kBadRecord;
}

int Ssl3::available() {
    if (readPos < readEnd) return readEnd - readPos;
    int m = readMac ? readMac->len() : 0;
    if (transportIn && transportIn->available() >= m + 4) {
        int r = readahead();
        return r < 0 ? kBadRecord : r;
    }
    return 0;
}

int Ssl3::write(const mstl::__ptr_size& data) {
    if (data.size > kMaxPlain) {
        unsigned sent = 0;
        while (sent < data.size) {
            unsigned n = data.size - sent < kMaxPlain ? data.size - sent : kMaxPlain;
            if (rawwrite(data.data + sent, n, 23) <= 0) break;
            sent += n;
        }
        return int(sent);
    }
    return rawwrite(data.data, data.size, 23) > int(data.size) ? int(data.size) : kBadRecord;
}

// Makes outBuffer `room` bytes long and moves the data to offset `at`; the
// data may already lie inside outBuffer (a message composed there).
unsigned char* Ssl3::stageRecord(const unsigned char* data, unsigned length, unsigned at, unsigned room) {
    const unsigned char* base = outBuffer.data;
    bool inside = base && data >= base && data < base + outBuffer.capacity;
    size_t off = inside ? size_t(data - base) : 0;
    if (!fit(outBuffer, room, kRecordRoom + 64)) return nullptr;
    if (inside) data = outBuffer.data + off;
    if (length) std::memmove(outBuffer.data + at, data, length);
    return outBuffer.data;
}

int Ssl3::rawwrite(unsigned char* data, unsigned int len, int kind) {
    logme(5, "rawwrite len=%ld kind=%ld", long(len), long(kind));
    if (isLogLevel(8)) _dump("rawrite", data, long(len));
    // The length field must hold plaintext plus protection.
    if (!writeCipher || !transportOut || len > 65535 - 512) return kBadRecord;
    int total = writeCipher->isAAD() ? aeadEncrypt(data, len, kind) : macEncrypt(data, len, kind);
    if (total < 0) return total;
    return transportOut->write(outBuffer.data + outOffset, total);
}

void Ssl3::addHandshakeHeader(int type, unsigned char* msg, unsigned int len) {
    msg[0] = static_cast<unsigned char>(type);
    msg[1] = static_cast<unsigned char>(len >> 16);
    msg[2] = static_cast<unsigned char>(len >> 8);
    msg[3] = static_cast<unsigned char>(len);
    updateHandshakeHashes(msg, len + 4);
}

void Ssl3::addMessageHeader(int kind, unsigned char* rec, unsigned int len) {
    rec[0] = static_cast<unsigned char>(kind);
    rec[1] = 3;
    rec[2] = static_cast<unsigned char>(version);
    rec[3] = static_cast<unsigned char>(len >> 8);
    rec[4] = static_cast<unsigned char>(len);
}

void Ssl3::sendAlert(int level, int description) {
    unsigned char body[2] = {static_cast<unsigned char>(level), static_cast<unsigned char>(description)};
    if (!transportOut) return;
    if (writeCipher) {
        rawwrite(body, 2, 21);
    } else {
        // RFC 8446 section 5.1: 03 03 in every record after the first ClientHello.
        unsigned char rec[7] = {21, 3, static_cast<unsigned char>(version > 3 ? 3 : version), 0, 2, body[0], body[1]};
        transportOut->write(rec, 7);
    }
    transportOut->flush();
}

void Ssl3::enableEncryption() {
    logme(5, "enable encryption");
    readSeq = 0;
    fit(readActive, readMac ? unsigned(readMac->len()) : 1u);
}

void Ssl3::close() {
    if (transportIn) transportIn->close();
    connected = 0;
}
