#pragma once
// The anti-aliased disc that the knobs and the radio buttons blend into a colour map: full weight
// inside the inner radius, falling linearly in the squared distance to nothing at the outer radius.

#include <cstdint>

#include "nemra/graphics/color.h"
#include "nemra/graphics/draw.h"
#include "nemra/graphics/image.h"
#include "nemra/graphics/saturate.h"

namespace nemra {

// Over the box from max(0, int(cx - r - 1)) to min(w, int(cx + r + 1)) (and the same in y): with d2
// the squared distance of a pixel to (cx, cy), coverage 255 where inner^2 > d2, else
// (1 - (d2 - inner^2) / (r^2 - inner^2)) * 255 where r^2 > d2; weight int(coverage + 0.5), low 8
// bits, and the colour blended with the RGBA blend.
inline void blendDisc(const ImageRef<RGBA>& view, float cx, float cy, float r, float inner, RGBA colour) noexcept
{
    if (!(cx == cx) || !(cy == cy) || !(r == r))
        return;
    int32_t x0 = truncToInt(cx - r - 1.0f), x1 = truncToInt(cx + r + 1.0f);
    int32_t y0 = truncToInt(cy - r - 1.0f), y1 = truncToInt(cy + r + 1.0f);
    if (x0 < 0)
        x0 = 0;
    if (y0 < 0)
        y0 = 0;
    if (x1 > view.w)
        x1 = view.w;
    if (y1 > view.h)
        y1 = view.h;
    const float r2 = r * r;
    const float i2 = inner * inner;
    for (int32_t py = y0; py < y1; ++py)
    {
        RGBA* row = view.scanline(py);
        for (int32_t px = x0; px < x1; ++px)
        {
            const float dx = cx - static_cast<float>(px);
            const float dy = cy - static_cast<float>(py);
            const float d2 = dx * dx + dy * dy;
            float coverage;
            if (i2 > d2)
                coverage = 255.0f;
            else if (r2 > d2)
                coverage = (1.0f - (d2 - i2) / (r2 - i2)) * 255.0f;
            else
                continue;
            blendRGBA(row[px], colour, static_cast<uint32_t>(truncToInt(coverage + 0.5f)) & 255u);
        }
    }
}

} // namespace nemra
