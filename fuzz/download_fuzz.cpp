// One whole HTTP request through download(): a loopback server thread reads
// the request and answers with the fuzz input (after the first byte, which
// picks the write sizes), so the header phase, Content-Length, chunked
// decoding, redirects and the body file meet hostile bytes together. After
// each run the saved file must hold exactly the bytes counted as received,
// and a run that reports success must have received what was announced.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/download.h"
#include "log/log.h"
#include "app/run.h"
#include "app/settings.h"
#include "fuzz/fuzz_home.h"

namespace {

int listenFd = -1;
std::string url, outPath;

void serve(const uint8_t* data, size_t size) {
    pollfd p{listenFd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return;
    int fd = accept(listenFd, nullptr, nullptr);
    if (fd < 0) return;
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, size_t(n));
    }
    size_t step = size_t(data[0]) * 16 + 1;
    for (size_t at = 1; at < size; at += step) {
        size_t n = size - at < step ? size - at : step;
        if (send(fd, data + at, n, MSG_NOSIGNAL) <= 0) break;
    }
    shutdown(fd, SHUT_WR);
    while (recv(fd, buf, sizeof buf, 0) > 0) {
    }
    close(fd);
}

long fileSize(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 ? long(st.st_size) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    useScratchHome();
    setLogLevel(0);
    listenFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd, 4) != 0 ||
        getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        abort();
    url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/f";
    outPath = std::string(getenv("PALLORIN_HOME")) + "/body";
    // the messages of a failed request are expected; keep them out of the log
    if (!freopen("/dev/null", "w", stdout)) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    resetSettings();
    resetDownloadState();
    currentUrl = url.c_str();
    outName = outPath.c_str();
    overwriteOutput = true;
    showProgress = false;
    socketTimeout = 2;
    unlink(outPath.c_str());
    std::thread server(serve, data, size);
    const char* redirect = download();
    server.join();
    long saved = fileSize(outPath.c_str());
    if (!redirect && saved >= 0 && (unsigned long long)saved != bytesReceived) __builtin_trap();
    if (redirect && saved >= 0) __builtin_trap();  // a redirect opens no file
    if (!redirect && exitStatus == 0 && saved >= 0 && bytesReceived < contentLength) __builtin_trap();
    return 0;
}
