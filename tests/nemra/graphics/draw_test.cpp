#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <iomanip>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "nemra/graphics/draw.h"
#include "nemra/graphics/image.h"

using namespace nemra;

namespace {

// An image with a guard band: drawing goes through the crop of its middle, and the band must stay as
// it was.
template <class T>
struct Guarded
{
    static constexpr int margin = 3;
    OwnedImage<T> image;
    T background;
    Guarded(int w, int h, T bg) : image(w + 2 * margin, h + 2 * margin), background(bg)
    {
        for (T& p : image.pixels())
            p = bg;
    }
    Crop<T> view() const { return crop(image.toRef(), margin, margin, image.w - margin, image.h - margin); }
    T& at(int x, int y) const { return image(x + margin, y + margin); }
    bool bandUntouched() const
    {
        for (int y = 0; y < image.h; ++y)
            for (int x = 0; x < image.w; ++x)
            {
                const bool inside = x >= margin && y >= margin && x < image.w - margin && y < image.h - margin;
                if (!inside && image(x, y) != background)
                    return false;
            }
        return true;
    }
};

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

template <class T>
void fill(OwnedImage<T>& image, T c)
{
    for (T& p : image.pixels())
        p = c;
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST(Blend, IntegerFormulas)
{
    RGBA d{0, 0, 0, 0};
    blendRGBA(d, RGBA{200, 100, 0, 255}, 128);
    EXPECT_EQ(d, (RGBA{100, 50, 0, 128}));

    RGBA full{9, 9, 9, 9};
    blendRGBA(full, RGBA{200, 100, 0, 255}, 255);
    EXPECT_EQ(full, (RGBA{200, 100, 0, 255}));
    RGBA none{9, 9, 9, 9};
    blendRGBA(none, RGBA{200, 100, 0, 255}, 0);
    EXPECT_EQ(none, (RGBA{9, 9, 9, 9}));

    L16 l{0};
    blendL16(l, L16{65535}, 32768);
    EXPECT_EQ(l.l, 32768);
    L16 m{1000};
    blendL16(m, L16{3000}, 65535);
    EXPECT_EQ(m.l, 3000);

    // Weights: low bits of int(c * full + 0.5).
    EXPECT_EQ(weightRGBA(0.5f), 128u);
    EXPECT_EQ(weightRGBA(1.0f), 255u);
    EXPECT_EQ(weightL16(0.5f), 32768u);
    EXPECT_EQ(weightL16(0.0f), 0u);
}

TEST(AaFillRectFloat, FractionalEdgesOnL16)
{
    Guarded<L16> g(8, 4, L16{0});
    aaFillRectFloat(g.view(), 2.5f, 1.0f, 4.5f, 2.0f, L16{65535}, 1.0f);
    EXPECT_EQ(g.at(2, 1).l, 32768);
    EXPECT_EQ(g.at(3, 1).l, 65535);
    EXPECT_EQ(g.at(4, 1).l, 32768);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(g.at(x, y).l, (y == 1 && x >= 2 && x <= 4) ? g.at(x, y).l : 0) << x << "," << y;
    EXPECT_TRUE(g.bandUntouched());
}

TEST(AaFillRectFloat, CornersEdgesAndInteriorOnRGBA)
{
    OwnedImage<RGBA> image(8, 8);
    fill(image, RGBA{0, 0, 0, 0});
    const RGBA c{200, 100, 50, 255};
    aaFillRectFloat(image.toRef(), 1.25f, 1.5f, 5.75f, 4.25f, c, 1.0f);
    auto expect = [&](int x, int y, float coverage) {
        RGBA d{0, 0, 0, 0};
        blendRGBA(d, c, weightRGBA(coverage));
        EXPECT_EQ(image(x, y), d) << x << "," << y;
    };
    expect(1, 1, 0.75f * 0.5f); // top-left corner
    expect(3, 1, 0.5f);         // top edge
    expect(5, 1, 0.5f * 0.75f); // top-right corner
    expect(1, 2, 0.75f);        // left edge
    expect(5, 3, 0.75f);        // right edge
    expect(1, 4, 0.75f * 0.25f);
    expect(2, 4, 0.25f);
    expect(5, 4, 0.75f * 0.25f);
    EXPECT_EQ(image(3, 3), c); // interior stored
    EXPECT_EQ(image(6, 3), (RGBA{0, 0, 0, 0}));
    EXPECT_EQ(image(3, 5), (RGBA{0, 0, 0, 0}));

    // Corners given in any order draw the same.
    OwnedImage<RGBA> swapped(8, 8);
    fill(swapped, RGBA{0, 0, 0, 0});
    aaFillRectFloat(swapped.toRef(), 5.75f, 4.25f, 1.25f, 1.5f, c, 1.0f);
    EXPECT_TRUE(samePixels(image, swapped));
}

TEST(AaFillRectFloat, ZeroAlphaWritesNothing)
{
    Guarded<RGBA> g(6, 6, RGBA{1, 2, 3, 4});
    aaFillRectFloat(g.view(), 0.0f, 0.0f, 6.0f, 6.0f, RGBA{255, 255, 255, 255}, 0.0f);
    for (RGBA p : g.image.pixels())
        ASSERT_EQ(p, (RGBA{1, 2, 3, 4}));
}

TEST(AaFillRectFloat, RectangleInsideOneColumnGetsOnlyItsEdgePasses)
{
    // Both x edges in column 2: the column gets the left and the right pass, and there is no
    // interior to fill at full weight.
    OwnedImage<L16> image(6, 8);
    fill(image, L16{0});
    aaFillRectFloat(image.toRef(), 2.2f, 1.0f, 2.6f, 6.0f, L16{65535}, 1.0f);
    L16 expected{0};
    blendL16(expected, L16{65535}, weightL16(1.0f - (2.2f - 2.0f)));
    blendL16(expected, L16{65535}, weightL16(2.6f - 2.0f));
    for (int y = 2; y < 6; ++y)
        EXPECT_EQ(image(2, y).l, expected.l) << y;
    EXPECT_LT(expected.l, 65535);
    for (int y = 0; y < 8; ++y)
    {
        EXPECT_EQ(image(1, y).l, 0);
        EXPECT_EQ(image(3, y).l, 0);
    }
}

TEST(AaFillRectFloat, VariantsAgreeAndCropsClip)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-6.0f, 26.0f);
    std::uniform_real_distribution<float> alpha(0.0f, 1.0f);
    for (int i = 0; i < 200; ++i)
    {
        const float x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng), a = alpha(rng);
        const RGBA c{uint8_t(i), uint8_t(3 * i), 200, uint8_t(255 - i)};

