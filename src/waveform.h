#pragma once
// The small oscilloscope of the effect's editor: the last 139 subsampled values of a mono signal as a
// white line on the raw layer, brightest in the middle, with corner brackets whose size shows the
// vertical zoom. The editor has one for the input and one for the output; the audio thread feeds each
// through its FIFO and the display reads it on every animation tick.
//
// The zoom and the highlight are shared by every waveform in the process (two editors in one host
// share them too); they are atomics, so one editor's paint never reads them torn while another editor
// handles an event.

#include <atomic>
#include <cstdint>

#include "nemra/core/ringbuf.h"
#include "nemra/gui/element.h"

namespace quiltra {

class Waveform : public nemra::UIElement
{
public:
    static constexpr int kValues = 139; // one per column of the 139 x 66 rectangle
    static constexpr float kZoomLevels[4] = {1.0f, 2.0f, 4.0f, 8.0f};
    static constexpr int kZoomHintLength[4] = {4, 8, 12, 16};

    // Shared by every waveform. Every construction sets the zoom index to 1.
    static std::atomic<int32_t> verticalZoomLevel;
    static std::atomic<bool> oneWaveformHasMouseOver;

    // User-interface thread.
    explicit Waveform(nemra::UIContext* context) noexcept;
    ~Waveform() noexcept override;

    bool onMouseClick(int x, int y, int button, bool isDoubleClick, nemra::MouseState mstate) noexcept override;
    bool onMouseWheel(int x, int y, int wheelDeltaX, int wheelDeltaY, nemra::MouseState mstate) noexcept override;
    void onMouseEnter() noexcept override;
    void onMouseExit() noexcept override;
    void onDrawRaw(nemra::ImageRef<nemra::RGBA> rawMap, nemra::BoxArray dirtyRects) noexcept override;
    void onAnimate(double dt, double time) noexcept override;

    // Values from the audio thread (TimedFIFO.push, which only try-locks).
    nemra::TimedFIFO<float> fifo;

    float silentTime = 0.0f;
    int32_t displayCount = 0;
    float* displayBuffer = nullptr; // kValues values, oldest first
    std::atomic<bool> needsFirstDraw{true};
};

} // namespace quiltra
