// The response header reader over arbitrary server bytes, delivered in reads
// whose size comes from the first byte, so that a CR, an LF or a whole line
// can fall on any read boundary. Header values reach the session state
// (Content-Length, Location, Content-Disposition, Transfer-Encoding).
#include <cstdint>
#include <cstdlib>

#include "app/download.h"
#include "app/http_response.h"
#include "log/log.h"
#include "app/settings.h"
#include "common/memory_stream.h"
#include "fuzz/fuzz_home.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    useScratchHome();
    setLogLevel(0);
    // Content-Disposition names are only looked up, never created
    outDir = getenv("PALLORIN_HOME");
    overwriteOutput = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    MemoryInputStream in(std::vector<unsigned char>(data + 1, data + size));
    in.chunk = data[0] % 64 + 1;
    in.failAtEnd = data[0] & 64;
    HttpResponse rsp;
    HeaderResult r = readHeaders(&in, rsp);
    // after the empty line the buffer is zero-terminated and the body starts inside it
    if (r == HEADERS_DONE && !rsp.interrupted && (rsp.bodyStart > rsp.header.size || rsp.header.data[rsp.header.size]))
        __builtin_trap();
    if (r == HEADERS_REDIRECT && !redirectTarget) __builtin_trap();
    resetDownloadState();
    return 0;
}
