// The compositor on small maps, against the lighting computed independently in double precision.
// The reciprocal square root differs in its last bits between processor makers, so lit values are
// compared within one step of 8 bits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>

#include "nemra/gui/compositor.h"
#include "pixelhash.h"
#include "random.h"

using namespace nemra;
using vek::box2i;

namespace {

constexpr int W = 48, H = 40;

// The diffuse and depth pyramids of w x h maps, as the editor builds them.
void regeneratePyramids(Mipmap<RGBA>& diffuse, Mipmap<L16>& depth, int w, int h)
{
    box2i r{0, 0, w, h};
    for (int i = 1; i < static_cast<int>(diffuse.numLevels()); ++i)
        r = diffuse.generateNextLevel(i == 1 ? MipmapQuality::boxAlphaCovIntoPremul : MipmapQuality::cubic, r, i);
    r = box2i{0, 0, w, h};
    for (int i = 1; i < static_cast<int>(depth.numLevels()); ++i)
        r = depth.generateNextLevel(i <= 2 ? MipmapQuality::box : MipmapQuality::cubic, r, i);
}

struct Maps
{
    Maps()
        : diffuse(5, W, H), material(0, W, H), depth(4, W, H), sky(0, 4, 4), target(W, H)
    {
        fill(RGBA{200, 100, 50, 0}, RGBA{255, 0, 0, 255}, 30000);
        for (RGBA& p : sky.level(0).pixels())
            p = RGBA{128, 128, 128, 255};
    }

    void fill(RGBA colour, RGBA mat, uint16_t d)
    {
        for (RGBA& p : diffuse.level(0).pixels())
            p = colour;
        for (RGBA& p : material.level(0).pixels())
            p = mat;
        for (L16& p : depth.level(0).pixels())
            p = L16{d};
    }

    void regenerate() { regeneratePyramids(diffuse, depth, W, H); }

    RGBA light(PBRCompositor& c, int x, int y)
    {
        regenerate();
        c.compositeTile(target.toRef(), WindowPixelFormat::BGRA8, box2i{0, 0, W, H}, diffuse, material, depth, sky);
        return target(x, y);
    }

    Mipmap<RGBA> diffuse;
    Mipmap<RGBA> material;
    Mipmap<L16> depth;
    Mipmap<RGBA> sky;
    OwnedImage<RGBA> target;
};

uint8_t byteOf(double v)
{
    return static_cast<uint8_t>(std::floor(std::min(1.0, v) * 255.99));
}

void expectNear(RGBA got, double r, double g, double b)
{
    EXPECT_NEAR(got.r, byteOf(r), 1);
    EXPECT_NEAR(got.g, byteOf(g), 1);
    EXPECT_NEAR(got.b, byteOf(b), 1);
    EXPECT_EQ(got.a, 255);
}

} // namespace

TEST(PBRCompositor, Defaults)
{
    PBRCompositor c;
    const double n = 1.0 / std::sqrt(1.01);
    EXPECT_NEAR(c.diffuseLightDirection.y, n, 1e-6);
    EXPECT_NEAR(c.diffuseLightDirection.z, 0.1 * n, 1e-7);
    EXPECT_EQ(c.diffuseLightDirection.x, 0.0f);
    EXPECT_NEAR(c.specularExponents[0], 0.8 * std::exp(5.5), 1e-3);
    EXPECT_NEAR(c.specularExponents[255], 0.8, 1e-6);
    EXPECT_NEAR(c.specularExponents[51], 0.8 * std::exp(5.5 * (1 - 51 / 255.0)), 1e-3);
    c.setSpecularLightDirection(vek::vec3f{3.0f, 0.0f, 4.0f});
    EXPECT_NEAR(c.specularLightDirection.x, 0.6, 1e-7);
    EXPECT_NEAR(c.specularLightDirection.z, 0.8, 1e-7);
}

// Flat depth, rough and dull, no emission: C x (ambient + top light + diffuse x k), with N = (0, 0, 1).
TEST(PBRCompositor, FlatMapAgainstADoublePrecisionComputation)
{
    PBRCompositor c;
    Maps m;
    const double l = 0.1 / std::sqrt(1.01); // N . diffuse direction
    const double w = 0.24 - 0.5;
    const double k = ((0.5 + 0.5 * l) - w) / (1 - w);
    const double factor = 0.08125 + 0.325 + 0.481 * k;
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{20, 17}, std::pair{W - 1, H - 1}})
        expectNear(m.light(c, x, y), 200 / 255.0 * factor, 100 / 255.0 * factor, 50 / 255.0 * factor);

    // Every pixel of the tile is written, with full alpha.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(m.target(x, y).a, 255);
}

