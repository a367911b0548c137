// The Wycheproof runner: each algorithm family registers a handler that says
// whether it takes a file (from the file's own fields) and runs its cases.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace wp {

struct Counts {
    int passed = 0, failed = 0, skipped = 0;
};

// Runs every case of one file. A case the interface cannot express is skipped
// (with its reason on stderr), never passed.
struct Handler {
    const char* name;
    bool (*takes)(const nlohmann::json& file);
    Counts (*run)(const nlohmann::json& file);
};

bool add(const Handler& h);

std::vector<unsigned char> hex(const nlohmann::json& s);
// Records one case's outcome: `ok` is what our code said (accepted or not).
// "acceptable" cases pass either way.
void judge(Counts& c, const nlohmann::json& test, bool ok, const char* what = "");
void skip(Counts& c, const nlohmann::json& test, const std::string& why);

}  // namespace wp

#define WP_REGISTER(h) static const bool wp_registered_##h = wp::add(h)
