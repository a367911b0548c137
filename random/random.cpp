// The random pool. Invariants: randPool is only ever replaced by a SHA-512 of
// its old value, a four-byte label and fresh input; randCounter counts output
// blocks and never repeats within a run; every intermediate that held pool
// material (contexts, records, blocks, seeds, samples) is wiped after use.
#include "random/random.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include "digest/sha512.h"
#include "platform/os.h"
#include "platform/wipe.h"

namespace {

long systemRandom(void* p, unsigned long n) { return getrandom(p, n, 0); }

unsigned long long monotonicNanos() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (unsigned long long)ts.tv_sec * 1000000000ull + (unsigned long long)ts.tv_nsec;
}

// Stands in for the operating system's base address in the records.
const int systemAnchor = 0;

void put64(unsigned char* p, unsigned long long v) { memcpy(p, &v, 8); }
void put32(unsigned char* p, unsigned v) { memcpy(p, &v, 4); }

void putBe64(unsigned char* p, unsigned long long v) {
    for (int i = 7; i >= 0; --i, v >>= 8) p[i] = (unsigned char)v;
}

void labelled(SHA512& ctx, const unsigned char* key, const char* label) {
    ctx.updateDirect(key, 64);
    ctx.updateDirect(label, 4);
}

// The jitter sampler's scratch record: byte area, index mask, xorshift state,
// last counter reading.
struct Scratch {
    unsigned char* area;
    unsigned mask;
    unsigned state;
    unsigned long long last;
};

// Timing jitter of a memory-touching xorshift loop; every sixteen samples
// are hashed into ctx.
void jitterSample(const RandSources& src, SHA512& ctx, Scratch& s, int passes, unsigned* samples) {
    unsigned window[16] = {};
    s.last = src.counter();
    unsigned d = 0;
    for (int i = 0; i < passes; ++i) {
        unsigned b = (d ^ s.state) | 1;
        for (unsigned step = 1; step <= 64; ++step) {
            b ^= b << 13;
            b ^= b >> 17;
            b ^= b << 5;
            s.area[b & s.mask] = (unsigned char)(s.area[b & s.mask] + step);
        }
        s.state = b;
        unsigned long long now = src.counter();
        d = unsigned(now - s.last);
        s.last = now;
        window[i % 16] = d;
        if (samples) samples[i] = d;
        if (i % 16 == 15) ctx.updateDirect(window, sizeof window);
    }
    secureWipe(window, sizeof window);
}

unsigned gcd(unsigned a, unsigned b) {
    while (b) {
        unsigned t = a % b;
        a = b;
        b = t;
    }
    return a;
}

}  // namespace

RandSources::RandSources()
    : counter(kelmirad_aros_counter), delay(kelmirad_aros_delay), clock(kelmirad_aros_time), osRandom(systemRandom),
      nanos(monotonicNanos) {}

int randHealthTest(const unsigned* samples, int n) {
    if (n <= 0) return 0;
    unsigned g = 0;
    int zeros = 0;
    for (int i = 0; i < n; ++i) {
        if (samples[i]) g = gcd(g, samples[i]);
        else ++zeros;
    }
    if (g == 0 || 4 * zeros >= n) return 0;
    int buckets[256] = {};
    int m = 0;
    for (int i = 0; i < n; ++i) {
        int c = ++buckets[(samples[i] / g) & 255];
        if (c > m) m = c;
    }
    for (int k = 1; k <= 8 && k < n; ++k) {
        int same = 0;
        for (int i = 0; i < n - k; ++i) same += samples[i] == samples[i + k];
        if (same > m) m = same;
    }
    return 4 * m < 3 * n;
}

RandPool::RandPool(const RandSources& sources)
    : src(sources), randPool{}, randCounter(0), randFlags(0), randReady(false), osFilled(false), seeder(),
      seeding(false) {}

RandPool::~RandPool() {
    settle();
    secureWipe(randPool, sizeof randPool);
}

void* RandPool::seedThread(void* self) {
#ifdef PR_SET_TIMERSLACK
    // this thread's timed waits end when asked, not up to 50 us later
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    static_cast<RandPool*>(self)->init();
    return nullptr;
}

void RandPool::seedInBackground() {
    if (seeding || randReady) return;
    if (pthread_create(&seeder, nullptr, seedThread, this) == 0) seeding = true;
    else init();
}

void RandPool::settle() const {
    if (!seeding) return;
    pthread_join(seeder, nullptr);
    seeding = false;
}

std::string RandPool::seedPath() const {
    std::string dir = src.seedDir.empty() ? configDir() : src.seedDir;
    if (!dir.empty() && dir.back() != '/' && dir.back() != ':') dir += '/';
    return dir + "random_seed";
}

