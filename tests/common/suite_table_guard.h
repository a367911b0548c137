// Keeps a copy of every suite descriptor and puts it back: --nochpo and
// Ssl3::hideChaCha20Poly1305 change the process-wide table, and later tests
// of the same binary expect it whole.
#pragma once

#include <cstring>

#include "tls/ssl3.h"

class SuiteTableGuard {
public:
    SuiteTableGuard() {
        for (n = 0; n < kMax && Ssl3::CIPHERSUITES[n]; ++n) std::memcpy(saved[n], Ssl3::CIPHERSUITES[n], 6);
    }
    ~SuiteTableGuard() { restore(); }
    SuiteTableGuard(const SuiteTableGuard&) = delete;
    SuiteTableGuard& operator=(const SuiteTableGuard&) = delete;

    void restore() const {
        for (int i = 0; i < n; ++i) std::memcpy(const_cast<unsigned char*>(Ssl3::CIPHERSUITES[i]), saved[i], 6);
    }
    // The descriptor of entry i as it was when the guard was made.
    const unsigned char* original(int i) const { return saved[i]; }

private:
    static constexpr int kMax = 64;
    unsigned char saved[kMax][6];
    int n = 0;
};
