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

// A loopback port for a server that the test starts as another process.
// Chosen at random below the kernel's ephemeral range, so that the client
// connections of tests running in parallel cannot take it between this
// check and the server's bind; free (bindable) when returned.
int freeServerPort();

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
