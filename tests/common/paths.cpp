/*
 * Gives tests their surroundings: data files, hex conversion, a scratch directory and a port to
 * serve on. Failures to read a file, make a directory or find a port are thrown, so a test stops
 * there and does not go on with empty values.
 */
#include "common/paths.h"

#include <cstdlib>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>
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
    // The pending high digit, or -1 between bytes. Other characters are skipped without resetting
    // it, so "4 1f" gives the single byte 0x41, and the unpaired f is dropped.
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
    // mkdtemp writes the name it chose over the X characters in tmpl, so dir may be copied only
    // afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
}

TempDir::~TempDir() {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) {}
}

int freeServerPort() {
    static std::mt19937 rng(std::random_device{}());
    for (int attempt = 0; attempt < 200; ++attempt) {
        // Gives 20000 to 31999.
        int port = 20000 + int(rng() % 12000);  // below 32768, where ip_local_port_range starts
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) break;
        int one = 1;
        // Lets the bind succeed on a port that only has old connections in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        // Binding is the whole test: the socket does not listen and is closed before the port is
        // returned.
        bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (ok) return port;
    }
    throw std::runtime_error("no free port");
}
