/*
 * Renders UTF-8 text into RGBA views with stb_truetype. A Font parses the font data once and lays
 * text out glyph by glyph, calling back with each glyph's pixel box and subpixel offset. Its
 * GlyphCache rasterises a glyph's coverage bitmap on first request, keyed by code point, scale and
 * offsets, and keeps it until released. fillText centres the text from a measured box, then blends
 * each cached bitmap into the view. All of this runs under the font's lock, because a request can
 * change the cache.
 */
#include "nemra/graphics/font.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "nemra/core/nogc.h"
#include "nemra/graphics/saturate.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include "stb_truetype.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace nemra {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Decodes the code point at pos and moves pos past it. A malformed sequence (a stray continuation
// byte, a bad lead byte, a sequence cut short by another byte or by the end, an overlong form, a
// surrogate or a value above U+10FFFF) gives U+FFFD once; a sequence cut short consumes the bytes
// that belonged to it.
uint32_t decodeUTF8(const uint8_t* s, size_t length, size_t& pos) noexcept
{
    // The caller must ensure pos < length. ASCII bytes come back unchanged.
    const uint8_t lead = s[pos++];
    if (lead < 0x80)
        return lead;
    int extra;
    uint32_t cp;
    uint32_t minimum;
    // Lead bytes C0..DF start two-byte forms, E0..EF three-byte and F0..F7 four-byte; continuation
    // bytes 80..BF and F8..FF fall to the else branch. C0 and C1 pass here but are caught by the
    // minimum check, e.g. C0 80 decodes to 0, below 0x80.
    if (lead >= 0xC0 && lead < 0xE0)
    {
        extra = 1;
        cp = lead & 0x1Fu;
        minimum = 0x80;
    }
    else if (lead >= 0xE0 && lead < 0xF0)
    {
        extra = 2;
        cp = lead & 0x0Fu;
        minimum = 0x800;
    }
    else if (lead >= 0xF0 && lead < 0xF8)
    {
        extra = 3;
        cp = lead & 0x07u;
        minimum = 0x10000;
    }
    else
        return kReplacement;
    for (int i = 0; i < extra; ++i)
    {
        // A non-continuation byte is not consumed, so it starts the next code point: E2 41 gives
        // U+FFFD, then 'A'.
        if (pos >= length || (s[pos] & 0xC0) != 0x80)
            return kReplacement;
        cp = (cp << 6) | (s[pos++] & 0x3Fu);
    }
    if (cp < minimum || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return kReplacement;
    return cp;
}

// The Font holds its stbtt record as const void*, and this casts it back.
const stbtt_fontinfo* info(const void* p) noexcept { return static_cast<const stbtt_fontinfo*>(p); }

// Glyphs bigger than this are never cached or drawn: no label is that large, and the bitmap would not
// fit in memory at some sizes that a wrong number could ask for.
constexpr int32_t kMaxGlyphSide = 8192;

template <class View>
void drawText(const View& target, Font& font, const char* text, size_t length, float size, float letterSpacing,
              RGBA colour, float x, float y, HorizontalAlignment hAlign, VerticalAlignment vAlign) noexcept
{
    // Non-finite position, size or spacing draws nothing.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(size) || !std::isfinite(letterSpacing))
        return;
    const ImageRef<RGBA> view = [&] {
        if constexpr (std::is_same_v<View, Crop<RGBA>>)
            return target.toRef();
        else
            return target;
    }();

    // The lock is held for the whole draw because requestGlyph inserts into the shared cache.
    MutexLocker locker(font.lock);
    // Only the integer origin offsets the boxes; the fractions go to layout, which turns them into
    // subpixel glyph offsets.
    const int32_t ix = floorToInt(x);
    const int32_t iy = floorToInt(y);
    const vek::box2i area = font.measureText(text, length, size, letterSpacing);
    int64_t offsetX = ix, offsetY = iy;
    // The box is measured from origin 0, so subtracting its midpoint centres it: x0 -1 and x1 41
    // give -20.
    if (hAlign == HorizontalAlignment::center)
        offsetX -= (int64_t(area.x0) + area.x1) / 2;
    if (vAlign == VerticalAlignment::center)
        offsetY -= (int64_t(area.y0) + area.y1) / 2;

    font.iterateCharacterPositions(
        text, length, size, letterSpacing, x - static_cast<float>(ix), y - static_cast<float>(iy),
        [&](const GlyphPosition& p) {
            const int64_t w = int64_t(p.box.x1) - p.box.x0;
            const int64_t h = int64_t(p.box.y1) - p.box.y0;
            // Oversized glyph boxes are skipped and never reach the cache.
            if (w > kMaxGlyphSide || h > kMaxGlyphSide)
                return;
            const ImageRef<L8> coverage = font.glyphCache.requestGlyph(
                GlyphKey{p.codePoint, p.scale, p.xFractional, p.yFractional}, int32_t(w), int32_t(h));
            // The glyph box in the view, then clipped to it.
            const int64_t left = p.box.x0 + offsetX, top = p.box.y0 + offsetY;
            // The box is clipped in 64 bits, so far offsets cannot wrap before clipping.
            const int64_t x0 = left > 0 ? left : 0, y0 = top > 0 ? top : 0;
            int64_t x1 = left + coverage.w, y1 = top + coverage.h;
            if (x1 > view.w)
                x1 = view.w;
            if (y1 > view.h)
                y1 = view.h;
            if (x0 >= x1 || y0 >= y1)
                return;
            const uint32_t cr = colour.r, cg = colour.g, cb = colour.b;
            for (int64_t py = y0; py < y1; ++py)
            {
                // The coverage row starts past however many columns were clipped on the left.
                const L8* cov = coverage.scanline(int32_t(py - top)) + (x0 - left);
                RGBA* row = view.scanline(int32_t(py));
                for (int64_t px = x0; px < x1; ++px, ++cov)
                {
                    // Divides by 256 with rounding: k 255 painting 255 over 0 gives (65025 + 128)
                    // >> 8 = 254. Every pixel in the clipped box takes the colour's alpha, even
                    // where k is 0.
                    const uint32_t k = cov->l, nk = 255 - k;
                    RGBA& d = row[px];
                    d.r = static_cast<uint8_t>((cr * k + uint32_t(d.r) * nk + 128) >> 8);
                    d.g = static_cast<uint8_t>((cg * k + uint32_t(d.g) * nk + 128) >> 8);
                    d.b = static_cast<uint8_t>((cb * k + uint32_t(d.b) * nk + 128) >> 8);
                    d.a = colour.a;
                }
            }
        });
}

} // namespace

