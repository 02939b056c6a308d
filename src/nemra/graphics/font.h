#pragma once
// TrueType text: a Font wraps the bytes of one font file and caches glyph coverage bitmaps rendered at
// exact scales and eighth-of-a-pixel shifts; fillText lays a UTF-8 string out and blends it into an
// RGBA view. Outlines, kerning and rasterising come from stb_truetype.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "nemra/core/map.h"
#include "nemra/core/sync.h"
#include "nemra/graphics/color.h"
#include "nemra/graphics/image.h"
#include "vek/math/box.h"

namespace nemra {

// What a rendered glyph depends on. The shifts are multiples of 1/8 from 0 to 1 inclusive.
struct GlyphKey
{
    uint32_t codePoint = 0;
    float scale = 0.0f;        // pixels per font unit
    float xFractional = 0.0f;
    float yFractional = 0.0f;
};

// Cache order: scale, then y shift, then code point, then x shift.
struct GlyphKeyLess
{
    bool operator()(const GlyphKey& a, const GlyphKey& b) const noexcept
    {
        if (a.scale < b.scale)
            return true;
        if (b.scale < a.scale)
            return false;
        if (a.yFractional < b.yFractional)
            return true;
        if (b.yFractional < a.yFractional)
            return false;
        if (a.codePoint != b.codePoint)
            return a.codePoint < b.codePoint;
        return a.xFractional < b.xFractional;
    }
};

// Rendered glyphs, each stored once (pitch = width) until the cache is destroyed; never evicted.
class GlyphCache
{
public:
    GlyphCache() noexcept = default;
    ~GlyphCache() noexcept { release(); }
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // fontInfo is the font's parsed record (stb_truetype's stbtt_fontinfo). Starts a new, empty cache.
    void initialize(const void* fontInfo) noexcept;

    // The coverage bitmap of the key, rendered on first request into width x height bytes (the glyph's
    // pixel box for that key, as the layout reports it). The view has the size it was rendered with.
    ImageRef<L8> requestGlyph(GlyphKey key, int32_t width, int32_t height) noexcept;

    size_t length() const noexcept { return _glyphs.length(); }

private:
    struct Entry
    {
        uint8_t* pixels;
        int32_t w;
        int32_t h;
    };

    void release() noexcept;

    Map<GlyphKey, Entry, GlyphKeyLess> _glyphs;
    const void* _font = nullptr;
};

enum class HorizontalAlignment : int32_t
{
    left = 0,   // x is where the pen starts
    center = 1, // the measured box is centred on x
};

enum class VerticalAlignment : int32_t
{
    baseline = 0, // y is the baseline
    center = 1,   // the measured box is centred on y
};

// One laid-out code point: its pixel box (at the integer pen position), scale and snapped shifts.
struct GlyphPosition
{
    int32_t index = 0;
    uint32_t codePoint = 0;
    vek::box2i box;
    float scale = 0.0f;
    float xFractional = 0.0f;
    float yFractional = 0.0f;
};

class Font
{
public:
    // The bytes are not copied and must outlive the font (they are constants of the library). Bytes
    // that do not parse as a font stop the process.
    Font(const void* data, size_t length) noexcept;
    ~Font() noexcept;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Height of the top of "x" at this size in pixels (the ascent when the font has no "x").
    float getHeightOfx(float sizeInPixels) const noexcept;

    // Lays text out (UTF-8; each malformed sequence gives U+FFFD) and calls f(const GlyphPosition&)
    // once per code point. Reads only the font data: no lock, no cache.
    template <class F>
    void iterateCharacterPositions(const char* text, size_t length, float size, float letterSpacing, float fractionalX,
                                   float fractionalY, F&& f) const noexcept
    {
        using Fn = std::remove_reference_t<F>;
        layout(text, length, size, letterSpacing, fractionalX, fractionalY,
               [](void* context, const GlyphPosition& p) { (*static_cast<Fn*>(context))(p); }, &f);
    }

    // Union of the glyph boxes laid out at fractional position (0, 0); (0, 0, 0, 0) for no text.
    vek::box2i measureText(const char* text, size_t length, float size, float letterSpacing) const noexcept;

    const uint8_t* fontData = nullptr;
    size_t fontDataLength = 0;
    int32_t ascent = 0;  // hhea, font units
    int32_t descent = 0;
    int32_t lineGap = 0;
    GlyphCache glyphCache;
    UncheckedMutex lock; // recursive; held by fillText

private:
    using LayoutFn = void (*)(void* context, const GlyphPosition& p);
    void layout(const char* text, size_t length, float size, float letterSpacing, float fractionalX, float fractionalY,
                LayoutFn fn, void* context) const noexcept;

    void* _info = nullptr; // stbtt_fontinfo
};

// Draws text into an RGBA view with its own blend: red, green and blue become
// (colour * k + old * (255 - k) + 128) >> 8 for a coverage k, and alpha becomes the colour's alpha over
// every glyph's whole box. Takes the font's lock.
void fillText(const ImageRef<RGBA>& view, Font& font, const char* text, size_t length, float size, float letterSpacing,
              RGBA colour, float x, float y, HorizontalAlignment hAlign = HorizontalAlignment::left,
              VerticalAlignment vAlign = VerticalAlignment::baseline) noexcept;
void fillText(const Crop<RGBA>& view, Font& font, const char* text, size_t length, float size, float letterSpacing,
              RGBA colour, float x, float y, HorizontalAlignment hAlign = HorizontalAlignment::left,
              VerticalAlignment vAlign = VerticalAlignment::baseline) noexcept;

} // namespace nemra
