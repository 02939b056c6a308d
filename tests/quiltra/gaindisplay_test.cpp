// The gain display: its view (wheel, drag, double-click), the pause button, the audio side's staging
// buffer, the default grid, and levels that are not numbers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <limits>
#include <vector>

#include "gaindisplay.h"
#include "nemra/core/nogc.h"
#include "nemra/gui/context.h"
#include "orvale/gui/dosfont.h"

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

    // Draws the whole display over a background, white unless given.
    std::vector<RGBA> draw(RGBA background = RGBA{255, 255, 255, 255})
    {
        std::vector<RGBA> px(278 * 177, background);
        nemra::ImageRef<RGBA> view{278, 177, 278 * sizeof(RGBA), px.data()};
        const box2i all{0, 0, 278, 177};
        d->onDrawRaw(view, nemra::BoxArray(&all, 1));
        return px;
    }
    static RGBA at(const std::vector<RGBA>& px, int x, int y) { return px[size_t(y) * 278 + x]; }

    // The row of a level in the default view, as the display maps it.
    static float defaultRow(float level) { return (1.0f - (level + 89.0f) / 94.0f) * 177.0f; }
    // A pixel blended towards a colour with an 8-bit weight, every channel alike.
    static RGBA blended(RGBA old, RGBA c, int w)
    {
        const auto ch = [&](uint8_t o, uint8_t n) { return uint8_t(((n * w + o * (255 - w)) * 32897) >> 23); };
        return RGBA{ch(old.r, c.r), ch(old.g, c.g), ch(old.b, c.b), ch(old.a, c.a)};
    }
    static bool grey(RGBA p) { return p.r == p.g && p.g == p.b; }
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

// The glow band follows the level after the gain, 13 rows weighted 1, 2, 4, 8, 16, 32, 32, 32, 16, 8,
// 4, 2, 1 around its rounded row; where the gain lowers the level, the level is drawn grey and the
// level after the gain red. Older columns have a gain of -15 dB, newer ones none.
TEST_F(GainFixture, GlowBandAndCurvesFollowTheLevelAfterTheGain)
{
    const float cut = std::exp(-15.0f / 8.685889f);
    for (int i = 0; i < GainDisplay::kHistory; ++i)
        d->displayBuffer[i] = {-30.0f, i < GainDisplay::kHistory / 2 ? cut : 1.0f};
    d->displayCount = GainDisplay::kHistory;
    const std::vector<RGBA> px = draw();
    const RGBA white{255, 255, 255, 255}, glow{135, 60, 60, 0};
    const int weights[13] = {1, 2, 4, 8, 16, 32, 32, 32, 16, 8, 4, 2, 1};

    // Column 100 (gain -15 dB): band around the row of -45 dB, away from its own red line.
    const int m = int(defaultRow(-45.0f) + 0.5f);
    ASSERT_EQ(m, 94);
    for (int r : {-6, -5, -4, -3, 3, 4, 5, 6})
        EXPECT_EQ(at(px, 100, m + r), blended(white, glow, weights[r + 6])) << "row " << m + r;
    EXPECT_EQ(at(px, 100, m - 7), white);
    EXPECT_EQ(at(px, 100, m + 7), white);
    const RGBA red = at(px, 100, m);
    EXPECT_GT(int(red.r) - int(red.g), 60); // the red curve
    const int levelRow = int(defaultRow(-30.0f) + 0.5f);
    EXPECT_TRUE(grey(at(px, 100, levelRow))); // the level in grey, no glow around it
    EXPECT_LT(at(px, 100, levelRow).r, 200);
    EXPECT_EQ(at(px, 100, levelRow - 4), white);

    // Column 200 (no gain): the band sits on the level itself and nothing is red below it.
    for (int r : {-6, -5, -4, 4, 5, 6})
        EXPECT_EQ(at(px, 200, levelRow + r), blended(white, glow, weights[r + 6])) << "row " << levelRow + r;
    EXPECT_EQ(at(px, 200, m), white);
}