        OwnedImage<RGBA> whole(20, 20);
        fill(whole, RGBA{10, 20, 30, 40});
        aaFillRectFloat(whole.toRef(), x1, y1, x2, y2, c, a);

        Guarded<RGBA> g(20, 20, RGBA{10, 20, 30, 40});
        aaFillRectFloat(g.view(), x1, y1, x2, y2, c, a);
        ASSERT_TRUE(g.bandUntouched());
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(g.at(x, y), whole(x, y));

        Guarded<L16> gl(20, 20, L16{1234});
        OwnedImage<L16> wholeL(20, 20);
        fill(wholeL, L16{1234});
        aaFillRectFloat(gl.view(), x1, y1, x2, y2, L16{60000}, a);
        aaFillRectFloat(wholeL.toRef(), x1, y1, x2, y2, L16{60000}, a);
        ASSERT_TRUE(gl.bandUntouched());
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(gl.at(x, y), wholeL(x, y));

        // Inside the view the unclipped variant draws the same pixels.
        const float ux1 = std::fmod(std::fabs(x1), 18.0f), ux2 = std::fmod(std::fabs(x2), 18.0f);
        const float uy1 = std::fmod(std::fabs(y1), 18.0f), uy2 = std::fmod(std::fabs(y2), 18.0f);
        OwnedImage<RGBA> clipped(20, 20), unclipped(20, 20);
        fill(clipped, RGBA{5, 5, 5, 5});
        fill(unclipped, RGBA{5, 5, 5, 5});
        aaFillRectFloat(clipped.toRef(), ux1, uy1, ux2, uy2, c, a);
        aaFillRectFloatUnclipped(unclipped.toRef(), ux1, uy1, ux2, uy2, c, a);
        ASSERT_TRUE(samePixels(clipped, unclipped));
    }
}

