/*
 * Draws the recent values of a signal as a line across the element, with corner brackets whose
 * length and inset follow a zoom index that every waveform shares. On each animation tick,
 * onAnimate moves up to kValues values from the FIFO into displayBuffer and keeps asking for
 * repaints until the signal has stayed silent for 0.1 s. onDrawRaw turns each value into a row and
 * draws one antialiased segment per column in every dirty rectangle, then writes the bracket
 * pixels directly. Clicks and the wheel change the shared zoom index. Entering and leaving the
 * element set the shared highlight flag that brightens the brackets.
 */
#include "waveform.h"

#include <cmath>
#include <cstdlib>

#include "nemra/graphics/draw.h"

namespace quiltra {

using nemra::RGBA;
using vek::box2i;

// Every reader masks this with & 3, so only indices 0 to 3 ever reach kZoomLevels or
// kZoomHintLength.
std::atomic<int32_t> Waveform::verticalZoomLevel{1};
std::atomic<bool> Waveform::oneWaveformHasMouseOver{false};

Waveform::Waveform(nemra::UIContext* context) noexcept : UIElement(context, nemra::flagRaw | nemra::flagAnimated)
{
    // This also resets the zoom of every waveform that already exists, to index 1, which is ×2
    // gain with 8-pixel brackets.
    verticalZoomLevel.store(1, std::memory_order_relaxed);
    // This is paired with fifo.destroy() in the destructor.
    fifo.initialize(1024, 256);
    // Without the buffer every read returns nothing and the line stays flat.
    displayBuffer = static_cast<float*>(std::calloc(kValues, sizeof(float)));
}

Waveform::~Waveform() noexcept
{
    // If calloc failed the pointer is null and free does nothing.
    std::free(displayBuffer);
    displayBuffer = nullptr;
    fifo.destroy();
}

void Waveform::onMouseEnter() noexcept
{
    // The flag is shared, so the brackets of every waveform brighten, but only this element is
    // marked for repaint.
    oneWaveformHasMouseOver.exchange(true);
    setDirtyWhole();
}

void Waveform::onMouseExit() noexcept
{
    oneWaveformHasMouseOver.exchange(false);
    setDirtyWhole();
}

bool Waveform::onMouseClick(int, int, int button, bool, nemra::MouseState) noexcept
{
    // A left click steps up and wraps from 3 to 0. A right click adds 3 modulo 4, which steps
    // down, so 0 becomes 3.
    const int32_t level = verticalZoomLevel.load(std::memory_order_relaxed) & 3;
    const bool right = button == static_cast<int>(nemra::MouseButton::right);
    verticalZoomLevel.store(right ? (level + 3) & 3 : (level + 1) & 3, std::memory_order_relaxed);
    setDirtyWhole();
    return true;
}

bool Waveform::onMouseWheel(int, int, int, int wheelDeltaY, nemra::MouseState) noexcept
{
    const int32_t level = verticalZoomLevel.load(std::memory_order_relaxed) & 3;
    // The wheel does not wrap. Down at 0, up at 3, or a delta of 0 returns false and leaves the
    // event unconsumed.
    if (wheelDeltaY < 0 && level > 0)
        verticalZoomLevel.store(level - 1, std::memory_order_relaxed);
    else if (wheelDeltaY >= 1 && level <= 2)
        verticalZoomLevel.store(level + 1, std::memory_order_relaxed);
    else
        return false;
    setDirtyWhole();
    return true;
}

void Waveform::onAnimate(double dt, double) noexcept
{
    // With no buffer, displayCount is 0 and the whole line is drawn at the middle row.
    displayCount = displayBuffer != nullptr ? fifo.readOldestDataAndDropSome(displayBuffer, kValues, dt, kValues) : 0;
    // Any value with magnitude above 1e-10 counts as sound and restarts the silence timer.
    for (int k = 0; k < displayCount; ++k)
        if (std::fabs(displayBuffer[k]) > 1e-10f)
        {
            silentTime = 0.0f;
            break;
        }
    // Repaints continue for 0.1 s after the last sound, so the flat line is drawn once before the
    // repaints stop.
    if (silentTime < 0.1f)
    {
        setDirtyWhole();
        silentTime += static_cast<float>(dt);
    }
    // compare_exchange makes this forced repaint happen on the first tick only.
    bool expected = true;
    if (needsFirstDraw.compare_exchange_strong(expected, false))
        setDirtyWhole();
}

void Waveform::onDrawRaw(nemra::ImageRef<RGBA> rawMap, nemra::BoxArray dirtyRects) noexcept
{
    const int32_t G = verticalZoomLevel.load(std::memory_order_relaxed) & 3;
    const float Z = kZoomLevels[G];
    const int32_t hintLength = kZoomHintLength[G];
    const bool highlight = oneWaveformHasMouseOver.load(std::memory_order_relaxed);

    // Rows of the line. A value that is not a number (or infinite) is drawn as 0: it must not reach the
    // primitives through the clamp.
    float rows[kValues];
    float offsets[kValues];
    for (int k = 0; k < kValues; ++k)
    {
        float s = (k < displayCount && displayBuffer != nullptr) ? displayBuffer[k] : 0.0f;
        if (!std::isfinite(s))
            s = 0.0f;
        // Positive values go down. For example, with G = 1 (Z = 2) a value of 0.5 gives c = 33 and
        // row 66, the bottom edge. The clamp keeps rows within −33..99.
        float c = s * (Z * 33.0f);
        c = c < -66.0f ? -66.0f : (c > 66.0f ? 66.0f : c);
        offsets[k] = c;
        rows[k] = 33.0f + c;
    }

    const uint8_t bracket = highlight ? 200 : 70;
    const RGBA bracketColour{bracket, bracket, bracket, 0};
    // For example, G = 0 gives inset 1 and 4-pixel arms, and G = 3 gives inset 4 and 16-pixel
    // arms.
    const int32_t inset = G + 1;

    for (const box2i& r : dirtyRects)
    {
        const nemra::Crop<RGBA> v = nemra::crop(rawMap, r.x0, r.y0, r.x1, r.y1);
        const float ox = static_cast<float>(r.x0), oy = static_cast<float>(r.y0);
        // Each segment runs from column k − 0.5 at the previous value's row to column k at this
        // value's row.
        for (int k = 1; k < kValues; ++k)
        {
            const float c = offsets[k];
            const float dk = static_cast<float>(k) - 69.5f;
            // d is the distance from the centre point (column 69.5, offset 0), scaled by √1.5. The
            // largest d is about 116.5, at c = ±66 and the edge columns, so 117.5 − d/2 stays
            // positive.
            const float d = std::sqrt(1.5f * c * c + 1.5f * dk * dk);
            // Example: k = 70 with c = 0 gives d ≈ 0.61 and alpha 117. k = 69 gives the same d,
            // but odd columns are shifted right once, which gives 58.
            const uint32_t alpha = (static_cast<uint32_t>(static_cast<int32_t>(117.5f - 0.5f * d)) & 255u) >> (k & 1);
            nemra::aaLine(v, static_cast<float>(k) - 0.5f - ox, rows[k - 1] - oy, static_cast<float>(k) - ox,
                          rows[k] - oy, RGBA{255, 255, 255, 0}, static_cast<uint8_t>(alpha));
        }

        // Corner brackets, replacing what is there, only inside r.
        auto put = [&](int32_t x, int32_t y) {
            // Bracket pixels overwrite the raw map instead of blending, and only inside this dirty
            // rectangle.
            if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1)
                rawMap(x, y) = bracketColour;
        };
        // Example for G = 0: the vertical arms cover rows 1–4 and 61–64 at columns 1 and 137, and
        // the horizontal arms cover columns 1–4 and 134–137 at rows 1 and 64.
        for (int32_t t = 0; t < hintLength; ++t)
        {
            // Vertical arms: columns inset and 137 - G, upper and lower.
            put(inset, inset + t);
            put(137 - G, inset + t);
            put(inset, 65 - G - hintLength + t);
            put(137 - G, 65 - G - hintLength + t);
            // Horizontal arms: rows inset and 64 - G, left and right.
            put(inset + t, inset);
            put(inset + t, 64 - G);
            put(138 - G - hintLength + t, inset);
            put(138 - G - hintLength + t, 64 - G);
        }
    }
}

} // namespace quiltra
