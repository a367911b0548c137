// The two abstract byte streams. read returns the count, 0 at the orderly
// end, a negative value on failure; write returns the count or -1.
#pragma once

namespace io {

class InputStream {
public:
    virtual ~InputStream() {}
    // nonzero when a read would not block
    virtual int available() = 0;
    // the next byte as 0..255, or -1
    virtual int read() = 0;
    virtual int read(void* buf, int n) = 0;
    virtual int close() { return 0; }
    // repeats read until n bytes are in or a read returns <= 0; n when complete,
    // else the bytes read, -1 when none was
    virtual int readFully(char* buf, int n) {
        int got = 0;
        while (got < n) {
            int r = read(buf + got, n - got);
            if (r <= 0) break;
            got += r;
        }
        return got == n ? n : (got > 0 ? got : -1);
    }
};

class OutputStream {
public:
    virtual ~OutputStream() {}
    virtual int write(int byte) = 0;
    virtual int write(const void* buf, int n) = 0;
    virtual int flush() { return 0; }
    virtual int close() { return flush(); }
};

}  // namespace io
