/*
 * Keeps and draws the gain history. The audio thread interleaves each block's detector levels and
 * linear gains into pairs and pushes them into a timed FIFO. Each onAnimate copies up to kHistory
 * pairs into displayBuffer, and onDrawRaw averages them into one level row and one gained row per
 * column. Mouse handlers change the view fields (viewCentre, viewRange, viewTop, viewBottom,
 * timeScale) and mark the element dirty, while paused is read by both threads.
 */
#include "gaindisplay.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/resources.h"
#include "nemra/graphics/draw.h"
#include "nemra/graphics/imageload.h"
#include "nemra/gui/context.h"
#include "orvale/gui/dosfont.h"

namespace quiltra {

using nemra::RGBA;
using vek::box2i;

namespace {

// Glow weights indexed by the row's offset from the gained curve plus 6, so rows m-6 .. m+6 take
// entries 0 .. 12, strongest at the centre.
constexpr int32_t kGlowAlpha[15] = {1, 2, 4, 8, 16, 32, 32, 32, 16, 8, 4, 2, 1, 0, 0};

// The whole range -160 .. 80 dB over the display's rows.
float fullRangeRow(float v) noexcept { return ((v + 160.0f) * -177.0f) / 240.0f + 177.0f; }

// A row that is not a number (a level or gain that is not finite) goes to the bottom; far rows are
// brought in so that every later conversion to an integer is defined (they are off the display anyway).
float safeRow(float row) noexcept
{
    // NaN would slip through the clamps below, since every comparison with it is false.
    if (!std::isfinite(row))
        return static_cast<float>(GainDisplay::kRows);
    return row < -1000.0f ? -1000.0f : (row > 1000.0f ? 1000.0f : row);
}

// The 81 cells of a compiled-in 9 x 9 map: a cell is set where the picture is light.
void loadBitmap(const unsigned char* bytes, size_t length, uint8_t* cells) noexcept
{
    // Cleared first, so a picture that fails to decode or is not 9 x 9 leaves an empty button
    // rather than stale cells.
    std::memset(cells, 0, 81);
    nemra::IFImage img = nemra::readImageFromMem(bytes, length, 1);
    if (img.pixels != nullptr && img.width == 9 && img.height == 9)
        for (int i = 0; i < 81; ++i)
            cells[i] = img.pixels[i] >= 128 ? 1 : 0;
    std::free(img.pixels);
}

} // namespace

GainDisplay::GainDisplay(nemra::UIContext* context) noexcept : UIElement(context, nemra::flagRaw | nemra::flagAnimated)
{
    fifo.initialize(8192, 32);
    // A failed allocation leaves displayBuffer null; onAnimate and onDrawRaw both check for that,
    // and every column then draws silence.
    displayBuffer = static_cast<Pair*>(std::malloc(sizeof(Pair) * kHistory));
    if (displayBuffer != nullptr)
        for (int i = 0; i < kHistory; ++i)
            displayBuffer[i] = Pair{kSilentLevel, 1.0f};
    loadBitmap(gfx::pause_png, gfx::pause_png_size, pauseBitmap);
    loadBitmap(gfx::play_png, gfx::play_png_size, playBitmap);
}

GainDisplay::~GainDisplay() noexcept
{
    // interleaveBuffer is grown on the audio thread but freed here, so fetchProcessedData must no
    // longer be running.
    fifo.destroy();
    std::free(displayBuffer);
    std::free(interleaveBuffer);
    displayBuffer = nullptr;
    interleaveBuffer = nullptr;
}

void GainDisplay::fetchProcessedData(const float* detectorLevel, const float* gain, int frames,
                                     float sampleRate) noexcept
{
    // While paused nothing enters the FIFO and the history freezes; zero or negative frame counts
    // are ignored.
    if (paused.load(std::memory_order_relaxed) || frames <= 0)
        return;
    // The staging buffer only grows: a block of 512 after one of 1024 reuses the 1024-pair buffer
    // without calling realloc.
    if (interleaveLength < frames)
    {
        void* grown = std::realloc(interleaveBuffer, sizeof(Pair) * static_cast<size_t>(frames));
        if (grown == nullptr)
            return; // the old buffer stays; this block is not shown
        interleaveBuffer = static_cast<Pair*>(grown);
        interleaveLength = frames;
    }
    for (int i = 0; i < frames; ++i)
        interleaveBuffer[i] = Pair{detectorLevel[i], gain[i]};
    fifo.push(interleaveBuffer, frames, sampleRate);
}

void GainDisplay::setInPauseArea(bool b) noexcept
{
    // Only a change marks the element dirty, so steady movement inside or outside the button costs
    // no redraw.
    if (b != inPauseArea)
        setDirtyWhole();
    inPauseArea = b;
}

namespace {
// Inclusive bounds, a few pixels wider on each side than the button drawn at x 7..15, y 159..167,
// so it is easier to hit.
bool inButtonArea(int x, int y) noexcept { return -3 <= x && x <= 25 && 149 <= y && y <= 177; }
} // namespace

void GainDisplay::onMouseMove(int x, int y, int, int, nemra::MouseState) noexcept { setInPauseArea(inButtonArea(x, y)); }

void GainDisplay::onMouseExit() noexcept { setInPauseArea(false); }

bool GainDisplay::onMouseClick(int x, int y, int, bool isDoubleClick, nemra::MouseState) noexcept
{
    if (inButtonArea(x, y))
    {
        paused.exchange(!paused.load(std::memory_order_relaxed));
        // Only the 9 x 9 button cells are redrawn here; the history redraws through onAnimate.
        setDirty(box2i{7, 159, 16, 168});
    }
    else if (isDoubleClick)
    {
        viewCentre = kDefaultCentre;
        viewRange = kDefaultRange;
        viewTop = kDefaultTop;
        viewBottom = kDefaultBottom;
        timeScale = kDefaultTimeScale;
    }
    return true;
}

bool GainDisplay::onMouseWheel(int, int, int, int wheelDeltaY, nemra::MouseState) noexcept
{
    if (wheelDeltaY == 0)
        return false;
    // Each wheel unit changes the values per column by one, upward giving fewer: timeScale 8 with
    // a delta of 3 becomes 5, clamped to 1 .. 8.
    const float t = timeScale - static_cast<float>(wheelDeltaY);
    timeScale = t > 8.0f ? 8.0f : (t < 1.0f ? 1.0f : t);
    setDirtyWhole();
    return true;
}

void GainDisplay::onMouseDrag(int, int, int dx, int dy, nemra::MouseState mstate) noexcept
{
    float e = static_cast<float>(dx);
    if (mstate.shiftPressed)
        e *= 0.1f;
    if (mstate.rightButtonDown)
    {
        // Right-drag: 25 pixels to the right lowers timeScale by 1, for example 8 to 7.
        const float t = timeScale - 0.04f * e;
        timeScale = t > 8.0f ? 8.0f : (t < 1.0f ? 1.0f : t);
    }
    else
    {
        float d = static_cast<float>(dy);
        if (mstate.shiftPressed)
            d *= 0.1f;
        const float R = viewRange;
        // Dragging down moves the centre by 0.5% of the range per pixel; with the default range
        // 94, 20 pixels shift it 9.4 dB.
        float c = viewCentre + d * R * 0.005f;
        viewCentre = c < -140.0f ? -140.0f : (c > 60.0f ? 60.0f : c);
        // Horizontal drag zooms exponentially: 100 pixels to the right multiplies the range by
        // e^-1, 94 to about 34.6, before the 25 .. 400 clamp.
        float range = std::exp(-0.01f * e) * R;
        viewRange = range < 25.0f ? 25.0f : (range > 400.0f ? 400.0f : range);
        const float top = viewCentre + viewRange / 2.0f;
        const float bottom = viewCentre - viewRange / 2.0f;
        // Top and bottom are clamped separately, so near the limits the view is off-centre: centre
        // -140 with range 94 gives top -93 and bottom -160 instead of -187.
        viewTop = top > 80.0f ? 80.0f : top;
        viewBottom = bottom < -160.0f ? -160.0f : bottom;
    }
    setDirtyWhole();
}

void GainDisplay::onAnimate(double dt, double) noexcept
{
    if (!paused.load(std::memory_order_relaxed))
    {
        displayCount = displayBuffer != nullptr ? fifo.readOldestDataAndDropSome(displayBuffer, kHistory, dt, kHistory) : 0;
        if (displayCount > 0)
            silentTime = 0.0f;
        // Redraws go on for half a second after the last non-empty read, then stop until data
        // returns, so an idle display costs nothing.
        if (silentTime < 0.5f)
        {
            setDirtyWhole();
            silentTime += static_cast<float>(dt);
        }
    }
    // The compare-exchange lets only the first onAnimate force a full draw, even while paused.
    bool expected = true;
    if (needsFirstDraw.compare_exchange_strong(expected, false))
        setDirtyWhole();
}

float GainDisplay::levelToRow(float level) const noexcept
{
    // With the default top 5 and bottom -89, a level of -42 gives (1 - 47/94) * 177 = 88.5.
    return (1.0f - (level - viewBottom) / (viewTop - viewBottom)) * 177.0f;
}

void GainDisplay::onDrawRaw(nemra::ImageRef<RGBA> rawMap, nemra::BoxArray dirtyRects) noexcept
{
    // Rows of every column: B the level, A the level after the gain.
    float rowLevel[kColumns];
    float rowGained[kColumns];
    const int32_t H = static_cast<int32_t>(timeScale + 0.5f);
    for (int j = 0; j < kColumns; ++j)
    {
        float sumLevel = 0.0f, sumGain = 0.0f;
        // Column j averages H consecutive slots, the last column ending at the newest: with H = 8
        // column 0 starts at slot 0 and column 277 at 2216; with H = 1 only the last 278 slots are
        // read.
        const int32_t first = kHistory - (kColumns - j) * H;
        for (int32_t t = 0; t < H; ++t)
        {
            const int32_t index = first + t;
            Pair p{kSilentLevel, 1.0f};
            if (index >= 0 && index < displayCount && displayBuffer != nullptr)
                p = displayBuffer[index];
            sumLevel += p.level;
            sumGain += p.gain;
        }
        const float L = sumLevel / static_cast<float>(H);
        const float g = sumGain / static_cast<float>(H);
        // A gain of 0 (or one that is not a positive number) shows as the -200 dB floor.
        float gainDb = -200.0f;
        if (g > 0.0f)
        {
            // 20 * log10(g) written as ln(g) * 20 / ln 10; a gain of 0.5 gives about -6.02 dB.
            const float v = std::log(g) * 8.685889f;
            gainDb = v > -200.0f ? v : -200.0f;
        }
        rowLevel[j] = safeRow(levelToRow(L));
        rowGained[j] = safeRow(levelToRow(L + gainDb));
    }

    const bool dragged = context != nullptr && context->dragged == this;
    const bool isPaused = paused.load(std::memory_order_relaxed);

    for (const box2i& r : dirtyRects)
    {
        // v is the dirty rectangle itself, so everything drawn into it is shifted by (ox, oy); the
        // glow and button write rawMap in absolute coordinates and test the rectangle's bounds
        // themselves.
        const nemra::Crop<RGBA> v = nemra::crop(rawMap, r.x0, r.y0, r.x1, r.y1);
        const float ox = static_cast<float>(r.x0), oy = static_cast<float>(r.y0);

        // 1. Grid.
        for (int n = 80; n >= -160; n -= 20)
        {
            const float y = levelToRow(static_cast<float>(n));
            if (!std::isfinite(y))
                continue;
            nemra::aaLine(v, 0.0f - ox, y - oy, 278.0f - ox, y - oy, RGBA{128, 128, 128, 0},
                          static_cast<uint8_t>(n == 0 ? 128 : 48));
        }

        // 3. Glow and curves.
        for (int j = 1; j < kColumns; ++j)
        {
            const int32_t m = static_cast<int32_t>(rowGained[j] + 0.5f);
            if (j >= r.x0 && j < r.x1)
                for (int32_t row = m - 6; row <= m + 6; ++row)
                    if (row >= r.y0 && row < r.y1)
                        nemra::blendRGBA(rawMap(j, row), RGBA{135, 60, 60, 0},
                                         static_cast<uint32_t>(kGlowAlpha[row - m + 6]));
            const float x0 = static_cast<float>(j - 1) - ox, x1 = static_cast<float>(j) - ox;
            // A segment shows both curves when either end's gained row is more than half a pixel
            // from its level row; otherwise one dimmer level line stands for both.
            if (std::fabs(rowGained[j] - rowLevel[j]) > 0.5f || std::fabs(rowGained[j - 1] - rowLevel[j - 1]) > 0.5f)
            {
                nemra::aaLine(v, x0, rowLevel[j - 1] - oy, x1, rowLevel[j] - oy, RGBA{80, 80, 80, 0});
                nemra::aaLine(v, x0, rowGained[j - 1] - oy, x1, rowGained[j] - oy, RGBA{214, 64, 64, 0});
            }
            else
                nemra::aaLine(v, x0, rowLevel[j - 1] - oy, x1, rowLevel[j] - oy, RGBA{56, 56, 56, 0});
        }

        // 4. The view's range and the time scale, while hovered or dragged.
        if (mouseOver || dragged)
        {
            const uint8_t c = dragged ? 210 : 128;
            const RGBA colour{c, c, c, 0};
            // The bar at columns 276 and 277 marks the visible range on the full -160 .. 80 scale:
            // the default view 5 .. -89 spans rows about 55.3 to 124.6.
            const float top = fullRangeRow(viewTop) - oy, bottom = fullRangeRow(viewBottom) - oy;
            nemra::aaLine(v, 277.0f - ox, top, 277.0f - ox, bottom, colour);
            nemra::aaLine(v, 276.0f - ox, top, 276.0f - ox, bottom, colour);
            // The bottom bar is 277 * timeScale / 8 pixels long: full width at 8, about 34.6 at 1,
            // starting at 242.4.
            const float start = 277.0f - 277.0f * timeScale * 0.125f;
            nemra::aaLine(v, start - ox, 176.0f - oy, 277.0f - ox, 176.0f - oy, colour);
            nemra::aaLine(v, start - ox, 175.0f - oy, 277.0f - ox, 175.0f - oy, colour);
        }

        // 5. Labels, right-aligned to column 274, nine rows above their line.
        const nemra::ImageRef<RGBA> textView = v.toRef();
        for (int n = 80; n >= -160; n -= 20)
        {
            const float y = levelToRow(static_cast<float>(n));
            if (!std::isfinite(y) || y < -1000.0f || y > 1000.0f)
                continue;
            char text[8];
            // text holds the longest label, -160, with its terminator; at 8 pixels per character
            // that label starts at column 274 - 32 = 242.
            const int length = std::snprintf(text, sizeof text, "%d", n);
            orvale::drawDOSText(textView, orvale::DOSFontType::small, text, static_cast<size_t>(length),
                                RGBA{56, 56, 56, 50}, 274 - 8 * length - r.x0,
                                static_cast<int>(y + 0.5f) - 9 - r.y0);
        }

        // 6. Pause or play button, replacing the pixels.
        const uint8_t* cells = isPaused ? playBitmap : pauseBitmap;
        const uint8_t shade = inPauseArea ? 210 : 128;
        for (int k = 0; k < 9; ++k)
            for (int c = 0; c < 9; ++c)
            {
                const int x = 7 + c, y = 159 + k;
                // Set cells overwrite pixels instead of blending; clear cells keep what the
                // earlier steps drew.
                if (cells[k * 9 + c] != 0 && x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1)
                    rawMap(x, y) = RGBA{shade, shade, shade, 0};
            }

        // 7. Its frame while the pointer is over it.
        if (inPauseArea)
        {
            const RGBA colour{210, 210, 210, 0};
            nemra::aaLine(v, 4 - ox, 156 - oy, 4 - ox, 170 - oy, colour);
            nemra::aaLine(v, 17 - ox, 156 - oy, 17 - ox, 170 - oy, colour);
            nemra::aaLine(v, 4 - ox, 156 - oy, 17 - ox, 156 - oy, colour);
            nemra::aaLine(v, 4 - ox, 170 - oy, 17 - ox, 170 - oy, colour);
        }
    }
}

} // namespace quiltra