TEST(AaFillRectFloat, HugeAndNonFiniteCoordinatesStayInTheView)
{
    Guarded<RGBA> g(16, 16, RGBA{0, 0, 0, 0});
    const RGBA c{255, 255, 255, 255};
    aaFillRectFloat(g.view(), -1e30f, 4.5f, 1e30f, 6.5f, c, 1.0f);
    EXPECT_EQ(g.at(0, 5), c);
    EXPECT_EQ(g.at(15, 5), c);
    aaFillRectFloat(g.view(), kNaN, 0.0f, 5.0f, 5.0f, c, 1.0f);
    aaFillRectFloat(g.view(), 0.0f, 0.0f, kInf, 5.0f, c, 1.0f);
    aaFillRectFloat(g.view(), 0.0f, 0.0f, 5.0f, 5.0f, c, kNaN);
    EXPECT_EQ(g.at(2, 2), (RGBA{0, 0, 0, 0}));
    aaFillRectFloat(g.view(), -3e9f, -3e9f, 3e9f, 3e9f, c, 0.5f);
    EXPECT_EQ(g.at(2, 2).a, 128);
    EXPECT_TRUE(g.bandUntouched());
}

TEST(FillRectFloat, SortsClipsStoresAndBlends)
{
    Guarded<L16> g(8, 8, L16{100});
    fillRectFloat(g.view(), 6, 5, -4, 2, L16{5000}, 1.0f);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(g.at(x, y).l, (x < 6 && y >= 2 && y < 5) ? 5000 : 100) << x << "," << y;
    EXPECT_TRUE(g.bandUntouched());

    OwnedImage<L16> image(4, 4);
    fill(image, L16{0});
    fillRectFloat(image.toRef(), 0, 0, 2, 2, L16{65535}, 0.5f);
    EXPECT_EQ(image(1, 1).l, 32768);
    fillRectFloat(image.toRef(), 0, 0, 4, 4, L16{65535}, 0.0f);
    fillRectFloat(image.toRef(), 3, 0, 3, 4, L16{65535}, 1.0f);
    EXPECT_EQ(image(3, 3).l, 0);
}

TEST(Vline, ClipsAndUsesTheGivenWeight)
{
    Guarded<L16> g(4, 6, L16{0});
    vline(g.view(), 1, -3, 4, L16{65535}, 65535);
    vline(g.view(), 2, 2, 100, L16{65535}, 32768);
    vline(g.view(), 3, 0, 6, L16{65535}, 0);
    vline(g.view(), 4, 0, 6, L16{65535}, 65535);
    vline(g.view(), -1, 0, 6, L16{65535}, 65535);
    for (int y = 0; y < 6; ++y)
    {
        EXPECT_EQ(g.at(1, y).l, y < 4 ? 65535 : 0);
        EXPECT_EQ(g.at(2, y).l, y >= 2 ? 32768 : 0);
        EXPECT_EQ(g.at(3, y).l, 0);
    }
    EXPECT_TRUE(g.bandUntouched());
}

TEST(AaSoftDisc, CoverageRampsFromInnerToOuterRadius)
{
    Guarded<L16> g(21, 21, L16{0});
    const float gAlpha = 0.75f;
    aaSoftDisc<1.0f>(g.view(), 10.0f, 10.0f, 0.0f, 4.0f, L16{65535}, gAlpha);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x)
        {
            const float d2 = float((x - 10) * (x - 10) + (y - 10) * (y - 10));
            if (d2 >= 16.0f)
            {
                EXPECT_EQ(g.at(x, y).l, 0) << x << "," << y;
            }
        }
    EXPECT_EQ(g.at(10, 10).l, uint16_t(int(65535.0f * gAlpha + 0.5f)));
    // d^2 = 5: t = 5/16, weight int((1 - t) * 65535 * g + 0.5).
    EXPECT_EQ(g.at(12, 11).l, uint16_t(int((1.0f - 5.0f / 16.0f) * 65535.0f * gAlpha + 0.5f)));
    EXPECT_TRUE(g.bandUntouched());

    // Curvature 1.2 bends the ramp: 1 - t^1.2.
    OwnedImage<L16> bent(21, 21);
    fill(bent, L16{0});
    aaSoftDisc<1.2f>(bent.toRef(), 10.0f, 10.0f, 2.0f, 6.0f, L16{65535}, 1.0f);
    const float t = (13.0f - 4.0f) * (1.0f / 32.0f); // pixel (12, 13): d^2 = 13
    const float coverage = 1.0f - float(std::pow((long double)t, (long double)1.2f));
    EXPECT_EQ(bent(12, 13).l, uint16_t(int(coverage * 65535.0f + 0.5f)));
    EXPECT_EQ(bent(10, 11).l, 65535); // inside r1

    // The crop instance draws the same pixels.
    Guarded<L16> gc(21, 21, L16{0});
    aaSoftDisc<1.0f>(gc.view(), 3.3f, 17.6f, 1.5f, 9.0f, L16{40000}, 1.0f);
    OwnedImage<L16> ref(21, 21);
    fill(ref, L16{0});
    aaSoftDisc<1.0f>(ref.toRef(), 3.3f, 17.6f, 1.5f, 9.0f, L16{40000}, 1.0f);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x)
            ASSERT_EQ(gc.at(x, y), ref(x, y));
    EXPECT_TRUE(gc.bandUntouched());
}

