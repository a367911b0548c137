// ECDSA verification with the signature in DER, against fixed valid keys
// (Wycheproof's first P-256 and P-384 groups), so that the fuzzer spends its
// time in the DER reading and the range checks rather than in bad keys.
#include <cstdint>
#include <string>

#include "bignum/secp_r1.h"
#include "fuzz/fuzz_input.h"

static mstl::bytes key(const char* hex) {
    mstl::bytes b;
    std::string h(hex);
    for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back((unsigned char)std::stoi(h.substr(i, 2), nullptr, 16));
    return b;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static mstl::bytes p256 = key(
        "0404aaec73635726f213fb8a9e64da3b8632e41495a944d0045b522eba7240fad587d9315798aaa3a5ba01775787ced05eaaf7b4e09fc8"
        "1d6d1aa546e8365d525d");
    static mstl::bytes p384 = key(
        "0429bdb76d5fa741bfd70233cb3a66cc7d44beb3b0663d92a8136650478bcefb61ef182e155a54345a5e8e5e88f064e5bc9a525ab7f764"
        "dad3dae1468c2b419f3b62b9ba917d5e8c4fb1ec47404a3fc76474b2713081be9db4c00e043ada9fc4a3");
    std::vector<mstl::bytes> p = splitPieces(data, size, 3);
    if (p.size() < 2) return 0;
    // piece 0: the hash; piece 1: the DER signature; piece 2 (optional): a key of its own
    SecpR1::verify(p[0], p[1].data, int(p[1].size), p256);
    SecpR1::verify(p[0], p[1].data, int(p[1].size), p384);
    if (p.size() > 2) SecpR1::verify(p[0], p[1].data, int(p[1].size), p[2]);
    return 0;
}