void GlyphCache::initialize(const void* fontInfo) noexcept
{
    // Existing bitmaps are freed first, so none made from a previous font survive.
    release();
    _font = fontInfo;
}

void GlyphCache::release() noexcept
{
    // Each entry owns its malloc'd pixels, freed before the table goes.
    for (auto& e : _glyphs)
        std::free(e.value.pixels);
    _glyphs.destroy();
}

ImageRef<L8> GlyphCache::requestGlyph(GlyphKey key, int32_t width, int32_t height) noexcept
{
    // On a hit the stored size is returned and width and height are ignored, so a key keeps its
    // first size.
    const Entry* e = _glyphs.find(key);
    if (e == nullptr)
    {
        if (width < 0)
            width = 0;
        if (height < 0)
            height = 0;
        const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
        // At least one byte is allocated, so an empty glyph still gets a non-null buffer and only
        // a failed malloc reaches onOutOfMemory.
        auto* pixels = static_cast<uint8_t*>(std::malloc(bytes > 0 ? bytes : 1));
        if (pixels == nullptr)
            onOutOfMemory();
        // Rows are width bytes apart, matching the pitch given below.
        if (bytes > 0)
            stbtt_MakeCodepointBitmapSubpixel(info(_font), pixels, width, height, width, key.scale, key.scale,
                                              key.xFractional, key.yFractional, static_cast<int>(key.codePoint));
        _glyphs.insert(key, Entry{pixels, width, height});
        // Looked up again to point at the entry held in the table.
        e = _glyphs.find(key);
    }
    ImageRef<L8> view;
    view.w = e->w;
    view.h = e->h;
    view.pitch = static_cast<size_t>(e->w);
    view.pixels = reinterpret_cast<L8*>(e->pixels);
    return view;
}

Font::Font(const void* data, size_t length) noexcept
    : fontData(static_cast<const uint8_t*>(data)), fontDataLength(length)
{
    // The record starts zeroed.
    auto* record = static_cast<stbtt_fontinfo*>(std::calloc(1, sizeof(stbtt_fontinfo)));
    if (record == nullptr)
        onOutOfMemory();
    // The table directory alone takes 12 bytes.
    const int offset = (fontData != nullptr && length >= 12) ? stbtt_GetFontOffsetForIndex(fontData, 0) : -1;
    // A missing offset or a failed parse stops the program through fatalStop.
    if (offset < 0 || !stbtt_InitFont(record, fontData, offset))
        fatalStop("compiled-in font data does not parse");
    _info = record;
    // Scales throughout divide by ascent - descent, so size is the pixel span from ascent to
    // descent.
    stbtt_GetFontVMetrics(record, &ascent, &descent, &lineGap);
    lock.create();
    glyphCache.initialize(record);
}

Font::~Font() noexcept
{
    lock.destroy();
    glyphCache.initialize(nullptr);
    std::free(_info);
    _info = nullptr;
}

