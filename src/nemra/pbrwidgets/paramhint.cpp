/*
 * Shows a parameter's value while it is being edited. Listener callbacks from any thread only set
 * two atomic flags. Once per frame, onAnimate consumes those flags, refreshes the text from
 * paramString, moves visibility linearly toward 1 or 0, and marks the element dirty only when
 * something changed. onDrawBufferedPBR splits visibility into two phases: the first half slides
 * the panel up, and the second half grows and tints the label. The opacity masks follow the
 * panel's progress, so the whole hint fades with it.
 */
#include "nemra/pbrwidgets/paramhint.h"

#include <cstring>
#include <limits>

#include "nemra/graphics/draw.h"
#include "nemra/graphics/saturate.h"

namespace nemra {

// timeSinceChange starts at infinity, which is past holdDuration, so the hint starts hidden and
// stays hidden until the first edit.
UIParamHint::UIParamHint(UIContext* context, Parameter* parameter, Font* font) noexcept
    : UIBufferedElementPBR(context, flagPBR | flagAnimated),
      param(parameter),
      timeSinceChange(std::numeric_limits<double>::infinity()),
      displayText(textBuffer, 0),
      font(font)
{
    param->addListener(this);
}

UIParamHint::~UIParamHint() noexcept { param->removeListener(this); }

void UIParamHint::onParameterChanged(Parameter*) noexcept { parameterChanged.store(true, std::memory_order_release); }

void UIParamHint::onBeginParameterEdit(Parameter*) noexcept
{
    isEdited.store(true, std::memory_order_release);
    // Raising the change flag here makes the first frame of an edit show the current value, even
    // if the value never moves.
    parameterChanged.store(true, std::memory_order_release);
}

void UIParamHint::onEndParameterEdit(Parameter*) noexcept { isEdited.store(false, std::memory_order_release); }

TextRef UIParamHint::paramString() noexcept
{
    // The value text takes at most 127 characters and a terminator; the unit goes after a space in
    // what room is left.
    param->toDisplayN(textBuffer, 128);
    // Forces a terminator whatever toDisplayN wrote, so strlen stops at 127 at most and the space
    // always fits.
    textBuffer[127] = '\0';
    const size_t n = std::strlen(textBuffer);
    textBuffer[n] = ' ';
    const TextRef unit = param->label();
    size_t unitLength = unit.length;
    // The room after the space is 256 - (n + 1). For example, a value of "3.50" gives n = 4, the
    // space at index 4 and a unit "dB" at 5 and 6, for a length of 7.
    if (unitLength > sizeof(textBuffer) - (n + 1))
        unitLength = sizeof(textBuffer) - (n + 1);
    std::memcpy(textBuffer + n + 1, unit.ptr, unitLength);
    return TextRef(textBuffer, n + 1 + unitLength);
}

void UIParamHint::onAnimate(double dt, double) noexcept
{
    const bool edited = isEdited.load(std::memory_order_acquire);
    bool expected = true;
    // The flag is cleared every frame, edited or not, so a change made outside an edit never
    // reaches displayText.
    const bool changed = parameterChanged.compare_exchange_strong(expected, false, std::memory_order_acq_rel);
    bool refresh = false;
    if (edited)
    {
        // Held at zero for the whole edit, so the hold time counts from the last frame of the
        // edit.
        timeSinceChange = 0;
        if (changed)
        {
            displayText = paramString();
            refresh = true;
        }
    }
    // Visibility moves linearly and is clamped at the target: with dt = 0.05 and fadeInDuration
    // 0.15 it climbs 0.33 per frame and reaches 1 in three frames.
    const float target = timeSinceChange < holdDuration ? 1.0f : 0.0f;
    bool redraw = refresh;
    if (visibility < target)
    {
        const float v = static_cast<float>(visibility + dt / fadeInDuration);
        visibility = v < target ? v : target;
        redraw = true;
    }
    else if (visibility > target)
    {
        const float v = static_cast<float>(visibility - dt / fadeOutDuration);
        visibility = v > target ? v : target;
        redraw = true;
    }
    if (redraw)
        setDirtyWhole(UILayer::guessFromFlags);
    // Infinity plus dt stays infinity, so a hint that was never edited never wakes up.
    timeSinceChange += dt;
}

void UIParamHint::onDrawBufferedPBR(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                                   ImageRef<L8> diffuseOpacity, ImageRef<L8> depthOpacity,
                                   ImageRef<L8> materialOpacity) noexcept
{
    const float W = static_cast<float>(diffuse.w);
    const float H = static_cast<float>(diffuse.h);
    // s drives the panel over the first half of visibility and e drives the label over the second:
    // visibility 0.25 gives s = 0.5 and e = 0, and 0.75 gives s = 1 and e = 0.5.
    const float s = 2 * visibility < 1 ? 2 * visibility : 1.0f;
    const float e = 2 * visibility - 1 > 0 ? 2 * visibility - 1 : 0.0f;

    const float top = H - s * H;
    aaFillRectFloat(material, 0, 0, W, top, backgroundMaterial, backgroundMaterialAlpha);
    // With s = 0, only the faint material wash above is drawn.
    if (diffuse.w == 0 || top == H)
        return;

    aaFillRectFloat(depth, 0, top, W, H, L16{0}, 1.0f);
    aaFillRectFloat(diffuse, 0, top, W, H, panelDiffuse, 1.0f);

    // The label spans 80 % of the element when e = 0 and all of it when e = 1; W = 100 and e = 0
    // give r = 10.
    const float k = 0.2f * e + 0.8f;
    const float r = (W - k * W) * 0.5f;
    const float o = (H - k * H) * 0.5f;
    // Returns when the label has zero width or zero height.
    if (!(r != W - r) || !(o != H - o))
        return;
    const float x1 = r > 0 ? r : 0.0f;
    const float x2 = [&] { const float m = W - r < W ? W - r : W; return m > x1 ? m : x1; }();
    // y1 is held at top so the label never sticks out above the rising panel.
    const float y1 = o > top ? o : top;
    const float y2 = [&] { const float m = H - o < H ? H - o : H; return m > y1 ? m : y1; }();

    auto mix = [e](uint8_t from, uint8_t to) {
        // Blends each channel by e, rounding half up: going from 90 to 245 at e = 0.5 gives 168.
        return static_cast<uint8_t>(truncToInt(static_cast<float>(from) * (1 - e) + static_cast<float>(to) * e + 0.5f));
    };
    const uint16_t labelDepth = static_cast<uint16_t>(
        truncToInt(static_cast<float>(labelDepthFrom) + static_cast<float>(labelDepthTo - labelDepthFrom) * e));
    aaFillRectFloat(depth, x1, y1, x2, y2, L16{labelDepth}, 1.0f);
    aaFillRectFloat(material, x1, y1, x2, y2, labelMaterial, 1.0f);
    aaFillRectFloat(diffuse, x1, y1, x2, y2,
                    RGBA{mix(labelDiffuseFrom.r, labelDiffuseTo.r), mix(labelDiffuseFrom.g, labelDiffuseTo.g),
                         mix(labelDiffuseFrom.b, labelDiffuseTo.b), mix(labelDiffuseFrom.a, labelDiffuseTo.a)},
                    1.0f);

    if (font != nullptr)
    {
        const Crop<RGBA> label = crop(diffuse, truncToInt(x1 + 0.5f), truncToInt(y1 + 0.5f), truncToInt(x2 + 0.5f),
                                      truncToInt(y2 + 0.5f));
        const float size = k * textSize;
        const float cw = static_cast<float>(label.width());
        const float ch = static_cast<float>(label.height());
        // The crop may be cut at top, so these offsets are measured from the crop's far edge; this
        // keeps the text centred on the full label even while part of it is clipped. Adding half
        // the x-height places the baseline so that lowercase letters sit centred.
        const float tx = cw - (W - 2 * r) / 2;
        const float ty = ch - (H - 2 * o) / 2 + font->getHeightOfx(size) / 2;
        const RGBA colour{mix(textDiffuseFrom.r, textDiffuseTo.r), mix(textDiffuseFrom.g, textDiffuseTo.g),
                          mix(textDiffuseFrom.b, textDiffuseTo.b), mix(textDiffuseFrom.a, textDiffuseTo.a)};
        fillText(label, *font, displayText.ptr, displayText.length, size, 0.0f, colour, tx, ty,
                 HorizontalAlignment::center, VerticalAlignment::baseline);
    }

    // s = 0.5 gives 128, and every pixel of all three masks gets that same value.
    const uint8_t opacity = static_cast<uint8_t>(truncToInt(s * 255 + 0.5f));
    for (const ImageRef<L8>* mask : {&diffuseOpacity, &depthOpacity, &materialOpacity})
    {
        for (int32_t y = 0; y < mask->h; ++y)
        {
            L8* row = mask->scanline(y);
            for (int32_t x = 0; x < mask->w; ++x)
                row[x].l = opacity;
        }
    }
}

} // namespace nemra
