#include "common/paths.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

std::string testData(const std::string& rel) { return std::string(PALLORIN_TEST_DATA) + "/" + rel; }

std::vector<unsigned char> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::vector<unsigned char> fromHex(const std::string& hex) {
    std::vector<unsigned char> out;
    int hi = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        if (hi < 0) hi = v;
        else { out.push_back((unsigned char)(hi << 4 | v)); hi = -1; }
    }
    return out;
}

std::string toHex(const unsigned char* p, size_t n) {
    static const char D[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) { s += D[p[i] >> 4]; s += D[p[i] & 15]; }
    return s;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/pallorin-test-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
}

TempDir::~TempDir() {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) {}
}
