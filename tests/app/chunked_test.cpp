// The chunked transfer decoder, fed whole and split at every offset.
#include <gtest/gtest.h>

#include <string>

#include "app/chunked.h"

namespace {

// Sink that gathers the payload in the string passed as ctx. It appends because one chunk can
// arrive in several calls when the input is split. The nonzero return tells the decoder to go on.
int collect(void* ctx, const unsigned char* data, unsigned n) {
    static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(data), n);
    return 1;
}

// Sink that rejects the first data it is given; 0 is the failure value.
int refuse(void*, const unsigned char*, unsigned) { return 0; }

// One wire text with the expected outcome. The announced figure sums the sizes read from accepted
// chunk lines, not the bytes delivered: "cut_in_data" announces 5 while its payload is the 3 bytes
// "hel".
struct Row {
    const char* name;
    std::string wire;
    ChunkedDecoder::Result result;
    std::string payload;
    unsigned long long announced;
};

// Sizes are hexadecimal, so the lines "a" and "A" announce 10 each, 20 together. The size limit
// lies at 2^60: fifteen f digits behind a zero are accepted, 1 followed by fifteen zeros is not. A
// refused size adds nothing to the sum, which is why the row with a second, oversized chunk still
// announces 3.
const Row ROWS[] = {
    {"two_chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", ChunkedDecoder::DONE, "hello world", 11},
    {"hex_sizes_any_case", "a\r\n0123456789\r\nA\r\nabcdefghij\r\n0\r\n\r\n", ChunkedDecoder::DONE,
     "0123456789abcdefghij", 20},
    {"extensions_ignored", "3;name=value;x\r\nabc\r\n0;last\r\n\r\n", ChunkedDecoder::DONE, "abc", 3},
    {"trailers_skipped", "3\r\nabc\r\n0\r\nX-One: 1\r\nX-Two: 2\r\n\r\n", ChunkedDecoder::DONE, "abc", 3},
    {"bare_lf_lines", "3\nabc\n0\n\n", ChunkedDecoder::DONE, "abc", 3},
    {"bytes_behind_the_end_ignored", "1\r\nz\r\n0\r\n\r\nGARBAGE", ChunkedDecoder::DONE, "z", 1},
    {"cut_in_data", "5\r\nhel", ChunkedDecoder::MORE, "hel", 5},
    {"cut_before_last_chunk", "3\r\nabc\r\n", ChunkedDecoder::MORE, "abc", 3},
    {"cut_in_trailer", "3\r\nabc\r\n0\r\nX-A: b\r\n", ChunkedDecoder::MORE, "abc", 3},
    {"no_digits", "\r\nabc", ChunkedDecoder::MALFORMED, "", 0},
    {"bad_digit", "3\r\nabc\r\nzz\r\n", ChunkedDecoder::MALFORMED, "abc", 3},
    {"data_longer_than_size", "2\r\nabc\r\n0\r\n\r\n", ChunkedDecoder::MALFORMED, "ab", 2},
    {"size_overflow", "10000000000000000\r\n", ChunkedDecoder::MALFORMED, "", 0},
    {"size_of_sixteen_hex_digits", "ffffffffffffffff\r\n", ChunkedDecoder::MALFORMED, "", 0},
    {"size_of_2_60", "1000000000000000\r\n", ChunkedDecoder::MALFORMED, "", 0},
    {"size_just_below_2_60", "0fffffffffffffff\r\nab", ChunkedDecoder::MORE, "ab", 0x0fffffffffffffffULL},
    {"sizes_summing_past_2_64", "3\r\nabc\r\nffffffffffffffff\r\nxyz", ChunkedDecoder::MALFORMED, "abc", 3},
};

class Chunked : public testing::TestWithParam<Row> {};

// Feeds the wire in two parts to one decoder, which must carry its state across the gap. The
// second part is fed only after MORE, since DONE, MALFORMED and SINK_FAILED are final results.
ChunkedDecoder::Result feedSplit(const std::string& wire, size_t at, std::string& out, ChunkedDecoder& d) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(wire.data());
    ChunkedDecoder::Result r = d.feed(p, unsigned(at), collect, &out);
    if (r != ChunkedDecoder::MORE) return r;
    return d.feed(p + at, unsigned(wire.size() - at), collect, &out);
}

TEST_P(Chunked, WholeAndEverySplit) {
    const Row& row = GetParam();
    // Both ends are included, so the decoder also gets an empty first part and an empty second
    // part. For "5\r\nhello..." a split at 2 falls between CR and LF, and one at 5 falls inside
    // the data.
    for (size_t at = 0; at <= row.wire.size(); ++at) {
        ChunkedDecoder d;
        std::string out;
        EXPECT_EQ(feedSplit(row.wire, at, out, d), row.result) << "split at " << at;
        EXPECT_EQ(out, row.payload) << "split at " << at;
        EXPECT_EQ(d.announced(), row.announced) << "split at " << at;
        EXPECT_EQ(d.done(), row.result == ChunkedDecoder::DONE);
    }
    // one byte at a time
    ChunkedDecoder d;
    std::string out;
    ChunkedDecoder::Result r = ChunkedDecoder::MORE;
    // Stops at the first result other than MORE, so the bytes behind the final chunk in
    // "bytes_behind_the_end_ignored" are not fed here.
    for (size_t i = 0; i < row.wire.size() && r == ChunkedDecoder::MORE; ++i)
        r = d.feed(reinterpret_cast<const unsigned char*>(row.wire.data()) + i, 1, collect, &out);
    EXPECT_EQ(r, row.result);
    EXPECT_EQ(out, row.payload);
}

// The row name becomes part of the test name, so it must be unique and consist of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, Chunked, testing::ValuesIn(ROWS),
                         [](const testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

// The payload is complete once the zero-size chunk's line is through,
// before its trailer ends.
TEST(Chunked, PayloadCompleteAtTheLastChunk) {
    // Completion hinges on the line feed of the zero-size line: "0\r" is not enough, "0\r\n" is.
    // In the last row the size is 0x10, or 16, so the "0\r\n" after it is three bytes of data and
    // not the last chunk.
    const struct {
        const char* wire;
        bool complete;
    } rows[] = {{"3\r\nabc\r\n", false},          {"3\r\nabc\r\n0", false},      {"3\r\nabc\r\n0;x", false},
                {"3\r\nabc\r\n0\r", false},       {"3\r\nabc\r\n0\r\n", true},  {"3\r\nabc\r\n0\r\nX-A", true},
                {"3\r\nabc\r\n0\r\nX: 1\r\n", true}, {"3\r\nabc\r\n0\r\n\r\n", true}, {"3\nabc\n0\n", true},
                {"0\r\n", true},                   {"10\r\n0\r\n", false}};
    for (const auto& r : rows) {
        ChunkedDecoder d;
        std::string out;
        std::string wire = r.wire;
        d.feed(reinterpret_cast<const unsigned char*>(wire.data()), unsigned(wire.size()), collect, &out);
        EXPECT_EQ(d.payloadComplete(), r.complete) << wire;
    }
}

TEST(ChunkedSink, FailureStopsDecoding) {
    ChunkedDecoder d;
    const std::string wire = "3\r\nabc\r\n0\r\n\r\n";
    // The wire text is well formed, so the failure can come only from the sink. The null context
    // is fine because refuse ignores it.
    EXPECT_EQ(d.feed(reinterpret_cast<const unsigned char*>(wire.data()), unsigned(wire.size()), refuse, nullptr),
              ChunkedDecoder::SINK_FAILED);
}

}  // namespace
