/*
 * Starts a child process with its three standard streams on pipes, hands it the input, then
 * gathers both outputs in one poll loop until each reaches its end. Only then is the child reaped
 * and its status worked out. runPallorin() is the same run with the built binary and a home
 * directory inside cwd.
 */
#include "common/run_program.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                         const std::string& home, const std::string& input, int guardSeconds,
                         std::atomic<int>* pidOut) {
    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec drops the child's spare pipe ends, while the dup2 copies on 0, 1 and 2
    // survive. If the child kept the write end of its own input, it would not see the end of that
    // input.
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        setenv("PALLORIN_HOME", home.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (pidOut) pidOut->store(pid);
    close(inPipe[0]);
    // The parent's copies of the write ends must go, or the reads below would not reach end of
    // file.
    close(outPipe[1]);
    close(errPipe[1]);
    // A child that exits without reading its input then makes write() fail instead of killing the
    // test process.
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty() && write(inPipe[1], input.data(), input.size()) < 0) {}
    close(inPipe[1]);
    ProgramResult res;
    pollfd p[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    time_t deadline = time(nullptr) + guardSeconds;
    int open = 2;
    char buf[65536];
    while (open > 0) {
        // Wakes at least once a second, so the deadline is checked even when the child is silent.
        if (poll(p, 2, 1000) < 0) break;
        for (int k = 0; k < 2; ++k) {
            if (p[k].fd < 0 || !(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(p[k].fd, buf, sizeof buf);
            if (n <= 0) {
                close(p[k].fd);
                // poll() skips negative descriptors, so the other stream can go on alone.
                p[k].fd = -1;
                --open;
            } else {
                (k ? res.err : res.out).append(buf, size_t(n));
            }
        }
        if (time(nullptr) > deadline) kill(pid, SIGKILL);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // A child killed by SIGKILL (9) gives 137.
    res.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return res;
}

ProgramResult runPallorin(const std::vector<std::string>& args, const std::string& cwd, const std::string& input,
                          std::atomic<int>* pid) {
    std::string home = cwd + "/.home";
    mkdir(home.c_str(), 0700);
    return runProgram(PALLORIN_BINARY, args, cwd, home, input, 120, pid);
}
