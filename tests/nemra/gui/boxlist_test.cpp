// Dirty-rectangle lists and the rectangle-list functions.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "nemra/gui/boxlist.h"
#include "nemra/gui/context.h"

using namespace nemra;
using vek::box2i;

namespace {

std::vector<box2i> pull(DirtyRectList& list)
{
    Vec<box2i> out;
    list.pullAllRectangles(out);
    return std::vector<box2i>(out.begin(), out.end());
}

std::vector<box2i> toStd(const Vec<box2i>& v)
{
    return std::vector<box2i>(v.begin(), v.end());
}

// Every pair disjoint, none empty, and the pixel coverage equal to that of the reference boxes.
void expectDisjointWithUnion(const std::vector<box2i>& out, const std::vector<box2i>& reference, int size)
{
    for (size_t i = 0; i < out.size(); ++i)
    {
        EXPECT_FALSE(out[i].empty());
        for (size_t j = i + 1; j < out.size(); ++j)
            EXPECT_TRUE(out[i].intersection(out[j]).empty()) << i << " " << j;
    }
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            bool inRef = false, inOut = false;
            for (const box2i& b : reference)
                inRef = inRef || b.contains(x, y);
            for (const box2i& b : out)
                inOut = inOut || b.contains(x, y);
            ASSERT_EQ(inRef, inOut) << x << "," << y;
        }
}

} // namespace

// A rectangle inside an earlier one adds nothing, and when the order is reversed the newer,
// enclosing rectangle takes the place of the older one, so both orders pull out the single {0, 0,
// 10, 10}.
TEST(DirtyRectList, TheThreeOrderingsOfAdding)
{
    DirtyRectList list;
    list.addRect({0, 0, 10, 10});
    list.addRect({2, 2, 5, 5});
    EXPECT_EQ(pull(list), (std::vector<box2i>{{0, 0, 10, 10}}));

    list.addRect({2, 2, 5, 5});
    list.addRect({0, 0, 10, 10});
    EXPECT_EQ(pull(list), (std::vector<box2i>{{0, 0, 10, 10}}));

    // A partial overlap cuts the older rectangle: the band above and the part to the left survive.
    list.addRect({0, 0, 10, 10});
    // Traced: {0, 0, 10, 10} minus {5, 5, 15, 15} leaves the top band {0, 0, 10, 5} across the
    // full width and the left part {0, 5, 5, 10} below it, and the newer rectangle follows whole
    // and last.
    list.addRect({5, 5, 15, 15});
    EXPECT_EQ(pull(list), (std::vector<box2i>{{0, 0, 10, 5}, {0, 5, 5, 10}, {5, 5, 15, 15}}));

    EXPECT_TRUE(pull(list).empty()); // the second pull appends nothing
}

TEST(DirtyRectList, EmptyAndInvertedRectanglesMarkNothing)
{
    DirtyRectList list;
    // Zero width, zero height, inverted in x, inverted in y, and inverted in both.
    for (const box2i r : {box2i{3, 3, 3, 9}, box2i{3, 3, 9, 3}, box2i{10, 0, 0, 10}, box2i{0, 10, 10, 0},
                          box2i{10, 10, 0, 0}})
        list.addRect(r);
    EXPECT_TRUE(pull(list).empty());
}

TEST(DirtyRectList, StaysDisjointOverRandomAdds)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(0, 40);
    DirtyRectList list;
    std::vector<box2i> added;
    for (int i = 0; i < 60; ++i)
    {
        const int x0 = coord(rng), y0 = coord(rng);
        // Width and height are coord / 2, between 0 and 20, so some rectangles are empty. Corners
        // reach at most 60, inside the 64-pixel square that expectDisjointWithUnion checks.
        const box2i r{x0, y0, x0 + coord(rng) / 2, y0 + coord(rng) / 2};
        list.addRect(r);
        added.push_back(r);
    }
    const auto out = pull(list);
    expectDisjointWithUnion(out, added, 64);
    // The last rectangle added survives whole.
    EXPECT_NE(std::find(out.begin(), out.end(), added.back()), out.end());
}

