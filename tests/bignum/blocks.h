// Reader for "Key = value" test blocks separated by blank lines (the layout
// of BoringSSL's bn test files and of our own generated cases), and limb
// helpers for the tests.
#pragma once
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

struct Block {
    int line = 0;                              // first line of the block
    std::map<std::string, std::string> kv;
    bool has(const std::string& k) const { return kv.count(k) != 0; }
    const std::string& operator[](const std::string& k) const { return kv.at(k); }
};

// A signed big-endian hex number as limbs, least significant first; the limb
// count is ceil(digits / 8), so leading zero digits keep their limbs.
struct Num {
    bool negative = false;
    std::vector<unsigned int> limbs;
};

inline std::vector<Block> readBlocks(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::vector<Block> out;
    Block cur;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) {
            if (!cur.kv.empty()) out.push_back(cur);
            cur = Block();
            continue;
        }
        if (line[0] == '#') continue;
        size_t eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        if (cur.kv.empty()) cur.line = n;
        std::string v = line.substr(eq + 3);
        size_t a = v.find_first_not_of(' '), z = v.find_last_not_of(' ');
        cur.kv[line.substr(0, eq)] = a == std::string::npos ? "" : v.substr(a, z - a + 1);
    }
    if (!cur.kv.empty()) out.push_back(cur);
    return out;
}

inline Num parseNum(const std::string& hexIn) {
    Num r;
    std::string hex = hexIn;
    if (!hex.empty() && hex[0] == '-') {
        r.negative = true;
        hex = hex.substr(1);
    }
    size_t limbs = (hex.size() + 7) / 8;
    if (limbs == 0) limbs = 1;
    r.limbs.assign(limbs, 0);
    for (size_t i = 0; i < hex.size(); ++i) {
        size_t pos = hex.size() - 1 - i;  // nibble index from the least significant end
        unsigned v = std::stoul(hex.substr(i, 1), nullptr, 16);
        r.limbs[pos / 8] |= v << (4 * (pos % 8));
    }
    return r;
}

// Hex of limbs without leading zeros ("0" for zero).
inline std::string limbHex(const unsigned int* a, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = n; i-- > 0;)
        for (int k = 7; k >= 0; --k) s += d[(a[i] >> (4 * k)) & 15];
    size_t z = s.find_first_not_of('0');
    return z == std::string::npos ? "0" : s.substr(z);
}
inline std::string limbHex(const std::vector<unsigned int>& v) { return limbHex(v.data(), v.size()); }
