// The weighting display: the response it computes from "Weighting" and "Detector Bass", the bars it
// draws, and its redraw when either parameter changes.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "main.h"
#include "nemra/core/nogc.h"
#include "nemra/gui/context.h"
#include "weightdisplay.h"

namespace quiltra {
namespace {

using nemra::RGBA;
using vek::box2i;

struct WeightFixture : ::testing::Test
{
    QuiltraClient* client = nullptr;
    nemra::UIContext context;
    WeightDisplay* display = nullptr;
    nemra::FloatParameter* bass = nullptr;
    nemra::IntegerParameter* weighting = nullptr;

    void SetUp() override
    {
        client = nemra::makeClient<QuiltraClient>();
        bass = static_cast<nemra::FloatParameter*>(client->param(paramDetectorBass));
        weighting = static_cast<nemra::IntegerParameter*>(client->param(paramWeighting));
        display = nemra::mallocNew<WeightDisplay>(&context, bass, weighting);
        display->position = box2i{16, 306, 102, 362};
    }
    void TearDown() override
    {
        nemra::destroyAndFree(display);
        nemra::destroyAndFree(client);
    }

    void set(nemra::FloatParameter* p, double plain) { client->setParameterFromHost(p->index(), float(p->toNormalized(plain))); }
    void set(nemra::IntegerParameter* p, int plain) { client->setParameterFromHost(p->index(), float(p->toNormalized(plain))); }

    std::vector<RGBA> draw()
    {
        std::vector<RGBA> px(86 * 56, RGBA{0, 0, 0, 0});
        nemra::ImageRef<RGBA> diffuse{86, 56, 86 * sizeof(RGBA), px.data()};
        std::vector<nemra::L16> depth(86 * 56);
        std::vector<RGBA> material(86 * 56);
        const box2i all{0, 0, 86, 56};
        display->onDrawPBR(diffuse, nemra::ImageRef<nemra::L16>{86, 56, 86 * 2, depth.data()},
                           nemra::ImageRef<RGBA>{86, 56, 86 * 4, material.data()}, nemra::BoxArray(&all, 1));
        return px;
    }
    // The first row of column j that a bar reached (56 when none).
    static int barTop(const std::vector<RGBA>& px, int j)
    {
        for (int y = 0; y < 56; ++y)
            if (px[size_t(y) * 86 + j].a != 0)
                return y;
        return 56;
    }
};

TEST_F(WeightFixture, FlatAtMinusSixHasZeroDecibelsAtOneKilohertzAndTheBassBelow)
{
    set(weighting, 0);
    set(bass, -6.0);
    display->recomputeWeights();
    EXPECT_NEAR(display->pickWeight(1000.0f), 0.0f, 0.05f);
    EXPECT_NEAR(display->weights[0], -6.0f, 1e-3f); // entry 0 is the bass part alone
    const std::vector<RGBA> px = draw();
    EXPECT_EQ(barTop(px, 48), 28);
    // Even columns grey, odd ones white, both emissive (the blend of a full weight lands one below).
    EXPECT_NEAR(px[28 * 86 + 48].r, 160, 1);
    EXPECT_NEAR(px[28 * 86 + 48].a, 60, 1);
    EXPECT_NEAR(px[40 * 86 + 49].r, 255, 1);
    EXPECT_EQ(barTop(px, 0), 56);                           // columns 0 and 1 are never drawn
    EXPECT_EQ(barTop(px, 1), 56);
}

TEST_F(WeightFixture, FollowsBothParametersAndClampsAtTheRangeEnds)
{
    set(weighting, 0);
    set(bass, -6.0);
    display->recomputeWeights();
    const float low = display->weights[0];
    set(bass, 6.0);
    display->recomputeWeights();
    EXPECT_NEAR(display->weights[0] - low, 12.0f, 1e-3f);
    // The bass band shows in the lowest columns: higher bars at +6 dB than at -6 dB.
    const std::vector<RGBA> high = draw();
    set(bass, -6.0);
    const std::vector<RGBA> normal = draw();
    EXPECT_LT(barTop(high, 3), barTop(normal, 3));
    // Weighting changes the curve: "Sybil" peaks around 3 kHz above the flat response.
    set(weighting, 2);
    display->recomputeWeights();
    EXPECT_GT(display->pickWeight(3000.0f), display->pickWeight(300.0f) + 6.0f);
    // The ends of the pick range: below 0 Hz reads bin 0, beyond Nyquist the last pair.
    EXPECT_FLOAT_EQ(display->pickWeight(-5.0f), display->weights[0]);
    EXPECT_TRUE(std::isfinite(display->pickWeight(1e9f)));
}

TEST_F(WeightFixture, ParameterChangesMarkItDirtyOnThePBRLayer)
{
    nemra::Vec<box2i> rects;
    context.dirtyListPBR.pullAllRectangles(rects);
    rects.clear();
    set(weighting, 1);
    context.dirtyListPBR.pullAllRectangles(rects);
    ASSERT_EQ(rects.length(), 1u);
    EXPECT_EQ(rects[0], (box2i{16, 306, 102, 362}));
    rects.clear();
    set(bass, 0.0);
    context.dirtyListPBR.pullAllRectangles(rects);
    EXPECT_EQ(rects.length(), 1u);
}

} // namespace
} // namespace quiltra