TEST(AaFillSector, ArcThroughPiUsesTheTurnedAngleInItsRamp)
{
    // From 3 to -3 radians: the short arc through pi, on the left of the centre.
    OwnedImage<RGBA> image(41, 41);
    fill(image, RGBA{0, 0, 0, 0});
    const RGBA c{255, 255, 255, 255};
    aaFillSector(image.toRef(), 20.0f, 20.0f, 5.0f, 15.0f, 3.0f, -3.0f, c);
    EXPECT_EQ(image(10, 20), c);                   // angle pi, well inside the ring
    EXPECT_EQ(image(30, 20), (RGBA{0, 0, 0, 0}));  // angle 0
    EXPECT_EQ(image(20, 10), (RGBA{0, 0, 0, 0}));  // angle -pi/2
    // Mirror pixels at pi - 0.0997 and -pi + 0.0997 (reached as pi + 0.0997) both lie in the angular
    // ramp at the same distance from its end, so they get (nearly) the same partial weight.
    const RGBA above = image(10, 21), below = image(10, 19);
    EXPECT_GT(above.a, 50);
    EXPECT_LT(above.a, 200);
    EXPECT_NEAR(above.a, below.a, 1);
    // Everything drawn lies on the left, inside the ring's outer bound.
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x)
            if (image(x, y).a != 0)
            {
                const float d = std::hypot(float(x - 20), float(y - 20));
                EXPECT_LT(x, 20);
                EXPECT_GE(d, 5.0f);
                EXPECT_LT(d, 15.0f);
            }
}

TEST(AaFillSector, RampsRadiallyAndDrawsNothingForAnEmptyArc)
{
    OwnedImage<RGBA> image(41, 41);
    fill(image, RGBA{0, 0, 0, 0});
    const RGBA c{255, 255, 255, 255};
    aaFillSector(image.toRef(), 20.0f, 20.0f, 5.0f, 15.0f, 1.0f, 1.0f, c);
    for (RGBA p : image.pixels())
        ASSERT_EQ(p, (RGBA{0, 0, 0, 0}));

    // Quarter from -pi/2 to 0 (up and to the right). Pixel (28, 14): d = 10, radial coverage 1 (not
    // within 1 of either radius), angle well inside the ramps: full colour.
    aaFillSector(image.toRef(), 20.0f, 20.0f, 5.0f, 15.0f, -1.5707964f, 0.0f, c);
    EXPECT_EQ(image(28, 14), c);
    // Pixel (34, 16): d = 14.56, radial coverage 15 - d = 0.44, angle clear of both ramps.
    const float d = std::sqrt(14.0f * 14.0f + 4.0f * 4.0f);
    RGBA expected{0, 0, 0, 0};
    blendRGBA(expected, c, weightRGBA(15.0f - d));
    EXPECT_EQ(image(34, 16), expected);
    EXPECT_EQ(image(10, 20), (RGBA{0, 0, 0, 0}));
}

// The sector as defined pixel by pixel: the exact angle of every ring pixel, in extended precision.
const long double kExactPi = 3.141592653589793238462643383279502884L;

// The arc's ends as the sector takes them: the end past the start, both from -pi on.
void turnArc(float& a1, float& a2)
{
    if (a1 > a2)
        a2 = static_cast<float>(a2 + 2 * kExactPi);
    if (a1 < -kExactPi || a2 < -kExactPi)
    {
        a1 = static_cast<float>(a1 + 2 * kExactPi);
        a2 = static_cast<float>(a2 + 2 * kExactPi);
    }
}

