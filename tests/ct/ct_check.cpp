// Constant-time checks under valgrind's memcheck (the ctgrind technique):
// each case marks its secret inputs undefined, runs one primitive, and marks
// the results defined again before it looks at them. memcheck then reports
// every branch and every memory address that depends on a secret ("depends
// on uninitialised value", "use of uninitialised value"), so a clean run
// (--error-exitcode=1) means no secret steered either. Run as
// `valgrind --error-exitcode=1 ct-check CASE`; without valgrind the marks do
// nothing and the program just runs the primitive.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bignum/ec_math.h"
#include "bignum/fast_math32.h"
#include "bignum/x25519.h"
#include "cipher/aes.h"
#include "cipher/chacha20_poly1305.h"
#include "cipher/gcm.h"
#include "digest/sha1.h"
#include "digest/sha256.h"
#include "platform/cpu_features.h"
#include "platform/mstl.h"
#include "tls/mac_record.h"

// The verdicts the library declares public (platform/wipe.h), made defined
// for memcheck; this definition takes the place of the library's empty one.
void declassify(const void* p, size_t n) { VALGRIND_MAKE_MEM_DEFINED(p, n); }

namespace {

void secret(const void* p, size_t n) { VALGRIND_MAKE_MEM_UNDEFINED(p, n); }
void reveal(const void* p, size_t n) { VALGRIND_MAKE_MEM_DEFINED(p, n); }

// Fixed, varied bytes: the checks are about paths, not about values.
void fill(unsigned char* p, size_t n, unsigned seed) {
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        p[i] = (unsigned char)(seed >> 16);
    }
}

int x25519() {
    unsigned char priv[32], u[32] = {9}, out[32];
    fill(priv, 32, 1);
    secret(priv, 32);
    fe_scalarmult_x25519(out, priv, u);
    reveal(out, 32);
    return out[0] == 0 && out[31] == 0 ? 1 : 0;  // any defined use of the result
}

// The NIST curves: our public key and the shared x-coordinate with a fixed
// peer point (the generator times a public scalar).
int ecdh(int group) {
    int c = ECMath::byteLength(group);
    unsigned char peerScalar[48], priv[48];
    fill(peerScalar, 48, 2);
    fill(priv, 48, 3);
    peerScalar[0] = priv[0] = 0x01;  // well below the group order
    mstl::bytes px, py, x, y;
    ECMath::pub(px, py, group, mstl::__ptr_size(peerScalar, unsigned(c)));
    secret(priv, 48);
    ECMath::pub(x, y, group, mstl::__ptr_size(priv, unsigned(c)));
    mstl::bytes shared = ECMath::multX(group, px, py, mstl::__ptr_size(priv, unsigned(c)));
    reveal(x.data, x.size);
    reveal(y.data, y.size);
    reveal(shared.data, shared.size);
    return shared.size == unsigned(c) && x.size == unsigned(c) ? 0 : 1;
}

// The DHE power g^x and Ys^x mod p for a 2048-bit odd modulus, x secret.
int dhe() {
    unsigned char p[256], ys[256], x[256];
    fill(p, 256, 4);
    p[0] |= 0x80;
    p[255] |= 1;
    fill(ys, 256, 5);
    ys[0] &= 0x7F;
    fill(x, 256, 6);
    x[0] = 0;  // leading zero bytes of the exponent cost as much as any
    secret(x, 256);
    unsigned char g = 2;
    mstl::bytes yc = FastMath32::modPowSecretExponent(mstl::__ptr_size(&g, 1), mstl::__ptr_size(x, 256),
                                                      mstl::__ptr_size(p, 256));
    mstl::bytes z = FastMath32::modPowSecretExponent(mstl::__ptr_size(ys, 256), mstl::__ptr_size(x, 256),
                                                     mstl::__ptr_size(p, 256));
    reveal(yc.data, yc.size);
    reveal(z.data, z.size);
    return yc.size == 256 && z.size == 256 ? 0 : 1;
}

// Key schedule and both directions, for every key length.
int aes() {
    for (unsigned len = 16; len <= 32; len += 8) {
        unsigned char key[32], block[16], out[16], back[16];
        fill(key, 32, 7 + len);
        fill(block, 16, 8);
        secret(key, 32);
        secret(block, 16);
        AES a;
        a.setKey(key, len);
        a.encrypt(out, block);
        a.decrypt(back, out);
        unsigned char chain[16] = {}, buf[64];
        fill(buf, 64, 9);
        secret(buf, 64);
        a.decryptCBC(chain, buf, buf, 64);
        reveal(back, 16);
        reveal(block, 16);
        if (std::memcmp(back, block, 16) != 0) return 1;
    }
    return 0;
}

