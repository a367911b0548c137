// Reader for the BoringSSL known-answer files: blocks of "Name = value" or
// "Name: value" lines separated by blank lines, '#' comments.
#pragma once
#include <fstream>
#include <map>
#include <string>
#include <vector>

// Turns a text file into records that keep their fields by name and the line of their first field,
// for use in failure messages. A missing field reads as an empty string, so has is needed to tell
// it from an empty value.
struct KatRecord {
    std::map<std::string, std::string> f;
    int line = 0;
    bool has(const std::string& k) const { return f.count(k) != 0; }
    std::string get(const std::string& k) const {
        auto it = f.find(k);
        return it == f.end() ? std::string() : it->second;
    }
};

inline std::vector<KatRecord> readKatFile(const std::string& path) {
    std::ifstream in(path);
    std::vector<KatRecord> out;
    KatRecord cur;
    std::string line;
    int n = 0;
    auto flush = [&] {
        // Several blank lines in a row add no empty records.
        if (!cur.f.empty()) out.push_back(cur);
        cur = KatRecord();
    };
    while (std::getline(in, line)) {
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#') continue;
        // Only the first separator splits the line; later ones stay in the value.
        size_t sep = line.find_first_of("=:");
        if (sep == std::string::npos) continue;
        std::string key = line.substr(0, sep), val = line.substr(sep + 1);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        while (!val.empty() && val.front() == ' ') val.erase(0, 1);
        if (cur.f.empty()) cur.line = n;
        cur.f[key] = val;
    }
    // The last record may end at the end of the file without a blank line.
    flush();
    return out;
}
