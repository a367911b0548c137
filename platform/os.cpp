/*
 * Wraps POSIX file, clock and sleep calls and works out the configuration paths. Descriptors from
 * the open function go through read and write, which resume after a signal, and then close.
 * Wall-clock time passes through one replaceable function pointer; the counter and the delay
 * bypass it. The environment is consulted on each path request, so a changed variable takes effect
 * at once.
 */
#include "platform/os.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

int kelmirad_aros_open(const char* path, int how, unsigned mode) {
    if (!path) return -1;
    int flags = how == MODE_NEWFILE ? O_WRONLY | O_CREAT | O_TRUNC : how == MODE_READWRITE ? O_RDWR : O_RDONLY;
    if (how != MODE_OLDFILE) return ::open(path, flags | O_CLOEXEC, mode);
    // Files read back (seed, certificate store) must be plain files: opening a
    // FIFO for reading would block until some writer appears.
    int fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    // Once the type is known to be a regular file, F_SETFL with 0 drops O_NONBLOCK again;
    // close-on-exec is a descriptor flag and stays set.
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

long kelmirad_aros_read(int fd, void* buf, long n) {
    for (;;) {
        long r = ::read(fd, buf, size_t(n));
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

long kelmirad_aros_write(int fd, const void* buf, long n) {
    const char* p = static_cast<const char*>(buf);
    long done = 0;
    while (done < n) {
        long r = ::write(fd, p + done, size_t(n - done));
        if (r < 0 && errno == EINTR) continue;
        // An error after some progress returns the partial count, so callers must compare the
        // result with n; -1 means nothing was written.
        if (r <= 0) return done ? done : -1;
        done += r;
    }
    return done;
}

long kelmirad_aros_seek(int fd, long off, int whence) { return ::lseek(fd, off, whence); }
int kelmirad_aros_close(int fd) { return fd < 0 ? -1 : ::close(fd); }

int kelmirad_aros_exists(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0;
}

int kelmirad_aros_createdir(const char* path, unsigned mode) {
    if (!path || !*path) return 0;
    std::string p(path);
    // Starting at 1 skips the empty name before a leading slash: "/a/b" creates "/a", then "/a/b"
    // when i reaches the length.
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != '/') continue;
        std::string part = p.substr(0, i);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return 0;
    }
    // EEXIST above also covers a plain file of that name, so the final path is checked to be a
    // directory.
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

static void realClock(long long* sec, long* usec) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    *sec = ts.tv_sec;
    *usec = ts.tv_nsec / 1000;
}

static void (*currentClock)(long long*, long*) = realClock;

void kelmirad_aros_time(long long* sec, long* usec) { currentClock(sec, usec); }
void kelmirad_aros_set_clock(void (*clock)(long long*, long*)) { currentClock = clock ? clock : realClock; }

int kelmirad_aros_delay(long usec) {
    // 1500000 becomes 1 s and 500000000 ns, keeping tv_nsec below one second. A sleep cut short by
    // a signal is not resumed and gives -1.
    struct timespec ts = {usec / 1000000, (usec % 1000000) * 1000};
    return nanosleep(&ts, nullptr) == 0 ? 0 : -1;
}

unsigned long long kelmirad_aros_counter() {
#if defined(__x86_64__) || defined(__i386__)
    // These are ticks, not nanoseconds as in the other branch, so readings have no common unit
    // across platforms.
    return __rdtsc();
#else
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return (unsigned long long)ts.tv_sec * 1000000000ull + ts.tv_nsec;
#endif
}

std::string configDir() {
    const char* h = std::getenv("PALLORIN_HOME");
    // An empty variable counts as unset, and this one is used as it stands, with no subdirectory
    // added.
    if (h && *h) return h;
    const char* x = std::getenv("XDG_CONFIG_HOME");
    if (x && *x) return std::string(x) + "/pallorin";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/.config/pallorin";
}

std::string certDir() { return configDir() + "/certs"; }
