// A digest object by name ("md5", "sha1", "sha256", "sha384", "sha512", or the
// RFC spellings "SHA-1", "SHA-256", ...), for table-driven tests.
#pragma once
#include <memory>
#include <string>

#include "digest/md5.h"
#include "digest/sha1.h"
#include "digest/sha256.h"
#include "digest/sha512.h"

inline std::unique_ptr<MessageDigest> makeDigest(std::string name) {
    std::string n;
    for (char c : name)
        if (c != '-') n += char(tolower((unsigned char)c));
    if (n == "md5") return std::make_unique<MD5>();
    if (n == "sha1") return std::make_unique<SHA>();
    if (n == "sha256") return std::make_unique<SHA256>();
    if (n == "sha384") return std::make_unique<SHA384>();
    if (n == "sha512") return std::make_unique<SHA512>();
    return nullptr;
}
