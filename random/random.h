// The random generator: a 64-byte pool only ever replaced by SHA-512 of itself,
// a four-byte label ("init", "file", "save", "stir", "outp", "next", "more")
// and fresh input. Seeded on first use from the seed file of the previous run,
// getrandom(2), time-stamp-counter jitter and timed waits; the seed file is
// rewritten at once.
#pragma once

#include <pthread.h>
#include <string>

// Status flags of aros_randpool_flags.
enum {
    RAND_SEED_READ = 1,      // the seed file supplied 64 bytes
    RAND_SEED_WRITTEN = 2,   // a new 64-byte seed file was written
    RAND_HEALTH_PASSED = 4,  // the latest jitter samples passed the health test
    RAND_TIMER_OK = 8,       // every timer wait of the latest gathering succeeded
};

// Random bytes (through aros_randfill). The first call of the process reads
// and rewrites configDir() + "/random_seed": tests set PALLORIN_HOME first.
void randfill(unsigned char* p, int length);
// Replaces each zero byte at index i of p[0..length) by a nonzero byte:
// (length - i) mod 256, or 0xff where that is 0 as well.
void unzero(unsigned char* p, int length);

// The process-wide generator.
void aros_randfill(unsigned char* p, int length);
void aros_randpool_stir(int passes);
int aros_randpool_flags();
// out = SHA-512(key[0..64) || label[0..4) || data[0..dataLen)).
void aros_randpool_hash(unsigned char* out, const unsigned char* key, const char* label, const void* data,
                        int dataLen);
// Runs the jitter sampler for count (rounded down to a multiple of 16) passes,
// storing each sample; returns the health test's verdict (1 pass, 0 fail).
int aros_randpool_sample(unsigned int* samples, int count);
// Starts the process-wide pool's first seeding in a background thread, for a
// run that will need random bytes; the first request waits for it, and the
// pool's end joins it. Without this call the first request seeds in place.
void aros_randpool_start();

// Where a pool takes its inputs from. The defaults are the real system:
// seed file in configDir(), kelmirad_aros_counter/_delay/_time and getrandom(2).
struct RandSources {
    // Directory of the seed file "random_seed"; empty means configDir().
    std::string seedDir;
    unsigned long long (*counter)();
    // Sleeps usec microseconds; 0 when the full delay passed.
    int (*delay)(long usec);
    void (*clock)(long long* sec, long* usec);
    // Fills n bytes from the operating system; the count written, or -1.
    long (*osRandom)(void* p, unsigned long n);
    // A per-run varying word (monotonic nanoseconds), mixed into the records.
    unsigned long long (*nanos)();

    RandSources();
};

// One generator with its own state; the functions above use one process-wide
// instance with the default sources.
class RandPool {
public:
    explicit RandPool(const RandSources& sources = RandSources());
    ~RandPool();
    RandPool(const RandPool&) = delete;
    RandPool& operator=(const RandPool&) = delete;

    // Initialises when needed, then stirRequest(p) and emit(p, length).
    void fill(unsigned char* p, int length);
    // Runs the initialisation in a thread of its own (once, before any other
    // use); every other member waits for it first. Initialises in place when
    // no thread can be started.
    void seedInBackground();
    // The two halves of a request: the pool is replaced under "stir" with a
    // record of the moment and the destination; then emit writes the blocks
    // SHA-512(pool || "outp" || counter) for counter + 1, + 2, ... and replaces
    // the pool by SHA-512(pool || "next" || counter).
    void stirRequest(const void* dest);
    void emit(unsigned char* p, int length);
    void stir(int passes);
    int flags() const {
        settle();
        return randFlags;
    }
    bool ready() const {
        settle();
        return randReady;
    }
    unsigned long long counter() const {
        settle();
        return randCounter;
    }
    const unsigned char* pool() const {
        settle();
        return randPool;
    }
    // Runs the sampler with this pool's counter (see aros_randpool_sample).
    int sample(unsigned int* samples, int count);
    // The seed file's full path.
    std::string seedPath() const;

private:
    void init();
    // Joins the seeding thread when one runs.
    void settle() const;
    static void* seedThread(void* self);
    int gatherEntropy(class SHA512& ctx, int passes);
    void readAndWriteSeed(class SHA512& ctx);

    RandSources src;
    unsigned char randPool[64];
    unsigned long long randCounter;
    int randFlags;
    bool randReady;
    // The init record's system bytes came from the operating system, so the
    // timer waits may be short.
    bool osFilled;
    mutable pthread_t seeder;
    mutable bool seeding;
};

// Health test over n jitter samples (1 pass, 0 fail).
int randHealthTest(const unsigned int* samples, int n);
