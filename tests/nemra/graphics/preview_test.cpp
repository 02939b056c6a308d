// Writes pictures of the drawing primitives and of text for a person to look at,
// graphics-primitives.png and graphics-text.png, into the working folder when it is a build folder
// (ctest runs the tests in the build's tests folder), and checks that every build draws the same.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "gfx/resources.h"
#include "nemra/graphics/draw.h"
#include "nemra/graphics/font.h"
#include "nemra/graphics/mipmap.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "stb_image_write.h"
#pragma GCC diagnostic pop

using namespace nemra;

namespace {

// Run elsewhere (a source folder), the pictures are drawn but not written.
bool writePng(const char* name, const OwnedImage<RGBA>& image)
{
    std::error_code error;
    if (!std::filesystem::exists("CTestTestfile.cmake", error))
        return true;
    return stbi_write_png(name, image.w, image.h, 4, image.buffer(), image.w * 4) != 0;
}

void fill(OwnedImage<RGBA>& image, RGBA c)
{
    for (RGBA& p : image.pixels())
        p = c;
}

} // namespace

TEST(Preview, WritesPicturesOfThePrimitivesAndText)
{
    const int W = 480, H = 300;
    OwnedImage<RGBA> out(W, H);
    fill(out, RGBA{24, 26, 32, 255});
    const ImageRef<RGBA> v = out.toRef();

    // Rectangles with fractional edges, and one drawn through a crop that cuts it.
    aaFillRectFloat(v, 10.25f, 10.5f, 70.75f, 40.25f, RGBA{220, 80, 60, 255});
    aaFillRectFloat(v, 20.5f, 30.5f, 90.5f, 60.5f, RGBA{60, 160, 230, 255}, 0.6f);
    aaFillRectFloat(crop(v, 100, 10, 150, 45), -10.0f, 5.3f, 80.0f, 25.7f, RGBA{240, 200, 60, 255});

    // Knob trails: sectors across the angle wrap, and a full ring.
    aaFillSector(v, 220.0f, 50.0f, 24.0f, 34.0f, 2.2f, 0.94f, RGBA{90, 200, 140, 255});
    aaFillSector(v, 220.0f, 50.0f, 14.0f, 20.0f, 3.0f, -3.0f, RGBA{250, 250, 250, 255});
    aaFillSector(v, 300.0f, 50.0f, 20.0f, 30.0f, -3.14159f, 3.14159f, RGBA{200, 120, 250, 255});

    // Depth shapes (L16) shown as grey: soft discs and ramps.
    OwnedImage<L16> depth(200, 80);
    for (L16& p : depth.pixels())
        p = L16{0};
    aaSoftDisc<1.0f>(depth.toRef(), 30.0f, 40.0f, 8.0f, 28.0f, L16{65535}, 1.0f);
    aaSoftDisc<1.2f>(depth.toRef(), 90.0f, 40.0f, 8.0f, 28.0f, L16{65535}, 1.0f);
    verticalSlope(depth.toRef(), vek::box2i{130, 10, 160, 70}, L16{0}, L16{65535});
    horizontalSlope(depth.toRef(), vek::box2i{165, 10, 195, 70}, L16{65535}, L16{10000});
    for (int y = 0; y < depth.h; ++y)
        for (int x = 0; x < depth.w; ++x)
        {
            const uint8_t l = uint8_t(depth(x, y).l >> 8);
            out(10 + x, 80 + y) = RGBA{l, l, l, 255};
        }

    // Lines: a waveform and a fan, and single points.
    for (int k = 1; k < 200; ++k)
    {
        const float y0 = 220.0f + 40.0f * std::sin((k - 1) * 0.11f) * std::exp(-(k - 1) * 0.01f);
        const float y1 = 220.0f + 40.0f * std::sin(k * 0.11f) * std::exp(-k * 0.01f);
        aaLine(v, 10.0f + (k - 1), y0, 10.0f + k, y1, RGBA{255, 255, 255, 255}, uint32_t(255 - k / 2));
    }
    for (int i = 0; i < 12; ++i)
    {
        const float a = float(i) * 0.2618f;
        aaLine(v, 330.0f, 220.0f, 330.0f + 70.0f * std::cos(a), 220.0f - 70.0f * std::sin(a), RGBA{255, 200, 80, 255});
    }
    for (int i = 0; i < 40; ++i)
        aaPutPixel(v, 230.0f + i * 2.37f, 280.0f + 6.0f * std::sin(i * 0.5f), RGBA{120, 220, 255, 255});

    // The pyramid of the picture so far, level 2, in the free corner.
    {
        auto* copy = mallocNew<OwnedImage<RGBA>>(W, H);
        std::memcpy(copy->buffer(), out.buffer(), size_t(W) * H * 4);
        Mipmap<RGBA> pyramid(4, copy);
        const OwnedImage<RGBA>& l2 = pyramid.level(2);
        for (int y = 0; y < l2.h; ++y)
            for (int x = 0; x < l2.w; ++x)
                out(W - l2.w - 4 + x, 84 + y) = l2(x, y);
    }
    EXPECT_TRUE(writePng("graphics-primitives.png", out));

    // Text.
    Font font(quiltra::gfx::Lato_Semibold_ttf, quiltra::gfx::Lato_Semibold_ttf_size);
    OwnedImage<RGBA> text(480, 200);
    fill(text, RGBA{24, 26, 32, 255});
    const char* lines[] = {"Quiltra transient shaper", "Attack +4.5 dB  Sustain -12.0 dB", "AVATAR Tokyo, WAVE fi fl",
                           "Invalid \xC3\x28 UTF-8 \xE2\x82"};
    const float sizes[] = {32.0f, 18.0f, 22.0f, 14.0f};
    float y = 40.0f;
    for (int i = 0; i < 4; ++i)
    {
        fillText(text.toRef(), font, lines[i], std::strlen(lines[i]), sizes[i], 0.0f, RGBA{235, 235, 240, 255}, 12.3f, y);
        y += sizes[i] + 14.0f;
    }
    aaFillRectFloat(text.toRef(), 300.0f, 150.0f, 460.0f, 190.0f, RGBA{60, 70, 90, 255});
    fillText(text.toRef(), font, "centred 1.25", 12, 16.0f, 0.5f, RGBA{255, 220, 120, 255}, 380.0f, 170.0f,
             HorizontalAlignment::center, VerticalAlignment::center);
    EXPECT_TRUE(writePng("graphics-text.png", text));
}

