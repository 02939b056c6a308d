// The waveform display: shared zoom by mouse and wheel, the line and brackets it draws, redraws that
// stop after silence, samples that are not numbers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "nemra/core/nogc.h"
#include "nemra/graphics/draw.h"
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
    void TearDown() override
    {
        nemra::destroyAndFree(wave);
        Waveform::verticalZoomLevel = 1;
    }

    // Counts the ticks of dt seconds that declare the display dirty, up to `ticks` ticks.
    int redrawingTicks(double dt, int ticks)
    {
        int dirty = 0;
        for (int t = 0; t < ticks; ++t)
        {
            wave->onAnimate(dt, 0);
            dirty += pullRaw().empty() ? 0 : 1;
        }
        return dirty;
    }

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

// Column k of the line as the display draws it: its row offset c_k, clamped to +-66, and its alpha, from
// the distance of the point to the middle of the display, halved in odd columns.
float offsetOf(float s, int zoom)
{
    const float c = s * (Waveform::kZoomLevels[zoom] * 33.0f);
    return std::min(66.0f, std::max(-66.0f, c));
}
uint8_t alphaOf(int k, float c)
{
    const float dk = float(k) - 69.5f;
    return uint8_t((uint32_t(int32_t(117.5f - 0.5f * std::sqrt(1.5f * c * c + 1.5f * dk * dk))) & 255u) >> (k & 1));
}

TEST(WaveformLine, AlphaOfTheSilentLine)
{
    EXPECT_EQ(alphaOf(70, 0), 117);
    EXPECT_EQ(alphaOf(69, 0), 58);
    EXPECT_EQ(alphaOf(2, 0), 76);
    EXPECT_EQ(alphaOf(1, 0), 37);
    EXPECT_EQ(alphaOf(138, 0), 75);
}

// The line's band of rows 20 to 45, which no bracket reaches at any zoom, equals the line worked out
// column by column above and drawn with the same primitive: its rows (positive values below the
// centre, clamped at 66) and alphas.
TEST_F(WaveformFixture, LineRowsAndAlphasFollowTheColumnFormula)
{
    struct Case
    {
        const char* what;
        int zoom;
        float (*value)(int k);
    };
    const Case cases[] = {
        {"silence", 1, [](int) { return 0.0f; }},
        {"a slow sine", 1, [](int k) { return 0.4f * std::sin(0.09f * float(k)); }},
        {"past the clamp both ways", 3, [](int k) { return k % 4 == 0 ? 0.3f : (k % 4 == 2 ? -0.45f : 0.02f); }},
        {"full scale at the least zoom", 0, [](int k) { return k % 2 == 0 ? 1.5f : -0.1f; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Waveform::verticalZoomLevel = c.zoom;
        for (int k = 0; k < Waveform::kValues; ++k)
            wave->displayBuffer[k] = c.value(k);
        wave->displayCount = Waveform::kValues;
        const std::vector<RGBA> got = draw();

        std::vector<RGBA> expected(139 * 66, RGBA{0, 0, 0, 255});
        const nemra::ImageRef<RGBA> view{139, 66, 139 * sizeof(RGBA), expected.data()};
        const nemra::Crop<RGBA> all = nemra::crop(view, 0, 0, 139, 66);
        for (int k = 1; k < Waveform::kValues; ++k)
        {
            const float before = offsetOf(c.value(k - 1), c.zoom), here = offsetOf(c.value(k), c.zoom);
            nemra::aaLine(all, float(k) - 0.5f, 33.0f + before, float(k), 33.0f + here, RGBA{255, 255, 255, 0},
                          alphaOf(k, here));
        }
        for (int y = 20; y <= 45; ++y)
            for (int x = 0; x < 139; ++x)
                ASSERT_EQ(got[size_t(y) * 139 + x], expected[size_t(y) * 139 + x]) << x << "," << y;
    }
}

// Values beyond the clamp draw exactly as the clamp value: at magnification 8, 0.25 already reaches it.
TEST_F(WaveformFixture, OffsetsAreClampedAt66)
{
    Waveform::verticalZoomLevel = 3;
    const auto drawAlternating = [&](float v) {
        for (int k = 0; k < Waveform::kValues; ++k)
            wave->displayBuffer[k] = k % 2 == 0 ? v : 0.0f;
        wave->displayCount = Waveform::kValues;
        return draw();
    };
    EXPECT_EQ(drawAlternating(0.3f), drawAlternating(0.25f));
    EXPECT_EQ(drawAlternating(-7.0f), drawAlternating(-0.25f));
    EXPECT_NE(drawAlternating(0.24f), drawAlternating(0.25f));
}

// Values of magnitude above 1e-10 count as sound and keep the display redrawing; smaller ones are
// silence, after which it redraws for 0.1 s: four ticks of 30 ms (at 0, 30, 60 and 90 ms of silence).
TEST_F(WaveformFixture, SilenceThresholdAndTheTenthOfASecondAfterIt)
{
    EXPECT_EQ(redrawingTicks(0.03, 20), 4);
    for (float level : {2e-10f, -2e-10f, 5e-11f})
    {
        SCOPED_TRACE(level);
        nemra::destroyAndFree(wave);
        wave = nemra::mallocNew<Waveform>(&context);
        wave->position = box2i{0, 0, 139, 66};
        std::vector<float> block(512, level);
        for (int i = 0; i < 600; ++i) // more than the 1024 values the display keeps
            wave->fifo.push(block.data(), 512, 44100.0f);
        const int ticks = redrawingTicks(0.03, 60);
        EXPECT_EQ(ticks, std::fabs(level) > 1e-10f ? 60 : 4);
    }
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