TEST(PBRCompositor, SpecularOnAFlatMap)
{
    PBRCompositor c;
    Maps m;
    // Fairly rough (roughness byte 204), not metallic, full specular; the top row, where the eye
    // looks along the reflected light.
    m.fill(RGBA{200, 100, 50, 0}, RGBA{204, 0, 255, 255}, 30000);
    const int x = 24, y = 0;
    const double R = 204 / 255.0;
    const double ex = 0.5 - double(x) / W, ey = double(y) / H - 0.5;
    const double e = 1.0 / std::sqrt(ex * ex + ey * ey + 1);
    const double Ey = ey * e, Ez = e;
    const double n = 1.0 / std::sqrt(1.01);
    const double Ly = n, Lz = 0.1 * n;
    // V = -L + 2 (N . L) N with N = (0, 0, 1).
    const double Vy = -Ly, Vz = -Lz + 2 * Lz;
    const double s = Vy * Ey + Vz * Ez;
    ASSERT_GT(s, 0.5);
    const double w = 0.24 - 0.5 * R, k = ((0.5 + 0.5 * Lz) - w) / (1 - w);
    const double p = std::pow(s, 0.8 * std::exp(5.5 * (1 - R)));
    const double f = (1 - R) * 10 * p;
    const double factor = 0.08125 + 0.325 + 0.481 * k + 0.26 * f;
    ASSERT_GT(0.26 * f, 0.05); // the specular term shows
    expectNear(m.light(c, x, y), 200 / 255.0 * factor, 100 / 255.0 * factor, 50 / 255.0 * factor);
}

TEST(PBRCompositor, EmissionGlowsAndChannelsSaturate)
{
    PBRCompositor c;
    Maps m;
    m.fill(RGBA{255, 255, 255, 255}, RGBA{0, 255, 255, 255}, 30000);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(m.light(c, x, y), (RGBA{255, 255, 255, 255})) << x << "," << y;

    // Emission alone (every other light off): the glow is the weighted sum of levels 1 to 5.
    c.ambientLevel = 0;
    c.shadowLightColor = {0, 0, 0};
    c.diffuseLightColor = {0, 0, 0};
    m.fill(RGBA{100, 50, 0, 255}, RGBA{255, 0, 0, 255}, 30000);
    const double weights = (0.3 + 0.45 + 0.375 + 0.225 + 0.15) / 255.0;
    expectNear(m.light(c, 10, 10), 100 * weights, 50 * weights, 0);
    // Without emissive alpha nothing glows.
    m.fill(RGBA{100, 50, 0, 0}, RGBA{255, 0, 0, 255}, 30000);
    EXPECT_EQ(m.light(c, 10, 10), (RGBA{0, 0, 0, 255}));
}

TEST(PBRCompositor, ADeepCavityGetsNoAmbientLight)
{
    PBRCompositor c;
    c.shadowLightColor = {0, 0, 0};
    c.diffuseLightColor = {0, 0, 0};
    c.ambientLevel = 1.0f;
    Maps m;
    m.fill(RGBA{255, 255, 255, 0}, RGBA{255, 0, 0, 255}, 40000);
    m.depth.level(0)(20, 20) = L16{0};     // far below its surroundings
    m.depth.level(0)(30, 20) = L16{39000}; // slightly below: partly lit
    const RGBA deep = m.light(c, 20, 20);
    EXPECT_EQ(deep, (RGBA{0, 0, 0, 255}));
    const RGBA shallow = m.target(30, 20);
    EXPECT_GT(shallow.r, 200);
    EXPECT_LT(shallow.r, 255);
    EXPECT_EQ(m.target(5, 5), (RGBA{255, 255, 255, 255}));
}

