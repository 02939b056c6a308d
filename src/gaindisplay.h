#pragma once
// The scrolling history of the effect's dynamics: for each column of its 278 x 177 rectangle the
// detector level in dB and, where they differ, the level after the applied gain, over a grid of dB
// lines with labels. Pause with the button at the lower left; drag to scroll and zoom the dB scale,
// wheel or right-drag to change how many values make one column, double-click to restore the view.
// Draws on the raw layer. The audio thread feeds it (level, gain) pairs through fetchProcessedData.

#include <atomic>
#include <cstdint>

#include "nemra/core/ringbuf.h"
#include "nemra/gui/element.h"

namespace quiltra {

class GainDisplay : public nemra::UIElement
{
public:
    struct Pair
    {
        float level; // dB
        float gain;  // linear
    };

    static constexpr int kColumns = 278;
    static constexpr int kRows = 177;
    static constexpr int kHistory = kColumns * 8; // eight pairs per column at the largest time scale
    static constexpr float kSilentLevel = -110.00888f;

    // The defaults of the view.
    static constexpr float kDefaultCentre = -42.0f;
    static constexpr float kDefaultRange = 94.0f;
    static constexpr float kDefaultTop = 5.0f;
    static constexpr float kDefaultBottom = -89.0f;
    static constexpr float kDefaultTimeScale = 8.0f;

    // User-interface thread.
    explicit GainDisplay(nemra::UIContext* context) noexcept;
    ~GainDisplay() noexcept override;

    // Audio thread. Never waits (the FIFO is entered with a try-lock); allocates only when the block is
    // longer than every block before it, and drops the block when that allocation fails.
    void fetchProcessedData(const float* detectorLevel, const float* gain, int frames, float sampleRate) noexcept;

    void setInPauseArea(bool b) noexcept;

    void onMouseMove(int x, int y, int dx, int dy, nemra::MouseState mstate) noexcept override;
    void onMouseExit() noexcept override;
    bool onMouseClick(int x, int y, int button, bool isDoubleClick, nemra::MouseState mstate) noexcept override;
    bool onMouseWheel(int x, int y, int wheelDeltaX, int wheelDeltaY, nemra::MouseState mstate) noexcept override;
    void onMouseDrag(int x, int y, int dx, int dy, nemra::MouseState mstate) noexcept override;
    void onAnimate(double dt, double time) noexcept override;
    void onDrawRaw(nemra::ImageRef<nemra::RGBA> rawMap, nemra::BoxArray dirtyRects) noexcept override;

    // The row of a level in the current view (row 0 is viewTop, row 177 viewBottom).
    float levelToRow(float level) const noexcept;

    std::atomic<bool> paused{false};
    bool inPauseArea = false;
    nemra::TimedFIFO<Pair> fifo;
    float silentTime = 0.0f;
    float viewCentre = kDefaultCentre;
    float viewRange = kDefaultRange;
    float viewTop = kDefaultTop;
    float viewBottom = kDefaultBottom;
    float timeScale = kDefaultTimeScale;
    int32_t displayCount = 0;
    Pair* displayBuffer = nullptr;    // kHistory pairs, oldest first
    Pair* interleaveBuffer = nullptr; // the audio side's staging area
    int32_t interleaveLength = 0;     // pairs in interleaveBuffer
    std::atomic<bool> needsFirstDraw{true};

    // The 9 x 9 pause and play button maps, from the compiled-in pictures (1 = set).
    uint8_t pauseBitmap[81] = {};
    uint8_t playBitmap[81] = {};
};

} // namespace quiltra
