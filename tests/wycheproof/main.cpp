// build/tests/wycheproof-run FILE.json...: prints "FILE: N passed, N failed,
// N skipped" per file and exits non-zero on any failure or unknown file.
// With PALLORIN_PORTABLE set every primitive runs its portable code.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/cpu_features.h"
#include "wycheproof/runner.h"

namespace wp {

// A function-local static is built on first use. Handlers are added by static initialisers in
// other source files, whose order relative to this one is not fixed, so a plain global vector
// might not exist yet when add runs.
static std::vector<Handler>& handlers() {
    static std::vector<Handler> h;
    return h;
}

// Returns true only so that WP_REGISTER can make the call as the initialiser of a static bool.
bool add(const Handler& h) {
    handlers().push_back(h);
    return true;
}

std::vector<unsigned char> hex(const nlohmann::json& s) {
    std::string t = s.get<std::string>();
    std::vector<unsigned char> out;
    // Takes two digits at a time: "0aff" gives 0x0A, 0xFF, and a single digit left at the end is
    // dropped. stoi throws if a pair does not start with a hex digit.
    for (size_t i = 0; i + 1 < t.size(); i += 2) out.push_back((unsigned char)std::stoi(t.substr(i, 2), nullptr, 16));
    return out;
}

void judge(Counts& c, const nlohmann::json& test, bool ok, const char* what) {
    std::string result = test.value("result", "");
    // An "invalid" case passes when ok is false, since both sides of the comparison are then
    // false. A missing result is treated the same way.
    if (result == "acceptable" || (result == "valid") == ok) {
        ++c.passed;
        return;
    }
    ++c.failed;
    fprintf(stderr, "  tcId %d %s: expected %s, got %s %s\n", test.value("tcId", -1), test.value("comment", "").c_str(),
            result.c_str(), ok ? "accept" : "reject", what);
}

void skip(Counts& c, const nlohmann::json& test, const std::string& why) {
    ++c.skipped;
    fprintf(stderr, "  tcId %d skipped: %s\n", test.value("tcId", -1), why.c_str());
}

}  // namespace wp

int main(int argc, char** argv) {
    // PALLORIN_PORTABLE: the portable code only, no CPU-specific fast path
    if (std::getenv("PALLORIN_PORTABLE")) cpu::allowExtensions(false);
    int bad = 0;
    for (int i = 1; i < argc; ++i) {
        // A file that cannot be opened yields no input, so parse throws and the file counts as
        // bad; the remaining files still run.
        std::ifstream in(argv[i]);
        nlohmann::json file;
        try {
            file = nlohmann::json::parse(in);
        } catch (const std::exception& e) {
            fprintf(stderr, "%s: cannot parse: %s\n", argv[i], e.what());
            bad = 1;
            continue;
        }
        const wp::Handler* h = nullptr;
        // The first handler that takes the file wins, so two handlers should not claim the same
        // algorithm.
        for (const auto& c : wp::handlers())
            if (c.takes(file)) {
                h = &c;
                break;
            }
        if (!h) {
            printf("%s: no handler for algorithm %s (schema %s)\n", argv[i], file.value("algorithm", "?").c_str(),
                   file.value("schema", "?").c_str());
            bad = 1;
            continue;
        }
        wp::Counts c = h->run(file);
        printf("%s: %d passed, %d failed, %d skipped\n", argv[i], c.passed, c.failed, c.skipped);
        // Skipped cases do not affect the exit status.
        if (c.failed) bad = 1;
    }
    return bad;
}