TEST(PBRCompositor, TallNeighboursCastTheTopLightsShadow)
{
    PBRCompositor c;
    c.ambientLevel = 0;
    c.diffuseLightColor = {0, 0, 0};
    c.shadowLightColor = {1, 1, 1};
    Maps m;
    m.fill(RGBA{255, 255, 255, 0}, RGBA{255, 0, 0, 255}, 0);
    const int x = 20, y = 20;
    auto expected = [](double blockedA3, double blockedB5) {
        double sum = 0;
        for (int k = 1; k <= 10; ++k)
        {
            const double ta = k == 3 ? 1 - blockedA3 : 1.0;
            const double tb = k == 5 ? 1 - blockedB5 : 1.0;
            sum += std::pow(0.78, k) * (ta + 0.7 * tb);
        }
        return 0.18100029 * sum;
    };
    // Unobstructed: L1 = 1.
    expectNear(m.light(c, x, y), 1, 1, 1);
    // Up 3 and right 3, more than 3 + 15360 above: that sample is blocked completely.
    m.depth.level(0)(x + 3, y - 3) = L16{3 + 15360 + 100};
    // Up 5 and left 5, half way: 5 + 7680 above.
    m.depth.level(0)(x - 5, y - 5) = L16{5 + 7680};
    const double L1 = expected(1.0, 0.5);
    expectNear(m.light(c, x, y), L1, L1, L1);
    EXPECT_LT(m.target(x, y).r, 240);
}

TEST(PBRCompositor, MetalReflectsTheSky)
{
    PBRCompositor c;
    c.ambientLevel = 0;
    c.shadowLightColor = {0, 0, 0};
    c.diffuseLightColor = {0, 0, 0};
    c.skyboxAmount = 1.0f;
    Maps m;
    m.fill(RGBA{255, 255, 255, 0}, RGBA{0, 255, 0, 255}, 30000);
    for (RGBA& p : m.sky.level(0).pixels())
        p = RGBA{10, 200, 90, 255};
    // A flat surface: no blur beyond level 0, the sky's colour times C times M.
    expectNear(m.light(c, 12, 9), 10 / 255.0, 200 / 255.0, 90 / 255.0);
}

TEST(PBRCompositor, StaysInsideTheAreaAndTheMaps)
{
    PBRCompositor c;
    Maps m;
    m.regenerate();
    for (RGBA& p : m.target.pixels())
        p = RGBA{7, 7, 7, 7};
    c.compositeTile(m.target.toRef(), WindowPixelFormat::RGBA8, box2i{40, 30, 100, 100}, m.diffuse, m.material, m.depth,
                    m.sky);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(m.target(x, y).a, (x >= 40 && y >= 30) ? 255 : 7) << x << "," << y;
}

