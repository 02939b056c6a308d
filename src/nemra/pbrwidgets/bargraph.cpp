/*
 * Shows one LED column per bar: setValues maps inputs to fractions in 0..1 under the lock and
 * raises valuesChanged, onAnimate turns that flag into one dirty mark on the user-interface
 * thread, and onDrawPBR reads each fraction back through getValue to paint lit LEDs as emissive
 * colour and dark ones as dimmed colour in all three maps.
 */
#include "nemra/pbrwidgets/bargraph.h"

#include <cstdlib>

#include "nemra/core/nogc.h"
#include "nemra/graphics/draw.h"
#include "nemra/graphics/saturate.h"

namespace nemra {

using vek::box2i;

UIBargraph::UIBargraph(UIContext* context, int barCount, const RGBA* colors, int ledCount, float minValue,
                       float maxValue) noexcept
    : UIElement(context, flagPBR | flagAnimated),
      barCount(barCount > 0 ? barCount : 0),
      minValue(minValue),
      maxValue(maxValue)
{
    lock = mallocNew<UncheckedMutex>();
    for (int i = 0; i < ledCount; ++i)
        ledColors.pushBack(colors[i]);
    // A bar count of 0 still asks for one float, so the allocation size is never zero.
    values = static_cast<float*>(std::calloc(this->barCount > 0 ? static_cast<size_t>(this->barCount) : 1, sizeof(float)));
    if (values == nullptr)
        onOutOfMemory();
}

UIBargraph::~UIBargraph() noexcept
{
    std::free(values);
    destroyAndFree(lock);
}

void UIBargraph::setValues(const float* input, size_t count) noexcept
{
    if (count > static_cast<size_t>(barCount))
        count = static_cast<size_t>(barCount);
    {
        MutexLocker hold(*lock);
        for (size_t i = 0; i < count; ++i)
        {
            // A NaN, from maxValue equal to minValue with an input equal to minValue, passes the
            // clamp because every comparison with it is false, and the v == v test turns it into
            // 0; infinities clamp to 0 or 1.
            float v = (input[i] - minValue) / (maxValue - minValue);
            v = v < 0 ? 0.0f : (v > 1 ? 1.0f : v);
            values[i] = v == v ? v : 0.0f;
        }
    }
    valuesChanged.store(true, std::memory_order_release);
}

float UIBargraph::getValue(int i) const noexcept
{
    MutexLocker hold(*lock);
    return values[i];
}

void UIBargraph::onAnimate(double, double) noexcept
{
    bool expected = true;
    // Clears the flag only when it was set, so any number of setValues calls between frames cause
    // one dirty mark; the flag starts true, so the first animation tick paints.
    if (valuesChanged.compare_exchange_strong(expected, false, std::memory_order_acq_rel))
        setDirtyWhole(UILayer::guessFromFlags);
}

void UIBargraph::onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                           BoxArray dirtyRects) noexcept
{
    const int32_t L = static_cast<int32_t>(ledColors.length());
    const int32_t B = barCount;
    if (L < 2 || B < 1)
        return;
    const float W = static_cast<float>(position.width());
    const float H = static_cast<float>(position.height());
    const float g = 0.06f * W;
    const float bp = (W - 2 * g) / static_cast<float>(B);
    const float lp = (H - 2 * g) / static_cast<float>(L);
    for (int32_t i = 0; i < B; ++i)
    {
        const float v = getValue(i);
        const float x0 = (static_cast<float>(i) + 0.15f) * bp + g;
        const float x1 = x0 + 0.7f * bp;
        // An LED whose level t is at or below lo is fully lit, one at or above v is dark, and one
        // in between fades with a smoothstep; with L = 4 and v = 0.5, lo is 0.25, LED 2 has t =
        // 1/3, so u = 1/3, D = 7/27 and E = 119.
        const float lo = v - 1.0f / static_cast<float>(L);
        for (int32_t j = 0; j < L; ++j)
        {
            const float y0 = (static_cast<float>(j) + 0.1f) * lp + g;
            const float y1 = y0 + 0.8f * lp;
            const float t = 1.0f - static_cast<float>(j) / static_cast<float>(L - 1);
            float D;
            if (lo >= t)
                D = 0;
            else if (t >= v)
                D = 1;
            else
            {
                const float u = (t - lo) / (v - lo);
                D = (3 - 2 * u) * u * u;
            }
            // E is the emissive amount, 160 when lit and 0 when dark; the colour is scaled by (E +
            // 255) / 510, so a red of 200 becomes 163 lit and 100 dark.
            const uint32_t E = static_cast<uint32_t>(truncToInt((1 - D) * 160 + 0.5f));
            const RGBA c = ledColors[static_cast<size_t>(j)];
            const RGBA colour{static_cast<uint8_t>((c.r * (E + 255) + 255) / 510), static_cast<uint8_t>((c.g * (E + 255) + 255) / 510),
                              static_cast<uint8_t>((c.b * (E + 255) + 255) / 510), static_cast<uint8_t>(E)};
            // Clipped to each dirty rectangle.
            for (const box2i& r : dirtyRects)
            {
                const float ox = static_cast<float>(r.x0), oy = static_cast<float>(r.y0);
                aaFillRectFloat(crop(depthMap, r.x0, r.y0, r.x1, r.y1), x0 - ox, y0 - oy, x1 - ox, y1 - oy, L16{16000}, 1.0f);
                aaFillRectFloat(crop(diffuseMap, r.x0, r.y0, r.x1, r.y1), x0 - ox, y0 - oy, x1 - ox, y1 - oy, colour, 1.0f);
                aaFillRectFloat(crop(materialMap, r.x0, r.y0, r.x1, r.y1), x0 - ox, y0 - oy, x1 - ox, y1 - oy,
                                RGBA{0, 128, 255, 255}, 1.0f);
            }
        }
    }
}

} // namespace nemra