// Jitter passes, then timed waits each followed by more jitter; returns the
// flags RAND_HEALTH_PASSED and RAND_TIMER_OK.
int RandPool::gatherEntropy(SHA512& ctx, int passes) {
    const size_t scratchSize = 65536, sampleCount = 1024;
    unsigned char* mem = static_cast<unsigned char*>(calloc(1, scratchSize + 4 * sampleCount));
    unsigned char small[256] = {};
    Scratch s{mem ? mem : small, mem ? unsigned(scratchSize - 1) : 255u, unsigned(src.counter() | 1), 0};
    unsigned* samples = mem ? reinterpret_cast<unsigned*>(mem + scratchSize) : nullptr;
    int flags = 0;

    jitterSample(src, ctx, s, int(sampleCount), samples);
    if (samples && randHealthTest(samples, int(sampleCount))) flags |= RAND_HEALTH_PASSED;

    long long sec;
    long usec;
    src.clock(&sec, &usec);
    unsigned char now[16];
    put64(now, (unsigned long long)sec);
    put64(now + 8, (unsigned long long)usec);
    ctx.updateDirect(now, sizeof now);
    int good = 0;
    for (int i = 0; i < passes; ++i) {
        unsigned long long before = src.counter();
        // with the operating system's bytes in the pool already, the waits
        // only add timing of their own and may be short
        long wait = osFilled ? 100 + long(before & 127) : 1000 + long(before & 1023);
        if (src.delay(wait) == 0) ++good;
        unsigned char rec[24];
        put64(rec, before);
        put64(rec + 8, src.counter());
        put64(rec + 16, src.nanos());
        ctx.updateDirect(rec, sizeof rec);
        secureWipe(rec, sizeof rec);
        jitterSample(src, ctx, s, 64, nullptr);
    }
    if (good == passes) flags |= RAND_TIMER_OK;

    if (mem) {
        secureWipe(mem, scratchSize + 4 * sampleCount);
        free(mem);
    }
    secureWipe(small, sizeof small);
    secureWipe(&s.state, sizeof s.state);
    return flags;
}

namespace {

// The seed file is trusted only as a regular file of our own that nobody else
// may write: a link (not followed), a FIFO or device, a file of another user
// or one that the group or others may write is neither read nor written in
// place. 1 when trusted; fills st either way (st_mode 0 when nothing is there).
int openSeedForReading(const char* path, struct stat& st) {
    std::memset(&st, 0, sizeof st);
    int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (lstat(path, &st) != 0) std::memset(&st, 0, sizeof st);
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0 ||
        fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const unsigned char* p, size_t n) {
    return kelmirad_aros_write(fd, p, long(n)) == long(n);
}

// A fresh 0600 file beside the old one, renamed over it: what stood there
// (a link, a file others could write) is replaced, not written through. A
// directory in the way stays, and nothing is written.
bool replaceSeed(const std::string& path, const unsigned char* seed, size_t n) {
    std::string tmp = path + ".XXXXXX";
    int fd = mkostemp(&tmp[0], O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fchmod(fd, 0600) == 0 && writeAll(fd, seed, n);
    ok = ::close(fd) == 0 && ok;
    if (ok && rename(tmp.c_str(), path.c_str()) == 0) return true;
    unlink(tmp.c_str());
    return false;
}

// Writes the seed: over the first bytes of the trusted file that was read (the
// same file, checked again), into a new file when there was none, else by
// replacing whatever stood there.
bool writeSeed(const std::string& path, const unsigned char* seed, size_t n, bool trusted, const struct stat& was) {
    if (trusted) {
        int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat now;
        if (fd >= 0 && fstat(fd, &now) == 0 && now.st_dev == was.st_dev && now.st_ino == was.st_ino &&
            S_ISREG(now.st_mode)) {
            bool ok = writeAll(fd, seed, n);
            ::close(fd);
            return ok;
        }
        if (fd >= 0) ::close(fd);
    } else if (was.st_mode == 0) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            bool ok = writeAll(fd, seed, n);
            ::close(fd);
            return ok;
        }
    }
    if (S_ISDIR(was.st_mode)) return false;
    return replaceSeed(path, seed, n);
}

}  // namespace

// The seed of the previous run goes into ctx; after the pool is made, the next
// run's seed, SHA-512(pool || "save"), replaces it at once.
void RandPool::readAndWriteSeed(SHA512& ctx) {
    std::string path = seedPath();
    unsigned char seed[64];
    unsigned got = 0;
    struct stat was;
    int fd = openSeedForReading(path.c_str(), was);
    bool trusted = fd >= 0;
    if (fd >= 0) {
        while (got < sizeof seed) {
            long r = kelmirad_aros_read(fd, seed + got, long(sizeof seed - got));
            if (r <= 0) break;
            got += unsigned(r);
        }
        kelmirad_aros_close(fd);
    }
    unsigned char count[4];
    put32(count, got);
    ctx.updateDirect("file", 4);
    ctx.updateDirect(count, 4);
    ctx.updateDirect(seed, got);
    if (got == sizeof seed) randFlags |= RAND_SEED_READ;

    std::string dir = path.substr(0, path.size() - strlen("random_seed"));
    if (!dir.empty() && !kelmirad_aros_exists(dir.c_str())) kelmirad_aros_createdir(dir.c_str(), 0700);
    randFlags |= gatherEntropy(ctx, 8);
    ctx.digestDirect(randPool);

    aros_randpool_hash(seed, randPool, "save", nullptr, 0);
    if (writeSeed(path, seed, sizeof seed, trusted, was)) randFlags |= RAND_SEED_WRITTEN;
    secureWipe(seed, sizeof seed);
}

