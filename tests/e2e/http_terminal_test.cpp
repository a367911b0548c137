// build/pallorin on a real terminal (tmux): the terminal's width sets the
// progress line's name field and the wrapping of the cipher list.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "common/paths.h"
#include "common/run_program.h"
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
        for (int i = 0; i < 1200; ++i) {  // a guard against a hang (60 s), not a timing check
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

// A body announced as 1 TB, arriving in three bursts 1.1 s apart and then
// cut: the rate passes 9999.9 KB/s and the time left 99 minutes, so the text
// grows past its 36 columns.
Script wideningNumbers() {
    const std::string burst(30000000, 'x');
    return Script()
        .send("HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n")
        .send(burst)
        .pause(1100)
        .send(burst)
        .pause(1100)
        .send(burst)
        .close();
}

const std::regex kProgressText(R"(^.*?\d+% +\d+KB +\d+\.\dKB/s +\d+:\d\d ETA$)");

// At 40, 80 and 100 columns the line never reaches the last column (where
// the terminal would wrap it) and every redraw leaves one progress text.
TEST(Terminal, ProgressNeverGarbles) {
    struct Case {
        int width;
        TempDir dir;
        std::unique_ptr<ScriptedServer> server;
        std::unique_ptr<Terminal> term;
    };
    std::vector<std::unique_ptr<Case>> runs;
    for (int width : {40, 80, 100}) {  // side by side, each on its own terminal
        auto c = std::make_unique<Case>();
        c->width = width;
        c->server = std::make_unique<ScriptedServer>(std::vector<Script>{wideningNumbers()});
        c->term = std::make_unique<Terminal>(
            width, c->dir.path(), std::string(PALLORIN_BINARY) + " " + c->server->url("/a-long-name-for-the-big-file.iso"));
        runs.push_back(std::move(c));
    }
    for (auto& c : runs) {
        SCOPED_TRACE(c->width);
        std::string screen = c->term->screen();
        std::vector<std::string> ls = lines(screen);
        int progress = 0;
        for (size_t i = 0; i < ls.size(); ++i) {
            if (ls[i].find('%') == std::string::npos) continue;
            ++progress;
            EXPECT_LT(ls[i].size(), size_t(c->width)) << ls[i];
            EXPECT_TRUE(std::regex_match(ls[i], kProgressText)) << ls[i];
            EXPECT_NE(ls[i].find("KB/s"), std::string::npos);
            ASSERT_LT(i + 1, ls.size());
            EXPECT_EQ(ls[i + 1], "incomplete download: 90000000 of 1000000000000 bytes");
        }
        EXPECT_EQ(progress, 1) << screen;
    }
}

// Piped, the same transfer prints no backspace: its line comes once, as it
// stood when the transfer stopped.
TEST(Terminal, PipedProgressHasNoBackspaces) {
    TempDir dir;
    ScriptedServer server({wideningNumbers()});
    ProgramResult r = runPallorin({server.url("/big.iso")}, dir.path());
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.out.find('\b'), std::string::npos);
    std::vector<std::string> ls = lines(r.out);
    ASSERT_EQ(ls.size(), 2u) << r.out;
    EXPECT_TRUE(std::regex_match(ls[0], kProgressText)) << ls[0];
    EXPECT_EQ(ls[0].rfind("big.iso ", 0), 0u) << ls[0];
    EXPECT_EQ(ls[1], "incomplete download: 90000000 of 1000000000000 bytes");
}

}  // namespace