// One pixel at (dx, dy) from the centre, for an arc already turned.
void sectorPixelByDefinition(RGBA& p, float dx, float dy, float r1, float r2, float a1, float a2, RGBA c)
{
    const float d = std::sqrt(dx * dx + dy * dy);
    if (!(r1 <= d && d < r2))
        return;
    float coverage = r2 < d + 1.0f ? r2 - d : (d < r1 + 1.0f ? d - r1 : 1.0f);
    float theta = static_cast<float>(std::atan2(static_cast<long double>(dy), static_cast<long double>(dx)));
    if (!(a1 <= theta && theta <= a2))
    {
        theta = static_cast<float>(theta + 2 * kExactPi);
        if (!(a1 <= theta && theta <= a2))
            return;
    }
    const float s = 1.0f / d;
    if (theta < a1 + s)
        coverage *= (theta - a1) / s;
    else if (theta + s > a2)
        coverage *= (a2 - theta) / s;
    if (const uint32_t w = weightRGBA(coverage))
        blendRGBA(p, c, w);
}

void sectorByDefinition(const ImageRef<RGBA>& view, float x, float y, float r1, float r2, float a1, float a2, RGBA c)
{
    if (a1 == a2)
        return;
    turnArc(a1, a2);
    for (int py = 0; py < view.h; ++py)
        for (int px = 0; px < view.w; ++px)
            sectorPixelByDefinition(view(px, py), static_cast<float>(px) - x, static_cast<float>(py) - y, r1, r2, a1,
                                    a2, c);
}

TEST(AaFillSector, EveryPixelAsTheExactAngleGivesIt)
{
    // Centres on whole and half pixels (as knobs have them) and elsewhere; knob-sized rings and thin,
    // small and full ones; arcs through 0, through pi, below -pi, narrower than a pixel, whole turns.
    struct Case
    {
        float x, y, r1, r2, a1, a2;
    };
    const Case cases[] = {
        {44.0f, 44.0f, 35.0f, 44.0f, 2.3561945f, 7.0685835f},  {43.5f, 43.5f, 30.8f, 44.0f, 4.712389f, 5.9f},
        {43.5f, 43.5f, 30.8f, 44.0f, 3.1f, 4.712389f},         {19.5f, 19.5f, 14.0f, 20.0f, -3.0f, 3.0f},
        {40.3f, 37.77f, 0.0f, 25.0f, 3.0f, -3.0f},             {30.0f, 30.0f, 5.0f, 29.0f, -1.5707964f, 0.0f},
        {30.25f, 29.5f, 10.0f, 12.0f, 1.0f, 1.004f},           {44.0f, 44.0f, 2.0f, 60.0f, -3.14159274f, 3.14159274f},
        {50.0f, 20.0f, 8.0f, 40.0f, -4.0f, -3.5f},              {12.0f, 70.0f, 20.0f, 45.0f, -0.7f, 12.0f},
    };
    for (const Case& k : cases)
        for (RGBA c : {RGBA{255, 255, 255, 255}, RGBA{200, 40, 90, 120}})
        {
            OwnedImage<RGBA> got(88, 88), expected(88, 88);
            fill(got, RGBA{20, 30, 40, 50});
            fill(expected, RGBA{20, 30, 40, 50});
            aaFillSector(got.toRef(), k.x, k.y, k.r1, k.r2, k.a1, k.a2, c);
            sectorByDefinition(expected.toRef(), k.x, k.y, k.r1, k.r2, k.a1, k.a2, c);
            for (int y = 0; y < 88; ++y)
                for (int x = 0; x < 88; ++x)
                    ASSERT_EQ(got(x, y), expected(x, y)) << "pixel " << x << ", " << y << " of the arc " << k.a1
                                                         << " .. " << k.a2 << " round " << k.x << ", " << k.y;
        }
}

