// build/pallorin on a real terminal (tmux): the terminal's width sets the
// progress line's name field and the wrapping of the cipher list.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "common/paths.h"
#include "common/scripted_server.h"

namespace {

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

// A private tmux server with one window of the given width running a command;
// screen() returns the joined lines once the command has printed its end mark.
class Terminal {
public:
    Terminal(int width, const std::string& dir, const std::string& command) {
        name = "pallorin-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        std::string script = dir + "/run.sh";
        std::ofstream(script) << "cd '" << dir << "' && PALLORIN_HOME='" << dir << "' " << command
                              << "; echo END-OF-RUN; sleep 60\n";
        run("tmux -L " + name + " new-session -d -x " + std::to_string(width) + " -y 50 'sh " + script + "'");
    }
    ~Terminal() { run("tmux -L " + name + " kill-server 2>/dev/null"); }
    std::string screen() {
        std::string s;
        for (int i = 0; i < 300; ++i) {  // a guard against a hang, not a timing check
            s = run("tmux -L " + name + " capture-pane -p -J");
            if (s.find("END-OF-RUN") != std::string::npos) break;
            usleep(50000);
        }
        return s;
    }

private:
    std::string name;
    static int counter;
};
int Terminal::counter = 0;

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST(Terminal, ProgressFieldFollowsTheWidth) {
    TempDir dir;
    ScriptedServer server({Script().send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")});
    Terminal t(100, dir.path(), std::string(PALLORIN_BINARY) + " " + server.url("/small.txt"));
    std::string screen = t.screen();
    bool found = false;
    for (const std::string& l : lines(screen)) {
        if (l.rfind("small.txt", 0) != 0) continue;
        found = true;
        EXPECT_EQ(l.find("100%"), 63u) << l;  // name field of width - 37 columns
    }
    EXPECT_TRUE(found) << screen;
}

TEST(Terminal, CipherListWrapsAtTheWidth) {
    TempDir dir;
    Terminal t(132, dir.path(), PALLORIN_BINARY);
    std::vector<std::string> ls = lines(t.screen());
    size_t at = 0;
    while (at < ls.size() && ls[at] != "available ciphers:") ++at;
    ASSERT_LT(at, ls.size());
    int listed = 0;
    for (size_t i = at + 1; i < ls.size() && ls[i].rfind("TLS_", 0) == 0; ++i) {
        EXPECT_LE(ls[i].size(), 132u);
        ++listed;
    }
    EXPECT_GE(listed, 8);
    EXPECT_LE(listed, 12);
}

}  // namespace