void RandPool::init() {
    SHA512 ctx;
    labelled(ctx, randPool, "init");
    // counter, process, record and anchor addresses, pool address, 16 bytes
    // from the operating system's generator, date stamp, a varying word, zeros.
    unsigned char rec[80] = {};
    put64(rec, src.counter());
    put64(rec + 8, (unsigned long long)getpid());
    put64(rec + 16, (unsigned long long)(uintptr_t)rec);
    put64(rec + 24, (unsigned long long)(uintptr_t)&systemAnchor);
    put64(rec + 32, (unsigned long long)(uintptr_t)randPool);
    osFilled = src.osRandom(rec + 40, 16) == 16;
    if (!osFilled) memset(rec + 40, 0, 16);
    long long sec;
    long usec;
    src.clock(&sec, &usec);
    long long since = sec - 252460800;  // DateStamp epoch, 1978-01-01
    long long days = since / 86400, rest = since % 86400;
    put32(rec + 56, unsigned(days));
    put32(rec + 60, unsigned(rest / 60));
    put32(rec + 64, unsigned((rest % 60) * 50 + usec / 20000));
    put64(rec + 68, src.nanos());
    ctx.updateDirect(rec, sizeof rec);
    readAndWriteSeed(ctx);
    ctx.wipe();
    secureWipe(rec, sizeof rec);
    randReady = true;
}

void RandPool::stirRequest(const void* dest) {
    settle();
    unsigned char rec[32];
    put64(rec, src.counter());
    put64(rec + 8, (unsigned long long)(uintptr_t)dest);
    put64(rec + 16, (unsigned long long)(uintptr_t)rec);
    put64(rec + 24, src.nanos());
    aros_randpool_hash(randPool, randPool, "stir", rec, sizeof rec);
    secureWipe(rec, sizeof rec);
}

void RandPool::emit(unsigned char* p, int length) {
    settle();
    unsigned char block[64], ctr[8];
    for (int pos = 0; pos < length; pos += 64) {
        putBe64(ctr, ++randCounter);
        aros_randpool_hash(block, randPool, "outp", ctr, 8);
        memcpy(p + pos, block, size_t(length - pos < 64 ? length - pos : 64));
    }
    putBe64(ctr, randCounter);
    aros_randpool_hash(randPool, randPool, "next", ctr, 8);
    secureWipe(block, sizeof block);
}

void RandPool::fill(unsigned char* p, int length) {
    settle();
    if (!randReady) init();
    if (length < 0) length = 0;
    stirRequest(p);
    emit(p, length);
}

void RandPool::stir(int passes) {
    settle();
    if (!randReady) init();
    SHA512 ctx;
    labelled(ctx, randPool, "more");
    int flags = gatherEntropy(ctx, passes < 0 ? 0 : passes);
    ctx.digestDirect(randPool);
    ctx.wipe();
    randFlags = (randFlags & (RAND_SEED_READ | RAND_SEED_WRITTEN)) | flags;
}

int RandPool::sample(unsigned* samples, int count) {
    settle();
    count -= count % 16;
    if (count <= 0) return randHealthTest(samples, 0);
    unsigned char* area = static_cast<unsigned char*>(calloc(1, 65536));
    if (!area) return 0;
    Scratch s{area, 65535, unsigned(src.counter() | 1), 0};
    SHA512 ctx;
    jitterSample(src, ctx, s, count, samples);
    ctx.wipe();
    secureWipe(area, 65536);
    free(area);
    return randHealthTest(samples, count);
}

// The process-wide pool.
static RandPool& globalPool() {
    static RandPool pool;
    return pool;
}

void aros_randfill(unsigned char* p, int length) { globalPool().fill(p, length); }
void aros_randpool_start() { globalPool().seedInBackground(); }
void aros_randpool_stir(int passes) { globalPool().stir(passes); }
int aros_randpool_flags() { return globalPool().flags(); }
int aros_randpool_sample(unsigned* samples, int count) { return globalPool().sample(samples, count); }
void randfill(unsigned char* p, int length) { aros_randfill(p, length); }

void aros_randpool_hash(unsigned char* out, const unsigned char* key, const char* label, const void* data,
                        int dataLen) {
    SHA512 ctx;
    labelled(ctx, key, label);
    if (dataLen > 0) ctx.updateDirect(data, unsigned(dataLen));
    ctx.digestDirect(out);
    ctx.wipe();
}

void unzero(unsigned char* p, int length) {
    for (int i = 0; i < length; ++i)
        if (!p[i]) {
            unsigned char v = (unsigned char)(length - i);
            p[i] = v ? v : 0xff;
        }
}
