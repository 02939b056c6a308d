/*
 * Implements the on/off switch bound to a BoolParameter. A click flips the value, or resets it
 * with Alt, inside one edit pair. onAnimate eases onAnimation towards the current value, so
 * changes from any source animate. Drawing ignores the dirty rectangles and repaints the whole
 * views: flat background depth, then a button inset by 10 percent with a mixed colour, a depth
 * slope whose tilt reverses with the state, and a material.
 */
#include "nemra/pbrwidgets/onoffswitch.h"

#include <cmath>

#include "nemra/graphics/draw.h"
#include "nemra/graphics/saturate.h"
#include "nemra/gui/context.h"

namespace nemra {

using vek::box2i;

UIOnOffSwitch::UIOnOffSwitch(UIContext* context, BoolParameter* parameter) noexcept
    : UIElement(context, flagPBR | flagAnimated), param(parameter)
{
    param->addListener(this);
}

UIOnOffSwitch::~UIOnOffSwitch() noexcept { param->removeListener(this); }

void UIOnOffSwitch::onParameterChanged(Parameter*) noexcept { setDirtyWhole(UILayer::guessFromFlags); }
void UIOnOffSwitch::onBeginParameterEdit(Parameter*) noexcept {}
void UIOnOffSwitch::onEndParameterEdit(Parameter*) noexcept {}
void UIOnOffSwitch::onMouseEnter() noexcept { setDirtyWhole(UILayer::guessFromFlags); }
void UIOnOffSwitch::onMouseExit() noexcept { setDirtyWhole(UILayer::guessFromFlags); }

bool UIOnOffSwitch::onMouseClick(int, int, int, bool, MouseState mstate) noexcept
{
    param->beginParamEdit();
    // Alt restores the default; otherwise the current value is inverted.
    param->setFromGUI(mstate.altPressed ? param->defaultValue() : !param->getValue());
    param->endParamEdit();
    return true;
}

void UIOnOffSwitch::onAnimate(double dt, double) noexcept
{
    // Reading the parameter every frame means a host change animates the same way as a click.
    const double target = param->value() ? 1.0 : 0.0;
    const double e = std::exp(-static_cast<double>(animationSpeed) * dt);
    const float n = static_cast<float>(onAnimation * e + target * (1.0 - e));
    if (std::fabs(n - onAnimation) > 0.001f)
    {
        onAnimation = n;
        setDirtyWhole(UILayer::guessFromFlags);
    }
}

void UIOnOffSwitch::onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                              BoxArray) noexcept
{
    const float m = onAnimation;
    const float W = static_cast<float>(position.width());
    const float H = static_cast<float>(position.height());

    // The background depth is written first so the button's slope below overwrites its own area.
    for (int32_t y = 0; y < depthMap.h; ++y)
    {
        L16* row = depthMap.scanline(y);
        for (int32_t x = 0; x < depthMap.w; ++x)
            row[x].l = backgroundDepth;
    }

    // Example: W = 40 and H = 20 give the button {4, 2, 36, 18}.
    box2i button{truncToInt(0.1f * W + 0.5f), truncToInt(0.1f * H + 0.5f), truncToInt(0.9f * W + 0.5f),
                 truncToInt(0.9f * H + 0.5f)};
    auto mix = [m](uint8_t off, uint8_t on) {
        return static_cast<uint32_t>(truncToInt(static_cast<float>(off) * (1 - m) + static_cast<float>(on) * m)) & 255u;
    };
    uint32_t alpha = mix(diffuseOff.a, diffuseOn.a);
    // Hover or drag raises the alpha by 40, capped at 255.
    if (mouseOver || (context != nullptr && context->dragged == this))
        alpha = alpha + 40 > 255 ? 255 : alpha + 40;
    const RGBA colour{static_cast<uint8_t>(mix(diffuseOff.r, diffuseOn.r)), static_cast<uint8_t>(mix(diffuseOff.g, diffuseOn.g)),
                      static_cast<uint8_t>(mix(diffuseOff.b, diffuseOn.b)), static_cast<uint8_t>(alpha)};

    // Clipped to the views (the whole element when it lies inside the editor).
    const box2i inDiffuse = button.intersection(box2i{0, 0, diffuseMap.w, diffuseMap.h});
    for (int32_t y = inDiffuse.y0; y < inDiffuse.y1; ++y)
        for (int32_t x = inDiffuse.x0; x < inDiffuse.x1; ++x)
            diffuseMap(x, y) = colour;

    // At m = 0 the slope runs from depthHigh to depthLow; at m = 1 it is reversed. Halfway
    // through, both ends are equal and the button is flat.
    const uint16_t first = static_cast<uint16_t>(truncToInt((1 - m) * depthHigh + m * depthLow));
    const uint16_t second = static_cast<uint16_t>(truncToInt(m * depthHigh + (1 - m) * depthLow));
    if (horizontal)
        horizontalSlope(depthMap, button, L16{first}, L16{second});
    else
        verticalSlope(depthMap, button, L16{first}, L16{second});

    // The material is clipped to its own view, separately from the diffuse clip.
    const box2i inMaterial = button.intersection(box2i{0, 0, materialMap.w, materialMap.h});
    for (int32_t y = inMaterial.y0; y < inMaterial.y1; ++y)
        for (int32_t x = inMaterial.x0; x < inMaterial.x1; ++x)
            materialMap(x, y) = material;
}

} // namespace nemra
