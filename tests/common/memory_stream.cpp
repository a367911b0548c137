/*
 * Keeps both ends of a byte stream in vectors. Input grows at the back through feed() while pos
 * moves forward, so bytes already read stay in data. Output is logged first and then fed to sink
 * within the same call, so the peer can read it once write() returns.
 */
#include "memory_stream.h"

#include <cstring>

void MemoryInputStream::feed(const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    data.insert(data.end(), b, b + n);
}

int MemoryInputStream::available() {
    return int(remaining());
}

int MemoryInputStream::read() {
    ++readCalls;
    if (pos >= data.size()) return -1;
    return data[pos++];
}

int MemoryInputStream::read(void* buf, int n) {
    ++readCalls;
    if (n <= 0) return 0;
    size_t k = remaining();
    if (k == 0) return failAtEnd ? -1 : 0;
    if (size_t(n) < k) k = size_t(n);
    // The smallest limit wins: with 10 bytes left, n = 8 and chunk = 3, this call returns 3 and 7
    // remain.
    if (chunk && chunk < k) k = chunk;
    std::memcpy(buf, data.data() + pos, k);
    pos += k;
    return int(k);
}

int MemoryInputStream::close() {
    ++closes;
    return 0;
}

int MemoryOutputStream::write(int byte) {
    unsigned char b = static_cast<unsigned char>(byte);
    return write(&b, 1) == 1 ? 1 : -1;
}

int MemoryOutputStream::write(const void* buf, int n) {
    if (n < 0) return -1;
    // A refused write changes nothing; with failAfter = 2 the third call is the first to fail.
    if (failAfter >= 0 && int(writes.size()) >= failAfter) return -1;
    const unsigned char* b = static_cast<const unsigned char*>(buf);
    bytes.insert(bytes.end(), b, b + n);
    writes.push_back(size_t(n));
    if (sink) sink->feed(b, size_t(n));
    return n;
}

int MemoryOutputStream::close() {
    ++closes;
    return 0;
}

std::vector<std::vector<unsigned char>> MemoryOutputStream::records() const {
    std::vector<std::vector<unsigned char>> out;
    size_t p = 0;
    while (p + 5 <= bytes.size()) {
        size_t len = size_t(bytes[p + 3]) << 8 | bytes[p + 4];
        // An incomplete last record is left out.
        if (p + 5 + len > bytes.size()) break;
        out.emplace_back(bytes.begin() + long(p), bytes.begin() + long(p + 5 + len));
        p += 5 + len;
    }
    return out;
}
