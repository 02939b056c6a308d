/*
 * Tests the aligned block helpers, resizeBuffer on Buffer, Vec's growth, storage and ownership
 * handover, and mallocNew with destroyAndFree. The tests assume this block layout: the word just
 * below an aligned pointer holds the system block's address, and alignedBlockSize reads back the
 * recorded usable size. The aligned pointer lies at least two words and at most
 * slackFor(alignment) bytes past the system block's start. alignedRealloc keeps a block in place
 * when it is not too small and not too large for the request, and otherwise copies into a new one.
 * Alignment 1 maps to plain realloc and free.
 */
#include "nemra/core/vec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace nemra {
namespace {

constexpr size_t kWord = sizeof(size_t);

// Extra bytes over the usable size: alignment - 1 for rounding up plus two header words. With
// eight-byte words, slackFor(16) is 16 + 16 - 1 = 31.
size_t slackFor(size_t alignment) { return alignment + 2 * kWord - 1; }

// Reads the header word just below p, which holds the address of the block the system returned.
uintptr_t systemBlockOf(const void* p) { return reinterpret_cast<const uintptr_t*>(p)[-1]; }

// The header words sit inside the system block and the usable bytes fit in it.
void expectWellFormed(const void* p, size_t size, size_t alignment)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    const uintptr_t raw = systemBlockOf(p);
    EXPECT_EQ(a % alignment, 0u);
    EXPECT_EQ(alignedBlockSize(p), size);
    // Both header words must fit between the system block's start and p.
    EXPECT_GE(a - raw, 2 * kWord);
    // p is at most slack bytes in, so p + size stays within the raw + size + slack bytes
    // requested.
    EXPECT_LE(a - raw, slackFor(alignment)); // a + size <= raw + size + slack
}

TEST(AlignedRealloc, EmptyRequestGivesAlignedBlockWithSizeWordZero)
{
    for (size_t alignment : {16u, 32u, 64u, 128u})
    {
        void* p = alignedRealloc(nullptr, 0, alignment);
        ASSERT_NE(p, nullptr);
        expectWellFormed(p, 0, alignment);
        alignedRelease(p, alignment);
    }
}

TEST(AlignedRealloc, EveryBlockIsAlignedWithHeaderInsideSystemBlock)
{
    for (size_t alignment : {16u, 32u, 64u, 128u})
        for (size_t size : {1u, 7u, 100u, 4097u})
        {
            void* p = alignedRealloc(nullptr, size, alignment);
            expectWellFormed(p, size, alignment);
            std::memset(p, 0xAB, size); // ASan checks the usable bytes really are ours
            alignedRelease(p, alignment);
        }
}

// Reuse happens when old size >= new size + slack and old size < 4 x (new size + slack).
TEST(AlignedRealloc, ReuseRule)
{
    struct Case
    {
        size_t alignment, oldSize, newSize;
        bool reused;
    };
    const size_t k16 = slackFor(16);
    // The comments use eight-byte words, where k16 is 31 and a request is newSize + 31. For old
    // 100, new 50 the request is 81: 100 >= 81 and 100 < 324, so the block is reused. For old
    // 1000, new 10 the request is 41, and 1000 is at least four times that, so a new block is
    // made.
    const Case cases[] = {
        {16, 100, 100, false},            // request 131 > 100
        {16, 100, 50, true},              // request 81
        {16, 100, 60, true},              // request 91
        {16, 100, 100 - k16, true},       // request exactly 100
        {16, 100, 101 - k16, false},      // request 101
        {16, 1000, 10, false},            // request 41, 1000 >= 164
        {16, 1000, 250 - k16, false},     // request 250: 1000 is exactly four times it
        {16, 1000, 251 - k16, true},      // request 251
        {128, 1000, 1000 - slackFor(128), true},
        {128, 1000, 1001 - slackFor(128), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "alignment " << c.alignment << " old " << c.oldSize << " new " << c.newSize);
        auto* p = static_cast<unsigned char*>(alignedRealloc(nullptr, c.oldSize, c.alignment));
        // A distinct byte pattern, so the check below can tell which bytes were copied across.
        for (size_t i = 0; i < c.oldSize; ++i)
            p[i] = static_cast<unsigned char>(i * 7 + 1);
        auto* q = static_cast<unsigned char*>(alignedRealloc(p, c.newSize, c.alignment));
        if (c.reused)
        {
            EXPECT_EQ(q, p);
            // Reuse leaves the size word at the old size; it is not lowered to the request.
            EXPECT_EQ(alignedBlockSize(q), c.oldSize); // the block is returned unchanged
        }
        else
        {
            EXPECT_NE(q, p);
            expectWellFormed(q, c.newSize, c.alignment);
            // Only the shorter of the two sizes can carry over into the new block.
            const size_t copied = c.oldSize < c.newSize ? c.oldSize : c.newSize;
            for (size_t i = 0; i < copied; ++i)
                ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7 + 1)) << i;
        }
        alignedRelease(q, c.alignment);
    }
}

