#pragma once
// Text in two built-in fixed-width bitmap fonts in the style of the PC text mode (256 glyphs in the
// order of code page 437), drawn without anti-aliasing.

#include <cstddef>
#include <cstdint>

#include "nemra/graphics/color.h"
#include "nemra/graphics/image.h"

namespace orvale {

enum class DOSFontType : int32_t
{
    small = 0, // 8 x 8 pixels per glyph
    large = 1, // 8 x 16 pixels per glyph
};

// One byte per glyph row, glyph c at c * rows, bit 7 the leftmost pixel, a set bit inked: 2048 bytes
// for the small font, 4096 for the large one. Drawn by the project's own generator (tools/fontgen).
extern const uint8_t* const small_font_data;
extern const uint8_t* const large_font_data;

// Draws the bytes of text left to right, character k at (x + 8 k, y), clipped to the view. An inked
// pixel becomes (colour * a + old * (255 - a) + 128) >> 8 in red, green and blue, and takes the
// colour's alpha a. Any thread; keeps no state.
void drawDOSText(nemra::ImageRef<nemra::RGBA> view, DOSFontType fontType, const char* text, size_t length,
                 nemra::RGBA colour, int x, int y) noexcept;

} // namespace orvale