// The sky's reflection turns with the eye: on a flat metal surface each corner of the picture
// reflects the sky quadrant on its own side (u grows to the right, v downwards), far enough from the
// quadrant borders that the sample is the quadrant's colour.
TEST(PBRCompositor, SkyReflectionFollowsTheEyeDirection)
{
    PBRCompositor c;
    c.ambientLevel = 0;
    c.shadowLightColor = {0, 0, 0};
    c.diffuseLightColor = {0, 0, 0};
    c.skyboxAmount = 1.0f;
    Maps m;
    m.fill(RGBA{255, 255, 255, 0}, RGBA{0, 255, 0, 255}, 30000); // smooth: level 0 only
    Mipmap<RGBA> sky(0, 64, 32);
    const RGBA quadrants[2][2] = {{RGBA{250, 0, 0, 255}, RGBA{0, 250, 0, 255}}, {RGBA{0, 0, 250, 255}, RGBA{250, 250, 0, 255}}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            sky.level(0)(x, y) = quadrants[y / 16][x / 32];
    m.regenerate();
    c.compositeTile(m.target.toRef(), WindowPixelFormat::RGBA8, box2i{0, 0, W, H}, m.diffuse, m.material, m.depth, sky);
    for (int cy = 0; cy < 2; ++cy)
        for (int cx = 0; cx < 2; ++cx)
        {
            SCOPED_TRACE(testing::Message() << "corner " << cx << "," << cy);
            const RGBA want = quadrants[cy][cx];
            expectNear(m.target(cx * (W - 1), cy * (H - 1)), want.r / 255.0, want.g / 255.0, want.b / 255.0);
        }
}

// The blur level is 6 R plus half the fast logarithm of 1 + 0.00001 Ws Hs q, q from the depth's
// curvature along both axes; between two levels the sky blends linearly. Each sky level is one
// colour here, so the reflected colour tells the level.
TEST(PBRCompositor, SkyBlurLevelFromRoughnessAndCurvature)
{
    PBRCompositor c;
    c.ambientLevel = 0;
    c.shadowLightColor = {0, 0, 0};
    c.diffuseLightColor = {0, 0, 0};
    c.skyboxAmount = 1.0f;
    constexpr int kLevels = 9, Ws = 512, Hs = 256;
    Mipmap<RGBA> sky(kLevels - 1, Ws, Hs);
    ASSERT_EQ(sky.numLevels(), size_t(kLevels));
    const auto levelColour = [](int j) {
        return RGBA{uint8_t(10 + 25 * j), uint8_t(240 - 25 * j), uint8_t(j % 2 == 0 ? 0 : 200), 255};
    };
    for (int j = 0; j < kLevels; ++j)
        for (RGBA& p : sky.level(size_t(j)).pixels())
            p = levelColour(j);

    // A bowl: depth 20000 + ky (y - 20)^2 + kx (x - 24)^2 has the curvature sums cy = 6 ky, cx = 6 kx.
    struct Case
    {
        uint8_t roughness;
        int kx, ky;
    };
    for (const Case& k : {Case{0, 0, 0}, Case{51, 0, 0}, Case{0, 0, 40}, Case{0, 30, 0}, Case{51, 30, 40}, Case{140, 30, 40}})
    {
        SCOPED_TRACE(testing::Message() << "roughness " << int(k.roughness) << " kx " << k.kx << " ky " << k.ky);
        Maps m;
        m.fill(RGBA{255, 255, 255, 0}, RGBA{k.roughness, 255, 0, 255}, 0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                m.depth.level(0)(x, y) = L16{uint16_t(20000 + k.ky * (y - 20) * (y - 20) + k.kx * (x - 24) * (x - 24))};
        m.regenerate();
        c.compositeTile(m.target.toRef(), WindowPixelFormat::RGBA8, box2i{0, 0, W, H}, m.diffuse, m.material, m.depth, sky);

        const double cy = 6.0 * k.ky, cx = 6.0 * k.kx;
        const double q = (cy / 256) * (cy / 256) + (cx / 256) * (cx / 256);
        const double g = 1 + 0.00001 * Ws * Hs * q;
        int e = 0;
        const double mantissa = 2 * std::frexp(g, &e); // in [1, 2)
        const double lod = 6.0 * (k.roughness / 255.0) + 0.5 * ((e - 1) + mantissa - 1);
        const int j = std::min(int(lod), kLevels - 1);
        const double phi = lod - int(lod);
        const RGBA a = levelColour(j), b = levelColour(std::min(j + 1, kLevels - 1));
        const auto blend = [&](uint8_t x, uint8_t y) { return (x * (1 - phi) + y * phi) / 255.0; };
        for (const auto& [x, y] : {std::pair{24, 20}, std::pair{10, 31}})
            expectNear(m.target(x, y), blend(a.r, b.r), blend(a.g, b.g), blend(a.b, b.b));
    }
}

// A compositor keeps per-pixel results between calls: after the depth, the roughness, the specular
// exponents or the size of the maps change, it must light exactly as a new compositor does.
TEST(PBRCompositor, LightsChangedMapsAsANewCompositorDoes)
{
    PBRCompositor used;
    Maps m;
    // Relief and shiny, varied material, so that most pixels reach the specular power.
    uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            m.depth.level(0)(x, y) = L16{static_cast<uint16_t>(30000 + 600 * ((x * 3 + y * 5) % 17) + (next() >> 28))};
            m.material.level(0)(x, y) = RGBA{static_cast<uint8_t>(next() >> 24), static_cast<uint8_t>(x * 5),
                                             static_cast<uint8_t>(128 + (next() >> 26)), 255};
        }
    auto litBy = [&](PBRCompositor& c) {
        m.regenerate();
        c.compositeTile(m.target.toRef(), WindowPixelFormat::BGRA8, box2i{0, 0, W, H}, m.diffuse, m.material, m.depth,
                        m.sky);
        std::vector<RGBA> px(m.target.pixels().ptr, m.target.pixels().ptr + W * H);
        return px;
    };
    auto sameAsNew = [&](const char* what) {
        SCOPED_TRACE(what);
        const std::vector<RGBA> a = litBy(used);
        PBRCompositor fresh;
        fresh.specularExponents[77] = used.specularExponents[77];
        const std::vector<RGBA> b = litBy(fresh);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_TRUE(a[i].r == b[i].r && a[i].g == b[i].g && a[i].b == b[i].b) << "pixel " << i;
    };
    sameAsNew("first");
    sameAsNew("again");
    for (int y = 5; y < 25; ++y)
        for (int x = 10; x < 30; ++x)
            m.depth.level(0)(x, y).l = static_cast<uint16_t>(m.depth.level(0)(x, y).l + 900 * (x % 3));
    sameAsNew("depth moved");
    for (int y = 0; y < H; y += 2)
        for (int x = 0; x < W; ++x)
            m.material.level(0)(x, y).r = 77;
    sameAsNew("roughness changed");
    used.specularExponents[77] = 3.25f;
    sameAsNew("exponent retuned");
}

// Every pixel is lit the same wherever it falls in the area: at either end of a row, inside or at the
// tail of a run, in an area one pixel wide or clipped by the maps. The fixture has widths that are not a
// multiple of 4, depths at 0 and 65535, material bytes at 0 and 255, glowing and dull pixels and a sky
// of several levels; its picture lit whole is pinned where the reference estimate holds.
TEST(PBRCompositor, EveryPixelLitAlikeInAnyArea)
{
    constexpr int w = 45, h = 30;
    testsupport::Rng rng(36);
    auto pick = [&](std::initializer_list<int> values) {
        return static_cast<uint8_t>(values.begin()[rng.next() % values.size()]);
    };
    Mipmap<RGBA> diffuse(5, w, h), material(0, w, h);
    Mipmap<L16> depth(4, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const uint64_t r = rng.next();
            uint16_t d = static_cast<uint16_t>(24000 + 900 * ((x * 7 + y * 3) % 13) + (r & 1023));
            if (r % 23 == 0)
                d = 0;
            else if (r % 29 == 0)
                d = 65535;
            depth.level(0)(x, y) = L16{d};
            diffuse.level(0)(x, y) = RGBA{static_cast<uint8_t>(r >> 16), static_cast<uint8_t>(r >> 24),
                                          pick({0, 255, 90}), pick({0, 0, 255, 130})};
            material.level(0)(x, y) = RGBA{pick({0, 255, 1, 128, 200, 254}), pick({0, 0, 255, 60, 180}),
                                           pick({0, 0, 255, 17, 140}), 255};
        }
    regeneratePyramids(diffuse, depth, w, h);
    auto* skyImage = mallocNew<OwnedImage<RGBA>>(23, 13);
    for (RGBA& p : skyImage->pixels())
    {
        const uint64_t s = rng.next();
        p = RGBA{static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s >> 16), 255};
    }
    Mipmap<RGBA> sky(12, skyImage);
    ASSERT_EQ(sky.numLevels(), 4u);

    PBRCompositor c;
    OwnedImage<RGBA> whole(w, h);
    c.compositeTile(whole.toRef(), WindowPixelFormat::BGRA8, box2i{0, 0, w, h}, diffuse, material, depth, sky);
    const uint64_t hash = testsupport::fnv1a(whole.pixels().ptr, size_t(w) * h);
    std::printf("lit fixture 0x%016llx\n", static_cast<unsigned long long>(hash));
    if (testsupport::pinnedPicturesHold())
    {
        EXPECT_EQ(hash, 0x059f9e46342da6feull);
    }

    const box2i areas[] = {
        {0, 0, 1, h},       {w - 1, 0, w, h},   {1, 0, 4, h},       {2, 3, 7, 20},   {13, 5, 19, 6},
        {0, 0, 8, h},       {w - 7, 0, w, h},   {10, 0, 33, h},     {9, 11, 23, 12}, {5, 0, 14, 1},
        {0, h - 1, w, h},   {30, -5, 60, 40},   {-3, 2, 2, 9},      {0, 0, w, h},
    };
    for (const box2i& area : areas)
    {
        SCOPED_TRACE(testing::Message() << "area " << area.x0 << "," << area.y0 << " " << area.x1 << "," << area.y1);
        OwnedImage<RGBA> target(w, h);
        for (RGBA& p : target.pixels())
            p = RGBA{1, 2, 3, 4};
        PBRCompositor fresh;
        fresh.compositeTile(target.toRef(), WindowPixelFormat::BGRA8, area, diffuse, material, depth, sky);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const bool inside = x >= area.x0 && x < area.x1 && y >= area.y0 && y < area.y1;
                ASSERT_EQ(target(x, y), inside ? whole(x, y) : (RGBA{1, 2, 3, 4})) << x << "," << y;
            }
    }
}
