// The operating-system wrappers: where the configuration lives, files, the
// existence test, directory creation, and the console services without a terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <csignal>
#include <fstream>
#include <unistd.h>
#include <sys/stat.h>

#include "common/paths.h"
#include "platform/console.h"
#include "platform/os.h"

namespace {

// Sets or clears an environment variable for the life of the object.
class Env {
public:
    // A null value unsets the variable, while an empty string sets it to empty, and the tests need
    // both. The old value is copied because a later setenv may invalidate the pointer from getenv.
    Env(const char* name_, const char* value) : name(name_) {
        const char* old = getenv(name);
        had = old != nullptr;
        if (had) saved = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~Env() {
        if (had) setenv(name, saved.c_str(), 1);
        else unsetenv(name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object. The tests pass literals.
    const char* name;
    // Kept apart from saved so that a variable that was set but empty is restored as empty, not
    // unset.
    bool had;
    std::string saved;
};

// PALLORIN_HOME wins and is used as it stands. XDG_CONFIG_HOME gets "/pallorin" appended, and HOME
// gets "/.config/pallorin". The first two count as missing when they are empty.
TEST(ConfigDir, Precedence) {
    struct Row {
        const char* home;
        const char* xdg;
        const char* user;
        std::string dir;
    } rows[] = {
        {"/p", "/x", "/h", "/p"},
        {"", "/x", "/h", "/x/pallorin"},
        {nullptr, "/x", "/h", "/x/pallorin"},
        {nullptr, "", "/h", "/h/.config/pallorin"},
        {nullptr, nullptr, "/h", "/h/.config/pallorin"},
    };
    for (const Row& r : rows) {
        // All three objects live to the end of the loop body, so each row starts from the original
        // environment.
        Env a("PALLORIN_HOME", r.home), b("XDG_CONFIG_HOME", r.xdg), c("HOME", r.user);
        EXPECT_EQ(configDir(), r.dir);
        EXPECT_EQ(certDir(), r.dir + "/certs");
    }
}

TEST(Files, WriteReadSeekAndExists) {
    TempDir dir;
    std::string path = dir.file("f");
    EXPECT_FALSE(kelmirad_aros_exists(path.c_str()));
    int fd = kelmirad_aros_open(path.c_str(), MODE_NEWFILE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(kelmirad_aros_write(fd, "hello", 5), 5);
    EXPECT_EQ(kelmirad_aros_close(fd), 0);
    EXPECT_TRUE(kelmirad_aros_exists(path.c_str()));
    EXPECT_TRUE(kelmirad_aros_exists(dir.path().c_str()));  // directories count too

    fd = kelmirad_aros_open(path.c_str(), MODE_OLDFILE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(kelmirad_aros_seek(fd, 1, SEEK_SET), 1);
    char b[8] = {};
    // Eight bytes are asked for but only four remain after the seek to offset 1. The buffer was
    // zeroed, so the text is terminated.
    EXPECT_EQ(kelmirad_aros_read(fd, b, 8), 4);
    EXPECT_STREQ(b, "ello");
    kelmirad_aros_close(fd);

    fd = kelmirad_aros_open(path.c_str(), MODE_NEWFILE);  // truncates
    kelmirad_aros_close(fd);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);

    // MODE_OLDFILE never creates a file. A missing file, a null path and a negative descriptor
    // each give -1.
    EXPECT_EQ(kelmirad_aros_open(dir.file("missing").c_str(), MODE_OLDFILE), -1);
    EXPECT_EQ(kelmirad_aros_open(nullptr, MODE_OLDFILE), -1);
    EXPECT_EQ(kelmirad_aros_close(-1), -1);
}

TEST(Files, SecretModeIsPrivate) {
    TempDir dir;
    int fd = kelmirad_aros_open(dir.file("seed").c_str(), MODE_NEWFILE, 0600);
    ASSERT_GE(fd, 0);
    kelmirad_aros_close(fd);
    struct stat st;
    ASSERT_EQ(stat(dir.file("seed").c_str(), &st), 0);
    // Tests only the group and other bits. A umask can take permissions away but not add them, so
    // this holds under any umask.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

// The result says whether the directory is there afterwards: 1 also when it existed before, 0 when
// a plain file has the name or the path is empty.
TEST(Files, CreateDirMakesParents) {
    TempDir dir;
    std::string deep = dir.file("a/b/c");
    EXPECT_EQ(kelmirad_aros_createdir(deep.c_str()), 1);
    EXPECT_TRUE(kelmirad_aros_exists(deep.c_str()));
    EXPECT_EQ(kelmirad_aros_createdir(deep.c_str()), 1);  // already there
    std::ofstream(dir.file("plain")) << "x";
    EXPECT_EQ(kelmirad_aros_createdir(dir.file("plain").c_str()), 0);  // a file is in the way
    EXPECT_EQ(kelmirad_aros_createdir(""), 0);
}

// 2026-11-06 08:15:42.380123 UTC
void fixedClock(long long* sec, long* usec) {
    *sec = 1793952942;
    *usec = 380123;
}

TEST(Clock, Replaceable) {
    kelmirad_aros_set_clock(fixedClock);
    long long s;
    long us;
    kelmirad_aros_time(&s, &us);
    EXPECT_EQ(s, 1793952942);
    EXPECT_EQ(us, 380123);
    kelmirad_aros_set_clock(nullptr);
    kelmirad_aros_time(&s, &us);
    EXPECT_GT(s, 1700000000);
    EXPECT_LT(us, 1000000);
}

// kelmirad_aros_waitforchar answers -1 when input is ready and 0 when the wait ends without any,
// so a non-zero result is not an error here.
TEST(Console, WithoutATerminal) {
    EXPECT_EQ(kelmirad_aros_console_width(-1), 0);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    EXPECT_EQ(kelmirad_aros_console_width(p[1]), 0);  // a pipe has no width
    EXPECT_EQ(kelmirad_aros_setmode(p[0], 1), 0);     // nor modes
    EXPECT_EQ(kelmirad_aros_waitforchar(p[0], 1000), 0);
    ASSERT_EQ(write(p[1], "k", 1), 1);
    EXPECT_EQ(kelmirad_aros_waitforchar(p[0], 1000), -1);
    close(p[0]);
    close(p[1]);
}

TEST(Console, BreakFlagIsReadAndCleared) {
    // Drains a flag that may be left over from earlier, since reading it also clears it.
    kelmirad_aros_check_break();
    EXPECT_EQ(kelmirad_aros_check_break(), 0);
    kelmirad_aros_raise_break();
    EXPECT_EQ(kelmirad_aros_check_break(), 1);
    EXPECT_EQ(kelmirad_aros_check_break(), 0);
    kelmirad_aros_install_break();
    // raise returns only after the handler has run in this thread, so the flag can be checked at
    // once without waiting.
    raise(SIGINT);  // handled: sets the flag instead of ending the process
    EXPECT_EQ(kelmirad_aros_check_break(), 1);
}

}  // namespace
