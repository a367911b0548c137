// The random pool: request structure, seed file life cycle, flags, unzero and
// the health test, with the pool's inputs replaced where a test needs them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/paths.h"
#include "digest/sha512.h"
#include "random/random.h"

using Bytes = std::vector<unsigned char>;

namespace {

// Checks the random pool from its visible state: a test saves the pool bytes and counter, makes a
// call, and recomputes the expected result with SHA-512. RandSources lets it replace the seed
// directory, delay, cycle counter and system randomness, so seeding needs no real waiting and
// failures can be provoked. A pool seeds itself on first use, so tests that compare exact states
// first draw some bytes to get that out of the way.
int instantDelay(long) { return 0; }
// A non-zero result reports that the wait failed, which must keep RAND_TIMER_OK clear.
int failingDelay(long) { return -1; }
// A counter that advances by the same step each read: no jitter at all.
unsigned long long steadyValue = 0;
unsigned long long steadyCounter() { return steadyValue += 100; }

// Replaces only the directory and the delay. The other sources keep their defaults unless the test
// changes them.
RandSources fastSources(const std::string& dir) {
    RandSources s;
    s.seedDir = dir;
    s.delay = instantDelay;
    return s;
}

// Recomputes one step of the generator independently: 64 pool bytes, a four-letter label, then the
// counter as eight bytes, highest first. A counter of 258 ends in the bytes 1, 2.
Bytes sha512Of(const unsigned char* pool, const char* label, unsigned long long counter) {
    unsigned char be[8];
    for (int i = 0; i < 8; ++i) be[i] = (unsigned char)(counter >> (56 - 8 * i));
    SHA512 md;
    md.update(pool, 64);
    md.update(label, 4);
    md.update(be, 8);
    Bytes out(64);
    md.digest(out.data());
    return out;
}

unsigned modeOf(const std::string& path) {
    struct stat st;
    // No masked mode can equal this value, so a missing file fails the comparison.
    if (stat(path.c_str(), &st) != 0) return 0xffffffff;
    return st.st_mode & 0777;
}

}  // namespace

TEST(RandPool, ZeroByteRequestReplacesPoolButNotCounter) {
    TempDir t;
    RandPool pool(fastSources(t.path()));
    unsigned char b[1];
    // Forces the seeding now, so the changes seen below come from the later calls alone.
    pool.fill(b, 1);
    unsigned long long c = pool.counter();
    Bytes before(pool.pool(), pool.pool() + 64);
    pool.fill(b, 0);
    EXPECT_EQ(pool.counter(), c);
    EXPECT_NE(Bytes(pool.pool(), pool.pool() + 64), before);

    // the closing step alone: SHA-512(pool || "next" || counter)
    before.assign(pool.pool(), pool.pool() + 64);
    // Calls emit directly because fill changes the pool before it gets there, and then the closing
    // hash could not be recomputed from the saved bytes.
    pool.emit(b, 0);
    EXPECT_EQ(Bytes(pool.pool(), pool.pool() + 64), sha512Of(before.data(), "next", c));
}

// Output comes in 64-byte blocks, so 100 bytes take one whole block and 36 bytes of a second. Both
// are hashed from the same pool and differ only in the counter, c + 1 and c + 2. The closing
// "next" step reuses c + 2 without advancing it.
TEST(RandPool, HundredBytesUseTwoBlocks) {
    TempDir t;
    RandPool pool(fastSources(t.path()));
    unsigned char warm[8];
    pool.fill(warm, 8);
    unsigned long long c = pool.counter();
    Bytes p(pool.pool(), pool.pool() + 64);
    unsigned char out[101];
    // A guard byte just behind the requested range, checked after the call.
    out[100] = 0x5a;
    pool.emit(out, 100);
    Bytes b1 = sha512Of(p.data(), "outp", c + 1), b2 = sha512Of(p.data(), "outp", c + 2);
    EXPECT_EQ(toHex(out, 64), toHex(b1));
    EXPECT_EQ(toHex(out + 64, 36), toHex(b2.data(), 36));
    EXPECT_EQ(out[100], 0x5a);
    EXPECT_EQ(pool.counter(), c + 2);
    EXPECT_EQ(Bytes(pool.pool(), pool.pool() + 64), sha512Of(p.data(), "next", c + 2));

    // Another 100 bytes use two more counter values, however much fill mixes in first.
    pool.fill(out, 100);
    EXPECT_EQ(pool.counter(), c + 4);
}