namespace {

uint64_t fnv1a(const OwnedImage<RGBA>& image)
{
    uint64_t h = 1469598103934665603ull;
    const auto* bytes = reinterpret_cast<const uint8_t*>(image.buffer());
    for (size_t i = 0; i < image.pixels().length * 4; ++i)
        h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

} // namespace

// Every build draws the same pixels: one decoder, one rasteriser and the same integer arithmetic, and
// the few transcendental functions (the sector's angle, the curved disc's power) rounded to single
// precision. The scene uses literal coordinates only; the checksums are those of the Linux build.
TEST(Preview, PicturesAreTheSameOnEveryPlatform)
{
    OwnedImage<RGBA> image(200, 120);
    fill(image, RGBA{10, 20, 30, 255});
    const ImageRef<RGBA> v = image.toRef();
    aaFillRectFloat(v, 3.3f, 4.6f, 60.2f, 30.9f, RGBA{200, 50, 80, 255}, 0.8f);
    aaFillSector(v, 100.0f, 40.0f, 18.0f, 30.0f, 2.5f, 0.7f, RGBA{80, 220, 120, 255});
    aaFillSector(v, 100.0f, 40.0f, 6.0f, 12.0f, 3.0f, -3.0f, RGBA{255, 255, 255, 255});
    for (int k = 0; k < 60; ++k)
        aaLine(v, 10.0f + k * 3.1f, 100.0f - k * 0.7f, 13.1f + k * 3.1f, 98.0f - (k % 7) * 1.3f, RGBA{255, 255, 0, 255}, uint32_t(40 + 3 * k));
    OwnedImage<L16> depth(60, 40);
    for (L16& p : depth.pixels())
        p = L16{1000};
    aaSoftDisc<1.2f>(depth.toRef(), 20.3f, 19.6f, 4.0f, 17.5f, L16{60000}, 0.9f);
    aaSoftDisc<1.0f>(depth.toRef(), 45.1f, 20.2f, 2.0f, 12.5f, L16{50000}, 1.0f);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            image(135 + x, 5 + y) = RGBA{uint8_t(depth(x, y).l >> 8), uint8_t(depth(x, y).l), 0, 255};
    Font font(quiltra::gfx::Lato_Semibold_ttf, quiltra::gfx::Lato_Semibold_ttf_size);
    fillText(v, font, "Sustain -3.5 dB", 15, 17.0f, 0.5f, RGBA{240, 240, 250, 255}, 150.3f, 70.6f,
             HorizontalAlignment::center, VerticalAlignment::center);
    auto* copy = mallocNew<OwnedImage<RGBA>>(200, 120);
    std::memcpy(copy->buffer(), image.buffer(), 200 * 120 * 4);
    Mipmap<RGBA> pyramid(5, copy);
    std::memcpy(image.scanline(110), pyramid.level(2).buffer(), 50 * 4);
    EXPECT_EQ(fnv1a(image), 12657732202090644467ull);
    EXPECT_EQ(fnv1a(pyramid.level(4)), 7851718313908664533ull);
}
