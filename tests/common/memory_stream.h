// In-memory byte streams for driving the record layer and the handshake with
// scripted peer bytes, and for wiring two connection objects together.
#pragma once

#include <cstddef>
#include <vector>

#include "stream/io.h"

// Serves the bytes fed to it. A read returns at most `chunk` bytes (0: no
// limit), so short reads can be exercised; at the end it returns 0, or -1
// when `failAtEnd` is set.
class MemoryInputStream : public io::InputStream {
public:
    MemoryInputStream() = default;
    explicit MemoryInputStream(std::vector<unsigned char> bytes) : data(std::move(bytes)) {}

    void feed(const void* p, size_t n);
    void feed(const std::vector<unsigned char>& v) { feed(v.data(), v.size()); }
    size_t remaining() const { return data.size() - pos; }
    size_t consumed() const { return pos; }

    int available() override;
    int read() override;
    int read(void* buf, int n) override;
    int close() override;

    std::vector<unsigned char> data;
    size_t pos = 0;
    size_t chunk = 0;
    bool failAtEnd = false;
    int closes = 0;
    int readCalls = 0;
};

// Keeps every byte written, and the size of each write call. When `sink` is
// set the bytes are also fed to that input stream (a one-way pipe). After
// `failAfter` writes (negative: never) each write returns -1.
class MemoryOutputStream : public io::OutputStream {
public:
    MemoryOutputStream() = default;
    explicit MemoryOutputStream(MemoryInputStream* to) : sink(to) {}

    int write(int byte) override;
    int write(const void* buf, int n) override;
    int close() override;

    // Splits what was written into TLS records (5-byte header + fragment).
    std::vector<std::vector<unsigned char>> records() const;

    std::vector<unsigned char> bytes;
    std::vector<size_t> writes;
    MemoryInputStream* sink = nullptr;
    int failAfter = -1;
    int closes = 0;
};

// Two pipes: what side A writes, side B reads, and back.
struct MemoryLink {
    MemoryInputStream aIn, bIn;
    MemoryOutputStream aOut{&bIn}, bOut{&aIn};
};