TEST(AaFillSector, ArcEndsBesideEachPixelsExactAngle)
{
    // Knob rings on a whole and a half pixel. For every ring pixel, arcs whose start or end lies within
    // 1.5e-4 rad of the pixel's exact angle, or of where its angular ramp begins: the pixels near such an
    // end are as the exact angle gives them. Each arc is drawn into a 3 x 3 view round the pixel, the
    // centre moved with it, which draws those nine pixels as the whole picture would.
    struct Ring
    {
        float x, y, r1, r2, start;
    };
    const Ring rings[] = {{44.0f, 44.0f, 35.0f, 44.0f, 2.3561945f}, {43.5f, 43.5f, 30.8f, 44.0f, 4.712389f}};
    const float sweep = 4.712389f; // three quarters of a turn, as the knobs' arcs span
    const RGBA c{255, 255, 255, 255}, back{20, 30, 40, 50};
    OwnedImage<RGBA> got(3, 3);
    int arcs = 0;
    for (const Ring& k : rings)
        for (int py = 0; py < 88; ++py)
            for (int px = 0; px < 88; ++px)
            {
                const float dx = static_cast<float>(px) - k.x, dy = static_cast<float>(py) - k.y;
                const float d = std::sqrt(dx * dx + dy * dy);
                if (!(k.r1 <= d && d < k.r2))
                    continue;
                const float theta =
                    static_cast<float>(std::atan2(static_cast<long double>(dy), static_cast<long double>(dx)));
                // The angle at or past the ring's start, where an end from that start meets it.
                const float ahead = theta < k.start ? static_cast<float>(theta + 2 * kExactPi) : theta;
                const float s = 1.0f / d;
                for (int step = -12; step <= 12; ++step)
                {
                    const float delta = static_cast<float>(step) * 1.25e-5f;
                    struct Arc
                    {
                        float a1, a2;
                    };
                    const Arc tried[] = {
                        {k.start, ahead + delta},               // the end at the pixel
                        {k.start, ahead + s + delta},           // the end where the pixel's ramp begins
                        {theta + delta, theta + delta + sweep}, // the start at the pixel
                        {theta - s + delta, theta - s + delta + sweep},
                    };
                    for (const Arc& a : tried)
                    {
                        if (a.a1 == a.a2)
                            continue;
                        ++arcs;
                        fill(got, back);
                        const ImageRef<RGBA> whole = got.toRef();
                        const int ox = px - 1, oy = py - 1;
                        aaFillSector(whole, k.x - static_cast<float>(ox), k.y - static_cast<float>(oy), k.r1, k.r2, a.a1,
                                     a.a2, c);
                        float t1 = a.a1, t2 = a.a2;
                        turnArc(t1, t2);
                        for (int j = 0; j < 3; ++j)
                            for (int i = 0; i < 3; ++i)
                            {
                                RGBA expected = back;
                                sectorPixelByDefinition(expected, static_cast<float>(ox + i) - k.x,
                                                        static_cast<float>(oy + j) - k.y, k.r1, k.r2, t1, t2, c);
                                ASSERT_EQ(got(i, j), expected)
                                    << std::setprecision(9) << "pixel " << ox + i << ", " << oy + j << " of the arc "
                                    << a.a1 << " .. " << a.a2
                                    << " round " << k.x << ", " << k.y;
                            }
                    }
                }
            }
    EXPECT_GT(arcs, 100000);
}

TEST(AaFillSector, HugeAndNonFiniteInputStaysInTheView)
{
    Guarded<RGBA> g(16, 16, RGBA{0, 0, 0, 0});
    const RGBA c{255, 255, 255, 255};
    aaFillSector(g.view().toRef(), 8.0f, 8.0f, 0.0f, 3e38f, -3.0f, 3.0f, c);
    aaFillSector(g.view().toRef(), 3e38f, -3e38f, 1.0f, 1e30f, 0.0f, 1.0f, c);
    aaFillSector(g.view().toRef(), kNaN, 8.0f, 1.0f, 5.0f, 0.0f, 1.0f, c);
    aaFillSector(g.view().toRef(), 8.0f, 8.0f, 1.0f, 5.0f, 0.0f, kInf, c);
    EXPECT_TRUE(g.bandUntouched());

    Guarded<L16> d(16, 16, L16{0});
    aaSoftDisc<1.0f>(d.view(), 8.0f, 8.0f, 0.0f, 3e38f, L16{65535}, 1.0f);
    aaSoftDisc<1.2f>(d.view(), -3e38f, 3e38f, 1e38f, 3e38f, L16{65535}, 1.0f);
    aaSoftDisc<1.0f>(d.view(), 8.0f, kNaN, 0.0f, 4.0f, L16{65535}, 1.0f);
    EXPECT_EQ(d.at(15, 15).l, 65535);
    EXPECT_TRUE(d.bandUntouched());
}

