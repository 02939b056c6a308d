#pragma once
// A row of vertical LED bars whose levels any thread may set (meters fed from the audio thread, for
// instance). Each bar has L LEDs, one colour per LED row from the top.
//
// Threads: setValues and getValue on any thread (under the bar graph's lock); the redraw request
// crosses to the user-interface thread through an atomic flag; drawing on an editor worker.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "nemra/core/sync.h"
#include "nemra/core/vec.h"
#include "nemra/graphics/color.h"
#include "nemra/gui/element.h"

namespace nemra {

class UIBargraph : public UIElement
{
public:
    // barCount bars of ledCount LEDs (ledColors from the top); inputs from minValue (empty) to maxValue
    // (full). A layout of fewer than one bar or two LEDs draws nothing.
    UIBargraph(UIContext* context, int barCount, const RGBA* ledColors, int ledCount, float minValue,
               float maxValue) noexcept;
    ~UIBargraph() noexcept override;

    void onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                   BoxArray dirtyRects) noexcept override;
    void onAnimate(double dt, double time) noexcept override;

    // Any thread. Sets the first count bars (at most the bar count).
    virtual void setValues(const float* values, size_t count) noexcept;
    // Any thread.
    virtual float getValue(int i) const noexcept;

    Vec<RGBA> ledColors;
    UncheckedMutex* lock = nullptr;
    int32_t barCount = 0;
    float* values = nullptr;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    std::atomic<bool> valuesChanged{true};
};

} // namespace nemra
