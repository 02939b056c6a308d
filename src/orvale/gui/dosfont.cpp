/*
 * Draws each byte of text as an 8-pixel-wide glyph from the chosen table, blending only inked
 * pixels over the view. Clipping is done per character, row and pixel in 64-bit coordinates, so
 * positions far off the view cannot overflow.
 */
#include "orvale/gui/dosfont.h"

#include "dosfont/resources.h"

namespace orvale {

using namespace nemra;

const uint8_t* const small_font_data = fontdata::small_font_bin;
const uint8_t* const large_font_data = fontdata::large_font_bin;

void drawDOSText(ImageRef<RGBA> view, DOSFontType fontType, const char* text, size_t length, RGBA colour, int x,
                 int y) noexcept
{
    const uint8_t* table;
    int rows;
    switch (fontType)
    {
    case DOSFontType::small:
        table = small_font_data;
        rows = 8;
        break;
    case DOSFontType::large:
        table = large_font_data;
        rows = 16;
        break;
    // An unknown font type draws nothing.
    default:
        return;
    }
    const uint32_t a = colour.a;
    for (size_t k = 0; k < length; ++k)
    {
        const int64_t left = static_cast<int64_t>(x) + 8 * static_cast<int64_t>(k);
        // Characters only move right, so the first one past the view ends the loop; ones wholly
        // left of it are skipped.
        if (left >= view.w)
            break;
        if (left + 8 <= 0)
            continue;
        // Read as unsigned so bytes above 127 pick glyphs 128 to 255.
        const uint8_t* glyph = table + static_cast<size_t>(static_cast<uint8_t>(text[k])) * static_cast<size_t>(rows);
        for (int r = 0; r < rows; ++r)
        {
            const int64_t py = static_cast<int64_t>(y) + r;
            if (py < 0 || py >= view.h)
                continue;
            const uint8_t bits = glyph[r];
            RGBA* line = view.scanline(static_cast<int32_t>(py));
            for (int b = 0; b < 8; ++b)
            {
                const int64_t px = left + b;
                if (!(bits & (0x80 >> b)) || px < 0 || px >= view.w)
                    continue;
                RGBA& d = line[px];
                // For a = 128 and colour 200 over 0: (25600 + 128) >> 8 = 100.
                d.r = static_cast<uint8_t>((colour.r * a + d.r * (255u - a) + 128u) >> 8);
                d.g = static_cast<uint8_t>((colour.g * a + d.g * (255u - a) + 128u) >> 8);
                d.b = static_cast<uint8_t>((colour.b * a + d.b * (255u - a) + 128u) >> 8);
                d.a = static_cast<uint8_t>(a);
            }
        }
    }
}

} // namespace orvale
