// Handshake messages after the handshake. TLS 1.3 (RFC 8446 section 4.6):
// NewSessionTicket is skipped (we resume nothing), KeyUpdate moves the
// peer's direction to its next traffic secret and, when asked, ours too.
// TLS 1.2 and older: a HelloRequest gets a warning no_renegotiation alert
// (RFC 5746 section 4.5), since we never renegotiate.
//
// postHandshake holds the bytes of messages not yet complete; a message is
// handled once whole. After createTls13Keys, clientHandshakeSecret and
// serverHandshakeSecret hold the application traffic secrets.
#include <cstring>

#include "log/log.h"
#include "cipher/block_cipher.h"
#include "digest/message_digest.h"
#include "platform/wipe.h"
#include "tls/codes.h"
#include "tls/ssl3.h"

namespace {

constexpr int kHelloRequest = 0;
constexpr int kNewSessionTicket = 4;
constexpr int kKeyUpdate = 24;
constexpr unsigned kMaxMessage = 256 * 1024;

}  // namespace

void Ssl3::updateTrafficKey(int forRead) {
    // The client reads with the server's secret, the server with the client's.
    mstl::vector<unsigned char>& secret = (forRead != 0) == (serverRole != 0) ? clientHandshakeSecret
                                                                               : serverHandshakeSecret;
    mstl::vector<unsigned char>& iv = forRead ? readIv : writeIv;
    BlockCipher* cipher = forRead ? readCipher : writeCipher;
    unsigned h = readMac ? unsigned(readMac->len()) : 0;
    unsigned k = suite()[2];
    unsigned char next[64], key[32];
    if (!cipher || h == 0 || secret.size != h || iv.size != 12 || k > sizeof key) return;
    readMac->expandLabel(next, h, secret.data, int(h), "tls13 traffic upd", 17, nullptr, 0);
    memcpy(secret.data, next, h);
    readMac->expandLabel(key, k, secret.data, int(h), "tls13 key", 9, nullptr, 0);
    readMac->expandLabel(iv.data, 12, secret.data, int(h), "tls13 iv", 8, nullptr, 0);
    cipher->setKey(key, k);
    (forRead ? readSeq : writeSeq) = 0;
    secureWipe(next, sizeof next);
    secureWipe(key, sizeof key);
}

int Ssl3::postHandshakeRecord() {
    updateHandshakeHashes(recordBuffer.data + readPos, unsigned(readEnd - readPos));
    if (!postHandshake.append(recordBuffer.data + readPos, unsigned(readEnd - readPos))) return tls::kBadRecord;
    readPos = readEnd;
    while (postHandshake.size >= 4) {
        const unsigned char* m = postHandshake.data;
        unsigned len = unsigned(m[1]) << 16 | unsigned(m[2]) << 8 | m[3];
        if (len > kMaxMessage) return tls::kBadRecord;
        if (postHandshake.size < 4 + len) break;
        int type = m[0];
        if (hasEekPriv && type == kKeyUpdate) {
            // RFC 8446 section 5.1: a KeyUpdate ends its record.
            if (len != 1 || m[4] > 1 || postHandshake.size != 5) return tls::kBadRecord;
            int requested = m[4];
            postHandshake.size = 0;
            logme(5, "received KeyUpdate, update_requested=%ld", long(requested));
            updateTrafficKey(1);
            if (requested) {
                unsigned char reply[5] = {kKeyUpdate, 0, 0, 1, 0};
                if (rawwrite(reply, 5, 22) <= 0) return tls::kBadRecord;
                transportOut->flush();
                updateTrafficKey(0);
            }
            return 0;
        }
        if (hasEekPriv ? type != kNewSessionTicket : type != kHelloRequest || len != 0) {
            logme(2, "unexpected handshake message %ld after the handshake", long(type));
            return tls::kBadRecord;
        }
        if (!hasEekPriv) {
            logme(5, "answering HelloRequest with no_renegotiation");
            sendAlert(1, 100);
        }
        memmove(postHandshake.data, postHandshake.data + 4 + len, postHandshake.size - 4 - len);
        postHandshake.size -= 4 + len;
    }
    return 0;
}
