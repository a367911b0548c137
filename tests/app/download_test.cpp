// Output file naming and string joining.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "app/download.h"
#include "app/run.h"
#include "app/settings.h"
#include "common/paths.h"

namespace {

// Checks how mkFileName derives an output name from a URL path and the global settings, and how
// concat joins strings; both return heap strings that the caller frees. The fixture works inside a
// temporary directory, so relative names collide only with files made by touch(), and it resets
// the settings around each test.
class FileName : public testing::Test {
protected:
    void SetUp() override {
        resetSettings();
        if (!getcwd(oldDir, sizeof oldDir)) oldDir[0] = 0;
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    void TearDown() override {
        // Leaves the temporary directory before `dir` is destroyed.
        if (chdir(oldDir) != 0) {}
        resetSettings();
    }
    void touch(const std::string& name) { std::ofstream(dir.file(name)) << "x"; }
    static std::string name(const char* path) {
        char* s = mkFileName(path);
        std::string r = s ? s : "(null)";
        free(s);
        return r;
    }
    TempDir dir;
    char oldDir[4096];
};

TEST_F(FileName, LastComponent) {
    // Both '/' and ':' end a component, and an empty last one gives "out.dat". ".." exists as a
    // directory, so it gets the suffix ".0" and becomes "...0".
    struct Row {
        const char* path;
        const char* name;
    } rows[] = {{"/a/b/c.txt", "c.txt"}, {"/", "out.dat"}, {"", "out.dat"}, {"/dir/", "out.dat"},
                {"/x?y=1", "x?y=1"},    {"a:b", "b"},      {"plain", "plain"}, {"/a/..", "...0"}};
    for (const Row& r : rows) EXPECT_EQ(name(r.path), r.name) << r.path;
}

TEST_F(FileName, OutNameAndDirectory) {
    outName = "mine";
    EXPECT_EQ(name("/a/b"), "mine");
    outDir = "d";
    EXPECT_EQ(name("/a/b"), "d/mine");
    // A slash is inserted only if the directory does not already end in '/' or ':'.
    outDir = "d/";
    EXPECT_EQ(name("/a/b"), "d/mine");
    outDir = "vol:";
    EXPECT_EQ(name("/a/b"), "vol:mine");
    outDir = "";
    EXPECT_EQ(name("/a/b"), "mine");
}

TEST_F(FileName, CounterSuffixUnlessOverwrite) {
    touch("f");
    EXPECT_EQ(name("/f"), "f.0");
    touch("f.0");
    EXPECT_EQ(name("/f"), "f.1");
    overwriteOutput = true;
    EXPECT_EQ(name("/f"), "f");
}

TEST(Concat, Joins) {
    char* s = concat("a", "bc", "", "d", nullptr);
    EXPECT_STREQ(s, "abcd");
    free(s);
    s = concat("only", nullptr);
    EXPECT_STREQ(s, "only");
    free(s);
    // nullptr ends the argument list, so as first argument it leaves nothing to join and the
    // result is null.
    EXPECT_EQ(concat(nullptr, "x", nullptr), nullptr);
}

}  // namespace