TEST(RandPool, SeedFileLifeCycle) {
    TempDir t;
    std::string dir = t.file("conf/pallorin");
    std::string seed = dir + "/random_seed";
    unsigned char b[32];
    {
        RandPool first(fastSources(dir));
        EXPECT_EQ(first.seedPath(), seed);
        // Constructing a pool does not seed it. The first fill does, and it also creates the
        // missing directories and the seed file.
        EXPECT_FALSE(first.ready());
        first.fill(b, 32);
        EXPECT_TRUE(first.ready());
        // The mask leaves out the timer and health flags, which depend on the machine running the
        // test.
        EXPECT_EQ(first.flags() & (RAND_SEED_READ | RAND_SEED_WRITTEN), RAND_SEED_WRITTEN);
    }
    Bytes written = readFileBytes(seed);
    ASSERT_EQ(written.size(), 64u);
    EXPECT_EQ(modeOf(seed), 0600u);
    EXPECT_EQ(modeOf(dir), 0700u);
    {
        RandPool second(fastSources(dir));
        second.fill(b, 32);
        // The second pool finds the 64 bytes left by the first, reads them and at once stores new
        // ones, so the next start does not see the same seed.
        EXPECT_EQ(second.flags() & (RAND_SEED_READ | RAND_SEED_WRITTEN), RAND_SEED_READ | RAND_SEED_WRITTEN);
    }
    Bytes rewritten = readFileBytes(seed);
    ASSERT_EQ(rewritten.size(), 64u);
    EXPECT_NE(rewritten, written);
}