TEST(Slopes, StoreAStraightRamp)
{
    OwnedImage<L16> image(3, 6);
    fill(image, L16{7});
    verticalSlope(image.toRef(), vek::box2i{0, 0, 3, 4}, L16{0}, L16{65535});
    const uint16_t expected[4] = {0, 16384, 32768, 49151};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(image(x, y).l, expected[y]);
    EXPECT_EQ(image(0, 4).l, 7);

    // Clipping keeps the ramp of the whole rectangle.
    OwnedImage<L16> wide(4, 2);
    fill(wide, L16{7});
    horizontalSlope(wide.toRef(), vek::box2i{-2, 0, 2, 1}, L16{65535}, L16{0});
    EXPECT_EQ(wide(0, 0).l, 65535 - 32768);
    EXPECT_EQ(wide(1, 0).l, 65535 - 49151);
    EXPECT_EQ(wide(2, 0).l, 7);
    EXPECT_EQ(wide(0, 1).l, 7);

    horizontalSlope(wide.toRef(), vek::box2i{1, 0, 1, 2}, L16{0}, L16{0});
    verticalSlope(wide.toRef(), vek::box2i{5, 0, 9, 2}, L16{0}, L16{0});
    EXPECT_EQ(wide(1, 1).l, 7);
}

TEST(AaPutPixel, SplatsOverTwoByTwoPixels)
{
    const RGBA c{255, 255, 255, 255};
    {
        // Exactly on a pixel: weight 254, not 255.
        OwnedImage<RGBA> image(4, 4);
        fill(image, RGBA{0, 0, 0, 0});
        aaPutPixel(image.toRef(), 1.0f, 2.0f, c);
        RGBA e{0, 0, 0, 0};
        blendRGBA(e, c, 254);
        EXPECT_EQ(image(1, 2), e);
        EXPECT_EQ(image(2, 2), (RGBA{0, 0, 0, 0}));
    }
    {
        // At (-0.5, 0) on the left edge only column 0 is written, with the weights of column ix + 1.
        Guarded<RGBA> g(4, 4, RGBA{0, 0, 0, 0});
        aaPutPixel(g.view(), -0.5f, 0.0f, c);
        RGBA e{0, 0, 0, 0};
        blendRGBA(e, c, (128 * 255) >> 8);
        EXPECT_EQ(g.at(0, 0), e);
        EXPECT_EQ(g.at(0, 1), (RGBA{0, 0, 0, 0}));
        EXPECT_EQ(g.at(1, 0), (RGBA{0, 0, 0, 0}));
        EXPECT_TRUE(g.bandUntouched());
    }
    {
        // Alpha scales every weight; the ImageRef and crop instances agree.
        OwnedImage<RGBA> a(4, 4), b(6, 6);
        fill(a, RGBA{0, 0, 0, 0});
        fill(b, RGBA{0, 0, 0, 0});
        aaPutPixel(a.toRef(), 1.25f, 1.75f, c, 100u);
        aaPutPixel(crop(b.toRef(), 1, 1, 5, 5), 1.25f, 1.75f, c, uint8_t(100));
        const uint32_t fx = 64, fy = 192;
        const uint32_t w[4] = {((255 - fx) * (255 - fy)) >> 8, ((255 - fx) * fy) >> 8, (fx * (255 - fy)) >> 8, (fx * fy) >> 8};
        const int px[4] = {1, 1, 2, 2}, py[4] = {1, 2, 1, 2};
        for (int i = 0; i < 4; ++i)
        {
            RGBA e{0, 0, 0, 0};
            blendRGBA(e, c, (w[i] * 100) >> 8);
            EXPECT_EQ(a(px[i], py[i]), e) << i;
            EXPECT_EQ(b(px[i] + 1, py[i] + 1), e) << i;
        }
    }
    {
        Guarded<RGBA> g(4, 4, RGBA{0, 0, 0, 0});
        aaPutPixel(g.view(), kNaN, 1.0f, c);
        aaPutPixel(g.view(), 1e30f, 1.0f, c);
        aaPutPixel(g.view(), 1.0f, -kInf, c);
        aaPutPixel(g.view(), 3.5f, 3.5f, c);
        EXPECT_NE(g.at(3, 3), (RGBA{0, 0, 0, 0}));
        EXPECT_TRUE(g.bandUntouched());
    }
}