TEST(AlignedRealloc, ReusedBlockKeepsItsRecordedSizeForLaterRequests)
{
    void* p = alignedRealloc(nullptr, 100, 16);
    EXPECT_EQ(alignedRealloc(p, 50, 16), p);
    // The size word is still 100, so 60 + 31 = 91 fits and is under 4 x 91.
    EXPECT_EQ(alignedRealloc(p, 60, 16), p); // still judged against size word 100
    EXPECT_EQ(alignedBlockSize(p), 100u);
    alignedRelease(p, 16);
}

TEST(AlignedRealloc, AlignmentOneIsPlainRealloc)
{
    auto* p = static_cast<char*>(alignedRealloc(nullptr, 10, 1));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abcdefghi", 10);
    p = static_cast<char*>(alignedRealloc(p, 1000, 1));
    EXPECT_STREQ(p, "abcdefghi");
    // Alignment 1 blocks have no header, so the release must go straight to free.
    alignedRelease(p, 1); // must be a plain free: ASan reports a mismatch otherwise
    // A null pointer is released without effect at either alignment.
    alignedRelease(nullptr, 16);
    alignedRelease(nullptr, 1);
}

TEST(ResizeBuffer, KeepsContentsAndReleasesOnZero)
{
    for (size_t alignment : {1u, 64u})
    {
        Buffer<int> b;
        resizeBuffer(b, 4, alignment);
        ASSERT_EQ(b.length, 4u);
        for (int i = 0; i < 4; ++i)
            b[i] = i + 1;
        resizeBuffer(b, 300, alignment);
        ASSERT_EQ(b.length, 300u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.ptr) % alignment, 0u);
        EXPECT_EQ(b[0], 1);
        EXPECT_EQ(b[3], 4);
        // The same length again keeps the block itself (an aligned block would be made anew).
        int* const block = b.ptr;
        resizeBuffer(b, 300, alignment);
        EXPECT_EQ(b.ptr, block);
        EXPECT_EQ(b[3], 4);
        resizeBuffer(b, 2, alignment);
        EXPECT_EQ(b[1], 2);
        // Length zero releases the storage and leaves ptr null rather than an empty block.
        resizeBuffer(b, 0, alignment);
        EXPECT_EQ(b.length, 0u);
        EXPECT_EQ(b.ptr, nullptr);
    }
}

TEST(Vec, PushBackGrowsToTwiceTheNeededLength)
{
    for (size_t alignment : {1u, 16u})
    {
        Vec<int> v(alignment);
        EXPECT_EQ(v.ptr(), nullptr);
        std::vector<size_t> capacities;
        for (int i = 0; i < 40; ++i)
        {
            const size_t before = v.capacity();
            v.pushBack(i);
            if (v.capacity() != before)
                capacities.push_back(v.capacity());
        }
        // Growth sets the capacity to twice the length it needs. The first push needs 1 and gives
        // 2, then needing 3 gives 6, 7 gives 14, 15 gives 30 and 31 gives 62.
        EXPECT_EQ(capacities, (std::vector<size_t>{2, 6, 14, 30, 62}));
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(v[i], i);
    }
}

TEST(Vec, AlignedStorage)
{
    Vec<float> v(64);
    for (int i = 0; i < 100; ++i)
    {
        v.pushBack(float(i));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(v.ptr()) % 64, 0u);
    }
    // The block's size word is in bytes: capacity times the element size.
    EXPECT_EQ(alignedBlockSize(v.ptr()), v.capacity() * sizeof(float));
    EXPECT_EQ(v[99], 99.0f);
}

