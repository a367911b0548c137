// The TLS transport watch: bytes pass through its buffer unchanged, and an end
// of the connection counts as `ended` only between two records, however the
// socket splits the bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/tls_road.h"

namespace {

// Hands out its parts one per read, then 0.
class PartsStream : public io::InputStream {
public:
    explicit PartsStream(std::vector<std::string> p) : parts(std::move(p)) {}
    int available() override { return next < parts.size(); }
    int read() override { return -1; }
    int read(void* buf, int n) override {
        if (next == parts.size()) return 0;
        std::string& part = parts[next];
        int k = n < int(part.size()) ? n : int(part.size());
        memcpy(buf, part.data(), size_t(k));
        part.erase(0, size_t(k));
        if (part.empty()) ++next;
        return k;
    }

private:
    std::vector<std::string> parts;
    size_t next = 0;
};

std::string record(size_t length, char fill = 'x') {
    std::string r = {23, 3, 3, char(length >> 8), char(length & 0xFF)};
    return r + std::string(length, fill);
}

struct Row {
    const char* name;
    std::string wire;
    bool ended;
};

const std::vector<Row>& rows() {
    static const std::vector<Row> r = {
        {"nothing", "", true},
        {"one_record", record(5), true},
        {"records_of_every_size", record(0) + record(1) + record(300) + record(16401), true},
        {"longer_than_the_buffer", record(16401) + record(16401) + record(16401) + record(16401) + record(9), true},
        {"cut_inside_the_header", record(5) + std::string("\x17\x03\x03", 3), false},
        {"cut_inside_the_body", record(5) + record(40).substr(0, 20), false},
        {"cut_one_byte_short", record(4464).substr(0, 4468), false},
    };
    return r;
}

// The wire split into parts of `step` bytes (0: whole).
std::vector<std::string> split(const std::string& wire, size_t step) {
    if (!step || wire.empty()) return {wire};
    std::vector<std::string> parts;
    for (size_t at = 0; at < wire.size(); at += step) parts.push_back(wire.substr(at, step));
    return parts;
}

TEST(TransportWatch, EndedOnlyBetweenRecords) {
    for (const Row& row : rows()) {
        for (size_t step : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(4), size_t(5), size_t(7), size_t(4096)}) {
            SCOPED_TRACE(std::string(row.name) + " in parts of " + std::to_string(step));
            PartsStream inner(split(row.wire, step));
            TransportWatch watch;
            watch.attach(&inner);
            std::string got;
            char buf[1000];
            int r;
            while ((r = watch.read(buf, sizeof buf)) > 0) got.append(buf, size_t(r));
            EXPECT_EQ(r, 0);
            EXPECT_EQ(got, row.wire);
            EXPECT_EQ(watch.ended, row.ended);
            EXPECT_FALSE(watch.closeNotified);
        }
    }
}

// attach starts over: what the last stream left half-read does not count.
TEST(TransportWatch, AttachForgetsTheLastStream) {
    PartsStream cut({record(40).substr(0, 10)});
    PartsStream whole({record(3)});
    TransportWatch watch;
    watch.attach(&cut);
    char buf[64];
    while (watch.read(buf, sizeof buf) > 0) {
    }
    EXPECT_FALSE(watch.ended);
    watch.attach(&whole);
    while (watch.read(buf, sizeof buf) > 0) {
    }
    EXPECT_TRUE(watch.ended);
}

}  // namespace
