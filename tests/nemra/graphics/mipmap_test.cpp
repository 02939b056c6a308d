/*
 * Checks the mipmap pyramid: how many levels a size and cap give, the box, alpha-coverage and
 * cubic downsampling filters against plain reference computations, the rectangle a change reaches
 * on the next level, and bilinear sampling with clamping. Helpers fill images with seeded random
 * pixels, rebuild a pyramid level by level from a schedule of qualities, and recompute each filter
 * one channel and one source pixel at a time. The central property is that refilling only the area
 * a change reaches gives the same pixels on every level as refilling every level whole.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>

#include "nemra/core/nogc.h"
#include "nemra/graphics/mipmap.h"

using namespace nemra;
using Quality = MipmapQuality;
using vek::box2i;

namespace {

// Compares sizes first, then every pixel through operator(), returning false at the first
// difference.
template <class T>
bool samePixels(const OwnedImage<T>& a, const OwnedImage<T>& b)
{
    if (a.w != b.w || a.h != b.h)
        return false;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            if (a(x, y) != b(x, y))
                return false;
    return true;
}

// Touches only the half-open box r, splitting one 32-bit draw per pixel into four bytes; top bytes
// below 40 become alpha 0, about 40 pixels in 256.
void randomise(OwnedImage<RGBA>& image, std::mt19937& rng, box2i r)
{
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
        {
            const uint32_t v = rng();
            // Some transparent pixels, so the alpha-weighted filters meet their zero case.
            image(x, y) = RGBA{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t((v >> 24) < 40 ? 0 : v >> 24)};
        }
}

// One draw per pixel, keeping its low 16 bits.
void randomise(OwnedImage<L16>& image, std::mt19937& rng, box2i r)
{
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            image(x, y) = L16{uint16_t(rng())};
}

// Refills every level from level 0, level by level, as the editor's pyramid jobs do.
template <class T>
void regenerate(Mipmap<T>& m, box2i r, const Quality* schedule)
{
    for (size_t i = 1; i < m.numLevels(); ++i)
        r = m.generateNextLevel(schedule[i - 1], r, int32_t(i));
}

// Runs one filter on a 2 x 2 source into a 1 x 1 destination and returns that pixel; a and b form
// the top row, c and d the bottom.
RGBA boxOf(Quality q, RGBA a, RGBA b, RGBA c, RGBA d)
{
    OwnedImage<RGBA> src(2, 2), dst(1, 1);
    src(0, 0) = a;
    src(1, 0) = b;
    src(0, 1) = c;
    src(1, 1) = d;
    const box2i r{0, 0, 1, 1};
    switch (q)
    {
        case Quality::box: generateLevelBoxRGBA(dst.toRef(), src.toRef(), r); break;
        case Quality::boxAlphaCov: generateLevelBoxAlphaCovRGBA(dst.toRef(), src.toRef(), r); break;
        case Quality::boxAlphaCovIntoPremul: generateLevelBoxAlphaCovIntoPremulRGBA(dst.toRef(), src.toRef(), r); break;
        case Quality::cubic: generateLevelCubicRGBA(dst.toRef(), src.toRef(), r); break;
    }
    return dst(0, 0);
}


// The filters written plainly, one channel and one source pixel at a time.
RGBA referenceFilter(Quality q, const OwnedImage<RGBA>& src, int x, int y)
{
    int v[4] = {0, 0, 0, 0};
    // Cubic reads a 4 x 4 window starting one pixel up and left of (2x, 2y), weighted by the outer
    // product of 1 3 3 1; the weights sum to 64, so adding 32 before the shift by 6 rounds to
    // nearest.
    if (q == Quality::cubic)
    {
        const int w1331[4] = {1, 3, 3, 1};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
            {
                // Coordinates past an edge clamp to the edge pixel, so edge pixels are counted
                // more than once.
                const int sy = std::min(std::max(2 * y - 1 + j, 0), src.h - 1);
                const int sx = std::min(std::max(2 * x - 1 + i, 0), src.w - 1);
                const RGBA p = src(sx, sy);
                const int w = w1331[i] * w1331[j];
                v[0] += w * p.r;
                v[1] += w * p.g;
                v[2] += w * p.b;
                v[3] += w * p.a;
            }
        return RGBA{uint8_t((v[0] + 32) >> 6), uint8_t((v[1] + 32) >> 6), uint8_t((v[2] + 32) >> 6), uint8_t((v[3] + 32) >> 6)};
    }
    // The box variants read the 2 x 2 block at (2x, 2y); sa sums alpha and saa sums alpha squared.
    const RGBA p[4] = {src(2 * x, 2 * y), src(2 * x + 1, 2 * y), src(2 * x, 2 * y + 1), src(2 * x + 1, 2 * y + 1)};
    int sa = 0, saa = 0;
    for (const RGBA& c : p)
    {
        sa += c.a;
        saa += c.a * c.a;
    }
    for (const RGBA& c : p)
    {
        const int ch[4] = {c.r, c.g, c.b, c.a};
        for (int k = 0; k < 4; ++k)
            v[k] += q == Quality::box ? ch[k] : ch[k] * c.a;
    }
    auto clamp = [](int x) { return uint8_t(x > 255 ? 255 : x); };
    switch (q)
    {
        case Quality::box: return RGBA{uint8_t((v[0] + 2) >> 2), uint8_t((v[1] + 2) >> 2), uint8_t((v[2] + 2) >> 2), uint8_t((v[3] + 2) >> 2)};
        case Quality::boxAlphaCovIntoPremul:
            // Premultiplied output divides the alpha-weighted sum by 1024 rather than 4 x 255 =
            // 1020, and alpha uses the sum of squares the same way; clamp keeps results in a byte.
            return RGBA{clamp((v[0] + 512) >> 10), clamp((v[1] + 512) >> 10), clamp((v[2] + 512) >> 10), clamp((saa + 512) >> 10)};
        case Quality::boxAlphaCov:
        default:
            // Coverage: colour is the alpha-weighted mean rounded to nearest, alpha the plain
            // rounded mean, and a fully transparent block gives transparent black.
            if (sa == 0)
                return RGBA{0, 0, 0, 0};
            return RGBA{clamp(int(float(v[0]) / float(sa) + 0.5f)), clamp(int(float(v[1]) / float(sa) + 0.5f)),
                        clamp(int(float(v[2]) / float(sa) + 0.5f)), clamp((sa + 2) >> 2)};
    }
}

// The same filters for one 16-bit channel, box or cubic; the cubic sum is at most 64 x 65535 =
// 4194240, well within uint32_t.
uint16_t referenceFilter(Quality q, const OwnedImage<L16>& src, int x, int y)
{
    if (q == Quality::box)
        return uint16_t((src(2 * x, 2 * y).l + src(2 * x + 1, 2 * y).l + src(2 * x, 2 * y + 1).l + src(2 * x + 1, 2 * y + 1).l + 2) >> 2);
    const int w1331[4] = {1, 3, 3, 1};
    uint32_t v = 0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            v += uint32_t(w1331[i] * w1331[j])
                 * src(std::min(std::max(2 * x - 1 + i, 0), src.w - 1), std::min(std::max(2 * y - 1 + j, 0), src.h - 1)).l;
    return uint16_t((v + 32) >> 6);
}

} // namespace

// The first argument caps the number of halved levels beyond level 0; halving rounds down and
// stops before either side reaches zero, and a negative cap or a non-positive size gives no
// levels.
TEST(Mipmap, LevelCountsAndSizes)
{
    Mipmap<RGBA> a(7, 4, 4);
    ASSERT_EQ(a.numLevels(), 3u);
    EXPECT_EQ(a.level(0).w, 4);
    EXPECT_EQ(a.level(1).w, 2);
    EXPECT_EQ(a.level(2).w, 1);
    EXPECT_EQ(a.level(2).h, 1);

    Mipmap<L16> b(1, 100, 50);
    ASSERT_EQ(b.numLevels(), 2u);
    EXPECT_EQ(b.level(1).w, 50);
    EXPECT_EQ(b.level(1).h, 25);

    Mipmap<RGBA> odd(12, 5, 3);
    ASSERT_EQ(odd.numLevels(), 2u); // 5 x 3, 2 x 1, then a zero
    EXPECT_EQ(odd.level(1).w, 2);

    EXPECT_EQ(Mipmap<RGBA>(-1, 64, 64).numLevels(), 0u);
    EXPECT_EQ(Mipmap<RGBA>(5, 0, 0).numLevels(), 0u);
    EXPECT_EQ(Mipmap<RGBA>(5, -8, 8).numLevels(), 0u);
    // factors[i] is 1 / 2^i, so entry 13 is 1 / 8192.
    EXPECT_EQ(Mipmap<RGBA>::factors[0], 1.0f);
    EXPECT_EQ(Mipmap<RGBA>::factors[13], 1.0f / 8192.0f);
}

TEST(Mipmap, SizingDownReleasesTheSurplusLevels)
{
    Mipmap<RGBA> m(10, 640, 480);
    ASSERT_EQ(m.numLevels(), 9u); // down to 2 x 1
    // The cap of 10 stays, but 20 x 20 halves only to 1 x 1: 20, 10, 5, 2, 1, five levels.
    m.size(10, 20, 20); // a smaller editor
    ASSERT_EQ(m.numLevels(), 5u);
    EXPECT_EQ(m.level(4).w, 1);
    m.size(10, 0, 0); // none at all
    EXPECT_EQ(m.numLevels(), 0u);
    // With no levels, sampling gives zero in every channel.
    EXPECT_EQ(m.linearSample(0, 3.0f, 3.0f), (vek::vec4f{0, 0, 0, 0}));
    m.size(3, 16, 8);
    ASSERT_EQ(m.numLevels(), 4u);
    EXPECT_EQ(m.level(3).w, 2);
    EXPECT_EQ(m.level(3).h, 1);
    m.setLevels(2);
    EXPECT_EQ(m.numLevels(), 2u);
}

TEST(Mipmap, ImpactOnNextLevel)
{
    struct Case
    {
        Quality q;
        box2i area;
        int w, h;
        box2i expected;
    };
    // For the box qualities, destination x reads sources 2x and 2x + 1, so columns 3 and 4 of {3,
    // 5} feed 1 and 2, giving {1, 3}. Cubic reads 2x - 1 to 2x + 2, so column 9 of 10 reaches
    // destinations 4 and 5 and is clipped to the 5-wide next level. Results stay within w / 2 by h
    // / 2, and a 1 x 1 level reaches nothing.
    const Case cases[] = {
        {Quality::box, {3, 3, 5, 5}, 10, 10, {1, 1, 3, 3}},
        {Quality::cubic, {3, 3, 5, 5}, 10, 10, {1, 1, 3, 3}},
        {Quality::cubic, {0, 0, 1, 1}, 10, 10, {0, 0, 1, 1}},
        {Quality::box, {4, 0, 5, 2}, 5, 2, {2, 0, 2, 1}}, // last column of an odd width: nothing
        {Quality::boxAlphaCov, {0, 0, 10, 10}, 10, 10, {0, 0, 5, 5}},
        {Quality::boxAlphaCovIntoPremul, {1, 1, 2, 2}, 10, 10, {0, 0, 1, 1}},
        {Quality::cubic, {9, 9, 10, 10}, 10, 10, {4, 4, 5, 5}},
        {Quality::box, {3, 3, 3, 5}, 10, 10, {1, 1, 2, 3}},
        {Quality::box, {2, 2, 2, 6}, 10, 10, {1, 1, 1, 3}}, // no width: unchanged
        {Quality::box, {0, 0, 1, 1}, 1, 1, {0, 0, 0, 0}},   // next level has no pixel
        {Quality::cubic, {-3, -3, 4, 4}, 10, 10, {0, 0, 3, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mipmap<RGBA>::impactOnNextLevel(c.q, c.area, c.w, c.h), c.expected)
            << int(c.q) << " (" << c.area.x0 << "," << c.area.y0 << "," << c.area.x1 << "," << c.area.y1 << ")";
}

TEST(Mipmap, BoxFilters)
{
    // Each channel's sum of four is rounded: (10 x 3 + 11 + 2) >> 2 = 10 and (1 + 1 + 1 + 2 + 2)
    // >> 2 = 1.
    EXPECT_EQ(boxOf(Quality::box, {1, 0, 255, 10}, {1, 0, 255, 10}, {1, 0, 255, 10}, {2, 1, 255, 11}), (RGBA{1, 0, 255, 10}));
    // (0 + 0 + 1 + 1 + 2) >> 2 = 1, so an exact half rounds up.
    EXPECT_EQ(boxOf(Quality::box, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}), (RGBA{1, 1, 1, 1}));

    const RGBA red{255, 0, 0, 255};
    // Full red premultiplied: (4 x 255 x 255 + 512) >> 10 = 260612 >> 10 = 254, not 255.
    EXPECT_EQ(boxOf(Quality::boxAlphaCovIntoPremul, red, red, red, red), (RGBA{254, 0, 0, 254}));
    const RGBA clearWhite{255, 255, 255, 0};
    // Zero alpha zeroes every premultiplied channel, even white.
    EXPECT_EQ(boxOf(Quality::boxAlphaCovIntoPremul, clearWhite, clearWhite, clearWhite, clearWhite), (RGBA{0, 0, 0, 0}));

    const RGBA r200{200, 0, 0, 255}, none{0, 0, 0, 0};
    // Only the opaque pair counts toward colour, so red stays 200; alpha is (255 + 255 + 2) >> 2 =
    // 128.
    EXPECT_EQ(boxOf(Quality::boxAlphaCov, r200, r200, none, none), (RGBA{200, 0, 0, 128}));
    // All four alphas are zero, so the weighted mean has no divisor and the result is transparent
    // black.
    EXPECT_EQ(boxOf(Quality::boxAlphaCov, clearWhite, clearWhite, clearWhite, clearWhite), (RGBA{0, 0, 0, 0}));
    // Colour weighted by alpha: (100 x 255 + 0 x 85) / 340 = 75.
    EXPECT_EQ(boxOf(Quality::boxAlphaCov, {100, 0, 0, 255}, {0, 0, 0, 85}, none, none), (RGBA{75, 0, 0, 85}));

    OwnedImage<L16> src(2, 2), dst(1, 1);
    src(0, 0) = L16{65535};
    src(1, 0) = L16{65535};
    src(0, 1) = L16{65535};
    src(1, 1) = L16{65534};
    // The sum, 262141 before the shift, needs more than 16 bits, and the result still rounds to
    // the top value.
    generateLevelBoxL16(dst.toRef(), src.toRef(), box2i{0, 0, 1, 1});
    EXPECT_EQ(dst(0, 0).l, 65535); // (4 x 65535 - 1 + 2) >> 2
}

TEST(Mipmap, CubicWeightsAndEdgeClamping)
{
    OwnedImage<RGBA> src(8, 8), dst(4, 4);
    OwnedImage<L16> srcL(8, 8), dstL(4, 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            src(x, y) = RGBA{0, 0, 0, 0};
            srcL(x, y) = L16{0};
        }
    src(3, 3) = RGBA{64, 128, 192, 255};
    // (0, 0) has colour but no alpha and (7, 7) only alpha; the cubic results below show each
    // channel spread on its own, with no weighting by alpha.
    src(0, 0) = RGBA{64, 0, 0, 0};
    src(7, 7) = RGBA{0, 0, 0, 64};
    srcL(3, 3) = L16{6400};
    srcL(0, 0) = L16{64000};
    generateLevelCubicRGBA(dst.toRef(), src.toRef(), box2i{0, 0, 4, 4});
    generateLevelCubicL16(dstL.toRef(), srcL.toRef(), box2i{0, 0, 4, 4});
    // Destination (1, 1) reads rows and columns 1..4: (3, 3) has weight 3 x 3.
    EXPECT_EQ(dst(1, 1), (RGBA{(64 * 9 + 32) >> 6, (128 * 9 + 32) >> 6, (192 * 9 + 32) >> 6, (255 * 9 + 32) >> 6}));
    // Destination (2, 2) reads 3..6: weight 1 x 1.
    EXPECT_EQ(dst(2, 2), (RGBA{1, 2, 3, 4}));
    // The top-left source pixel is read twice each way at the edge (weights 1 + 3 = 4): 16 in all.
    EXPECT_EQ(dst(0, 0).r, 16);
    // The bottom-right too: column and row min(2x + 2, 7) = 7 repeat 7.
    EXPECT_EQ(dst(3, 3).a, 16);
    EXPECT_EQ(dstL(1, 1).l, (6400 * 9 + 32) >> 6);
    // 64000 x 16 + 32 = 1024032, >> 6 = 16000: the L16 sum stays exact far above 65535.
    EXPECT_EQ(dstL(0, 0).l, (64000 * 16 + 32) >> 6);
}

TEST(Mipmap, FiltersMatchAPlainComputationOverAnyRectangle)
{
    std::mt19937 rng(11);
    const Quality qualities[] = {Quality::box, Quality::cubic, Quality::boxAlphaCov, Quality::boxAlphaCovIntoPremul};
    for (int trial = 0; trial < 40; ++trial)
    {
        // Sizes from 2 x 2 up to 41 x 31, so odd sides occur and a last source row or column can
        // lie outside every 2 x 2 block.
        const int w = 2 + int(rng() % 40), h = 2 + int(rng() % 30);
        OwnedImage<RGBA> src(w, h);
        OwnedImage<L16> srcL(w, h);
        randomise(src, rng, {0, 0, w, h});
        randomise(srcL, rng, {0, 0, w, h});
        if (trial % 4 == 0) // saturated pixels: the packed sums must not carry
            for (RGBA& p : src.pixels())
                p = RGBA{255, 255, 255, 255};
        const int dw = w / 2, dh = h / 2;
        // r is a random non-empty rectangle inside the dw x dh destination: x0 is below dw, and x1
        // runs from x0 + 1 up to dw.
        const int x0 = int(rng() % dw), y0 = int(rng() % dh);
        const box2i r{x0, y0, x0 + 1 + int(rng() % (dw - x0)), y0 + 1 + int(rng() % (dh - y0))};
        for (Quality q : qualities)
        {
            OwnedImage<RGBA> dst(dw, dh);
            // Pixels outside r are preset to a marker that must survive, proving the filter writes
            // only inside the rectangle.
            for (RGBA& p : dst.pixels())
                p = RGBA{1, 2, 3, 4};
            switch (q)
            {
                case Quality::box: generateLevelBoxRGBA(dst.toRef(), src.toRef(), r); break;
                case Quality::cubic: generateLevelCubicRGBA(dst.toRef(), src.toRef(), r); break;
                case Quality::boxAlphaCov: generateLevelBoxAlphaCovRGBA(dst.toRef(), src.toRef(), r); break;
                case Quality::boxAlphaCovIntoPremul: generateLevelBoxAlphaCovIntoPremulRGBA(dst.toRef(), src.toRef(), r); break;
            }
            for (int y = 0; y < dh; ++y)
                for (int x = 0; x < dw; ++x)
                    ASSERT_EQ(dst(x, y), r.contains(x, y) ? referenceFilter(q, src, x, y) : (RGBA{1, 2, 3, 4}))
                        << "quality " << int(q) << " at " << x << "," << y << " of " << w << "x" << h;
        }
        for (Quality q : {Quality::box, Quality::cubic})
        {
            OwnedImage<L16> dst(dw, dh);
            for (L16& p : dst.pixels())
                p = L16{7};
            if (q == Quality::box)
                generateLevelBoxL16(dst.toRef(), srcL.toRef(), r);
            else
                generateLevelCubicL16(dst.toRef(), srcL.toRef(), r);
            for (int y = 0; y < dh; ++y)
                for (int x = 0; x < dw; ++x)
                    ASSERT_EQ(dst(x, y).l, r.contains(x, y) ? referenceFilter(q, srcL, x, y) : 7) << x << "," << y;
        }
    }
}

TEST(Mipmap, RegeneratingImpactedAreasEqualsRegeneratingWhole)
{
    const Quality box = Quality::box, cubic = Quality::cubic;
    const Quality schedules[][6] = {
        {box, box, box, box, box, box},
        {cubic, cubic, cubic, cubic, cubic, cubic},
        {box, box, cubic, cubic, cubic, cubic},
        {Quality::boxAlphaCov, Quality::boxAlphaCov, Quality::boxAlphaCov, Quality::boxAlphaCov, Quality::boxAlphaCov, Quality::boxAlphaCov},
        {Quality::boxAlphaCovIntoPremul, box, cubic, box, cubic, box},
    };
    std::mt19937 rng(42);
    for (const auto& schedule : schedules)
        for (int trial = 0; trial < 20; ++trial)
        {
            // Sizes run from 37 x 29 to 56 x 67 across trials, mixing odd and even sides.
            const int w = 37 + trial, h = 29 + 2 * trial;
            Mipmap<RGBA> partial(6, w, h), whole(6, w, h);
            Mipmap<L16> partialL(6, w, h), wholeL(6, w, h);
            randomise(partial.level(0), rng, {0, 0, w, h});
            randomise(partialL.level(0), rng, {0, 0, w, h});
            regenerate(partial, {0, 0, w, h}, schedule);
            // The grey pyramid is rebuilt only for schedules starting with box or cubic, the two
            // filters the L16 reference covers.
            if (schedule[0] == box || schedule[0] == cubic)
                regenerate(partialL, {0, 0, w, h}, schedule);

            // Change a rectangle of level 0 and refill only what it reaches.
            std::uniform_int_distribution<int> xs(0, w - 1), ys(0, h - 1);
            int x0 = xs(rng), x1 = xs(rng), y0 = ys(rng), y1 = ys(rng);
            if (x0 > x1)
                std::swap(x0, x1);
            if (y0 > y1)
                std::swap(y0, y1);
            // x1 and y1 are inclusive picks, so adding 1 makes the box half-open and at least one
            // pixel.
            const box2i changed{x0, y0, x1 + 1, y1 + 1};
            randomise(partial.level(0), rng, changed);
            randomise(partialL.level(0), rng, changed);
            // Passing changed lets each step return the area it reached on its level, so only that
            // part of the next level is refilled.
            regenerate(partial, changed, schedule);

            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    // whole starts from the same level 0 and is rebuilt entirely; any level that
                    // differs means a returned area missed a pixel.
                    whole.level(0)(x, y) = partial.level(0)(x, y);
                    wholeL.level(0)(x, y) = partialL.level(0)(x, y);
                }
            regenerate(whole, {0, 0, w, h}, schedule);
            for (size_t i = 0; i < whole.numLevels(); ++i)
                ASSERT_TRUE(samePixels(partial.level(i), whole.level(i))) << "level " << i << " trial " << trial;

            if (schedule[0] == box || schedule[0] == cubic)
            {
                regenerate(partialL, changed, schedule);
                regenerate(wholeL, {0, 0, w, h}, schedule);
                for (size_t i = 0; i < wholeL.numLevels(); ++i)
                    ASSERT_TRUE(samePixels(partialL.level(i), wholeL.level(i))) << "L16 level " << i;
            }
        }
}

TEST(Mipmap, ConstructionFromAnImageFillsEveryLevel)
{
    std::mt19937 rng(3);
    auto* image = mallocNew<OwnedImage<RGBA>>(50, 40);
    randomise(*image, rng, {0, 0, 50, 40});
    Mipmap<RGBA> expected(12, 50, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x)
            expected.level(0)(x, y) = (*image)(x, y);
    // The schedule the image constructor is expected to match: box for the first two reductions,
    // cubic after.
    const Quality schedule[] = {Quality::box, Quality::box, Quality::cubic, Quality::cubic, Quality::cubic};
    regenerate(expected, {0, 0, 50, 40}, schedule);

    // The pyramid keeps the image itself as level 0, the same pointer, and the test does not free
    // image afterwards.
    Mipmap<RGBA> m(12, image);
    ASSERT_EQ(m.numLevels(), 6u); // 50x40 25x20 12x10 6x5 3x2 1x1
    EXPECT_EQ(&m.level(0), image);
    for (size_t i = 0; i < m.numLevels(); ++i)
        EXPECT_TRUE(samePixels(m.level(i), expected.level(i))) << i;

    // An empty picture (a refused PNG) makes an empty pyramid that samples as nothing.
    Mipmap<RGBA> empty(12, mallocNew<OwnedImage<RGBA>>(0, 0));
    EXPECT_EQ(empty.numLevels(), 0u);
    EXPECT_EQ(empty.linearSample(3, 1.0f, 1.0f), (vek::vec4f{0, 0, 0, 0}));
}

TEST(Mipmap, LinearSampleStaysInsideTheLevel)
{
    Mipmap<RGBA> m(2, 4, 2);
    OwnedImage<RGBA>& l0 = m.level(0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            l0(x, y) = RGBA{uint8_t(10 * x), uint8_t(100 + y), 7, 255};
    // Level 1 becomes 2 x 1 with r = (0 + 10 + 0 + 10 + 2) >> 2 = 5 and (20 + 30 + 20 + 30 + 2) >>
    // 2 = 25.
    m.generateNextLevel(Quality::box, {0, 0, 4, 2}, 1);

    // Pixel centres sit at half-integers, so (0.5, 0.5) is exactly pixel (0, 0).
    EXPECT_EQ(m.linearSample(0, 0.5f, 0.5f), (vek::vec4f{0, 100, 7, 255}));
    // Far right: u = W - 1.001, a mix of the last two columns weighted 0.001 and 0.999.
    const vek::vec4f right = m.linearSample(0, 1000.0f, 0.5f);
    EXPECT_NEAR(right.x, 20.0f * 0.001f + 30.0f * 0.999f, 1e-3f);
    EXPECT_LT(right.x, 30.0f);
    // Far down and left, and not a number: clamped to the first column and last row.
    const vek::vec4f low = m.linearSample(0, -50.0f, 1e9f);
    EXPECT_NEAR(low.y, 101.0f * 0.999f + 100.0f * 0.001f, 1e-3f);
    EXPECT_EQ(m.linearSample(0, std::numeric_limits<float>::quiet_NaN(), 0.0f), (vek::vec4f{0, 100, 7, 255}));
    // Levels clamp to the pyramid; level 1 coordinates are halved.
    EXPECT_EQ(m.linearSample(99, 1.0f, 1.0f), m.linearSample(1, 1.0f, 1.0f));
    EXPECT_EQ(m.linearSample(-4, 0.5f, 0.5f), m.linearSample(0, 0.5f, 0.5f));
    // Level 1 is 2 x 1 pixels, r = 5 and 25; a level one pixel high samples at v = -0.001.
    EXPECT_NEAR(m.linearSample(1, 1.0f, 1.0f).x, 5.0f, 1e-4f);
    EXPECT_NEAR(m.linearSample(1, 3.0f, 1.0f).x, 5.0f * 0.001f + 25.0f * 0.999f, 1e-3f);
    EXPECT_NEAR(m.linearSample(1, 2.0f, 1.0f).x, 15.0f, 1e-4f); // halfway between the two

    // A cap of 0 keeps only level 0, 3 x 1, and an L16 sample is a single float.
    Mipmap<L16> d(0, 3, 1);
    d.level(0)(0, 0) = L16{0};
    d.level(0)(1, 0) = L16{1000};
    d.level(0)(2, 0) = L16{65535};
    // u = 1.0 lies halfway between the centres of pixels 0 and 1: (0 + 1000) / 2 = 500.
    EXPECT_NEAR(d.linearSample(0, 1.0f, 0.5f), 500.0f, 1e-2f);
    EXPECT_NEAR(d.linearSample(0, 1.5f, 0.5f), 1000.0f, 1e-2f);
    // u = 2.5 is the last pixel's centre, yet the clamp to W - 1.001 still mixes in 0.001 of its
    // left neighbour.
    EXPECT_NEAR(d.linearSample(0, 2.5f, 0.5f), 1000.0f * 0.001f + 65535.0f * 0.999f, 0.1f);
}
