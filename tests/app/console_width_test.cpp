// The console width as measured on a pseudo-terminal of a given size: the
// terminal's columns when there are 60 or more, otherwise 60.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "app/run.h"
#include "app/settings.h"
#include "platform/console.h"

namespace {

class Pty {
public:
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    bool resize(unsigned short columns) {
        struct winsize w = {};
        w.ws_row = 24;
        w.ws_col = columns;
        return ioctl(master, TIOCSWINSZ, &w) == 0;
    }
    int master = -1;
    int slave = -1;
};

TEST(ConsoleWidth, NeverBelowSixty) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    int savedOut = stdoutBptr;
    const struct {
        unsigned short columns;
        int width;
    } rows[] = {{0, 60}, {1, 60}, {40, 60}, {59, 60}, {60, 60}, {61, 61}, {132, 132}, {500, 500}};
    stdoutBptr = pty.slave;
    for (const auto& r : rows) {
        ASSERT_TRUE(pty.resize(r.columns));
        consoleWidth = 12345;
        queryConsoleSize();
        EXPECT_EQ(consoleWidth, r.width) << r.columns;
    }
    // no terminal behind the handle: the width is unknown
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    stdoutBptr = pipeFds[1];
    consoleWidth = 100;
    queryConsoleSize();
    EXPECT_EQ(consoleWidth, 60);
    close(pipeFds[0]);
    close(pipeFds[1]);
    stdoutBptr = savedOut;
}

}  // namespace