TEST(Vec, ResizeAndClearKeepStorage)
{
    Vec<int> v;
    v.resize(5);
    EXPECT_EQ(v.length(), 5u);
    // resize also doubles: a length of 5 gives capacity 10.
    EXPECT_EQ(v.capacity(), 10u);
    const int* storage = v.ptr();
    v.resize(3);
    EXPECT_EQ(v.length(), 3u);
    EXPECT_EQ(v.capacity(), 10u);
    EXPECT_EQ(v.ptr(), storage);
    v.clear();
    EXPECT_EQ(v.length(), 0u);
    EXPECT_EQ(v.capacity(), 10u);
    EXPECT_EQ(v.ptr(), storage);
    for (int i = 0; i < 10; ++i)
        v.pushBack(i);
    EXPECT_EQ(v.ptr(), storage); // refilling up to capacity allocates nothing
}

TEST(Vec, RemoveBySwap)
{
    Vec<char> v;
    for (char c : {'a', 'b', 'c'})
        v.pushBack(c);
    // Removing index 0 moves the last element into its place, so the order is not kept.
    v.removeBySwap(0);
    ASSERT_EQ(v.length(), 2u);
    EXPECT_EQ(v[0], 'c');
    EXPECT_EQ(v[1], 'b');
    v.removeBySwap(1); // the last: just shortens
    ASSERT_EQ(v.length(), 1u);
    EXPECT_EQ(v[0], 'c');
    v.removeBySwap(0);
    EXPECT_EQ(v.length(), 0u);
}

TEST(Vec, DetachDataHandsOverTheBlock)
{
    Vec<uint8_t> v;
    for (uint8_t i = 0; i < 5; ++i)
        v.pushBack(i);
    Buffer<uint8_t> b = v.detachData();
    EXPECT_EQ(v.length(), 0u);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.ptr(), nullptr);
    ASSERT_EQ(b.length, 5u);
    EXPECT_EQ(b[4], 4);
    // A Vec made with the default alignment gives up a block that plain free accepts.
    std::free(b.ptr);
}

TEST(Vec, MoveLeavesSourceEmpty)
{
    Vec<int> a;
    a.pushBack(7);
    Vec<int> b(std::move(a));
    EXPECT_EQ(a.ptr(), nullptr);
    EXPECT_EQ(a.length(), 0u);
    ASSERT_EQ(b.length(), 1u);
    Vec<int> c;
    c.pushBack(1);
    c = std::move(b);
    EXPECT_EQ(c[0], 7);
}

// Counts destructor runs: index 0 for Interface, 1 for OtherBase, 2 for Implementation.
int gDestroyed[3];

struct Interface
{
    virtual ~Interface() { ++gDestroyed[0]; }
    int tag = 1;
};

struct OtherBase
{
    virtual ~OtherBase() { ++gDestroyed[1]; }
    double payload[4] = {};
};

// The interface is not the first base, so its address differs from the object's.
struct Implementation : OtherBase, Interface
{
    explicit Implementation(int v) : value(v) {}
    ~Implementation() override { ++gDestroyed[2]; }
    int value;
};

TEST(ObjectLifetime, DestroyAndFreeThroughAnInterfaceEndsTheWholeObject)
{
    gDestroyed[0] = gDestroyed[1] = gDestroyed[2] = 0;
    Implementation* obj = mallocNew<Implementation>(42);
    EXPECT_EQ(obj->value, 42);
    Interface* asInterface = obj;
    // Interface is the second base, so its pointer is offset. destroyAndFree must therefore reach
    // the whole object's start through the virtual destructor before freeing.
    ASSERT_NE(static_cast<void*>(asInterface), static_cast<void*>(obj));
    destroyAndFree(asInterface); // ASan reports a bad free if the wrong address is freed
    EXPECT_EQ(gDestroyed[0], 1);
    EXPECT_EQ(gDestroyed[1], 1);
    EXPECT_EQ(gDestroyed[2], 1);

    // A null pointer runs no destructor.
    destroyAndFree(static_cast<Interface*>(nullptr));
    EXPECT_EQ(gDestroyed[0], 1);
}

} // namespace
} // namespace nemra
