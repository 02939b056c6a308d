/*
 * Implements the logo. It owns its picture and frees it on destruction. onAnimate eases
 * hoverAnimation towards 1 while the logo is hovered or dragged. Drawing alpha-blends the
 * picture's pixels into the diffuse map and writes an emissive alpha made of emissiveBase plus a
 * glow scaled by the blended alpha.
 */
#include "nemra/pbrwidgets/logo.h"

#include <cmath>

#include "nemra/core/nogc.h"
#include "nemra/graphics/saturate.h"
#include "nemra/gui/context.h"
#include "nemra/pbrwidgets/browse.h"

namespace nemra {

using vek::box2i;

UILogo::UILogo(UIContext* context, OwnedImage<RGBA>* image) noexcept
    : UIElement(context, flagPBR | flagAnimated), image(image)
{
}

UILogo::~UILogo() noexcept { destroyAndFree(image); }

bool UILogo::onMouseClick(int, int, int, bool, MouseState) noexcept
{
    widgetBrowse(link.c_str());
    return true;
}

void UILogo::onAnimate(double dt, double) noexcept
{
    const double target = (context != nullptr && context->dragged == this) || mouseOver ? 1.0 : 0.0;
    // This is the same exponential easing as the other widgets, written with f = 1 - e.
    const double f = 1.0 - std::exp(-static_cast<double>(animationSpeed) * dt);
    const float n = static_cast<float>(hoverAnimation * (1.0 - f) + target * f);
    if (std::fabs(n - hoverAnimation) > 0.001f)
    {
        hoverAnimation = n;
        setDirtyWhole(UILayer::guessFromFlags);
    }
}

void UILogo::onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16>, ImageRef<RGBA>, BoxArray dirtyRects) noexcept
{
    if (image == nullptr)
        return;
    const float h = hoverAnimation;
    // Example: h = 0.5 with the defaults gives 40 * 0.5 + 0.5 = 20.5, which truncates to 20.
    const uint32_t glow =
        static_cast<uint32_t>(truncToInt(static_cast<float>(emissiveHovered) * h + static_cast<float>(emissiveIdle) * (1 - h) + 0.5f)) & 255u;
    // Only the picture's own pixels are read: a refused (empty) or smaller picture leaves the rest alone.
    const int32_t iw = image->width() > 0 ? image->width() : 0;
    const int32_t ih = image->height() > 0 ? image->height() : 0;
    for (const box2i& r : dirtyRects)
    {
        const int32_t x1 = r.x1 < iw ? r.x1 : iw;
        const int32_t y1 = r.y1 < ih ? r.y1 : ih;
        // Dirty rectangle coordinates index both the picture and the diffuse map directly.
        for (int32_t y = r.y0 < 0 ? 0 : r.y0; y < y1; ++y)
        {
            const RGBA* src = image->scanline(y);
            RGBA* dst = diffuseMap.scanline(y);
            for (int32_t x = r.x0 < 0 ? 0 : r.x0; x < x1; ++x)
            {
                const RGBA s = src[x];
                RGBA& d = dst[x];
                const uint32_t a = s.a;
                // Multiplying by 32897 and shifting by 23 approximates division by 255. Example: a
                // = 255 and c = 200 give 200. The largest product stays within 32 bits.
                auto blend = [a](uint32_t c, uint32_t o) { return ((c * a + o * (255u - a)) * 32897u) >> 23; };
                const uint32_t ba = blend(s.a, d.a);
                d.r = static_cast<uint8_t>(blend(s.r, d.r));
                d.g = static_cast<uint8_t>(blend(s.g, d.g));
                d.b = static_cast<uint8_t>(blend(s.b, d.b));
                // Example: base 0, blended alpha 255 and glow 40 give (10200 + 128) >> 8 = 40.
                d.a = static_cast<uint8_t>((static_cast<uint32_t>(emissiveBase) * 256u + ba * glow + 128u) >> 8);
            }
        }
    }
}

} // namespace nemra
