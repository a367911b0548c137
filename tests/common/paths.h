// Where tests find their data, the built program and a private configuration directory.
#pragma once
#include <string>
#include <vector>

std::string testData(const std::string& rel);
std::vector<unsigned char> readFileBytes(const std::string& path);
std::vector<unsigned char> fromHex(const std::string& hex);
std::string toHex(const unsigned char* p, size_t n);
template <class V>
std::string toHex(const V& v) { return toHex(reinterpret_cast<const unsigned char*>(v.data()), v.size()); }

// A fresh temporary directory, removed with its contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return dir; }
    std::string file(const std::string& name) const { return dir + "/" + name; }
private:
    std::string dir;
};
