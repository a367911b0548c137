// MAC-then-encrypt record protection (SSL 3.0, TLS 1.0 to 1.2), as plain
// functions over one fragment so that the record layer and known-answer tests
// share them.
//
// The MAC pseudo-header is passed without its length field: 11 bytes
// seq(8) || type(1) || version(2) for TLS (RFC 5246 section 6.2.3.1), of which
// SSL 3.0 uses seq(8) || type(1) (RFC 6101 section 5.2.3.1).
#pragma once

#include "platform/mstl.h"

class MessageDigest;
class BlockCipher;

namespace tls {

// Writes md->len() bytes of record MAC over the pseudo-header, the length and the data.
void recordMac(unsigned char* out, MessageDigest* md, const mstl::__ptr_size& key, const unsigned char* header,
               int ssl3, const unsigned char* data, unsigned long len);

// Protects a fragment in place. frag holds `skip` bytes of explicit IV (MAC
// not over them) followed by n bytes of data, with room behind them for the
// MAC and up to a block of padding. Block ciphers get the least TLS padding
// and CBC with iv (left holding the last ciphertext block); a stream cipher
// (blockSize 1) runs over data and MAC. Returns the fragment length.
unsigned sealMacRecord(BlockCipher* cipher, unsigned char* iv, MessageDigest* md, const mstl::__ptr_size& key,
                       const unsigned char* header, int ssl3, unsigned char* frag, unsigned skip, unsigned n);

// Opens a fragment of length L in place. The first `skip` bytes are an
// explicit IV and are not part of the plaintext. On success returns 0 with the
// plaintext in [*start, *end); otherwise -1 (a fragment too short for IV, MAC
// and padding byte, not whole blocks, or a wrong MAC), -889 (padding length
// past the fragment) or -789 (padding bytes wrong, TLS only).
int openMacRecord(BlockCipher* cipher, unsigned char* iv, MessageDigest* md, const mstl::__ptr_size& key,
                  const unsigned char* header, int ssl3, unsigned char* frag, unsigned L, unsigned skip, int* start,
                  int* end);

}  // namespace tls
