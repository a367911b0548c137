// The byte-range view and the growable array: exact growth, capacity
// lowering, zero-filling resize, moves, and vectors of vectors.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/mstl.h"

namespace {

// Pins down the storage rules of the growable array: capacity follows the requested size exactly,
// up and down, and a move hands over the block itself. The plain tests compare pointers, sizes and
// contents directly. The secret_bytes tests switch on a recorder of freed blocks just before an
// operation and off just after it, then search what was recorded for the key.
TEST(Vector, ConstructWithCount) {
    mstl::bytes empty;
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.size, 0u);
    EXPECT_EQ(empty.capacity, 0u);
    mstl::vector<unsigned> limbs(5);
    EXPECT_NE(limbs.data, nullptr);
    EXPECT_EQ(limbs.size, 5u);
    EXPECT_EQ(limbs.capacity, 5u);
    EXPECT_EQ(limbs.elementSize, sizeof(unsigned));
}

// A smaller reserve is not ignored as it would be in std::vector: capacity drops from 10 to 3.
TEST(Vector, ReserveIsExactAndLowersCapacity) {
    mstl::bytes v;
    ASSERT_TRUE(v.reserve(10));
    EXPECT_EQ(v.capacity, 10u);
    EXPECT_EQ(v.size, 0u);
    ASSERT_TRUE(v.reserve(3));  // block kept, capacity lowered
    EXPECT_EQ(v.capacity, 3u);
}

TEST(Vector, SetSizeZeroKeepsTheBlock) {
    mstl::bytes v;
    ASSERT_TRUE(v.assign("abcdefgh", 8));
    unsigned char* block = v.data;
    // Capacity 0 therefore does not mean that there is no block: the pointer stays, and the next
    // growth reallocates from it.
    ASSERT_TRUE(v.setSize(0));
    EXPECT_EQ(v.data, block);
    EXPECT_EQ(v.size, 0u);
    EXPECT_EQ(v.capacity, 0u);
    ASSERT_TRUE(v.setSize(8));  // grows again from capacity 0
    EXPECT_EQ(v.capacity, 8u);
    EXPECT_EQ(memcmp(v.data, "abcdefgh", 8), 0);  // contents kept by the reallocation
}

TEST(Vector, SetSizeZFillsOnlyNewElements) {
    mstl::bytes v;
    ASSERT_TRUE(v.assign("\x01\x02\x03\x04", 4));
    // Growing from 4 to 8 clears only elements 4 to 7. Shrinking to 2 afterwards leaves the kept
    // elements alone.
    ASSERT_TRUE(v.setSizeZ(8));
    const unsigned char want[8] = {1, 2, 3, 4, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(v.data, want, 8), 0);
    ASSERT_TRUE(v.setSizeZ(2));
    EXPECT_EQ(v.size, 2u);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
}

// Capacity equals size after each push_back, with no spare room, so a loop of appends grows the
// array at every step.
TEST(Vector, AppendGrowsOneAtATime) {
    mstl::bytes v;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(v.push_back((unsigned char)i));
        EXPECT_EQ(v.capacity, unsigned(i + 1));
    }
    for (int i = 0; i < 100; ++i) EXPECT_EQ(v[i], i);
    ASSERT_TRUE(v.append(mstl::__ptr_size("xyz", 3)));
    EXPECT_EQ(v.size, 103u);
    EXPECT_EQ(v[102], 'z');
}

// Both move construction and move assignment pass on the same block without copying. The source
// ends with a null pointer and zero size and capacity, which is a valid empty vector that can grow
// again.
TEST(Vector, MoveLeavesAnEmptyReusableSource) {
    mstl::bytes a;
    ASSERT_TRUE(a.assign("hello", 5));
    unsigned char* block = a.data;
    mstl::bytes b(std::move(a));
    EXPECT_EQ(b.data, block);
    EXPECT_EQ(b.size, 5u);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.size, 0u);
    EXPECT_EQ(a.capacity, 0u);
    ASSERT_TRUE(a.push_back('!'));
    EXPECT_EQ(a.size, 1u);

    mstl::bytes c;
    ASSERT_TRUE(c.assign("old", 3));
    // The target already holds "old". Its contents give way to the block that came from a by way
    // of b.
    c = std::move(b);
    EXPECT_EQ(c.data, block);
    EXPECT_EQ(c.size, 5u);
    EXPECT_EQ(b.data, nullptr);
    ASSERT_TRUE(b.push_back('?'));
}