TEST(DirtyRectList, AddsFromSeveralThreads)
{
    DirtyRectList list;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            while (!go.load())
            {
            }
            for (int i = 0; i < 200; ++i)
                list.addRect(box2i{t * 10 + i % 7, i % 11, t * 10 + i % 7 + 5, i % 11 + 5});
        });
    go = true;
    for (auto& th : threads)
        th.join();
    // The reference is rebuilt with the same formula, so only coverage and disjointness are
    // compared, not the order the threads happened to take.
    std::vector<box2i> reference;
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 200; ++i)
            reference.push_back(box2i{t * 10 + i % 7, i % 11, t * 10 + i % 7 + 5, i % 11 + 5});
    expectDisjointWithUnion(pull(list), reference, 64);
}

TEST(BoxList, RemoveOverlappingAreas)
{
    {
        Vec<box2i> boxes, out;
        boxes.pushBack({1, 1, 5, 5});
        // Identical rectangles collapse to one.
        boxes.pushBack({1, 1, 5, 5});
        removeOverlappingAreas(boxes, out);
        EXPECT_EQ(toStd(out), (std::vector<box2i>{{1, 1, 5, 5}}));
    }
    {
        // Inverted rectangles are dropped, also when both sides are inverted (a positive "area").
        Vec<box2i> boxes, out;
        boxes.pushBack({5, 0, 0, 5});
        boxes.pushBack({10, 10, 0, 0});
        boxes.pushBack({0, 0, 2, 2});
        removeOverlappingAreas(boxes, out);
        EXPECT_EQ(toStd(out), (std::vector<box2i>{{0, 0, 2, 2}}));
    }
    {
        // The output is only appended to.
        Vec<box2i> boxes, out;
        out.pushBack({100, 100, 101, 101});
        boxes.pushBack({0, 0, 4, 4});
        removeOverlappingAreas(boxes, out);
        EXPECT_EQ(toStd(out), (std::vector<box2i>{{100, 100, 101, 101}, {0, 0, 4, 4}}));
    }
    std::mt19937 rng(11);
    // Corners fall in any order, so many rectangles are inverted. Only those that box2i reports
    // non-empty enter the reference. Parts below 0 lie outside the checked square.
    std::uniform_int_distribution<int> coord(-5, 45);
    for (int round = 0; round < 20; ++round)
    {
        Vec<box2i> boxes, out;
        std::vector<box2i> reference;
        for (int i = 0; i < 25; ++i)
        {
            const box2i r{coord(rng), coord(rng), coord(rng), coord(rng)};
            boxes.pushBack(r);
            if (!r.empty())
                reference.push_back(r);
        }
        removeOverlappingAreas(boxes, out);
        expectDisjointWithUnion(toStd(out), reference, 64);
    }
}

TEST(BoxList, TilesRowByRow)
{
    Vec<box2i> tiles;
    const box2i areas[] = {{0, 0, 300, 130}, {5, 5, 5, 50}, {7, 7, 8, 8}};
    // Traced: 300 x 130 in 128 x 128 tiles gives columns 0, 128 and 256 (clipped at 300) in rows 0
    // to 128 and 128 to 130, emitted row by row. The zero-width {5, 5, 5, 50} gives no tile, and
    // {7, 7, 8, 8} gives one tile of its own size.
    tileAreas(BoxArray(areas, 3), 128, 128, tiles);
    EXPECT_EQ(toStd(tiles), (std::vector<box2i>{{0, 0, 128, 128}, {128, 0, 256, 128}, {256, 0, 300, 128},
                                                {0, 128, 128, 130}, {128, 128, 256, 130}, {256, 128, 300, 130},
                                                {7, 7, 8, 8}}));
}

TEST(BoxList, BoundingBoxSkipsEmptyRectangles)
{
    // The first box has zero width and is skipped, so the bound is x 10 to 35 (from the second and
    // third boxes) and y 5 to 40.
    const box2i areas[] = {{50, 50, 50, 90}, {10, 20, 30, 40}, {25, 5, 35, 25}};
    EXPECT_EQ(boundingBox(BoxArray(areas, 3)), (box2i{10, 5, 35, 40}));
    // With only the empty box, or no boxes at all, the result is {0, 0, 0, 0}.
    EXPECT_EQ(boundingBox(BoxArray(areas, 1)), (box2i{0, 0, 0, 0}));
    EXPECT_EQ(boundingBox(BoxArray()), (box2i{0, 0, 0, 0}));
}