TEST(AaLine, PutsOnePointPerStepUpToTheEnd)
{
    const RGBA c{255, 128, 0, 255};
    auto line = [&](float x1, float y1, float x2, float y2) {
        OwnedImage<RGBA> image(12, 12);
        fill(image, RGBA{0, 0, 0, 0});
        aaLine(image.toRef(), x1, y1, x2, y2, c, 200u);
        return image;
    };
    auto points = [&](std::vector<std::pair<float, float>> pts) {
        OwnedImage<RGBA> image(12, 12);
        fill(image, RGBA{0, 0, 0, 0});
        for (auto [x, y] : pts)
            aaPutPixel(image.toRef(), x, y, c, 200u);
        return image;
    };
    // x-major: four points, x = 0, 1, 2, 3.
    EXPECT_TRUE(samePixels(line(0, 0, 3, 1), points({{0, 0}, {1, 1.0f / 3}, {2, 2.0f / 3}, {3, 1}})));
    // Backwards, and stopping short of an end that is not reached exactly.
    EXPECT_TRUE(samePixels(line(3, 1, 0, 0), points({{3, 1}, {2, 2.0f / 3}, {1, 1.0f / 3}, {0, 0}})));
    EXPECT_TRUE(samePixels(line(0.5f, 2, 3.2f, 2), points({{0.5f, 2}, {1.5f, 2}, {2.5f, 2}})));
    // y-major, ties included.
    EXPECT_TRUE(samePixels(line(1, 1, 3, 3), points({{1, 1}, {2, 2}, {3, 3}})));
    EXPECT_TRUE(samePixels(line(5, 1, 4, 5), points({{5, 1}, {4.75f, 2}, {4.5f, 3}, {4.25f, 4}, {4, 5}})));
    // No length, no point.
    EXPECT_TRUE(samePixels(line(0, 0, 0, 0), points({})));
}

TEST(AaLine, CropInstancesDrawLikeTheView)
{
    OwnedImage<RGBA> a(10, 10);
    fill(a, RGBA{0, 0, 0, 0});
    aaLine(a.toRef(), -2.0f, 3.3f, 12.5f, 7.1f, RGBA{255, 255, 255, 255});
    aaLine(a.toRef(), 4.2f, -3.0f, 6.6f, 14.0f, RGBA{255, 0, 0, 255});
    Guarded<RGBA> g(10, 10, RGBA{0, 0, 0, 0});
    aaLine(g.view(), -2.0f, 3.3f, 12.5f, 7.1f, RGBA{255, 255, 255, 255});
    aaLine(g.view(), 4.2f, -3.0f, 6.6f, 14.0f, RGBA{255, 0, 0, 255});
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(g.at(x, y), a(x, y));
    EXPECT_TRUE(g.bandUntouched());
}

TEST(AaLine, HugeAndNonFiniteEndsFinishAndStayInTheView)
{
    Guarded<RGBA> g(16, 16, RGBA{0, 0, 0, 0});
    const RGBA c{255, 255, 255, 255};
    // Processor time, not wall time: a busy machine must not fail the test.
    const std::clock_t start = std::clock();
    aaLine(g.view(), -1e30f, 5.0f, 1e30f, 5.0f, c, uint8_t(255));
    aaLine(g.view(), 7.0f, -3e38f, 7.0f, 3e38f, c);
    aaLine(g.view(), -1e9f, -1e9f, 1e9f, 1e9f, c); // float positions that far out are coarse
    aaLine(g.view(), 0.5f, 0.5f, 4e7f, 2.0f, c); // whose float steps would stall past 2^24
    aaLine(g.view(), kNaN, 0.0f, 5.0f, 5.0f, c);
    aaLine(g.view(), 0.0f, 0.0f, kInf, 5.0f, c);
    aaLine(g.view(), 0.0f, -kInf, 0.0f, kInf, c);
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_LT(seconds, 1.0);
    EXPECT_NE(g.at(3, 5), (RGBA{0, 0, 0, 0}));
    EXPECT_NE(g.at(7, 12), (RGBA{0, 0, 0, 0}));
    EXPECT_TRUE(g.bandUntouched());
}
