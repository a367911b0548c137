// The seed file is read only as a regular file of our own that nobody else
// may write: a link is not followed (its target stays as it was), and a file
// that others may write, or that belongs to someone else, is not read and is
// replaced by a fresh 0600 file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "common/paths.h"
#include "random/random.h"

namespace {

int instantDelay(long) { return 0; }

std::string contents(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Seeds a pool from dir; its flags.
int seedOnce(const std::string& dir) {
    RandSources s;
    s.seedDir = dir;
    s.delay = instantDelay;
    RandPool pool(s);
    unsigned char b[16];
    pool.fill(b, sizeof b);
    return pool.flags();
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

const std::string kOld(64, 'o');

TEST(SeedFile, LinkIsNotFollowedAndIsReplaced) {
    TempDir t;
    std::string target = t.file("elsewhere");
    put(target, kOld);
    ASSERT_EQ(symlink(target.c_str(), t.file("random_seed").c_str()), 0);
    int flags = seedOnce(t.path());
    EXPECT_EQ(flags & RAND_SEED_READ, 0) << "read through a link";
    EXPECT_NE(flags & RAND_SEED_WRITTEN, 0);
    EXPECT_EQ(contents(target), kOld) << "written through a link";
    struct stat st = statOf(t.file("random_seed"));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(contents(t.file("random_seed")).size(), 64u);
}

TEST(SeedFile, FileOthersMayWriteIsNotReadAndIsReplaced) {
    for (unsigned mode : {0666u, 0620u, 0602u}) {
        TempDir t;
        std::string seed = t.file("random_seed");
        put(seed, kOld);
        ASSERT_EQ(chmod(seed.c_str(), mode), 0);
        int flags = seedOnce(t.path());
        EXPECT_EQ(flags & RAND_SEED_READ, 0) << std::oct << mode;
        EXPECT_NE(flags & RAND_SEED_WRITTEN, 0) << std::oct << mode;
        EXPECT_EQ(statOf(seed).st_mode & 0777, 0600u) << std::oct << mode;
        std::string now = contents(seed);
        EXPECT_EQ(now.size(), 64u);
        EXPECT_NE(now, kOld);
    }
}

TEST(SeedFile, OwnFileIsReadAndRewrittenInPlace) {
    TempDir t;
    std::string seed = t.file("random_seed");
    put(seed, kOld);
    ASSERT_EQ(chmod(seed.c_str(), 0600), 0);
    ino_t before = statOf(seed).st_ino;
    int flags = seedOnce(t.path());
    EXPECT_NE(flags & RAND_SEED_READ, 0);
    EXPECT_NE(flags & RAND_SEED_WRITTEN, 0);
    EXPECT_EQ(statOf(seed).st_ino, before);
    EXPECT_NE(contents(seed), kOld);
}

TEST(SeedFile, FileOfAnotherUserIsNotRead) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
    TempDir t;
    std::string seed = t.file("random_seed");
    put(seed, kOld);
    ASSERT_EQ(chmod(seed.c_str(), 0600), 0);
    ASSERT_EQ(chown(seed.c_str(), 65534, 65534), 0);
    int flags = seedOnce(t.path());
    EXPECT_EQ(flags & RAND_SEED_READ, 0);
    EXPECT_NE(flags & RAND_SEED_WRITTEN, 0);
    struct stat st = statOf(seed);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_NE(contents(seed), kOld);
}

}  // namespace
