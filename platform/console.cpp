/*
 * Wraps the terminal calls and turns SIGINT into a flag that callers poll. Switching to raw mode
 * saves the current settings, and switching back restores them once. The break handler only sets
 * the flag; checking it also clears it.
 */
#include "platform/console.h"

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

int stdinBptr = -1;
int stdoutBptr = -1;

static struct termios savedMode;
static bool haveSavedMode = false;

int kelmirad_aros_setmode(int fd, int raw) {
    if (fd < 0 || !isatty(fd)) return 0;
    if (raw) {
        struct termios t;
        if (tcgetattr(fd, &t) != 0) return 0;
        savedMode = t;
        haveSavedMode = true;
        t.c_lflag &= ~tcflag_t(ICANON | ECHO);
        // A read returns as soon as one byte is there, with no timeout.
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        return tcsetattr(fd, TCSANOW, &t) == 0;
    }
    // Nothing saved means nothing to restore, which counts as success.
    if (!haveSavedMode) return 1;
    haveSavedMode = false;
    return tcsetattr(fd, TCSANOW, &savedMode) == 0;
}

int kelmirad_aros_waitforchar(int fd, long usec) {
    if (fd < 0) return 0;
    struct pollfd p = {fd, POLLIN, 0};
    // Rounds up to whole milliseconds, so 1 microsecond waits 1 ms instead of becoming a poll that
    // returns at once.
    int ms = int((usec + 999) / 1000);
    return poll(&p, 1, ms) > 0 && (p.revents & POLLIN) ? -1 : 0;
}

void kelmirad_aros_flush_input(int fd) {
    if (fd >= 0 && isatty(fd)) tcflush(fd, TCIFLUSH);
}

char* kelmirad_aros_fgets(char* buf, int n) { return fgets(buf, n, stdin); }

int kelmirad_aros_console_width(int fd) {
    if (fd < 0 || !isatty(fd)) return 0;
    struct winsize w;
    if (ioctl(fd, TIOCGWINSZ, &w) != 0) return 0;
    return w.ws_col;
}

static volatile sig_atomic_t breakFlag = 0;

static void onBreak(int) { breakFlag = 1; }

void kelmirad_aros_install_break() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction sa = {};
    sa.sa_handler = onBreak;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
}

int kelmirad_aros_check_break() {
    // Several presses between two checks are reported as one.
    int was = breakFlag;
    breakFlag = 0;
    return was;
}

void kelmirad_aros_raise_break() { breakFlag = 1; }
