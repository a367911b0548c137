#include "common/freed_blocks.h"

#include <malloc.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// Room for the blocks of one handshake; what does not fit is dropped and
// counted, and the tests check that nothing was dropped.
constexpr size_t kRoom = 64 << 20;
char store[kRoom];
size_t used = 0;
size_t dropped = 0;
std::atomic<bool> recording{false};
std::mutex lock;

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
namespace freedBlocks {
bool available() { return false; }
}  // namespace freedBlocks
#else
extern "C" void __libc_free(void*);

extern "C" void free(void* p) {
    if (p && recording.load(std::memory_order_relaxed)) {
        size_t n = malloc_usable_size(p);
        std::lock_guard<std::mutex> g(lock);
        if (used + n <= kRoom) {
            std::memcpy(store + used, p, n);
            used += n;
        } else {
            dropped += n;
        }
    }
    __libc_free(p);
}

namespace freedBlocks {
bool available() { return true; }
}  // namespace freedBlocks
#endif

namespace freedBlocks {

void start() {
    std::lock_guard<std::mutex> g(lock);
    used = dropped = 0;
    recording = true;
}

void stop() { recording = false; }

size_t keptBytes() {
    std::lock_guard<std::mutex> g(lock);
    return dropped ? 0 : used;
}

bool contains(const void* p, size_t n) {
    std::lock_guard<std::mutex> g(lock);
    if (n == 0 || n > used) return false;
    return memmem(store, used, p, n) != nullptr;
}

std::string kept() {
    std::lock_guard<std::mutex> g(lock);
    return std::string(store, used);
}

}  // namespace freedBlocks
