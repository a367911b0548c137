// Generic CBC over a cipher's own one-block operations.
#include "cipher/block_cipher.h"

#include <cstring>

#include "cipher/load_store.h"

using cipherbytes::xorInto;

// No block cipher here is wider than 16 bytes; the scratch block is sized so.
static const unsigned kMaxBlock = 16;

void BlockCipher::encryptCBC(void* iv, void* out, const void* in, unsigned long len) {
    int bsi = blockSize();
    if (bsi <= 0 || bsi > int(kMaxBlock)) return;
    unsigned bs = unsigned(bsi);
    unsigned char* chain = static_cast<unsigned char*>(iv);
    unsigned char* o = static_cast<unsigned char*>(out);
    const unsigned char* p = static_cast<const unsigned char*>(in);
    // The chaining buffer is the work area: iv ^= plaintext, encrypt it,
    // and the ciphertext becomes the next chaining value.
    for (unsigned long done = 0; done + bs <= len; done += bs) {
        xorInto(chain, p + done, bs);
        encrypt(o + done, chain);
        std::memcpy(chain, o + done, bs);
    }
}

void BlockCipher::decryptCBC(void* iv, void* out, const void* in, unsigned long len) {
    int bsi = blockSize();
    if (bsi <= 0 || bsi > int(kMaxBlock)) return;
    unsigned bs = unsigned(bsi);
    unsigned char scratch[kMaxBlock];
    unsigned char* chain = static_cast<unsigned char*>(iv);
    unsigned char* o = static_cast<unsigned char*>(out);
    const unsigned char* p = static_cast<const unsigned char*>(in);
    // The ciphertext block is saved before it is decrypted (in may equal
    // out); the save buffer alternates between scratch and iv, so that prev
    // always holds the previous ciphertext block.
    unsigned char* prev = chain;
    for (unsigned long done = 0; done + bs <= len; done += bs) {
        unsigned char* save = prev == chain ? scratch : chain;
        std::memcpy(save, p + done, bs);
        decrypt(o + done, p + done);
        xorInto(o + done, prev, bs);
        prev = save;
    }
    if (prev != chain) std::memcpy(chain, prev, bs);
}