TEST(RandPool, ShortSeedFileIsHashedAndRewritten) {
    TempDir t;
    std::string seed = t.file("random_seed");
    FILE* f = fopen(seed.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite("0123456789", 1, 10, f);
    fclose(f);
    RandPool pool(fastSources(t.path()));
    unsigned char b[4];
    pool.fill(b, 4);
    // Ten bytes are too few to count as a seed that was read, so only the written flag is set. The
    // file still ends up with its full 64 bytes.
    EXPECT_EQ(pool.flags() & (RAND_SEED_READ | RAND_SEED_WRITTEN), RAND_SEED_WRITTEN);
    Bytes now = readFileBytes(seed);
    ASSERT_EQ(now.size(), 64u);
    EXPECT_NE(Bytes(now.begin(), now.begin() + 10), Bytes({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
}

// A seed path that cannot be read or written leaves both flags clear, and
// random bytes still come.
TEST(RandPool, UnusableSeedPathStillGivesBytes) {
    TempDir t;
    // A directory in the seed file's place blocks it even for root, whom permission bits would not
    // stop.
    ASSERT_EQ(mkdir(t.file("random_seed").c_str(), 0700), 0);
    RandPool pool(fastSources(t.path()));
    unsigned char a[64] = {}, zero[64] = {};
    pool.fill(a, 64);
    EXPECT_EQ(pool.flags() & (RAND_SEED_READ | RAND_SEED_WRITTEN), 0);
    EXPECT_NE(memcmp(a, zero, 64), 0);
}

TEST(RandPool, TimerAndHealthFlags) {
    TempDir t;
    RandSources s = fastSources(t.path());
    RandPool good(s);
    good.stir(4);
    EXPECT_TRUE(good.flags() & RAND_TIMER_OK);

    s.delay = failingDelay;
    // Equal steps make every time difference the same, so the health test fails along with the
    // timer.
    s.counter = steadyCounter;
    RandPool bad(s);
    unsigned char b[16];
    bad.fill(b, 16);
    EXPECT_EQ(bad.flags() & (RAND_TIMER_OK | RAND_HEALTH_PASSED), 0);
    // stir keeps the seed-file flags and takes the others from its own gathering
    int seedFlags = bad.flags() & (RAND_SEED_READ | RAND_SEED_WRITTEN);
    EXPECT_NE(seedFlags, 0);
    bad.stir(0);  // no timer passes: all (none) of them succeeded
    EXPECT_EQ(bad.flags(), seedFlags | RAND_TIMER_OK);
}

namespace {
// Filled by whichever thread does the seeding, so it may be read only once the pool has been
// destroyed.
std::vector<long> waits;
int recordingDelay(long usec) {
    waits.push_back(usec);
    return 0;
}
long noSystemRandom(void*, unsigned long) { return -1; }
}  // namespace

// The timer waits are short when the operating system filled the init
// record, long otherwise; the first seeding may run in a thread of its own,
// which every use (and the pool's end) waits for.
TEST(RandPool, WaitsAndBackgroundSeeding) {
    // Each range is a base plus a spread: 100 to 227 covers 128 values, 1000 to 2023 covers 1024.
    // The longer waits make up for the missing system randomness.
    struct Row {
        const char* name;
        bool osRandom, background, useBeforeEnd;
        long lo, hi;
    };
    const Row rows[] = {
        {"getrandom, in place", true, false, true, 100, 227},
        {"no getrandom, in place", false, false, true, 1000, 2023},
        {"getrandom, background", true, true, true, 100, 227},
        {"no getrandom, background", false, true, true, 1000, 2023},
        {"background, never used", true, true, false, 100, 227},
    };
    for (const Row& r : rows) {
        TempDir t;
        RandSources s = fastSources(t.path());
        s.delay = recordingDelay;
        if (!r.osRandom) s.osRandom = noSystemRandom;
        // Must come before the pool is created, because a background seeding may record its first
        // wait right away.
        waits.clear();
        {
            // The inner scope ends the pool before the checks. Its destructor waits for the
            // seeding thread, so the file and the list of waits are complete by then, even in the
            // row that never draws a byte.
            RandPool pool(s);
            if (r.background) pool.seedInBackground();
            if (r.useBeforeEnd) {
                unsigned char b[32] = {}, zero[32] = {};
                pool.fill(b, 32);
                EXPECT_NE(memcmp(b, zero, 32), 0) << r.name;
                EXPECT_TRUE(pool.ready()) << r.name;
                EXPECT_TRUE(pool.flags() & RAND_SEED_WRITTEN) << r.name;
                // Seeding does not advance the counter, and 32 bytes fit in one block, so it
                // stands at 1.
                EXPECT_EQ(pool.counter(), 1u) << r.name;
            }
        }
        EXPECT_EQ(readFileBytes(t.file("random_seed")).size(), 64u) << r.name;
        ASSERT_EQ(waits.size(), 8u) << r.name;
        for (long w : waits) {
            EXPECT_GE(w, r.lo) << r.name;
            EXPECT_LE(w, r.hi) << r.name;
        }
    }
}

// A sample is the difference between counter readings, here 100 each time. A request for 40 is cut
// to 32, leaving the last eight entries untouched, and 15 is cut to nothing.
TEST(RandPool, SampleRoundsDownToSixteen) {
    TempDir t;
    RandSources s = fastSources(t.path());
    s.counter = steadyCounter;
    RandPool pool(s);
    std::vector<unsigned> samples(40, 7777);
    EXPECT_EQ(pool.sample(samples.data(), 40), 0);  // a steady counter fails the health test
    for (int i = 0; i < 32; ++i) EXPECT_EQ(samples[size_t(i)], 100u) << i;
    for (int i = 32; i < 40; ++i) EXPECT_EQ(samples[size_t(i)], 7777u) << i;
    EXPECT_EQ(pool.sample(samples.data(), 15), 0);
}

TEST(RandPool, HealthTest) {
    struct Row {
        const char* name;
        std::vector<unsigned> s;
        int pass;
    };
    std::vector<unsigned> spread, period3, zeros(100, 0), fewZeros;
    // The multiplication wraps at 32 bits and the shift keeps the top 12, which scatters the
    // values over 1000 to 1399. For i = 1 that is 2531, modulo 400 is 131, so the sample is 1131.
    for (unsigned i = 0; i < 200; ++i) spread.push_back(1000 + (i * 2654435761u >> 20) % 400);
    const unsigned cycle[3] = {1000, 1217, 1733};  // evenly spread over buckets, but periodic
    for (unsigned i = 0; i < 200; ++i) period3.push_back(cycle[i % 3]);
    fewZeros = spread;
    // Clears 67 of the 200 samples. The rest stay well spread, so the zeros alone must cause the
    // failure.
    for (size_t i = 0; i < fewZeros.size(); i += 3) fewZeros[i] = 0;
    Row rows[] = {
        {"empty", {}, 0},
        {"all zero", zeros, 0},
        {"constant", std::vector<unsigned>(64, 5), 0},
        {"a third zero", fewZeros, 0},
        {"spread", spread, 1},
        {"repeats at lag 3", period3, 0},
    };
    for (const auto& r : rows) EXPECT_EQ(randHealthTest(r.s.data(), int(r.s.size())), r.pass) << r.name;
}

// A zero byte is replaced by the low byte of the count left from its position: 300 gives 44, then
// 299 gives 43. At index 44 the count is 256, whose low byte is zero, so another non-zero value
// must be used there. Bytes that are not zero stay as they are, as the three-byte case shows.
TEST(Unzero, ThreeHundredZeros) {
    unsigned char b[300] = {};
    unzero(b, 300);
    EXPECT_EQ(b[0], 44);
    EXPECT_EQ(b[1], 43);
    EXPECT_NE(b[44], 0);
    EXPECT_EQ(b[299], 1);
    for (int i = 0; i < 300; ++i) ASSERT_NE(b[i], 0) << i;
    unsigned char c[3] = {9, 0, 7};
    unzero(c, 3);
    EXPECT_EQ(c[0], 9);
    EXPECT_EQ(c[1], 2);
    EXPECT_EQ(c[2], 7);
}

// The process-wide generator keeps its seed in the configuration directory.
TEST(Randfill, ProcessPoolUsesConfigDir) {
    TempDir t;
    // Set before the first randfill here, because the shared pool finds its seed file through the
    // configuration directory when it seeds.
    setenv("PALLORIN_HOME", t.path().c_str(), 1);
    unsigned char a[48], b[48];
    randfill(a, 48);
    randfill(b, 48);
    EXPECT_NE(memcmp(a, b, 48), 0);
    EXPECT_TRUE(aros_randpool_flags() & RAND_SEED_WRITTEN);
    EXPECT_EQ(readFileBytes(t.file("random_seed")).size(), 64u);
    unsetenv("PALLORIN_HOME");
}

TEST(Randfill, PoolHashLeavesDataOutWhenEmpty) {
    unsigned char key[64], out1[64], out2[64];
    for (int i = 0; i < 64; ++i) key[i] = (unsigned char)i;
    // With length 0 the data pointer plays no part: the result is the hash of the key and the
    // label only.
    aros_randpool_hash(out1, key, "save", "ignored", 0);
    SHA512 md;
    md.update(key, 64);
    md.update("save", 4);
    md.digest(out2);
    EXPECT_EQ(toHex(out1, 64), toHex(out2, 64));
}
