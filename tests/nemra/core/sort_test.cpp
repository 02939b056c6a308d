/*
 * Tests grail_commonSort, a stable in-place sort that takes a three-way comparator (negative, zero
 * or positive) and optionally an external buffer. Every operator new in the program goes through
 * the replacements below, which count calls so a test can show the sort allocates nothing; every
 * delete frees what malloc returned. Items carry their input index, so comparing with
 * std::stable_sort checks stability as well as order. Further tests cover presorted and reversed
 * inputs, external buffers, struct keys and comparison counts.
 */
#include "nemra/core/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

// GCC pairs an inlined `delete` with the replaced operator new below and mistakes free() for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Counts every operator new of this test program, so a test can show that a call allocates nothing.
// (The sort uses no C allocator call either; it has none in its code.)
static std::atomic<long> gOperatorNewCalls{0};

void* operator new(std::size_t n)
{
    gOperatorNewCalls.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request becomes one byte, so a distinct non-null pointer is returned; failure
    // throws std::bad_alloc as operator new must.
    if (void* p = std::malloc(n != 0 ? n : 1))
        return p;
    throw std::bad_alloc();
}
// The array form forwards to the single form, so each allocation is counted once.
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    gOperatorNewCalls.fetch_add(1, std::memory_order_relaxed);
    // The nothrow form returns null when malloc fails instead of throwing.
    return std::malloc(n != 0 ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
// Every replaced new allocates with malloc, so each delete form releases with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace nemra {
namespace {

struct Item
{
    int key;
    int index; // input position, to see stability
};

bool operator==(const Item& a, const Item& b) { return a.key == b.key && a.index == b.index; }

// Only the key is compared; equal keys tie, so their input order must survive.
int compareItems(const Item& a, const Item& b) { return a.key < b.key ? -1 : (a.key > b.key ? 1 : 0); }

std::vector<Item> makeItems(int n, int distinct, std::mt19937& rng)
{
    // A negative n gives an empty vector, and distinct is raised to at least 1 so the key range is
    // valid.
    std::vector<Item> v(static_cast<size_t>(std::max(n, 0)));
    std::uniform_int_distribution<int> key(0, std::max(distinct, 1) - 1);
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = {key(rng), i};
    return v;
}

void expectSortsLikeStableSort(std::vector<Item> v, Item* extbuf = nullptr, int extbufLength = 0)
{
    std::vector<Item> expected = v;
    // The less-than comparator orders keys the same way compareItems does.
    std::stable_sort(expected.begin(), expected.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
    grail_commonSort(v.data(), int(v.size()), extbuf, extbufLength, compareItems);
    // operator== also compares indices, so any reordering of equal keys fails here.
    ASSERT_EQ(v, expected);
}

// Every length up to 300 and a spread of larger ones, from all-equal to all-distinct, so that the
// insertion, lazy, keys-as-buffer, rotation and internal-buffer paths all run with odd remainders.
TEST(GrailSort, AgreesWithStableSort)
{
    std::mt19937 rng(1234);
    for (int n = 0; n <= 300; ++n)
        for (int distinct : {1, 2, 3, 4, 5, 7, 12, 30, 1 << 20})
        {
            SCOPED_TRACE(testing::Message() << "n " << n << " distinct " << distinct);
            expectSortsLikeStableSort(makeItems(n, distinct, rng));
        }
    for (int n : {1000, 1023, 1025, 4099, 20000})
        for (int distinct : {1, 3, 4, 5, 6, 8, 9, 16, 17, 33, 63, 64, 65, 100, 150, 1000, 1 << 20})
        {
            SCOPED_TRACE(testing::Message() << "n " << n << " distinct " << distinct);
            expectSortsLikeStableSort(makeItems(n, distinct, rng));
        }
}

TEST(GrailSort, PresortedAndReversedInputs)
{
    for (int n : {16, 100, 1000, 5000})
        for (int distinct : {3, 50, n})
        {
            std::vector<Item> v(static_cast<size_t>(n), Item{});
            for (int i = 0; i < n; ++i)
                v[size_t(i)] = {int(int64_t(i) * distinct / n), i};
            expectSortsLikeStableSort(v);
            std::reverse(v.begin(), v.end());
            // Indices are renumbered after reversing, so stability is judged against the new
            // positions.
            for (int i = 0; i < n; ++i)
                v[size_t(i)].index = i;
            expectSortsLikeStableSort(v);
        }
}

TEST(GrailSort, WithAnExternalBuffer)
{
    std::mt19937 rng(99);
    for (int bufferLength : {1, 3, 8, 64, 512})
        for (int n : {16, 257, 3000})
            for (int distinct : {4, 40, 1 << 20})
            {
                SCOPED_TRACE(testing::Message() << "buffer " << bufferLength << " n " << n << " distinct " << distinct);
                std::vector<Item> buffer(static_cast<size_t>(bufferLength));
                expectSortsLikeStableSort(makeItems(n, distinct, rng), buffer.data(), bufferLength);
            }
}

TEST(GrailSort, ZOrderExamples)
{
    struct Element
    {
        int zOrder;
        char name;
    };
    const Element input[5] = {{0, 'a'}, {1, 'b'}, {0, 'c'}, {2, 'd'}, {1, 'e'}};
    auto names = [](const Element* e) {
        std::string s;
        for (int i = 0; i < 5; ++i)
            s += e[i].name;
        return s;
    };

    Element up[5];
    std::copy(input, input + 5, up);
    // Ascending zOrder: a and c with 0, then b and e with 1, then d, each tie in input order.
    grail_commonSort(up, 5, [](const Element& a, const Element& b) { return a.zOrder - b.zOrder; });
    EXPECT_EQ(names(up), "acbed");

    Element down[5];
    std::copy(input, input + 5, down);
    grail_commonSort(down, 5, [](const Element& a, const Element& b) {
        // The reversed comparator puts d first, then b and e, then a and c, keeping each tie in
        // input order.
        return a.zOrder < b.zOrder ? 1 : (a.zOrder > b.zOrder ? -1 : 0);
    });
    EXPECT_EQ(names(down), "dbeac");
}

TEST(GrailSort, EdgeRecordsByY0)
{
    struct Edge
    {
        float x0, y0, x1, y1;
        int32_t invert;
    };
    std::mt19937 rng(5);
    std::vector<Edge> edges(600);
    for (size_t i = 0; i < edges.size(); ++i)
        edges[i] = {float(i), float(rng() % 40) * 0.5f, 0.0f, 0.0f, int32_t(i)};
    std::vector<Edge> expected = edges;
    std::stable_sort(expected.begin(), expected.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    grail_commonSort(edges.data(), int(edges.size()),
                     [](const Edge& a, const Edge& b) { return a.y0 < b.y0 ? -1 : (a.y0 > b.y0 ? 1 : 0); });
    for (size_t i = 0; i < edges.size(); ++i)
        ASSERT_EQ(edges[i].invert, expected[i].invert) << i;
}

TEST(GrailSort, AllocatesNothing)
{
    std::mt19937 rng(3);
    std::vector<std::vector<Item>> inputs;
    for (int distinct : {2, 20, 1 << 20})
        inputs.push_back(makeItems(10000, distinct, rng));
    for (auto& v : inputs)
    {
        // The inputs were built before counting starts, so only allocations made by the sort
        // itself would show.
        const long before = gOperatorNewCalls.load();
        grail_commonSort(v.data(), int(v.size()), compareItems);
        EXPECT_EQ(gOperatorNewCalls.load(), before);
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end(), [](const Item& a, const Item& b) { return a.key < b.key; }));
    }
    // The counter does see allocations.
    const long before = gOperatorNewCalls.load();
    // This allocation must raise the count, showing the replaced operator new is the one in use.
    auto* probe = new std::vector<int>(3);
    delete probe;
    EXPECT_GT(gOperatorNewCalls.load(), before);
}

// n log n comparisons, not quadratic, on every path.
TEST(GrailSort, ComparisonCountGrowsAsNLogN)
{
    std::mt19937 rng(11);
    const int n = 20000;
    for (int distinct : {3, 10, 100, 1 << 20})
    {
        std::vector<Item> v = makeItems(n, distinct, rng);
        long comparisons = 0;
        grail_commonSort(v.data(), n, [&](const Item& a, const Item& b) {
            ++comparisons;
            return compareItems(a, b);
        });
        // For n 20000 the bound is 4 times 20000 times about 14.29, roughly 1.14 million
        // comparisons.
        EXPECT_LT(double(comparisons), 4.0 * n * std::log2(double(n))) << "distinct " << distinct;
    }
}

} // namespace
} // namespace nemra
