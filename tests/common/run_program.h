// Runs a program as a subprocess with a private configuration directory and
// collects its exit status and both output streams.
#pragma once

#include <atomic>
#include <string>
#include <vector>

struct ProgramResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs `program args...` in directory cwd with PALLORIN_HOME=home and the
// given standard input. A run still going after guardSeconds is killed (a
// guard against hangs, not a timing check).
// The child's process id is stored in *pid (when given) as soon as it runs.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                         const std::string& home, const std::string& input = "", int guardSeconds = 120,
                         std::atomic<int>* pid = nullptr);
// build/pallorin with args, run in cwd with PALLORIN_HOME=cwd/home.
ProgramResult runPallorin(const std::vector<std::string>& args, const std::string& cwd, const std::string& input = "",
                          std::atomic<int>* pid = nullptr);