// AES-GCM seal and open with key and plaintext secret (the tag is compared
// by the caller, in constant time, after it is revealed here).
int gcm() {
    unsigned char key[16], nonce[12], aad[13], data[200], tag[16];
    fill(key, 16, 10);
    fill(nonce, 12, 11);
    fill(aad, 13, 12);
    fill(data, 200, 13);
    secret(key, 16);
    secret(data, 200);
    GCM g(new AES);
    g.setKey(key, 16);
    g.init(nonce, 12);
    g.updateHash(aad, 13);
    g.encrypt(data, data, 200);
    g.calcHash(tag);
    g.init(nonce, 12);
    g.updateHash(aad, 13);
    g.decrypt(data, data, 200);
    reveal(tag, 16);
    return tag[0] == tag[1] && tag[1] == tag[2] ? 1 : 0;
}

// The portable GHASH on its own: H and the data secret.
int ghash() {
    unsigned char h[16], y[16] = {}, data[96];
    fill(h, 16, 14);
    fill(data, 96, 15);
    secret(h, 16);
    secret(data, 96);
    ghashCtmul(y, h, data, 6);
    reveal(y, 16);
    return y[0] == 0 && y[15] == 0 ? 1 : 0;
}

int chacha20Poly1305() {
    unsigned char key[32], nonce[12], aad[13], data[300], tag[16];
    fill(key, 32, 16);
    fill(nonce, 12, 17);
    fill(aad, 13, 18);
    fill(data, 300, 19);
    secret(key, 32);
    secret(data, 300);
    ChaCha20Poly1305 c;
    c.setKey(key, 32);
    c.init(nonce, 12);
    c.updateHash(aad, 13);
    c.encrypt(data, data, 300);
    c.calcHash(tag);
    reveal(tag, 16);
    return tag[0] == tag[1] && tag[1] == tag[2] ? 1 : 0;
}

// The CBC record check of TLS 1.2 with secret keys, so that the decrypted
// fragment, its padding length included, is secret: the padding check, the
// MAC over a length that the padding gives and the MAC comparison steer no
// branch and no address, whether the record is good or not.
int cbcRecord() {
    unsigned char aesKey[16], macKey[32], header[11] = {0, 0, 0, 0, 0, 0, 0, 1, 23, 3, 3};
    fill(aesKey, 16, 20);
    fill(macKey, 32, 21);
    int bad = 0;
    for (int tamper = 0; tamper < 2; ++tamper) {
        AES enc, dec;
        secret(aesKey, 16);
        enc.setKey(aesKey, 16);
        dec.setKey(aesKey, 16);
        SHA256 md;
        unsigned char frag[16 + 100 + 32 + 16 + 16] = {};
        fill(frag + 16, 100, 22);
        unsigned char iv[16] = {};
        secret(macKey, 32);
        unsigned len = tls::sealMacRecord(&enc, iv, &md, mstl::__ptr_size(macKey, 32), header, 0, frag, 16, 100);
        reveal(frag, sizeof frag);
        if (tamper) frag[40] ^= 1;
        unsigned char chain[16] = {};
        int start = 0, end = 0;
        int r = tls::openMacRecord(&dec, chain, &md, mstl::__ptr_size(macKey, 32), header, 0, frag, len, 16, &start,
                                   &end);
        reveal(&r, sizeof r);
        bad += (r == 0) == (tamper == 1);
    }
    return bad;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ct-check CASE [with PALLORIN_PORTABLE=1 for the portable code]\n");
        return 2;
    }
    if (std::getenv("PALLORIN_PORTABLE")) cpu::allowExtensions(false);
    std::string c = argv[1];
    int r = c == "x25519"             ? x25519()
            : c == "ecdh_p256"        ? ecdh(23)
            : c == "ecdh_p384"        ? ecdh(24)
            : c == "dhe"              ? dhe()
            : c == "aes"              ? aes()
            : c == "gcm"              ? gcm()
            : c == "ghash"            ? ghash()
            : c == "chacha20poly1305" ? chacha20Poly1305()
            : c == "cbc_record"       ? cbcRecord()
                                      : 2;
    if (r == 2) std::fprintf(stderr, "unknown case %s\n", argv[1]);
    return r;
}
