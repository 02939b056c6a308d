/*
 * Tests Font and fillText against the embedded Lato Semibold face. The checks cover vertical
 * metrics, UTF-8 decoding, pen snapping to eighths of a pixel, kerning, measuring, blending,
 * alignment, clipping, the glyph cache, sharing across threads and rejecting bad data.
 * stb_truetype is compiled statically into this file, and both it and a small reader of the font's
 * own table directory serve as independent references. The layout helper collects what the font's
 * position callback yields, and Canvas wraps an RGBA image with a deep copy and pixel-wise
 * equality so that whole drawings can be compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gfx/resources.h"
#include "nemra/graphics/font.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "stb_truetype.h"
#pragma GCC diagnostic pop

using namespace nemra;
using vek::box2i;

namespace {

const uint8_t* latoBytes() { return quiltra::gfx::Lato_Semibold_ttf; }
size_t latoSize() { return quiltra::gfx::Lato_Semibold_ttf_size; }

// Reads a big-endian signed 16-bit value as TrueType stores it; bytes FF 38 give -200.
int16_t be16(const uint8_t* p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Scans the SFNT table directory: the table count sits at offset 4, and 16-byte records start at
// offset 12 with the tag first and the table offset at byte 8. Returns nullptr when no record has
// the tag.
const uint8_t* table(const char* tag)
{
    const uint8_t* f = latoBytes();
    const int n = be16(f + 4);
    for (int i = 0; i < n; ++i)
        if (std::memcmp(f + 12 + 16 * i, tag, 4) == 0)
            return f + be32(f + 12 + 16 * i + 8);
    return nullptr;
}

// Collects every position in the order the callback receives it; fx and fy are the starting pen.
std::vector<GlyphPosition> layout(const Font& font, const std::string& text, float size, float spacing, float fx,
                                  float fy)
{
    std::vector<GlyphPosition> out;
    font.iterateCharacterPositions(text.data(), text.size(), size, spacing, fx, fy,
                                   [&](const GlyphPosition& p) { out.push_back(p); });
    return out;
}

// Size, spacing and pen are fixed because only the decoded code points are compared.
std::vector<uint32_t> codePoints(const Font& font, const std::string& text)
{
    std::vector<uint32_t> out;
    for (const GlyphPosition& p : layout(font, text, 16.0f, 0.0f, 0.0f, 0.0f))
        out.push_back(p.codePoint);
    return out;
}

// Its copy constructor copies pixel by pixel into a new image, so a snapshot stays fixed while the
// original is drawn on. operator== walks only this canvas's size and so expects both canvases to
// have the same size.
struct Canvas
{
    OwnedImage<RGBA> image;
    Canvas(int w, int h, RGBA bg) : image(w, h)
    {
        for (RGBA& p : image.pixels())
            p = bg;
    }
    Canvas(const Canvas& o) : image(o.image.w, o.image.h)
    {
        for (size_t i = 0; i < o.image.pixels().length; ++i)
            image.pixels()[i] = o.image.pixels()[i];
    }
    Canvas& operator=(const Canvas&) = delete;
    bool operator==(const Canvas& o) const
    {
        for (int y = 0; y < image.h; ++y)
            for (int x = 0; x < image.w; ++x)
                if (image(x, y) != o.image(x, y))
                    return false;
        return true;
    }
};

// Always draws with letter spacing 0.5, which is why layouts that must match it use 0.5 too.
// Alignment defaults to left and baseline.
void draw(Canvas& c, Font& font, const std::string& text, float size, RGBA colour, float x, float y,
          HorizontalAlignment h = HorizontalAlignment::left, VerticalAlignment v = VerticalAlignment::baseline)
{
    fillText(c.image.toRef(), font, text.data(), text.size(), size, 0.5f, colour, x, y, h, v);
}

class FontTest : public ::testing::Test
{
protected:
    Font font{latoBytes(), latoSize()};
};

} // namespace

TEST_F(FontTest, ReadsVerticalMetricsFromHhea)
{
    const uint8_t* hhea = table("hhea");
    ASSERT_NE(hhea, nullptr);
    // hhea holds ascender at offset 4, descender at 6 and lineGap at 8.
    EXPECT_EQ(font.ascent, be16(hhea + 4));
    EXPECT_EQ(font.descent, be16(hhea + 6));
    EXPECT_EQ(font.lineGap, be16(hhea + 8));
    EXPECT_GT(font.ascent, 0);
    EXPECT_LT(font.descent, 0);

    // The top of "x" in pixels, a little over half the size for this face.
    const float h = font.getHeightOfx(24.0f);
    EXPECT_GT(h, 24.0f * 0.4f);
    EXPECT_LT(h, 24.0f * 0.6f);
}

TEST_F(FontTest, MalformedUtf8GivesReplacementCharacters)
{
    using V = std::vector<uint32_t>;
    EXPECT_EQ(codePoints(font, "\x80"), (V{0xFFFD}));
    EXPECT_EQ(codePoints(font, "\xE2\x82"), (V{0xFFFD}));
    EXPECT_EQ(codePoints(font, "a\x80z"), (V{'a', 0xFFFD, 'z'}));
    EXPECT_EQ(codePoints(font, "\xE2\x82z"), (V{0xFFFD, 'z'}));
    EXPECT_EQ(codePoints(font, "\xED\xA0\x80"), (V{0xFFFD}));     // a surrogate
    EXPECT_EQ(codePoints(font, "\xF4\x90\x80\x80"), (V{0xFFFD})); // above U+10FFFF
    EXPECT_EQ(codePoints(font, "\xFF" "b"), (V{0xFFFD, 'b'}));
    EXPECT_EQ(codePoints(font, "\xC0\xAF"), (V{0xFFFD}));         // overlong "/"
    EXPECT_EQ(codePoints(font, "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"), (V{0xE9, 0x20AC, 0x1D11E}));
    EXPECT_EQ(codePoints(font, ""), V{});
}

TEST_F(FontTest, PenPositionsSnapToEighths)
{
    auto first = [&](float fx, float fy) { return layout(font, "l", 20.0f, 0.0f, fx, fy).at(0); };
    // Trace: 10.95 gives ix 10, and 0.95 × 8 = 7.6 rounds to 8 eighths, so the fraction is a whole
    // 1.0 and the box matches a pen at 11.
    const GlyphPosition a = first(10.95f, 0.0f);
    EXPECT_EQ(a.xFractional, 1.0f);
    EXPECT_EQ(a.box, first(11.0f, 0.0f).box); // ix = 10 plus a whole pixel of shift
    EXPECT_EQ(first(10.0625f, 0.0f).xFractional, 0.125f); // 0.5 eighths rounds up
    EXPECT_EQ(first(10.05f, 0.0f).xFractional, 0.0f);
    // A negative pen floors to -1, leaving 0.75.
    EXPECT_EQ(first(-0.25f, 0.0f).xFractional, 0.75f);
    const GlyphPosition b = first(0.0f, 3.4f);
    // 3.4 floors to 3, and 0.4 × 8 = 3.2 rounds to 3 eighths = 0.375. The pen at 0.4 has the same
    // fraction, so its box sits exactly 3 rows higher.
    EXPECT_EQ(b.yFractional, 0.375f);
    EXPECT_EQ(b.box.y1 - 3, first(0.0f, 0.4f).box.y1);
    EXPECT_EQ(a.index, 0);
    EXPECT_EQ(a.codePoint, uint32_t('l'));
    // The scale maps the full ascent-to-descent span onto the requested size.
    EXPECT_FLOAT_EQ(a.scale, 20.0f / float(font.ascent - font.descent));

    // The box of a glyph: its outline box scaled, shifted and rounded outwards.
    stbtt_fontinfo info;
    ASSERT_TRUE(stbtt_InitFont(&info, latoBytes(), 0));
    int x0, y0, x1, y1;
    ASSERT_TRUE(stbtt_GetCodepointBox(&info, 'l', &x0, &y0, &x1, &y1));
    const float s = a.scale;
    // Font y points up, so y bounds are negated and swapped. The x fraction of 1.0 is added before
    // rounding, and ix (10) after.
    EXPECT_EQ(a.box, (box2i{int(std::floor(x0 * s + 1.0f)) + 10, int(std::floor(-y1 * s)), int(std::ceil(x1 * s + 1.0f)) + 10,
                            int(std::ceil(-y0 * s))}));

    // A space has no outline: its box is empty, at the pen.
    const GlyphPosition space = layout(font, " ", 20.0f, 0.0f, 5.5f, 2.0f).at(0);
    // The empty box sits at the floored pen: 5.5 gives 5.
    EXPECT_EQ(space.box, (box2i{5, 2, 5, 2}));
}

TEST_F(FontTest, KerningComesFromTheKernTable)
{
    stbtt_fontinfo info;
    ASSERT_TRUE(stbtt_InitFont(&info, latoBytes(), 0));
    const int space = stbtt_FindGlyphIndex(&info, ' '), w = stbtt_FindGlyphIndex(&info, 'W');
    // Reads the whole kern table to find the pair space followed by W independently of the Font.
    std::vector<stbtt_kerningentry> pairs(stbtt_GetKerningTableLength(&info));
    stbtt_GetKerningTable(&info, pairs.data(), int(pairs.size()));
    int kern = 0;
    for (const auto& e : pairs)
        if (e.glyph1 == space && e.glyph2 == w)
            kern = e.advance;
    // The kern table has this pair; the font's GPOS (which stb_truetype would prefer) does not.
    ASSERT_NE(kern, 0);

    const float size = 120.0f;
    const std::vector<GlyphPosition> pos = layout(font, " W", size, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(pos.size(), 2u);
    int advance, bearing;
    stbtt_GetGlyphHMetrics(&info, space, &advance, &bearing);
    const float s = pos[0].scale;
    // Expected pen for W: space advance × scale plus spacing (0), then the kern value × scale.
    const float pen = (0.0f + float(advance) * s + 0.0f) + float(kern) * s;
    const GlyphPosition alone = layout(font, "W", size, 0.0f, pen, 0.0f).at(0);
    EXPECT_EQ(pos[1].box, alone.box);
    EXPECT_EQ(pos[1].xFractional, alone.xFractional);
    const GlyphPosition unkerned = layout(font, "W", size, 0.0f, float(advance) * s, 0.0f).at(0);
    // At 120 px the kern must move the box, or the equality above would prove nothing.
    EXPECT_NE(pos[1].box.x0, unkerned.box.x0);

    // Letter spacing is added after every advance.
    const std::vector<GlyphPosition> spaced = layout(font, " W", size, 3.0f, 0.0f, 0.0f);
    // Spacing (3) joins the advance before the kern is added.
    EXPECT_EQ(spaced[1].box, layout(font, "W", size, 0.0f, (0.0f + float(advance) * s + 3.0f) + float(kern) * s, 0.0f).at(0).box);
}

TEST_F(FontTest, MeasureTextIsTheUnionOfTheBoxes)
{
    // Empty text measures as the zero box at the origin.
    EXPECT_EQ(font.measureText("", 0, 20.0f, 0.0f), (box2i{0, 0, 0, 0}));
    const std::string text = "Hy, q";
    const std::vector<GlyphPosition> pos = layout(font, text, 20.0f, 1.0f, 0.0f, 0.0f);
    // The union starts from the first box so that the origin is not forced into it.
    box2i u = pos[0].box;
    for (const GlyphPosition& p : pos)
    {
        u.x0 = std::min(u.x0, p.box.x0);
        u.y0 = std::min(u.y0, p.box.y0);
        u.x1 = std::max(u.x1, p.box.x1);
        u.y1 = std::max(u.y1, p.box.y1);
    }
    EXPECT_EQ(font.measureText(text.data(), text.size(), 20.0f, 1.0f), u);
    EXPECT_LT(u.y0, 0); // above the baseline
    EXPECT_GT(u.y1, 0); // the descender of y and q

    // A lone space measures as its empty box at the pen.
    EXPECT_EQ(font.measureText(" ", 1, 20.0f, 0.0f), (box2i{0, 0, 0, 0}));
}

TEST_F(FontTest, FillTextBlendsCoverageAndSetsAlphaOverTheBox)
{
    // A fixed seed keeps the noisy background the same on every run. Its alpha of 200 differs from
    // the colour's 77, so the alpha replacement is visible.
    std::mt19937 rng(5);
    Canvas c(60, 50, RGBA{0, 0, 0, 0});
    for (RGBA& p : c.image.pixels())
        p = RGBA{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 200};
    const Canvas before(c);
    const RGBA colour{250, 120, 10, 77};
    const float x = 10.3f, y = 35.7f, size = 30.0f;
    fillText(c.image.toRef(), font, "Ag", 2, size, 0.0f, colour, x, y);

    // Expected: each glyph box at its pen, with the cached coverage.
    Canvas expected(before);
    // Laying out from the pen minus (10, 35) keeps the same fractions (0.3, 0.7), so cached
    // bitmaps match. The whole-pixel offset is added back when indexing.
    font.iterateCharacterPositions("Ag", 2, size, 0.0f, x - 10.0f, y - 35.0f, [&](const GlyphPosition& p) {
        // Bitmaps are keyed by code point, scale and both fractions and sized to the glyph box.
        const ImageRef<L8> cov = font.glyphCache.requestGlyph({p.codePoint, p.scale, p.xFractional, p.yFractional},
                                                              p.box.width(), p.box.height());
        ASSERT_EQ(cov.w, p.box.width());
        for (int gy = 0; gy < cov.h; ++gy)
            for (int gx = 0; gx < cov.w; ++gx)
            {
                RGBA& d = expected.image(p.box.x0 + 10 + gx, p.box.y0 + 35 + gy);
                const uint32_t k = cov(gx, gy).l;
                // Rounded blend: full coverage k = 255 with colour 250 over 0 gives (63750 + 128)
                // >> 8 = 249.
                d.r = uint8_t((colour.r * k + d.r * (255 - k) + 128) >> 8);
                d.g = uint8_t((colour.g * k + d.g * (255 - k) + 128) >> 8);
                d.b = uint8_t((colour.b * k + d.b * (255 - k) + 128) >> 8);
                // Alpha becomes the colour's alpha over the whole box, whatever the coverage.
                d.a = colour.a;
            }
    });
    EXPECT_TRUE(c == expected);
    EXPECT_FALSE(c == before);
}

TEST_F(FontTest, TransparentColourClearsAlphaOverEachWholeBox)
{
    Canvas c(40, 40, RGBA{9, 9, 9, 200});
    draw(c, font, "T", 24.0f, RGBA{255, 255, 255, 0}, 5.0f, 30.0f);
    // Spacing 0.5 matches draw. The pen (5, 30) is whole, so the box at the origin only needs
    // translating.
    const GlyphPosition p = layout(font, "T", 24.0f, 0.5f, 0.0f, 0.0f).at(0);
    int cleared = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
        {
            const bool inBox = p.box.translated(5, 30).contains(x, y);
            EXPECT_EQ(c.image(x, y).a, inBox ? 0 : 200) << x << "," << y;
            // Counts box pixels whose colour stayed 9, meaning zero coverage.
            cleared += inBox && c.image(x, y).r == 9;
        }
    EXPECT_GT(cleared, 0); // corners of the box with no coverage lost their alpha too
}

TEST_F(FontTest, EmptyTextDrawsNothing)
{
    Canvas c(20, 20, RGBA{1, 2, 3, 4});
    const Canvas untouched(20, 20, RGBA{1, 2, 3, 4});
    draw(c, font, "", 20.0f, RGBA{255, 255, 255, 255}, 10.0f, 10.0f, HorizontalAlignment::center, VerticalAlignment::center);
    // A NaN pen must draw nothing.
    draw(c, font, "Hi", 20.0f, RGBA{255, 255, 255, 255}, std::nanf(""), 10.0f);
    EXPECT_TRUE(c == untouched);
}

TEST_F(FontTest, CentringUsesTheBoxMeasuredAtFractionZero)
{
    const std::string text = "Quiltra 1.5 dB";
    const box2i area = font.measureText(text.data(), text.size(), 18.0f, 0.5f);
    const float xs[] = {50.0f, 50.6f, 49.2f};
    const float ys[] = {40.0f, 40.3f, 39.9f};
    for (float x : xs)
        for (float y : ys)
        {
            Canvas centred(110, 80, RGBA{20, 30, 40, 255});
            draw(centred, font, text, 18.0f, RGBA{255, 255, 255, 255}, x, y, HorizontalAlignment::center,
                 VerticalAlignment::center);
            // The offset moves by the integer half-sums of the box (divisions toward zero).
            const float dx = float((area.x0 + area.x1) / 2), dy = float((area.y0 + area.y1) / 2);
            Canvas left(110, 80, RGBA{20, 30, 40, 255});
            draw(left, font, text, 18.0f, RGBA{255, 255, 255, 255}, x - dx, y - dy);
            EXPECT_TRUE(centred == left) << x << "," << y;
        }
}

TEST_F(FontTest, ClippingShowsTheVisiblePartInPlace)
{
    // "W" half off the left edge: its right half appears where it would be on a wider view.
    Canvas narrow(30, 30, RGBA{0, 0, 0, 255});
    // Pens -8 and 12 differ by 20, the offset used in the comparison below.
    draw(narrow, font, "W", 24.0f, RGBA{255, 255, 255, 255}, -8.0f, 24.0f);
    Canvas wide(50, 30, RGBA{0, 0, 0, 255});
    draw(wide, font, "W", 24.0f, RGBA{255, 255, 255, 255}, 12.0f, 24.0f);
    bool any = false;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
        {
            EXPECT_EQ(narrow.image(x, y), wide.image(x + 20, y));
            any = any || narrow.image(x, y).r != 0;
        }
    EXPECT_TRUE(any);

    // Through a crop: as on the view, and nothing outside the crop changes.
    Canvas full(40, 40, RGBA{5, 5, 5, 255});
    Canvas cropped(40, 40, RGBA{5, 5, 5, 255});
    draw(full, font, "Wg", 24.0f, RGBA{255, 0, 0, 255}, 4.0f, 26.0f);
    // The crop covers x 10 to 25 and y 8 to 30. Pen (-6, 18) in crop coordinates is (4, 26) on the
    // canvas, the same spot as the full draw.
    fillText(crop(cropped.image.toRef(), 10, 8, 25, 30), font, "Wg", 2, 24.0f, 0.5f, RGBA{255, 0, 0, 255}, -6.0f, 18.0f);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
        {
            const bool inside = x >= 10 && x < 25 && y >= 8 && y < 30;
            EXPECT_EQ(cropped.image(x, y), (inside ? full.image(x, y) : RGBA{5, 5, 5, 255})) << x << "," << y;
        }
}

TEST_F(FontTest, GlyphCacheKeepsOneBitmapPerKey)
{
    Canvas c(80, 40, RGBA{});
    draw(c, font, "abab", 16.0f, RGBA{255, 255, 255, 255}, 2.0f, 20.0f);
    // Between two and four entries, since the repeated a and b may land on the same or different
    // fractions.
    const size_t n = font.glyphCache.length();
    EXPECT_GE(n, 2u);
    EXPECT_LE(n, 4u);
    draw(c, font, "abab", 16.0f, RGBA{255, 255, 255, 255}, 2.0f, 20.0f);
    // Redrawing the same text at the same pens adds no entries.
    EXPECT_EQ(font.glyphCache.length(), n);

    // Nine shifts each way at most: 81 bitmaps for one character at one size.
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j)
            draw(c, font, "o", 16.0f, RGBA{255, 255, 255, 255}, 10.0f + i / 40.0f, 20.0f + j / 40.0f);
    EXPECT_LE(font.glyphCache.length(), n + 81);
}

TEST_F(FontTest, ThreadsSharingAFontDrawTheSame)
{
    // The reference comes from a separate Font, so results drawn through the shared cache are
    // checked against an independent instance.
    Canvas reference(120, 30, RGBA{0, 0, 0, 255});
    {
        Font solo(latoBytes(), latoSize());
        draw(reference, solo, "Attack 12.5 ms", 17.0f, RGBA{200, 220, 255, 255}, 3.4f, 21.6f);
    }
    // Each thread blends five times onto its own canvas, so repeated blending accumulates and is
    // compared with five draws in sequence.
    std::vector<Canvas> canvases(4, Canvas(120, 30, RGBA{0, 0, 0, 255}));
    std::vector<std::thread> threads;
    for (Canvas& c : canvases)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i)
                draw(c, font, "Attack 12.5 ms", 17.0f, RGBA{200, 220, 255, 255}, 3.4f, 21.6f);
        });
    for (std::thread& t : threads)
        t.join();
    Canvas once(120, 30, RGBA{0, 0, 0, 255});
    for (int i = 0; i < 5; ++i)
        draw(once, font, "Attack 12.5 ms", 17.0f, RGBA{200, 220, 255, 255}, 3.4f, 21.6f);
    for (const Canvas& c : canvases)
        EXPECT_TRUE(c == once);
    Canvas single(120, 30, RGBA{0, 0, 0, 255});
    draw(single, font, "Attack 12.5 ms", 17.0f, RGBA{200, 220, 255, 255}, 3.4f, 21.6f);
    EXPECT_TRUE(single == reference);
}

TEST(FontDeathTest, UnparsableFontDataStopsTheProcess)
{
    static const uint8_t garbage[64] = {1, 2, 3, 4};
    // Unparsable bytes must end the process with a message matching this pattern.
    EXPECT_DEATH({ Font f(garbage, sizeof garbage); }, "font data does not parse");
}
