// HMAC, HKDF-Expand and HKDF-Expand-Label against RFC 2202, RFC 4231, RFC 5869
// and the RFC 8448 handshake trace, plus the splitting properties of hmac.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/paths.h"
#include "digest/make_digest.h"

using Bytes = std::vector<unsigned char>;


// Runs hmac, expand and expandLabel against known answers, some written in the tests and some read
// from RFC texts. mac computes one MAC as hex, and hkdf chains hmac and expand so that the
// extracted key feeds the expansion. rfcCases turns the text of an RFC into one map of field names
// to values per test case, while the RFC 8448 test has its own reader and checks each result as
// soon as it is complete. The remaining tests compare calls with each other: split items,
// hand-built info, and output written over the key.
static std::string mac(MessageDigest& md, const Bytes& key, const Bytes& msg) {
    unsigned char out[64];
    // Items are pointer and length pairs closed by a null pointer. An empty vector may itself have
    // a null data(), which would end the list early, but as nothing follows, the MAC is the same.
    md.hmac(out, key.data(), unsigned(key.size()), msg.data(), int(msg.size()), nullptr);
    return toHex(out, size_t(md.len()));
}

static Bytes rep(unsigned char b, size_t n) { return Bytes(n, b); }
static Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One test case of an RFC text: "Name = 0xhex" fields whose hex may continue on
// the following indented lines; cases start at a "Test Case N" heading.
using Fields = std::map<std::string, std::string>;

// An odd digit count fails, so SHA-256 is not hex, while a decimal length such as 42 passes; code
// that reads L has to allow for that.
static bool isHexWord(const std::string& w) {
    if (w.empty() || w.size() % 2) return false;
    for (char c : w)
        if (!isxdigit((unsigned char)c)) return false;
    return true;
}

// cur names the field that may still grow, and is empty when there is none. Indentation decides
// the role of a line: none for headings, three spaces for a new field, six or more for continued
// hex.
static std::vector<Fields> rfcCases(const std::string& path) {
    std::ifstream in(path);
    // ASSERT cannot be used in a function that returns a value. A missing file gives an empty
    // list, which the callers' size checks reject.
    EXPECT_TRUE(in) << path;
    std::vector<Fields> cases;
    std::string line, cur;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Entries in the table of contents can hold the same words, but their dot leaders contain
        // ". ." and rule them out.
        if (!line.empty() && line[0] != ' ' && line.find("Test Case ") != std::string::npos &&
            line.find(". .") == std::string::npos) {
            cases.emplace_back();
            cur.clear();
            continue;
        }
        if (cases.empty()) continue;
        size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) {
            cur.clear();
            continue;
        }
        std::string rest = line.substr(first);
        if (first == 3) {
            // "Name = value" or "Name   value"
            size_t end = rest.find_first_of(" =");
            std::string name = rest.substr(0, end);
            size_t v = rest.find_first_not_of(" =", end);
            std::string value = v == std::string::npos ? "" : rest.substr(v);
            if (value.rfind("0x", 0) == 0) value = value.substr(2);
            std::string word = value.substr(0, value.find(' '));
            cur = name;
            // Hex is stored as it is; a missing value or a remark such as (0 octets) becomes the
            // empty string; any other word gets a leading =, so Hash = SHA-256 is kept as =SHA-256
            // and cannot be taken for hex.
            cases.back()[cur] = isHexWord(word) ? word : (word.empty() || word[0] == '(' ? "" : "=" + word);
        } else if (first >= 6 && !cur.empty()) {
            std::string word = rest.substr(0, rest.find(' '));
            if (isHexWord(word)) cases.back()[cur] += word;
            else cur.clear();
        } else {
            cur.clear();
        }
    }
    return cases;
}

// RFC 4231 section 4: test cases 1-7 for HMAC-SHA-256/384/512 (case 5 truncated to 128 bits).
TEST(Hmac, Rfc4231) {
    auto cases = rfcCases(testData("digest/rfc4231.txt"));
    ASSERT_EQ(cases.size(), 7u);
    for (size_t i = 0; i < cases.size(); ++i) {
        auto& c = cases[i];
        for (const char* alg : {"256", "384", "512"}) {
            std::string want = c["HMAC-SHA-" + std::string(alg)];
            ASSERT_FALSE(want.empty()) << "case " << i + 1;
            auto md = makeDigest(std::string("sha") + alg);
            // Cutting the result to the expected length handles case 5: its 128 bits are 32 hex
            // digits, while HMAC-SHA-256 yields 64.
            EXPECT_EQ(mac(*md, fromHex(c["Key"]), fromHex(c["Data"])).substr(0, want.size()), want)
                << "case " << i + 1 << " SHA-" << alg;
        }
    }
}

