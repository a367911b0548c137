// ServerHello parsing over arbitrary message bodies, with every version window.
#include <cstdint>

#include "log/log.h"
#include "fuzz/fuzz_home.h"
#include "tls/ssl3_client.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    useScratchHome();
    setLogLevel(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Ssl3Client c(Ssl3::CIPHERSUITES);
    // With first byte 5 the window is minVersion 1 and maxVersion 4; with 3 both ends are 3.
    c.minVersion = data[0] & 3;
    c.maxVersion = (data[0] >> 2 & 1) ? 4 : 3;
    c.prepareEEK();
    c.handshakeBody.assign(data + 1, unsigned(size - 1));
    int index = c.parseServerHello3();
    // A negative index picks no suite, so the hashes start only after a parse that returned one.
    if (index >= 0) c.startHandshakeHashes(index);
    return 0;
}
