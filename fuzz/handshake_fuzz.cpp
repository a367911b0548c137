// The whole client handshake over scripted server bytes: the input is what
// the server sends (records), from the ServerHello on. The first byte picks
// the version window and --sloppy.
#include <cstdint>

#include "log/log.h"
#include "common/memory_stream.h"
#include "fuzz/fuzz_home.h"
#include "tls/ssl3_client.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    useScratchHome();
    setLogLevel(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    MemoryInputStream in(std::vector<unsigned char>(data + 1, data + size));
    MemoryOutputStream out;
    Ssl3Client c(Ssl3::CIPHERSUITES);
    c.sloppy = data[0] & 1;
    c.minVersion = data[0] >> 1 & 3;
    c.maxVersion = (data[0] >> 3 & 1) ? 3 : 4;
    c.prepareEEK();
    if (c.connect(&in, &out, "localhost") == 0) {
        unsigned char buf[512];
        io::InputStream* app = c.getInputStream();
        for (int i = 0; i < 8 && app && app->read(buf, sizeof buf) > 0; ++i) {
        }
    }
    return 0;
}
