// The waveform display: shared zoom by mouse and wheel, the line and brackets it draws, redraws that
// stop after silence, samples that are not numbers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "nemra/core/nogc.h"
#include "nemra/gui/context.h"
#include "waveform.h"

namespace quiltra {
namespace {

using nemra::RGBA;
using vek::box2i;

struct WaveformFixture : ::testing::Test
{
    nemra::UIContext context;
    Waveform* wave = nullptr;

    void SetUp() override
    {
        wave = nemra::mallocNew<Waveform>(&context);
        wave->position = box2i{0, 0, 139, 66};
    }
    void TearDown() override { nemra::destroyAndFree(wave); }

    std::vector<box2i> pullRaw()
    {
        nemra::Vec<box2i> v;
        context.dirtyListRaw.pullAllRectangles(v);
        return std::vector<box2i>(v.begin(), v.end());
    }

    // Draws the display over black into a 139 x 66 picture.
    std::vector<RGBA> draw(box2i area = box2i{0, 0, 139, 66})
    {
        std::vector<RGBA> px(139 * 66, RGBA{0, 0, 0, 255});
        nemra::ImageRef<RGBA> view{139, 66, 139 * sizeof(RGBA), px.data()};
        wave->onDrawRaw(view, nemra::BoxArray(&area, 1));
        return px;
    }
};

TEST_F(WaveformFixture, ZoomStepsByClickAndWheelAndIsShared)
{
    EXPECT_EQ(Waveform::verticalZoomLevel.load(), 1);
    Waveform* other = nemra::mallocNew<Waveform>(&context);
    const nemra::MouseState none{};
    Waveform::verticalZoomLevel = 0;
    EXPECT_TRUE(wave->onMouseClick(5, 5, int(nemra::MouseButton::right), false, none));
    EXPECT_EQ(Waveform::verticalZoomLevel.load(), 3);
    EXPECT_TRUE(other->onMouseClick(5, 5, int(nemra::MouseButton::left), false, none)); // the other one changes both
    EXPECT_EQ(Waveform::verticalZoomLevel.load(), 0);
    pullRaw();
    EXPECT_FALSE(wave->onMouseWheel(5, 5, 0, -1, none)); // already at 0
    EXPECT_TRUE(pullRaw().empty());
    EXPECT_TRUE(wave->onMouseWheel(5, 5, 0, 1, none));
    EXPECT_TRUE(wave->onMouseWheel(5, 5, 0, 1, none));
    EXPECT_TRUE(wave->onMouseWheel(5, 5, 0, 1, none));
    EXPECT_EQ(Waveform::verticalZoomLevel.load(), 3);
    EXPECT_FALSE(wave->onMouseWheel(5, 5, 0, 1, none)); // already at 3
    EXPECT_EQ(Waveform::verticalZoomLevel.load(), 3);
    nemra::destroyAndFree(other);
    // A new display starts at index 1 again.
    Waveform* third = nemra::mallocNew<Waveform>(&context);
    EXPECT_EQ(Waveform::verticalZoomLevel.load(), 1);
    nemra::destroyAndFree(third);
}

TEST_F(WaveformFixture, SilentLineRunsAlongTheCentreRowBrightestInTheMiddle)
{
    const std::vector<RGBA> px = draw();
    auto at = [&](int x, int y) { return px[size_t(y) * 139 + x]; };
    // Row 33 carries the line; rows well away from it stay black except the brackets.
    for (int x = 3; x < 136; ++x)
        EXPECT_GT(at(x, 33).r, 0) << x;
    for (int x = 20; x < 120; ++x)
    {
        EXPECT_EQ(at(x, 20).r, 0) << x;
        EXPECT_EQ(at(x, 45).r, 0) << x;
    }
    // Brightest in the middle, fading to the sides; odd columns at half strength.
    EXPECT_GT(at(70, 33).r, at(2, 33).r);
    EXPECT_GT(at(70, 33).r, at(136, 33).r);
    EXPECT_LT(at(69, 33).r, at(70, 33).r);
    EXPECT_LE(at(70, 33).r, 117);
    EXPECT_GE(at(70, 33).r, 60);
}

TEST_F(WaveformFixture, BracketsShowTheZoomAndTheHighlight)
{
    struct Case
    {
        int zoom;
        int inset;
        int arm;
    };
    for (Case c : {Case{0, 1, 4}, Case{1, 2, 8}, Case{3, 4, 16}})
    {
        Waveform::verticalZoomLevel = c.zoom;
        Waveform::oneWaveformHasMouseOver = false;
        std::vector<RGBA> px = draw();
        auto at = [&](int x, int y) { return px[size_t(y) * 139 + x]; };
        const int G = c.zoom;
        EXPECT_EQ(at(c.inset, c.inset), (RGBA{70, 70, 70, 0}));
        EXPECT_EQ(at(c.inset, c.inset + c.arm - 1), (RGBA{70, 70, 70, 0}));
        EXPECT_EQ(at(c.inset, c.inset + c.arm).a, 255); // one past the arm: untouched
        EXPECT_EQ(at(137 - G, 64 - G), (RGBA{70, 70, 70, 0}));
        EXPECT_EQ(at(138 - G - c.arm, 64 - G), (RGBA{70, 70, 70, 0}));
        EXPECT_EQ(at(137 - G - c.arm, 64 - G).a, 255);
        Waveform::oneWaveformHasMouseOver = true;
        px = draw();
        EXPECT_EQ(at(c.inset, c.inset), (RGBA{200, 200, 200, 0}));
    }
    // A dirty rectangle over the right half draws only the right brackets.
    Waveform::verticalZoomLevel = 1;
    const std::vector<RGBA> px = draw(box2i{70, 0, 139, 66});
    EXPECT_EQ(px[2 * 139 + 2].a, 255);
    EXPECT_EQ(px[2 * 139 + 135], (RGBA{200, 200, 200, 0}));
    EXPECT_EQ(px[33 * 139 + 30].r, 0); // the left half of the line neither
    Waveform::oneWaveformHasMouseOver = false;
}

TEST_F(WaveformFixture, ValuesThatAreNotNumbersDrawAsZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int k = 0; k < Waveform::kValues; ++k)
        wave->displayBuffer[k] = 0.0f;
    wave->displayCount = Waveform::kValues;
    const std::vector<RGBA> zeros = draw();
    for (int k = 0; k < Waveform::kValues; ++k)
        wave->displayBuffer[k] = (k % 3 == 0) ? nan : (k % 3 == 1 ? inf : -inf);
    const std::vector<RGBA> odd = draw();
    EXPECT_EQ(std::memcmp(zeros.data(), odd.data(), zeros.size() * sizeof(RGBA)), 0);
}

TEST_F(WaveformFixture, RedrawsWhileSoundAndStopsShortlyAfterSilence)
{
    const double dt = 1.0 / 60.0;
    wave->onAnimate(dt, 0);
    pullRaw();
    // Sound: 44100 Hz, a block of 0.25 amplitude keeps the display drawing.
    std::vector<float> block(512, 0.25f);
    for (int i = 0; i < 40; ++i)
        wave->fifo.push(block.data(), 512, 44100.0f);
    for (int t = 0; t < 5; ++t)
    {
        wave->onAnimate(dt, 0);
        EXPECT_FALSE(pullRaw().empty());
    }
    // Then silence long enough to flush every stored value: it stops within a little over 0.1 s
    // after the last non-silent value has left the buffer, and stays stopped.
    std::vector<float> quiet(512, 0.0f);
    for (int i = 0; i < 2000; ++i)
        wave->fifo.push(quiet.data(), 512, 44100.0f);
    int ticks = 0;
    while (ticks < 1000)
    {
        wave->onAnimate(dt, 0);
        if (pullRaw().empty())
            break;
        ++ticks;
    }
    EXPECT_LT(ticks, 1000);
    for (int t = 0; t < 30; ++t)
    {
        wave->onAnimate(dt, 0);
        EXPECT_TRUE(pullRaw().empty());
    }
}

} // namespace
} // namespace quiltra