// RFC 2202 sections 2 and 3: HMAC-MD5 and HMAC-SHA-1 test cases 1-7.
TEST(Hmac, Rfc2202) {
    struct Row {
        const char* alg;
        Bytes key, data;
        const char* mac;
    } rows[] = {
        {"md5", rep(0x0b, 16), str("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"},
        {"md5", str("Jefe"), str("what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738"},
        {"md5", rep(0xaa, 16), rep(0xdd, 50), "56be34521d144c88dbb8c733f0e8b3f6"},
        {"md5", fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), rep(0xcd, 50),
         "697eaf0aca3a3aea3a75164746ffaa79"},
        {"md5", rep(0x0c, 16), str("Test With Truncation"), "56461ef2342edc00f9bab995690efd4c"},
        {"md5", rep(0xaa, 80), str("Test Using Larger Than Block-Size Key - Hash Key First"),
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {"md5", rep(0xaa, 80), str("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "6f630fad67cda0ee1fb1f562db3aa53e"},
        {"sha1", rep(0x0b, 20), str("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"sha1", str("Jefe"), str("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"sha1", rep(0xaa, 20), rep(0xdd, 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {"sha1", fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), rep(0xcd, 50),
         "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {"sha1", rep(0x0c, 20), str("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {"sha1", rep(0xaa, 80), str("Test Using Larger Than Block-Size Key - Hash Key First"),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {"sha1", rep(0xaa, 80), str("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const auto& r : rows) {
        auto md = makeDigest(r.alg);
        EXPECT_EQ(mac(*md, r.key, r.data), r.mac) << r.alg << " " << std::string(r.data.begin(), r.data.end());
    }
}

// Keys around the block size: B - 1 and B bytes are used as they are, B + 1
// bytes are hashed first. Values from an independent implementation; key byte
// i is 13i + 1, the message "The quick brown fox jumps over the lazy dog".
TEST(Hmac, KeysAroundTheBlockSize) {
    struct Row {
        const char* alg;
        size_t keyLen;
        const char* mac;
    } rows[] = {
        {"md5", 0, "ad262969c53bc16032f160081c4a07a0"},
        {"md5", 63, "a4feb1723156347b9f94c942636d5b4c"},
        {"md5", 64, "c2fe077e2a90c679cab14df14e225966"},
        {"md5", 65, "685e0058690c98c257212823cbac8054"},
        {"sha1", 0, "2ba7f707ad5f187c412de3106583c3111d668de8"},
        {"sha1", 63, "800989202427a8311fe00bad0c9b75fddacba529"},
        {"sha1", 64, "0f4c395227f4265cb033c2f3ccd5f16b59eba657"},
        {"sha1", 65, "b13dde94d52d1a751703c7c9f8f1b352706ee8c8"},
        {"sha256", 0, "fb011e6154a19b9a4c767373c305275a5a69e8b68b0b4c9200c383dced19a416"},
        {"sha256", 63, "2e9f09a7db28270127c0d05585d9dc4cc3c0ed5878c5aa6d800b7f6e8be80ade"},
        {"sha256", 64, "b20a64c64667ef3282f5e5825c87eda2092d0e4eaef60aafd4efb153215dd03f"},
        {"sha256", 65, "286732689aaef6bd34f443ce5b8bdbd1244ce0120e6a8b3e821369c6d17a8470"},
        {"sha384", 0, "0a3d8f99afb726f97d32cc513f3a5ad51246984fd3e916cefb82fc7967ee42eae547cd88aefd84493d2585e55906e1b0"},
        {"sha384", 127, "89490e0e05cb7b09f483b54f766a9f79c0f18f42bd6adfb10608be4db6893dc2bdfb1b0715928e3b22d9222fedbf1953"},
        {"sha384", 128, "7494c2fcefc98b3451fbf013be161a3248dd1f83b50a7ff982aa1462686f34c7097495c16ac9f25306952941c96f71ad"},
        {"sha384", 129, "3777209a6171669b564e57fe9fe8529e965ca6b70376af909e02c439729ed516206f81b81b4b2674876915eae4860b47"},
        {"sha512", 0,
         "1de78322e11d7f8f1035c12740f2b902353f6f4ac4233ae455baccdf9f37791566e790d5c7682aad5d3ceca2feff4d3f"
         "3fdfd9a140c82a66324e9442b8af71b6"},
        {"sha512", 127,
         "0f045f9940631c3feb586a24309eba6ec9ef99f1c4eb3e5450f044c37366e7c73010ec6b736b1777d3481a4f3bdf5f2c"
         "d1af7dbf653e6a95c575f98da7309e9b"},
        {"sha512", 128,
         "ae752f7065f6f0de90cff379744509162a0d7e2abba21be6ad2a99df0c8fd967eacca7769b1e8cef2905d895c9a9fe06"
         "73b67767d708149d597c882d700edefb"},
        {"sha512", 129,
         "498fe50072593142a4d9906b06600b033b34f62752d041a622cbf07ad6c0820ae9514765b60790d2c9d18519417be93f"
         "1e537c35b790be490562bac75196591c"},
    };
    Bytes msg = str("The quick brown fox jumps over the lazy dog");
    for (const auto& r : rows) {
        Bytes key(r.keyLen);
        // Byte 63 is 820 mod 256 = 52, not zero, so the 64-byte key differs from the 63-byte key
        // with its zero padding, and losing the last byte would change the MAC.
        for (size_t i = 0; i < key.size(); ++i) key[i] = (unsigned char)(i * 13 + 1);
        auto md = makeDigest(r.alg);
        EXPECT_EQ(mac(*md, key, msg), r.mac) << r.alg << " key " << r.keyLen;
    }
}

// The message is the concatenation of the items: any split, empty items and
// an empty list give the MAC of the whole; a partial message held by the
// object beforehand is dropped.
TEST(Hmac, ItemsSplitAnywhere) {
    Bytes key = str("key"), msg(150);
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = (unsigned char)(i * 5);
    for (const char* alg : {"md5", "sha1", "sha256", "sha384", "sha512"}) {
        auto md = makeDigest(alg);
        std::string whole = mac(*md, key, msg);
        unsigned char out[64];
        for (size_t a = 0; a <= msg.size(); ++a) {
            // At a = 0 or a = 150 one item is empty, but its pointer is not null and so does not
            // end the list.
            md->hmac(out, key.data(), 3u, msg.data(), int(a), msg.data() + a, int(msg.size() - a), nullptr);
            ASSERT_EQ(toHex(out, size_t(md->len())), whole) << alg << " " << a;
        }
        for (size_t a = 0; a <= msg.size(); a += 7)
            for (size_t b = a; b <= msg.size(); b += 31) {
                // The second item is always empty. For a = 7 and b = 38 the lengths are 7, 0, 31
                // and 112, which add up to 150.
                md->hmac(out, key.data(), 3u, msg.data(), int(a), msg.data() + a, 0, msg.data() + a, int(b - a),
                         msg.data() + b, int(msg.size() - b), nullptr);
                ASSERT_EQ(toHex(out, size_t(md->len())), whole) << alg << " " << a << " " << b;
            }
        md->update("leftover", 8);
        md->hmac(out, key.data(), 3u, msg.data(), int(msg.size()), nullptr);
        EXPECT_EQ(toHex(out, size_t(md->len())), whole) << alg << " after a partial message";
        md->hmac(out, key.data(), 3u, nullptr);
        EXPECT_EQ(toHex(out, size_t(md->len())), mac(*md, key, {})) << alg << " empty list";
    }
}

// Extracts a key from ikm with the salt as HMAC key, then expands it to L bytes. prkHex, when
// given, receives the intermediate key, so a caller can check the two stages apart.
static std::string hkdf(MessageDigest& md, const Bytes& salt, const Bytes& ikm, const Bytes& info, int L,
                        std::string* prkHex = nullptr) {
    unsigned char prk[64];
    md.hmac(prk, salt.data(), unsigned(salt.size()), ikm.data(), int(ikm.size()), nullptr);
    if (prkHex) *prkHex = toHex(prk, size_t(md.len()));
    // The extra byte keeps its 0xee unless expand writes beyond L, and it also keeps the vector
    // from being empty at L = 0.
    std::vector<unsigned char> okm(size_t(L) + 1, 0xee);
    md.expand(okm.data(), L, prk, md.len(), info.data(), int(info.size()));
    EXPECT_EQ(okm[size_t(L)], 0xee) << "wrote past outLen";
    return toHex(okm.data(), size_t(L));
}

// RFC 5869 appendix A: test cases 1-3 (SHA-256) and 4-7 (SHA-1).
TEST(Hkdf, Rfc5869) {
    auto cases = rfcCases(testData("digest/rfc5869.txt"));
    ASSERT_EQ(cases.size(), 7u);
    for (size_t i = 0; i < cases.size(); ++i) {
        auto& c = cases[i];
        auto md = makeDigest(c["Hash"].substr(1));
        // L = 42 has an even number of digits, so rfcCases stored it as hex, without the = mark;
        // either way stoi reads it as decimal.
        int L = std::stoi(c["L"][0] == '=' ? c["L"].substr(1) : c["L"]);
        std::string prk;
        EXPECT_EQ(hkdf(*md, fromHex(c["salt"]), fromHex(c["IKM"]), fromHex(c["info"]), L, &prk), c["OKM"])
            << "case " << i + 1;
        EXPECT_EQ(prk, c["PRK"]) << "case " << i + 1;
    }
}

// Output lengths around multiples of the digest length: HKDF output of any
// length is a prefix of the longer output (RFC 5869 test case 2, 82 bytes).
TEST(Hkdf, LengthsAroundBlockMultiples) {
    auto cases = rfcCases(testData("digest/rfc5869.txt"));
    ASSERT_GE(cases.size(), 2u);
    auto& c = cases[1];
    SHA256 md;
    // 82 takes two whole 32-byte blocks and 18 bytes of a third. Each byte is two hex digits, so L
    // = 33 compares 66.
    for (int L : {0, 1, 31, 32, 33, 63, 64, 65, 82})
        EXPECT_EQ(hkdf(md, fromHex(c["salt"]), fromHex(c["IKM"]), fromHex(c["info"]), L), c["OKM"].substr(0, 2 * L))
            << L;
}

// RFC 8448 section 3: every HKDF-Extract ("salt", "IKM", "secret") and every
// HKDF-Expand-Label ("PRK", "info", "expanded", also as "key"/"iv" pairs) of
// the trace. The label and context are read back out of the printed info.
TEST(Hkdf, ExpandLabelRfc8448) {
    std::ifstream in(testData("digest/rfc8448-simple-1rtt.txt"));
    ASSERT_TRUE(in);
    // Holds the latest value of each name; later parts of the trace overwrite it, so a result is
    // checked with the inputs printed last before it.
    std::map<std::string, Bytes> f;
    std::string line, name;
    size_t want = 0;
    int labels = 0, extracts = 0;
    // Called when a field is complete: a result is checked, an input just stays in f. A failed
    // ASSERT returns from the lambda alone, so reading goes on.
    auto finish = [&](const std::string& n) {
        SHA256 md;
        unsigned char out[64];
        if (n == "secret" && f.count("salt") && f.count("IKM")) {
            md.hmac(out, f["salt"].data(), unsigned(f["salt"].size()), f["IKM"].data(), int(f["IKM"].size()),
                    nullptr);
            EXPECT_EQ(toHex(out, 32), toHex(f["secret"]));
            ++extracts;
        }
        // The reader has removed the spaces, so "key expanded" arrives as keyexpanded and gives
        // the prefix key, which selects keyinfo. Plain expanded gives an empty prefix, which is
        // valid, so ? stands for no match.
        std::string prefix = n.size() >= 8 && n.compare(n.size() - 8, 8, "expanded") == 0 ? n.substr(0, n.size() - 8) : "?";
        if (prefix != "?" && f.count("PRK") && f.count(prefix + "info")) {
            const Bytes& info = f[prefix + "info"];
            const Bytes& exp = f[n];
            ASSERT_GE(info.size(), 4u);
            // The layout is two bytes of output length, a label length, the label, a context
            // length and the context. For "tls13 key" without context that is 00 10 09, nine
            // characters and 00: labelLen is 9, the context length is info[12] and the size is 13.
            unsigned labelLen = info[2];
            ASSERT_GE(info.size(), 4u + labelLen);
            unsigned ctxLen = info[3 + labelLen];
            ASSERT_EQ(info.size(), 4u + labelLen + ctxLen);
            ASSERT_EQ(unsigned(info[0] << 8 | info[1]), exp.size());
            std::vector<unsigned char> o(exp.size());
            // The label is passed with its "tls13 " prefix, just as it stands in info; expandLabel
            // adds none.
            md.expandLabel(o.data(), unsigned(o.size()), f["PRK"].data(), int(f["PRK"].size()),
                           reinterpret_cast<const char*>(info.data() + 3), int(labelLen), info.data() + 4 + labelLen,
                           int(ctxLen));
            EXPECT_EQ(toHex(o), toHex(exp)) << std::string(info.begin() + 3, info.begin() + 3 + labelLen);
            ++labels;
        }
    };
    while (std::getline(in, line)) {
        size_t p = line.find(" octets):");
        // Exactly six spaces of indent mark a field header such as "key expanded (16 octets):".
        if (p != std::string::npos && line.compare(0, 6, "      ") == 0 && line[6] != ' ') {
            size_t open = line.rfind(" (", p);
            name = line.substr(6, open - 6);
            for (char& ch : name)
                if (ch == ' ') ch = '\0';
            name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
            want = std::stoul(line.substr(open + 2, p - open - 2));
            f[name] = fromHex(line.substr(p + 9));
        } else if (!name.empty() && f[name].size() < want) {
            // Values can run across a page break. Footers contain [Page; the running header starts
            // with RFC 8448, where find returns 0 and counts as false, while npos counts as true.
            // Footer and header lines become an empty string and add no bytes.
            Bytes more = fromHex(line.find("[Page") == std::string::npos && line.find("RFC 8448") ? line : "");
            f[name].insert(f[name].end(), more.begin(), more.end());
        }
        // Also reached on the header line itself, so a one-line value is finished at once. With
        // name cleared, lines up to the next header are ignored.
        if (!name.empty() && f[name].size() >= want) {
            f[name].resize(want);
            finish(name);
            name.clear();
        }
    }
    // The lower bounds stop a reader that recognised nothing from passing.
    EXPECT_GE(labels, 15);
    EXPECT_GE(extracts, 2);
}

TEST(Hkdf, ExpandLabelEmptyContext) {
    // With an empty context the info ends in a zero length byte: the same as
    // expand with the structure built by hand.
    SHA256 md;
    Bytes secret(32, 0x42);
    unsigned char a[16], b[16];
    md.expandLabel(a, 16, secret.data(), 32, "tls13 key", 9, nullptr, 0);
    const unsigned char info[] = {0, 16, 9, 't', 'l', 's', '1', '3', ' ', 'k', 'e', 'y', 0};
    md.expand(b, 16, secret.data(), 32, info, int(sizeof info));
    EXPECT_EQ(toHex(a, 16), toHex(b, 16));
}

TEST(Hkdf, ZeroLengthWritesNothing) {
    SHA256 md;
    unsigned char out[4] = {1, 2, 3, 4};
    md.expand(out, 0, out, 4, nullptr, 0);
    // A negative length is treated like zero. out is both key and output, and its four bytes must
    // survive both calls.
    md.expand(out, -5, out, 4, nullptr, 0);
    EXPECT_EQ(toHex(out, 4), "01020304");
}

// A derived secret may overwrite the secret it comes from, even over several blocks.
TEST(Hkdf, OutputMayOverlapTheKey) {
    // A 32-byte key fits the 64-byte block and is used directly; a 200-byte key is hashed first.
    for (int keyLen : {32, 200}) {
        SHA256 md;
        Bytes prk(static_cast<size_t>(keyLen), 0);
        for (size_t i = 0; i < prk.size(); ++i) prk[i] = (unsigned char)(i + 1);
        Bytes want(80);
        md.expand(want.data(), 80, prk.data(), keyLen, reinterpret_cast<const unsigned char*>("info"), 4);
        Bytes buf = prk;
        buf.resize(std::max(buf.size(), size_t(80)));
        // 80 bytes take three blocks of 32, 32 and 16. The first already covers the whole 32-byte
        // key, so expand must be done with the key before it writes.
        md.expand(buf.data(), 80, buf.data(), keyLen, reinterpret_cast<const unsigned char*>("info"), 4);
        EXPECT_EQ(toHex(buf.data(), 80), toHex(want)) << keyLen;
    }
}
