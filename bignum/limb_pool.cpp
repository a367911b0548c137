// The free list of BigInteger limb blocks.
//
// Invariants: a free block holds the pointer to the next free block in its
// first 8 bytes; the head is null when the list is empty. Slabs of
// SLAB_BLOCKS blocks come from malloc and are never returned. One thread only.
#include "bignum/big_integer.h"

#include <cstdlib>

#include "platform/wipe.h"

static void* poolHead = nullptr;
static const unsigned poolBlockBytes = BigInteger::BLOCK_LIMBS * sizeof(unsigned int);
static unsigned poolSlabs = 0;
static unsigned poolFree = 0;

static_assert(BigInteger::BLOCK_LIMBS * sizeof(unsigned int) >= sizeof(void*));

unsigned int* BigInteger::takeBlock() {
    if (!poolHead) {
        unsigned char* slab = static_cast<unsigned char*>(std::malloc(size_t(poolBlockBytes) * SLAB_BLOCKS));
        if (!slab) std::abort();  // out of memory for a 2432-byte slab: nothing sensible is left to do
        ++poolSlabs;
        for (int i = SLAB_BLOCKS - 1; i >= 1; --i) giveBlock(reinterpret_cast<unsigned int*>(slab + i * poolBlockBytes));
        return reinterpret_cast<unsigned int*>(slab);
    }
    void* b = poolHead;
    poolHead = *static_cast<void**>(b);
    --poolFree;
    return static_cast<unsigned int*>(b);
}

void BigInteger::giveBlock(unsigned int* block) {
    if (!block) return;
    // the limbs may have held a secret (a private scalar, a shared value)
    secureWipe(block, poolBlockBytes);
    *reinterpret_cast<void**>(block) = poolHead;
    poolHead = block;
    ++poolFree;
}

unsigned BigInteger::slabsObtained() { return poolSlabs; }
unsigned BigInteger::freeBlocks() { return poolFree; }
