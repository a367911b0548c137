// What a proxy or server says about a tunnel or a range: the answer to
// CONNECT over arbitrary bytes in reads whose size comes from the first
// byte, and the same bytes as a Content-Range value. The tunnel reader never
// takes a byte past the empty line (those belong to the TLS handshake), and
// a range that parses is ordered.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/proxy.h"
#include "app/resume.h"
#include "common/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    MemoryInputStream in(std::vector<unsigned char>(bytes.begin(), bytes.end()));
    in.chunk = data[0] % 8 + 1;
    MemoryOutputStream out;
    Proxy proxy;
    std::string status;
    bool ok = openTunnel(&in, &out, "host:443", proxy, status);
    size_t end = bytes.find("\r\n\r\n");
    if (end != std::string::npos && in.consumed() > end + 4) __builtin_trap();
    if (ok && (end == std::string::npos || in.consumed() != end + 4 || bytes.compare(0, 5, "HTTP/") != 0))
        __builtin_trap();

    ContentRange r;
    std::string value(bytes.c_str());  // up to the first zero byte, as a header value
    if (parseContentRange(value.c_str(), r) && !r.unsatisfied &&
        (r.first > r.last || (r.completeKnown && r.last >= r.complete)))
        __builtin_trap();
    return 0;
}