float Font::getHeightOfx(float sizeInPixels) const noexcept
{
    // Ascent 800 and descent -200 at size 20 give scale 0.02.
    const float scale = sizeInPixels / static_cast<float>(ascent - descent);
    const int glyph = stbtt_FindGlyphIndex(info(_info), 'x');
    int x0, y0, x1, y1;
    // Without an 'x' glyph or box, the ascent stands in; otherwise the box top y1 is the x-height.
    if (glyph == 0 || !stbtt_GetGlyphBox(info(_info), glyph, &x0, &y0, &x1, &y1))
        return static_cast<float>(ascent) * scale;
    return static_cast<float>(y1) * scale;
}

void Font::layout(const char* text, size_t length, float size, float letterSpacing, float fractionalX, float fractionalY,
                  LayoutFn fn, void* context) const noexcept
{
    const stbtt_fontinfo* f = info(_info);
    const float scale = size / static_cast<float>(ascent - descent);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    float pen = fractionalX;
    int previousGlyph = 0;
    int32_t index = 0;
    size_t pos = 0;
    // The vertical fraction is rounded to eighths and shared by all glyphs: 2.3 gives 0.3 * 8 =
    // 2.4, rounded to 2, so 0.25.
    const float yFloor = std::floor(fractionalY);
    const int32_t iy = floorToInt(fractionalY);
    const float yFractional = std::round((fractionalY - yFloor) * 8.0f) * 0.125f;
    while (bytes != nullptr && pos < length)
    {
        const uint32_t codePoint = decodeUTF8(bytes, length, pos);
        const int glyph = stbtt_FindGlyphIndex(f, static_cast<int>(codePoint));
        // Kerning from the font's kern table, also where the font has GPOS (which stb_truetype would
        // prefer); never for the first character.
        if (index > 0 && f->kern != 0)
            pen += static_cast<float>(stbtt__GetGlyphKernInfoAdvance(f, previousGlyph, glyph)) * scale;

        // Eighths keep the cache keys few. Pen 10.94 gives 7.52, rounded to 8, so xFractional is
        // 1.0 with ix 10.
        const float penFloor = std::floor(pen);
        const int32_t ix = floorToInt(pen);
        const float xFractional = std::round((pen - penFloor) * 8.0f) * 0.125f;

        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(f, glyph, &advance, &bearing);

        GlyphPosition p;
        p.index = index;
        p.codePoint = codePoint;
        p.scale = scale;
        p.xFractional = xFractional;
        p.yFractional = yFractional;
        int x0, y0, x1, y1;
        // Font units have y up, so -y1 becomes the top row. A glyph without a box keeps
        // GlyphPosition's default box before the offset below.
        if (stbtt_GetGlyphBox(f, glyph, &x0, &y0, &x1, &y1))
        {
            p.box.x0 = floorToInt(static_cast<float>(x0) * scale + xFractional);
            p.box.y0 = floorToInt(static_cast<float>(-y1) * scale + yFractional);
            p.box.x1 = ceilToInt(static_cast<float>(x1) * scale + xFractional);
            p.box.y1 = ceilToInt(static_cast<float>(-y0) * scale + yFractional);
        }
        // Added in 64 bits, then narrowed to int32.
        p.box = vek::box2i{int32_t(int64_t(p.box.x0) + ix), int32_t(int64_t(p.box.y0) + iy),
                           int32_t(int64_t(p.box.x1) + ix), int32_t(int64_t(p.box.y1) + iy)};
        fn(context, p);

        // Advance and spacing apply after the callback; spacing follows the last glyph too, but no
        // later box includes it.
        pen += static_cast<float>(advance) * scale;
        pen += letterSpacing;
        previousGlyph = glyph;
        ++index;
    }
}

vek::box2i Font::measureText(const char* text, size_t length, float size, float letterSpacing) const noexcept
{
    vek::box2i area{0, 0, 0, 0};
    iterateCharacterPositions(text, length, size, letterSpacing, 0.0f, 0.0f, [&](const GlyphPosition& p) {
        // The first glyph sets the area and the rest extend it, so empty text measures as the zero
        // box.
        area = p.index == 0 ? p.box : area.expandedToCorners(p.box);
    });
    return area;
}

void fillText(const ImageRef<RGBA>& view, Font& font, const char* text, size_t length, float size, float letterSpacing,
              RGBA colour, float x, float y, HorizontalAlignment hAlign, VerticalAlignment vAlign) noexcept
{
    // Both overloads share drawText, which turns a Crop into a view with toRef.
    drawText(view, font, text, length, size, letterSpacing, colour, x, y, hAlign, vAlign);
}

void fillText(const Crop<RGBA>& view, Font& font, const char* text, size_t length, float size, float letterSpacing,
              RGBA colour, float x, float y, HorizontalAlignment hAlign, VerticalAlignment vAlign) noexcept
{
    drawText(view, font, text, length, size, letterSpacing, colour, x, y, hAlign, vAlign);
}

} // namespace nemra
