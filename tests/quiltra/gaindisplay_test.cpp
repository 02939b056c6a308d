// The gain display: its view (wheel, drag, double-click), the pause button, the audio side's staging
// buffer, the default grid, and levels that are not numbers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gaindisplay.h"
#include "nemra/core/nogc.h"
#include "nemra/gui/context.h"

namespace quiltra {
namespace {

using nemra::RGBA;
using vek::box2i;

struct GainFixture : ::testing::Test
{
    nemra::UIContext context;
    GainDisplay* d = nullptr;
    const nemra::MouseState none{};

    void SetUp() override
    {
        d = nemra::mallocNew<GainDisplay>(&context);
        d->position = box2i{174, 69, 452, 246};
    }
    void TearDown() override { nemra::destroyAndFree(d); }

    // Draws the whole display over white.
    std::vector<RGBA> draw()
    {
        std::vector<RGBA> px(278 * 177, RGBA{255, 255, 255, 255});
        nemra::ImageRef<RGBA> view{278, 177, 278 * sizeof(RGBA), px.data()};
        const box2i all{0, 0, 278, 177};
        d->onDrawRaw(view, nemra::BoxArray(&all, 1));
        return px;
    }
    static RGBA at(const std::vector<RGBA>& px, int x, int y) { return px[size_t(y) * 278 + x]; }
};

TEST_F(GainFixture, WheelChangesTheTimeScaleWithinOneToEight)
{
    EXPECT_FALSE(d->onMouseWheel(10, 10, 0, 0, none));
    EXPECT_TRUE(d->onMouseWheel(10, 10, 0, -1, none));
    EXPECT_FLOAT_EQ(d->timeScale, 8.0f);
    EXPECT_TRUE(d->onMouseWheel(10, 10, 0, 1, none));
    EXPECT_FLOAT_EQ(d->timeScale, 7.0f);
    EXPECT_TRUE(d->onMouseWheel(10, 10, 0, 20, none));
    EXPECT_FLOAT_EQ(d->timeScale, 1.0f);
}

TEST_F(GainFixture, DragPansAndZoomsTheScaleAndDoubleClickRestoresIt)
{
    d->onMouseDrag(0, 0, 100, 0, none);
    EXPECT_NEAR(d->viewRange, 94.0f / std::exp(1.0f), 1e-3f);
    EXPECT_NEAR(d->viewTop, -42.0f + d->viewRange / 2, 1e-4f);
    nemra::MouseState shift{};
    shift.shiftPressed = true;
    const float r = d->viewRange;
    d->onMouseDrag(0, 0, 100, 0, shift);
    EXPECT_NEAR(d->viewRange, r / std::exp(0.1f), 1e-3f);
    // Dragging down moves towards higher levels, never past the limits.
    for (int k = 0; k < 100; ++k)
        d->onMouseDrag(0, 0, -100, 100, none);
    EXPECT_FLOAT_EQ(d->viewCentre, 60.0f);
    EXPECT_FLOAT_EQ(d->viewRange, 400.0f);
    EXPECT_FLOAT_EQ(d->viewTop, 80.0f);
    EXPECT_FLOAT_EQ(d->viewBottom, -140.0f);
    // The right button changes the time scale instead.
    nemra::MouseState right{};
    right.rightButtonDown = true;
    d->onMouseDrag(0, 0, 50, 0, right);
    EXPECT_FLOAT_EQ(d->timeScale, 6.0f);
    EXPECT_FLOAT_EQ(d->viewCentre, 60.0f);
    // A double click away from the button restores everything.
    EXPECT_TRUE(d->onMouseClick(100, 50, 0, true, none));
    EXPECT_FLOAT_EQ(d->viewCentre, -42.0f);
    EXPECT_FLOAT_EQ(d->viewRange, 94.0f);
    EXPECT_FLOAT_EQ(d->viewTop, 5.0f);
    EXPECT_FLOAT_EQ(d->viewBottom, -89.0f);
    EXPECT_FLOAT_EQ(d->timeScale, 8.0f);
}

TEST_F(GainFixture, PauseTogglesByItsButtonOnlyAndStopsTheFlow)
{
    EXPECT_TRUE(d->onMouseClick(0, 148, 0, false, none));
    EXPECT_FALSE(d->paused);
    EXPECT_TRUE(d->onMouseClick(0, 150, 0, false, none));
    EXPECT_TRUE(d->paused);
    // A double click on the button toggles it and does not reset the view.
    d->timeScale = 3;
    EXPECT_TRUE(d->onMouseClick(25, 177, 0, true, none));
    EXPECT_FALSE(d->paused);
    EXPECT_FLOAT_EQ(d->timeScale, 3.0f);
    // While paused the audio side stages nothing and ticks read nothing.
    d->paused = true;
    std::vector<float> level(512, -20.0f), gain(512, 0.5f);
    for (int k = 0; k < 20; ++k)
        d->fetchProcessedData(level.data(), gain.data(), 512, 44100.0f);
    EXPECT_EQ(d->interleaveLength, 0);
    d->onAnimate(1.0 / 60, 0);
    EXPECT_EQ(d->displayCount, 0);
    d->paused = false;
    for (int k = 0; k < 20; ++k)
        d->fetchProcessedData(level.data(), gain.data(), 512, 44100.0f);
    d->onAnimate(1.0 / 60, 0);
    EXPECT_GT(d->displayCount, 0);
    EXPECT_FLOAT_EQ(d->displayBuffer[0].level, -20.0f);
    EXPECT_FLOAT_EQ(d->displayBuffer[0].gain, 0.5f);
}

TEST_F(GainFixture, StagingBufferGrowsOnlyForALongerBlock)
{
    std::vector<float> level(600, -10.0f), gain(600, 1.0f);
    d->fetchProcessedData(level.data(), gain.data(), 100, 44100.0f);
    EXPECT_EQ(d->interleaveLength, 100);
    const GainDisplay::Pair* first = d->interleaveBuffer;
    d->fetchProcessedData(level.data(), gain.data(), 50, 44100.0f);
    d->fetchProcessedData(level.data(), gain.data(), 100, 44100.0f);
    EXPECT_EQ(d->interleaveLength, 100);
    EXPECT_EQ(d->interleaveBuffer, first);
    d->fetchProcessedData(level.data(), gain.data(), 600, 44100.0f);
    EXPECT_EQ(d->interleaveLength, 600);
    d->fetchProcessedData(level.data(), gain.data(), 0, 44100.0f);
    EXPECT_EQ(d->interleaveLength, 600);
}

TEST_F(GainFixture, DefaultViewGridAndSilentHistory)
{
    EXPECT_NEAR(d->levelToRow(0.0f), 9.415f, 1e-2f);
    EXPECT_NEAR(d->levelToRow(-20.0f), 47.074f, 1e-2f);
    const std::vector<RGBA> px = draw();
    // The 0 dB line (alpha 128) is darker than the -20 dB one (alpha 48), away from the labels.
    const int zeroRow = int(d->levelToRow(0.0f) + 0.5f), twentyRow = int(d->levelToRow(-20.0f) + 0.5f);
    int darkest0 = 255, darkest20 = 255;
    for (int y = zeroRow - 1; y <= zeroRow + 1; ++y)
        darkest0 = std::min<int>(darkest0, at(px, 100, y).r);
    for (int y = twentyRow - 1; y <= twentyRow + 1; ++y)
        darkest20 = std::min<int>(darkest20, at(px, 100, y).r);
    EXPECT_LT(darkest0, darkest20);
    EXPECT_LT(darkest20, 255);
    // The silent history (-110 dB) lies below the default bottom: no curve and no glow inside.
    for (int y = 126; y < 156; ++y) // between the -60 and -80 dB lines
        EXPECT_EQ(at(px, 140, y), (RGBA{255, 255, 255, 255})) << y;
    // The pause button's bars.
    EXPECT_EQ(at(px, 8, 160), (RGBA{128, 128, 128, 0}));
    EXPECT_EQ(at(px, 10, 163).a, 255);
}

TEST_F(GainFixture, LevelsAndGainsThatAreNotNumbersDrawAtTheBottom)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Levels that are not finite: both curves at the bottom, nothing in the middle but the grid.
    const GainDisplay::Pair oddLevels[] = {{nan, 1.0f}, {inf, 1.0f}, {-inf, 1.0f}, {nan, nan}};
    for (int i = 0; i < GainDisplay::kHistory; ++i)
        d->displayBuffer[i] = oddLevels[(i / 8) % 4];
    d->displayCount = GainDisplay::kHistory;
    std::vector<RGBA> px = draw();
    for (int y = 60; y < 120; ++y)
        for (int x = 10; x < 200; ++x)
            EXPECT_GE(at(px, x, y).r, 200) << x << "," << y;
    // A gain of 0 (or one that is not a positive number): the level after it sits at the bottom, so
    // no red curve or glow shows above it; the level itself is drawn.
    const GainDisplay::Pair oddGains[] = {{-20.0f, 0.0f}, {-20.0f, nan}, {-20.0f, -1.0f}, {-20.0f, inf}};
    for (int i = 0; i < GainDisplay::kHistory; ++i)
        d->displayBuffer[i] = oddGains[(i / 8) % 4];
    px = draw();
    for (int y = 0; y < 170; ++y)
        for (int x = 10; x < 200; ++x)
        {
            const RGBA p = at(px, x, y);
            EXPECT_LE(int(p.r) - int(p.g), 40) << x << "," << y;
        }
}

TEST_F(GainFixture, ButtonMapsComeFromThePictures)
{
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
        {
            const bool pause = x == 1 || x == 2 || x == 5 || x == 6;
            const int last[9] = {2, 3, 4, 5, 6, 5, 4, 3, 2};
            const bool play = x >= 2 && x <= last[y];
            EXPECT_EQ(d->pauseBitmap[y * 9 + x], pause ? 1 : 0) << x << "," << y;
            EXPECT_EQ(d->playBitmap[y * 9 + x], play ? 1 : 0) << x << "," << y;
        }
}

} // namespace
} // namespace quiltra
