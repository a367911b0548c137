// The negative result codes of the TLS layers, named once. The record layer
// and the handshake return them; `download` prints them as "error %ld".
#pragma once

namespace tls {

// Record layer and record protection.
constexpr int kBadRecord = -1;            // transport ended, bad header, wrong MAC, unexpected type
constexpr int kAlertReceived = -987;      // fatal alert, or an unprotected warning other than close_notify
constexpr int kBadTag = -988;             // AEAD tag mismatch
constexpr int kBadPaddingLength = -889;   // CBC padding length out of range
constexpr int kBadPadding = -789;         // CBC padding bytes wrong (TLS only)

// ClientHello and ServerHello.
constexpr int kVersionOutOfRange = -1000;   // "version %ld not in range; %ld - %ld"
constexpr int kUnsupportedKeyShare = -999;  // "unsupported early key method %08x len %ld"
constexpr int kNoCompression = -998;        // "compression is not supported"
constexpr int kNoMatchingSuite = -997;      // "no matching ciphersuite"
constexpr int kNoServerHello = -996;        // "no server hello received"
constexpr int kNoChangeCipherSpec = -995;   // "expected 0x01 got %02lx" (TLS 1.3 compatibility record)
constexpr int kNotVerified = -994;          // "certificate not verified"
constexpr int kSignatureMismatch = -993;    // ECDSA check failed, or PKCS #1 v1.5 block mismatch
constexpr int kNoDigest = -992;             // "no supported message digest %02lx"
constexpr int kNoRsaKey = -991;             // the leaf has no RSA modulus or exponent
constexpr int kUnsupportedParams = -990;    // missing ServerKeyExchange, unsupported group or scheme
constexpr int kBadKeyExchange = -989;       // parameters past the message, bad Finished, ...
constexpr int kReadFailure = -988;          // a handshake message or header could not be read
constexpr int kNoServerHelloDone = -689;    // something else where ServerHelloDone belongs
constexpr int kNoServerCcs = -589;          // no ChangeCipherSpec with byte 1 before the server Finished
constexpr int kPssMismatch = -22;           // RSASSA-PSS encoding inconsistent with the message
constexpr int kFinishedMismatch = -1;       // TLS 1.3 server Finished wrong

}  // namespace tls
