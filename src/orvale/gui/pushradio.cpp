/*
 * Drives a set of caller-placed buttons over an integer or bool parameter, optionally gated by an
 * enable parameter. The constructor picks the parameter kind by dynamic_cast, sizes the rectangle
 * and animation arrays to the value count, and listens to both parameters. Mouse moves track the
 * hovered button, and clicks write the value between beginParamEdit and endParamEdit. onAnimate
 * eases each button's animation toward 1 for the chosen one and 0 otherwise. onDrawPBR offsets
 * each button's depth by that amount and sets its diffuse alpha.
 */
#include "orvale/gui/pushradio.h"

#include <cmath>
#include <cstdlib>

#include "nemra/core/nogc.h"
#include "nemra/graphics/saturate.h"

namespace orvale {

using namespace nemra;
using vek::box2i;

UIPushRadio::UIPushRadio(UIContext* context, Parameter* parameter, BoolParameter* enableParameter, const box2i* rects,
                         size_t rectCount) noexcept
    : UIElement(context, flagPBR | flagAnimated), param(parameter), enableParam(enableParameter)
{
    _intParam = dynamic_cast<IntegerParameter*>(parameter);
    _boolParam = dynamic_cast<BoolParameter*>(parameter);
    if (_intParam != nullptr)
    {
        const int64_t count = static_cast<int64_t>(_intParam->maxValue()) - _intParam->minValue() + 1;
        // In 64 bits so max - min + 1 cannot overflow; an out-of-range count gives no buttons.
        buttonCount = count > 0 && count < (1 << 20) ? static_cast<int32_t>(count) : 0;
    }
    else if (_boolParam != nullptr)
        buttonCount = 2;
    // At least one element, so neither allocation is of size zero; calloc zeroes them, so every
    // animation starts at 0 and rectangles not supplied are all zeros.
    const size_t n = buttonCount > 0 ? static_cast<size_t>(buttonCount) : 1;
    buttonRects = static_cast<box2i*>(std::calloc(n, sizeof(box2i)));
    buttonAnimations = static_cast<float*>(std::calloc(n, sizeof(float)));
    if (buttonRects == nullptr || buttonAnimations == nullptr)
        onOutOfMemory();
    for (size_t i = 0; i < rectCount && i < static_cast<size_t>(buttonCount); ++i)
        buttonRects[i] = rects[i];
    // Paired with the removals in the destructor, so both parameters must outlive the element.
    param->addListener(this);
    if (enableParam != nullptr)
        enableParam->addListener(this);
}

UIPushRadio::~UIPushRadio() noexcept
{
    param->removeListener(this);
    if (enableParam != nullptr)
        enableParam->removeListener(this);
    std::free(buttonRects);
    std::free(buttonAnimations);
}

// Zero-based button index of the current value.
int UIPushRadio::currentValue() const noexcept
{
    if (_intParam != nullptr)
        return _intParam->value() - _intParam->minValue();
    if (_boolParam != nullptr)
        return _boolParam->value() ? 1 : 0;
    return 0;
}

int UIPushRadio::buttonAt(int x, int y) const noexcept
{
    for (int i = 0; i < buttonCount; ++i)
        if (buttonRects[i].contains(x, y))
            return i;
    return -1;
}

void UIPushRadio::setDirtyButton(int i) noexcept
{
    if (i >= 0 && i < buttonCount && !buttonRects[i].empty())
        setDirty(buttonRects[i], UILayer::guessFromFlags);
}

void UIPushRadio::updateMouse(int x, int y) noexcept
{
    const int b = buttonAt(x, y);
    // Both the new and the old button are repainted; -1 is ignored by setDirtyButton's range
    // check.
    if (b != hoveredButton)
    {
        setDirtyButton(b);
        setDirtyButton(hoveredButton);
        hoveredButton = b;
    }
}

void UIPushRadio::onMouseMove(int x, int y, int, int, MouseState) noexcept { updateMouse(x, y); }

void UIPushRadio::onMouseExit() noexcept
{
    setDirtyWhole(UILayer::guessFromFlags);
    hoveredButton = -1;
}

void UIPushRadio::onParameterChanged(Parameter*) noexcept { setDirtyWhole(UILayer::guessFromFlags); }
void UIPushRadio::onBeginParameterEdit(Parameter*) noexcept {}
void UIPushRadio::onEndParameterEdit(Parameter*) noexcept {}

bool UIPushRadio::onMouseClick(int x, int y, int, bool, MouseState mstate) noexcept
{
    const int t = buttonAt(x, y);
    const int u = currentValue();
    // With two buttons, clicking the chosen one picks the other, so a bool toggles from either:
    // with current 1, a click on 1 gives 0.
    const int w = buttonCount == 2 && t == u ? 1 - u : t;
    if (w == -1)
        return false;
    param->beginParamEdit();
    if (_intParam != nullptr)
        _intParam->setFromGUI(mstate.altPressed ? _intParam->defaultValue() : _intParam->minValue() + w);
    else if (_boolParam != nullptr)
        _boolParam->setFromGUI(mstate.altPressed ? _boolParam->defaultValue() : w != 0);
    param->endParamEdit();
    return true;
}

void UIPushRadio::onAnimate(double dt, double) noexcept
{
    const int v = currentValue();
    // Same easing factor for every button; at dt = 1/60, e is about 0.61.
    const double e = std::exp(-30.0 * dt);
    for (int i = 0; i < buttonCount; ++i)
    {
        const double target = v == i ? 1.0 : 0.0;
        const float a = static_cast<float>(buttonAnimations[i] * e + target * (1.0 - e));
        if (std::fabs(a - buttonAnimations[i]) > 0.001f)
        {
            buttonAnimations[i] = a;
            setDirtyButton(i);
        }
    }
}

void UIPushRadio::onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA>, BoxArray dirtyRects) noexcept
{
    // Without an enable parameter the buttons count as enabled; disabled ones still move in depth
    // but never get an emissive alpha.
    const bool enabled = enableParam == nullptr || enableParam->value();
    const int chosen = currentValue();
    for (const box2i& r : dirtyRects)
    {
        for (int j = 0; j < buttonCount; ++j)
        {
            const box2i b = buttonRects[j];
            if (b.empty())
                continue;
            const box2i area = b.intersection(r);
            if (area.empty())
                continue;
            // Grows with the animation, up to pushDepth for the chosen button; truncation makes it
            // 0 while the product is below 1 in size.
            const int32_t K = truncToInt(static_cast<float>(pushDepth) * buttonAnimations[j]);
            // -1 leaves alpha as it is; the chosen button takes precedence over the hovered one.
            int emissive = -1;
            if (j == chosen && enabled)
                emissive = selectedEmissive;
            else if (j == hoveredButton && mouseOver && enabled)
                emissive = hoverEmissive;
            for (int32_t y = area.y0; y < area.y1; ++y)
            {
                L16* depth = depthMap.scanline(y);
                RGBA* diffuse = diffuseMap.scanline(y);
                for (int32_t x = area.x0; x < area.x1; ++x)
                {
                    if (K != 0)
                    {
                        // Saturates: a push deeper than the background stops at 0.
                        const int32_t d = static_cast<int32_t>(depth[x].l) + K;
                        depth[x].l = static_cast<uint16_t>(d < 0 ? 0 : (d > 65535 ? 65535 : d));
                    }
                    if (emissive >= 0)
                        diffuse[x].a = static_cast<uint8_t>(emissive);
                }
            }
        }
    }
}

} // namespace orvale
