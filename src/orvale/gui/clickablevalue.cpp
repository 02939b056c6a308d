/*
 * Draws the element as an anti-aliased disc in the diffuse map only, coloured diffuseHovered while
 * the mouse is over it. A click writes targetValue to the parameter between beginParamEdit and
 * endParamEdit. Entering and leaving repaint the whole element so the colour change shows.
 */
#include "orvale/gui/clickablevalue.h"

#include "nemra/graphics/draw.h"
#include "nemra/graphics/saturate.h"

namespace orvale {

using namespace nemra;
using vek::box2i;

UIClickableValue::UIClickableValue(UIContext* context, FloatParameter* parameter, float targetValue) noexcept
    : UIElement(context, flagPBR), param(parameter), targetValue(targetValue)
{
}

void UIClickableValue::onMouseEnter() noexcept { setDirtyWhole(UILayer::guessFromFlags); }
void UIClickableValue::onMouseExit() noexcept { setDirtyWhole(UILayer::guessFromFlags); }

bool UIClickableValue::onMouseClick(int, int, int, bool, MouseState) noexcept
{
    param->beginParamEdit();
    param->setFromGUI(targetValue);
    param->endParamEdit();
    return true;
}

void UIClickableValue::onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16>, ImageRef<RGBA>, BoxArray dirtyRects) noexcept
{
    // Centre between the middle pixels: a width of 9 gives cx = 4.
    const float cx = static_cast<float>(position.width() - 1) * 0.5f;
    const float cy = static_cast<float>(position.height() - 1) * 0.5f;
    const float r = discRadius;
    const float r2 = r * r;
    const float i2 = (r - 1) * (r - 1);
    const RGBA colour = mouseOver ? diffuseHovered : diffuse;
    // Pixel box the disc can touch, one pixel wider on each side, so dirty rectangles elsewhere
    // skip the loops.
    const box2i dot{truncToInt(cx - r - 1), truncToInt(cy - r - 1), truncToInt(cx + r + 1) + 1, truncToInt(cy + r + 1) + 1};
    for (const box2i& rect : dirtyRects)
    {
        const box2i area = rect.intersection(dot);
        for (int32_t y = area.y0; y < area.y1; ++y)
        {
            for (int32_t x = area.x0; x < area.x1; ++x)
            {
                const float dx = static_cast<float>(x) - cx;
                const float dy = static_cast<float>(y) - cy;
                const float d2 = dx * dx + dy * dy;
                float coverage;
                // Full inside radius r - 1, fading linearly in squared distance to none at r: with
                // r = 3, i2 = 4 and r2 = 9, so d2 = 6.5 gives 0.5, drawn at alpha 128 when
                // discAlpha is 1.
                if (i2 > d2)
                    coverage = 1;
                else if (r2 > d2)
                    coverage = 1 - (d2 - i2) / (r2 - i2);
                else
                    continue;
                blendRGBA(diffuseMap(x, y), colour, static_cast<uint32_t>(truncToInt(255 * discAlpha * coverage + 0.5f)) & 255u);
            }
        }
    }
}

} // namespace orvale
