// Known answers and streaming properties of MD5, SHA-1, SHA-256, SHA-384, SHA-512.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/paths.h"
#include "digest/make_digest.h"

using Bytes = std::vector<unsigned char>;


// Checks five message digests against known answers and against themselves, through the
// MessageDigest interface and, for SHA-512, also through its direct calls. A message goes through
// hashHex as one update or through byteByByte as single-byte updates; both finish with digest and
// return hex text to compare. Many tests pass one object to several such calls in a row, so they
// depend on digest leaving it ready for a new message. The order of the names matters, because the
// length test pairs them by index with its own tables.
static const char* const ALL[] = {"md5", "sha1", "sha256", "sha384", "sha512"};

// Bytes already pending in md would count as a prefix of m, so the object must be new or have just
// been through digest.
static std::string hashHex(MessageDigest& md, const Bytes& m) {
    md.update(m.data(), unsigned(m.size()));
    unsigned char out[64];
    md.digest(out);
    return toHex(out, size_t(md.len()));
}

// Fills the block buffer one position at a time, so a long enough message passes through each fill
// level. An empty message makes no update call at all before digest.
static std::string byteByByte(MessageDigest& md, const Bytes& m) {
    for (unsigned char c : m) md.update(&c, 1);
    unsigned char out[64];
    md.digest(out);
    return toHex(out, size_t(md.len()));
}

static Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Bytes (7i + 3) mod 256, the message of the block-boundary table below.
static Bytes pattern(size_t n) {
    Bytes m(n);
    // The cast reduces modulo 256: i = 36 gives 255 and i = 37 gives 262, stored as 6. Since 7 is
    // odd, the values repeat only after 256 bytes, so neighbouring 64- or 128-byte blocks differ
    // and a swapped block changes the digest.
    for (size_t i = 0; i < n; ++i) m[i] = (unsigned char)(i * 7 + 3);
    return m;
}

TEST(Digest, LengthsAndBlockSizes) {
    const int lens[] = {16, 20, 32, 48, 64};
    const unsigned blocks[] = {64, 64, 64, 128, 128};
    for (int i = 0; i < 5; ++i) {
        auto md = makeDigest(ALL[i]);
        EXPECT_EQ(md->len(), lens[i]) << ALL[i];
        EXPECT_EQ(md->blockSize(), blocks[i]) << ALL[i];
    }
}

// RFC 1321 appendix A.5.
TEST(Digest, Md5Rfc1321Suite) {
    struct Row {
        const char* msg;
        const char* md;
    } rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // One object serves all rows and both ways of feeding, so state left over from one message
    // would spoil the next answer.
    MD5 md;
    for (const auto& r : rows) {
        EXPECT_EQ(hashHex(md, str(r.msg)), r.md) << r.msg;
        EXPECT_EQ(byteByByte(md, str(r.msg)), r.md) << r.msg;
    }
}

