// `cmake --install` of the build into a temporary prefix: the program and its
// manual page land where users look for them, the page lints clean with
// mandoc and man, and it describes every option the usage text lists.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "common/paths.h"
#include "common/run_program.h"

namespace {

std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool isExecutable(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

class Installed : public testing::Test {
protected:
    void SetUp() override {
        ProgramResult r =
            runProgram("/bin/sh", {"-c", "cmake --install \"$0\" --prefix \"$1\"", PALLORIN_BUILD_DIR, prefix.path()},
                       work.path(), work.file("home"));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    std::string page() const { return prefix.path() + "/share/man/man1/pallorin.1"; }
    TempDir prefix, work;
};

TEST_F(Installed, ProgramAndPageAreInPlace) {
    std::string program = prefix.path() + "/bin/pallorin";
    ASSERT_TRUE(isExecutable(program));
    EXPECT_EQ(slurp(page()), slurp(std::string(PALLORIN_SOURCE_DIR) + "/man/pallorin.1"));
    ProgramResult r = runProgram(program, {"-?"}, work.path(), work.file("home"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("$VER: fenwolde 1.11(06.11.2026)\n", 0), 0u) << r.out;
}

// Every kind of message mandoc knows (style hints included), and man's own
// warnings from groff.
TEST_F(Installed, PageLintsClean) {
    ProgramResult lint = runProgram("/usr/bin/mandoc", {"-T", "lint", page()}, work.path(), work.file("home"));
    EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
    EXPECT_EQ(lint.out + lint.err, "");
    ProgramResult man = runProgram("/bin/sh", {"-c", "MANWIDTH=80 man --warnings -l \"$0\" >/dev/null", page()},
                                   work.path(), work.file("home"));
    EXPECT_EQ(man.status, 0) << man.err;
    EXPECT_EQ(man.err, "");
}

// Each option line of the usage text ("    -x ..." or "    --name ...") has
// an entry in the option list of the page (alone or beside its other name).
TEST_F(Installed, PageCoversEveryOptionOfTheUsageText) {
    ProgramResult usage = runPallorin({"-?"}, work.path());
    std::string text = slurp(page());
    std::istringstream lines(usage.out);
    std::string line;
    int options = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("    -", 0) != 0) continue;
        std::string name = line.substr(4, line.find(' ', 4) - 4);
        std::string macro = name == "-?" ? "Fl \\&?" : "Fl " + name.substr(1);
        ++options;
        bool listed = false;
        for (const char* lead : {".It ", ", "})
            for (const char* end : {"\n", " "})
                listed = listed || text.find(lead + macro + end) != std::string::npos;
        EXPECT_TRUE(listed) << name;
    }
    EXPECT_GT(options, 0) << usage.out;
}

}  // namespace
