#include "app/safe_text.h"

#include <gtest/gtest.h>

TEST(SafeText, ControlBytesEscaped) {
    struct Row { const char* in; size_t len; const char* out; } rows[] = {
        {"plain.txt", 9, "plain.txt"},
        {"\x1b[2Jx", 5, "\\x1b[2Jx"},
        {"a\r\nb", 4, "a\\x0d\\x0ab"},
        {"del\x7f", 4, "del\\x7f"},
        {"nul\0end", 7, "nul\\x00end"},
        {"caf\xc3\xa9", 5, "caf\xc3\xa9"},
    };
    for (const Row& r : rows) EXPECT_EQ(escapeControls(r.in, r.len), r.out) << r.out;
    EXPECT_EQ(escapeControls(nullptr), "");
}
