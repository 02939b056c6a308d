#pragma once
// Anti-aliased drawing primitives for RGBA and L16 views. Each computes a coverage per pixel from the
// exact geometry, turns it into an integer weight and blends its colour into the pixel. They keep no
// state, allocate nothing and run on any thread; two calls must not write the same pixels at once.
//
// Geometry is single precision, pixel (px, py) standing for the point (px, py). The clipped variants
// write only inside the view (a crop's own width and height); the unclipped ones are for shapes that
// lie inside it. Non-finite input draws nothing, and huge coordinates cost no more than the view's
// own pixels: every loop is bounded by the view.

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

#include "nemra/graphics/color.h"
#include "nemra/graphics/image.h"
#include "vek/math/box.h"

namespace nemra {

// The primitives' blend. RGBA: every channel (alpha too) moves towards the colour,
// ((c * a8 + d * (255 - a8)) * 32897) >> 23. The colour's alpha is interpolated like a colour channel,
// it is not an opacity.
inline void blendRGBA(RGBA& d, RGBA c, uint32_t a8) noexcept
{
    a8 &= 255;
    // The four channels at once in 16-bit lanes: c a8 + d (255 - a8) is at most 65025, and its product
    // with 32897 shifted by 23 is the high half of that product shifted by 7, at most 255.
    uint32_t cw, dw;
    std::memcpy(&cw, &c, sizeof cw);
    std::memcpy(&dw, &d, sizeof dw);
    const __m128i zero = _mm_setzero_si128();
    const __m128i cc = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(cw)), zero);
    const __m128i dd = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(dw)), zero);
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(cc, _mm_set1_epi16(static_cast<short>(a8))),
                                      _mm_mullo_epi16(dd, _mm_set1_epi16(static_cast<short>(255 - a8))));
    const __m128i v = _mm_srli_epi16(_mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<short>(32897))), 7);
    const uint32_t out = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, zero)));
    std::memcpy(static_cast<void*>(&d), &out, sizeof out);
}

// L16: (c * a16 + d * (65535 - a16)) / 65535, the remainder discarded.
inline void blendL16(L16& d, L16 c, uint32_t a16) noexcept
{
    a16 &= 65535;
    d.l = static_cast<uint16_t>((uint32_t(c.l) * a16 + uint32_t(d.l) * (65535u - a16)) / 65535u);
}

// Weights of a coverage: int(c * 255 + 0.5) and int(c * 65535 + 0.5), low 8 or 16 bits.
uint32_t weightRGBA(float coverage) noexcept;
uint32_t weightL16(float coverage) noexcept;

// Rectangle with fractional edges, global alpha g in 0..1.
void aaFillRectFloat(const ImageRef<RGBA>& view, float x1, float y1, float x2, float y2, RGBA colour, float g = 1.0f) noexcept;
void aaFillRectFloat(const ImageRef<L16>& view, float x1, float y1, float x2, float y2, L16 colour, float g = 1.0f) noexcept;
void aaFillRectFloat(const Crop<RGBA>& view, float x1, float y1, float x2, float y2, RGBA colour, float g = 1.0f) noexcept;
void aaFillRectFloat(const Crop<L16>& view, float x1, float y1, float x2, float y2, L16 colour, float g = 1.0f) noexcept;
void aaFillRectFloatUnclipped(const ImageRef<RGBA>& view, float x1, float y1, float x2, float y2, RGBA colour, float g = 1.0f) noexcept;
void aaFillRectFloatUnclipped(const ImageRef<L16>& view, float x1, float y1, float x2, float y2, L16 colour, float g = 1.0f) noexcept;

// Integer rectangle [min(x1, x2), max(x1, x2)) x [min(y1, y2), max(y1, y2)).
void fillRectFloat(const ImageRef<L16>& view, int32_t x1, int32_t y1, int32_t x2, int32_t y2, L16 colour, float g = 1.0f) noexcept;
void fillRectFloat(const Crop<L16>& view, int32_t x1, int32_t y1, int32_t x2, int32_t y2, L16 colour, float g = 1.0f) noexcept;

// Column x, rows y1 up to y2 - 1, with a ready 16-bit weight.
void vline(const Crop<L16>& view, int32_t x, int32_t y1, int32_t y2, L16 colour, uint16_t a16) noexcept;

// Disc full inside r1 fading to nothing at r2; curvature 1.0 fades linearly, 1.2 as 1 - t^1.2.
template <float curvature>
void aaSoftDisc(const ImageRef<L16>& view, float x, float y, float r1, float r2, L16 colour, float g = 1.0f) noexcept;
template <float curvature>
void aaSoftDisc(const Crop<L16>& view, float x, float y, float r1, float r2, L16 colour, float g = 1.0f) noexcept;

// Arc of the ring r1..r2 from angle a1 to a2 (radians, atan2 convention; a2 < a1 wraps through pi).
void aaFillSector(const ImageRef<RGBA>& view, float x, float y, float r1, float r2, float a1, float a2, RGBA colour) noexcept;

// Straight ramps stored (not blended) over a rectangle: from the first colour at the top row (left
// column) towards the second.
void verticalSlope(const ImageRef<L16>& view, vek::box2i rect, L16 first, L16 second) noexcept;
void horizontalSlope(const ImageRef<L16>& view, vek::box2i rect, L16 first, L16 second) noexcept;

// A point splatted bilinearly over 2 x 2 pixels in 1/256 steps; alpha 0..255 (low 8 bits used).
void aaPutPixel(const ImageRef<RGBA>& view, float x, float y, RGBA colour, uint32_t alpha) noexcept;
void aaPutPixel(const ImageRef<RGBA>& view, float x, float y, RGBA colour) noexcept;
void aaPutPixel(const Crop<RGBA>& view, float x, float y, RGBA colour, uint8_t alpha) noexcept;
void aaPutPixel(const Crop<RGBA>& view, float x, float y, RGBA colour) noexcept;

// A line of points one pixel apart along its major axis, both ends included when reached exactly.
void aaLine(const ImageRef<RGBA>& view, float x1, float y1, float x2, float y2, RGBA colour, uint32_t alpha) noexcept;
void aaLine(const ImageRef<RGBA>& view, float x1, float y1, float x2, float y2, RGBA colour) noexcept;
void aaLine(const Crop<RGBA>& view, float x1, float y1, float x2, float y2, RGBA colour, uint8_t alpha) noexcept;
void aaLine(const Crop<RGBA>& view, float x1, float y1, float x2, float y2, RGBA colour) noexcept;

} // namespace nemra