// While the pointer is over the display (or it is dragged), the shown range stands as a bar in the
// last two columns between the rows of viewTop and viewBottom on the whole -160 .. 80 dB scale, and
// the time scale as a bar along the bottom two rows ending at the right edge; lighter while dragged.
TEST_F(GainFixture, HoverShowsTheRangeAndTimeBars)
{
    d->timeScale = 4; // the time bar starts at column 277 - 277 x 4 / 8 = 138.5
    std::vector<RGBA> px = draw();
    const RGBA white{255, 255, 255, 255};
    for (auto [x, y] : {std::pair{277, 90}, std::pair{276, 90}, std::pair{200, 175}, std::pair{200, 176}})
        EXPECT_EQ(at(px, x, y), white) << x << "," << y;

    d->mouseOver = true;
    px = draw();
    // The whole scale maps -160 .. 80 dB to rows 177 .. 0: top 5 dB at 55.3, bottom -89 dB at 124.6.
    for (int x : {276, 277})
    {
        for (int y : {58, 90, 122})
        {
            EXPECT_TRUE(grey(at(px, x, y))) << x << "," << y;
            EXPECT_LT(at(px, x, y).r, 200) << x << "," << y;
        }
        EXPECT_EQ(at(px, x, 52), white) << x;
        EXPECT_EQ(at(px, x, 128), white) << x;
    }
    for (int x : {140, 200, 270})
    {
        EXPECT_TRUE(grey(at(px, x, 175)) && at(px, x, 175).r < 200) << x;
        EXPECT_TRUE(grey(at(px, x, 176)) && at(px, x, 176).r < 200) << x;
        EXPECT_EQ(at(px, x, 173), white) << x;
    }
    EXPECT_EQ(at(px, 136, 175), white);
    EXPECT_EQ(at(px, 100, 176), white);
    const int hovered = at(px, 277, 90).r;

    context.dragged = d; // dragged: the same bars, lighter
    d->mouseOver = false;
    px = draw();
    EXPECT_TRUE(grey(at(px, 277, 90)));
    EXPECT_GT(at(px, 277, 90).r, hovered + 50);
    EXPECT_TRUE(grey(at(px, 200, 176)));
    EXPECT_LT(at(px, 200, 176).r, 255);
    context.dragged = nullptr;
}

// Each label is its level's number, right-aligned to column 274 and nine rows above its grid line.
TEST_F(GainFixture, LabelsStandAboveTheirGridLines)
{
    const std::vector<RGBA> px = draw();
    for (int n : {0, -20, -60})
    {
        SCOPED_TRACE(n);
        const std::string text = std::to_string(n);
        const int x = 274 - 8 * int(text.size()), y = int(defaultRow(float(n)) + 0.5f) - 9;
        std::vector<RGBA> expected(278 * 177, RGBA{255, 255, 255, 255});
        orvale::drawDOSText(nemra::ImageRef<RGBA>{278, 177, 278 * sizeof(RGBA), expected.data()},
                            orvale::DOSFontType::small, text.c_str(), text.size(), RGBA{56, 56, 56, 50}, x, y);
        int inked = 0;
        for (int row = std::max(y, 0); row < y + 8; ++row)
            for (int col = x; col < 274; ++col)
            {
                EXPECT_EQ(at(px, col, row), at(expected, col, row)) << col << "," << row;
                inked += at(expected, col, row).a != 255;
            }
        EXPECT_GT(inked, 6);
    }
}

// Over the pause area the button and a frame around it light up; paused, the button is a triangle.
TEST_F(GainFixture, PauseAreaFrameAndPlayButton)
{
    const RGBA black{0, 0, 0, 255}, lit{210, 210, 210, 0}, idle{128, 128, 128, 0};
    std::vector<RGBA> px = draw(black);
    EXPECT_EQ(at(px, 8, 159), idle);
    for (auto [x, y] : {std::pair{4, 163}, std::pair{17, 163}, std::pair{10, 156}, std::pair{10, 170}})
        EXPECT_EQ(at(px, x, y), black) << x << "," << y;

    d->onMouseMove(10, 160, 0, 0, none);
    ASSERT_TRUE(d->inPauseArea);
    px = draw(black);
    EXPECT_EQ(at(px, 8, 163), lit);    // pause bar, cell (1, 4)
    EXPECT_EQ(at(px, 10, 163), black); // between the bars, cell (3, 4)
    for (auto [x, y] : {std::pair{4, 163}, std::pair{17, 163}, std::pair{10, 156}, std::pair{10, 170}})
    {
        EXPECT_TRUE(grey(at(px, x, y))) << x << "," << y; // the frame in the lit colour
        EXPECT_GE(at(px, x, y).r, 200) << x << "," << y;
    }

    ASSERT_TRUE(d->onMouseClick(10, 160, 0, false, none));
    ASSERT_TRUE(d->paused);
    px = draw(black);
    EXPECT_EQ(at(px, 13, 163), lit);  // the triangle's tip, cell (6, 4)
    EXPECT_EQ(at(px, 10, 163), lit);  // cell (3, 4)
    EXPECT_EQ(at(px, 8, 163), black); // cell (1, 4): a pause bar, not part of the triangle
    EXPECT_EQ(at(px, 14, 163), black);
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
