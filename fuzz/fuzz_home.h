// The random generator writes its seed file into the configuration
// directory: point that at a scratch directory before the first draw.
#pragma once
#include <cstdlib>
#include <string>

inline void useScratchHome() {
    static std::string dir;
    if (!dir.empty()) return;
    char tmpl[] = "/tmp/pallorin-fuzz-XXXXXX";
    if (mkdtemp(tmpl)) dir = tmpl;
    setenv("PALLORIN_HOME", dir.c_str(), 1);
}