// FIPS 180-2 appendix examples ("abc", the 448- and 896-bit messages, a million "a");
// the MD5 values of the same messages were taken from an independent implementation.
TEST(Digest, StandardExamples) {
    // 56 bytes, a marker byte and an 8-byte length make 65, one more than a 64-byte block, so the
    // padding of MD5, SHA-1 and SHA-256 spills into a second block.
    const std::string m448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // 112 bytes do the same to the 128-byte blocks of SHA-384 and SHA-512, whose length field
    // takes 16 bytes: 112 + 1 + 16 = 129.
    const std::string m896 =
        "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
    // A million bytes are exactly 15625 blocks of 64, so there the padding gets a block of its
    // own; with 128-byte blocks, 64 bytes remain after 7812 blocks.
    const std::string million(1000000, 'a');
    struct Row {
        const char* alg;
        const std::string* msg;
        const char* md;
    };
    static const std::string abc = "abc";
    const Row rows[] = {
        {"md5", &abc, "900150983cd24fb0d6963f7d28e17f72"},
        {"md5", &m448, "8215ef0796a20bcaaae116d3876c664a"},
        {"md5", &m896, "03dd8807a93175fb062dfb55dc7d359c"},
        {"md5", &million, "7707d6ae4e027c70eea2a935c2296f21"},
        {"sha1", &abc, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha1", &m448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"sha1", &m896, "a49b2446a02c645bf419f995b67091253a04a259"},
        {"sha1", &million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"sha256", &abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"sha256", &m448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"sha256", &m896, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"sha256", &million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"sha384", &abc,
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {"sha384", &m448,
         "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8452b"},
        {"sha384", &m896,
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
        {"sha384", &million,
         "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
        {"sha512", &abc,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
         "454d4423643ce80e2a9ac94fa54ca49f"},
        {"sha512", &m448,
         "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca0"
         "31ad85c7a71dd70354ec631238ca3445"},
        {"sha512", &m896,
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
         "c7d329eeb6dd26545e96e55b874be909"},
        {"sha512", &million,
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31b"
         "eb009c5c2c49aa2e4eadb217ad8cc09b"},
    };
    for (const auto& r : rows) {
        auto md = makeDigest(r.alg);
        EXPECT_EQ(hashHex(*md, str(*r.msg)), r.md) << r.alg << " " << r.msg->size();
    }
}

// Messages ending on either side of the last place the length field fits
// (55/56 and 111/112) and of a full block; values from an independent implementation.
TEST(Digest, BlockBoundaries) {
    // With 64-byte blocks, 55 + 1 + 8 = 64 just fits and 56 needs another block; with 128-byte
    // blocks, 111 + 1 + 16 = 128 fits and 112 does not. The other lengths leave the last block one
    // byte short, exactly full, or one byte over.
    struct Row {
        const char* alg;
        size_t n;
        const char* md;
    } rows[] = {
        {"md5", 55, "52c0e574e1198de5fe3f8f11440dcb1b"},
        {"md5", 56, "46c9907fc908ee68b1e7b8e71286a518"},
        {"md5", 63, "a62f6d59e837867693f042f5b8f5a236"},
        {"md5", 64, "7160b8fb5e9e4023d549c3971fbaeead"},
        {"md5", 65, "70bd662e7aefbda85a0f7244167b7897"},
        {"sha1", 55, "ddf57317ef34bfee3b6df83d359098930eb278bc"},
        {"sha1", 56, "a0d492bb0fc889d0eca3bc137066ab6f4f74f369"},
        {"sha1", 63, "c55856749bef509bdfe6bfebfc7bf4e793e82132"},
        {"sha1", 64, "bede92be29c3874e1b54ddc77988d606fc857a8e"},
        {"sha1", 65, "b05a80522b053d6dc7e0a517d0e70212c7dad11f"},
        {"sha256", 55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
        {"sha256", 56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
        {"sha256", 63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
        {"sha256", 64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
        {"sha256", 65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
        {"sha384", 111, "341388a9dc2275074e90cf394323761919761c805fd9e370977c9966a0e8c81a52135f02577670b0071638a4a26dbc31"},
        {"sha384", 112, "619cc5d06138526d70659eccf602d197e63e1050e22039a7feb40a30a5b2b08fb03729e291df12f8c576e6f1cd8af22a"},
        {"sha384", 127, "f8234ab81f5f9641c656680825a9bbb3c2616bcc80b65d5e479a4d96742e1b8742330c9e8256ef5f03caa932487044ca"},
        {"sha384", 128, "e8480e9c4dd90f88104a79cbaccec48edbd798a142b4f241d726dc252f1502350e824c7d18dadd59d7d716919fb8f9bf"},
        {"sha384", 129, "430173387764874661acba1e914e50f6d0fbac534809e859b1da4396fad3d5f24c25c6a2d02486d8fbda3994713d981a"},
        {"sha512", 111,
         "68cffa6d0d76f309c9ce0d35280939f8e25990c43b7b086ccdf709be35b07d4ddba599541ff2b1c19d34ea49aeafb965"
         "9adb7ac3c0b078bb30a22d57fc6687ef"},
        {"sha512", 112,
         "d0865c524d1dddf7c23b799c413f5adcd7caefd3f66a9b49750ec81066012c25a8bcf94ddea6dc525691673097ca40e0"
         "101e897fc97218cfdb0704084e2bef4b"},
        {"sha512", 127,
         "e0b6a20f1c0c88970a9340152cd5a1c1ecf3d3b8de55102741879438079473540133b812706e5dbec322c8c9523b6fc8"
         "c6d16ee626e87ad5fe3d2916afedc369"},
        {"sha512", 128,
         "99b16f17aa0b969a5b8f08f367719d516e330ccd2660b6f0688ec031dbc783de50a1cd185a2568dba75070a2403d17d4"
         "741d163578515dfd2ff756ddfe4d47b1"},
        {"sha512", 129,
         "a1556e29185778aa5991e34b8884c840d589f0fbb4b8ed590e51e9ac4eb03a008125000db2671f8fe7f485b59a77b518"
         "670078ecb41a54b4cd02a7f1d2ca4c6d"},
    };
    for (const auto& r : rows) {
        auto md = makeDigest(r.alg);
        Bytes m = pattern(r.n);
        EXPECT_EQ(hashHex(*md, m), r.md) << r.alg << " " << r.n;
        EXPECT_EQ(byteByByte(*md, m), r.md) << r.alg << " " << r.n << " byte by byte";
    }
}

// NIST CAVP SHAVS byte-oriented short messages, every length up to two blocks' worth.
TEST(Digest, NistShortMessages) {
    struct File {
        const char* file;
        const char* alg;
    } files[] = {{"SHA1ShortMsg.rsp", "sha1"},
                 {"SHA256ShortMsg.rsp", "sha256"},
                 {"SHA384ShortMsg.rsp", "sha384"},
                 {"SHA512ShortMsg.rsp", "sha512"}};
    for (const auto& f : files) {
        std::ifstream in(testData(std::string("digest/") + f.file));
        ASSERT_TRUE(in) << f.file;
        auto md = makeDigest(f.alg);
        std::string line, msg;
        long bits = -1;
        int cases = 0;
        while (std::getline(in, line)) {
            // getline keeps the carriage return of CRLF line ends, and it would otherwise become
            // part of the expected digest.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // rfind with position 0 can match only at the start, so it is a prefix test. Len and
            // Msg are just remembered; the MD line, which comes last in a case, sets off the
            // check.
            if (line.rfind("Len = ", 0) == 0) bits = std::stol(line.substr(6));
            else if (line.rfind("Msg = ", 0) == 0) msg = line.substr(6);
            else if (line.rfind("MD = ", 0) == 0) {
                Bytes m = fromHex(msg);
                // The files print 00 as the message of length 0, so the decoded bytes are cut to
                // Len / 8: Len = 0 leaves an empty message and Len = 24 leaves three bytes.
                m.resize(size_t(bits / 8));
                std::string want = line.substr(5);
                EXPECT_EQ(hashHex(*md, m), want) << f.file << " Len " << bits;
                EXPECT_EQ(byteByByte(*md, m), want) << f.file << " Len " << bits;
                ++cases;
            }
        }
        // Without a lower bound, a file whose lines matched none of the prefixes would pass with
        // nothing checked.
        EXPECT_GT(cases, 60) << f.file;
    }
}

// Every split of one message into two updates gives the one-shot digest, and a
// clone taken at the split finishes to the digest of the prefix.
TEST(Digest, SplitsAndClones) {
    // 300 bytes are four 64-byte blocks or two 128-byte blocks with 44 bytes left over, so splits
    // fall before, on and after block ends.
    Bytes m = pattern(300);
    for (const char* alg : ALL) {
        auto ref = makeDigest(alg);
        std::string whole = hashHex(*ref, m);
        // Both ends are included: k = 0 and k = 300 make one of the two updates empty.
        for (size_t k = 0; k <= m.size(); ++k) {
            auto md = makeDigest(alg);
            md->update(m.data(), unsigned(k));
            // The caller has to delete what clone returns, hence the unique_ptr.
            std::unique_ptr<MessageDigest> snap(md->clone());
            ASSERT_NE(snap, nullptr);
            md->update(m.data() + k, unsigned(m.size() - k));
            unsigned char out[64];
            md->digest(out);
            ASSERT_EQ(toHex(out, size_t(md->len())), whole) << alg << " split " << k;
            // The clone finishes only after the original has taken more data and run its padding,
            // so a buffer shared by the two would show up as a wrong prefix digest.
            snap->digest(out);
            ASSERT_EQ(toHex(out, size_t(md->len())), hashHex(*ref, Bytes(m.begin(), m.begin() + long(k))))
                << alg << " clone at " << k;
        }
    }
}

TEST(Digest, ReuseAfterDigest) {
    Bytes m = pattern(200);
    for (const char* alg : ALL) {
        auto md = makeDigest(alg);
        std::string first = hashHex(*md, m);
        EXPECT_EQ(hashHex(*md, m), first) << alg;
        auto fresh = makeDigest(alg);
        std::string empty = hashHex(*fresh, {});
        // Ten bytes are less than a block for all five digests, so they are still pending when the
        // first digest runs. The second call overwrites out and must not see them again.
        md->update(m.data(), 10);
        unsigned char out[64];
        md->digest(out);
        md->digest(out);
        EXPECT_EQ(toHex(out, size_t(md->len())), empty) << alg << " second digest is of the empty message";
    }
}

// The clone is independent: feeding the original afterwards does not change it.
TEST(Digest, CloneDoesNotShareState) {
    for (const char* alg : ALL) {
        auto md = makeDigest(alg);
        // Three bytes leave the block incomplete, so the clone has to copy the pending bytes as
        // well as the chaining values.
        md->update("abc", 3);
        std::unique_ptr<MessageDigest> c(md->clone());
        md->update("defgh", 5);
        unsigned char a[64], b[64];
        c->digest(a);
        auto ref = makeDigest(alg);
        EXPECT_EQ(toHex(a, size_t(c->len())), hashHex(*ref, str("abc"))) << alg;
        md->digest(b);
        EXPECT_EQ(toHex(b, size_t(md->len())), hashHex(*ref, str("abcdefgh"))) << alg;
    }
}

// SHA-384 has its own initial values: its output is not the first 48 bytes of SHA-512.
TEST(Digest, Sha384IsNotTruncatedSha512) {
    SHA384 a;
    SHA512 b;
    std::string h384 = hashHex(a, str("abc"));
    std::string h512 = hashHex(b, str("abc"));
    EXPECT_EQ(h384.size(), 96u);
    EXPECT_NE(h384, h512.substr(0, 96));
}

TEST(Digest, Sha512DirectMatchesVirtual) {
    Bytes m = pattern(1000);
    for (size_t n : {size_t(0), size_t(1), size_t(111), size_t(112), size_t(128), size_t(129), size_t(1000)}) {
        SHA512 v, d;
        std::string want = hashHex(v, Bytes(m.begin(), m.begin() + long(n)));
        // uneven pieces so the direct path crosses blocks mid-update
        for (size_t pos = 0; pos < n;) {
            // For n = 129 the pieces are 37, 37, 37 and 18, the last running from 111 past the
            // block end at 128; for n = 1000 there are 27 full pieces and one byte. n = 0 skips
            // the loop, so digestDirect runs on no input.
            size_t k = std::min(n - pos, size_t(37));
            d.updateDirect(m.data() + pos, unsigned(k));
            pos += k;
        }
        unsigned char out[64];
        d.digestDirect(out);
        EXPECT_EQ(toHex(out, 64), want) << n;
        d.digestDirect(out);  // reset to the initial values: now the empty message
        EXPECT_EQ(toHex(out, 64), hashHex(v, {}));
    }
}