TEST(Vector, ViewShowsTheCurrentElements) {
    mstl::bytes v;
    ASSERT_TRUE(v.assign("abc", 3));
    const mstl::__ptr_size& view = v;
    EXPECT_EQ(view.size, 3u);
    EXPECT_EQ(view[2], 'c');
    EXPECT_FALSE(view.empty());
}

// An inner vector that counts its destruction.
int destroyed = 0;
// Declaring the destructor suppresses the implicit move constructor, so it is asked for by name.
// The default constructor must then be named as well, because any declared constructor removes the
// implicit one.
struct Counted : mstl::bytes {
    Counted() = default;
    Counted(Counted&&) = default;
    ~Counted() override { ++destroyed; }
};

TEST(Vector, VectorOfVectorsDestroysInnerOnes) {
    destroyed = 0;
    {
        mstl::vector<Counted> outer;
        for (int i = 0; i < 3; ++i) {
            Counted inner;
            ASSERT_TRUE(inner.assign("abc", 3));
            ASSERT_TRUE(outer.push_back(std::move(inner)));
        }
        destroyed = 0;  // the moved-from temporaries
        // The first two inner vectors have been through the outer one's growth by now, and the
        // last was moved in. Its size shows that the contents came along.
        EXPECT_EQ(outer[2].size, 3u);
    }
    // The count was reset after the loop, so it covers just the three elements that the outer
    // destructor destroys.
    EXPECT_EQ(destroyed, 3);
}

}  // namespace

// secret_bytes: no block it lets go of keeps its contents.
#include "common/freed_blocks.h"

namespace {

TEST(SecretBytes, GrowingShrinkingAndFreeingWipe) {
    if (!freedBlocks::available()) GTEST_SKIP() << "the test allocator is off under AddressSanitizer";
    const char key[] = "0123456789abcdefFEDCBA9876543210";  // 32 bytes
    // Created with new so that its destruction can be placed between start and stop.
    mstl::secret_bytes* s = new mstl::secret_bytes;
    ASSERT_TRUE(s->assign(key, 32));
    freedBlocks::start();
    ASSERT_TRUE(s->setSize(4096));  // grows: a fresh block, the old one wiped
    freedBlocks::stop();
    // Proves that the recorder caught a freed block. Without it, the search below would also
    // succeed if nothing had been recorded.
    EXPECT_GT(freedBlocks::keptBytes(), 0u);
    EXPECT_FALSE(freedBlocks::contains(key, 32));
    EXPECT_EQ(memcmp(s->data, key, 32), 0);  // contents carried over

    ASSERT_TRUE(s->setSize(8));  // shrinks: the elements past the size are zero
    for (unsigned i = 8; i < 32; ++i) EXPECT_EQ(s->data[i], 0) << i;

    freedBlocks::start();
    delete s;
    freedBlocks::stop();
    // Only the first 8 key bytes were still live after the shrink, so these are what the
    // destructor has to wipe.
    EXPECT_FALSE(freedBlocks::contains(key, 8));
}

TEST(SecretBytes, APlainVectorMovedInBecomesSecret) {
    if (!freedBlocks::available()) GTEST_SKIP() << "the test allocator is off under AddressSanitizer";
    const char key[] = "secret-secret-secret-secret!";
    mstl::bytes plain;
    ASSERT_TRUE(plain.assign(key, 28));
    {
        mstl::secret_bytes s;
        s = std::move(plain);
        EXPECT_TRUE(s.secret);
        // Recording starts inside the scope, so the destructor at the closing brace is covered.
        freedBlocks::start();
    }
    freedBlocks::stop();
    EXPECT_FALSE(freedBlocks::contains(key, 28));
    // a plain vector does not wipe: the recorder sees what it leaves
    mstl::bytes* p = new mstl::bytes;
    // The control case: the same key in a plain vector must be found, which shows that the
    // recorder can see an unwiped block.
    ASSERT_TRUE(p->assign(key, 28));
    freedBlocks::start();
    delete p;
    freedBlocks::stop();
    EXPECT_TRUE(freedBlocks::contains(key, 28));
}

}  // namespace
