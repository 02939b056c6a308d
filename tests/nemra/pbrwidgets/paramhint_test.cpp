#include "nemra/pbrwidgets/paramhint.h"

#include <gtest/gtest.h>

#include <string>

#include "gfx/resources.h"
#include "widget_harness.h"

using namespace nemra;
using vek::box2i;
using widget_test::Fixture;
using widget_test::Maps;

namespace {

struct HintFixture : Fixture
{
    explicit HintFixture(Parameter* p = nullptr)
        : font(quiltra::gfx::Lato_Semibold_ttf, quiltra::gfx::Lato_Semibold_ttf_size)
    {
        hint = mallocNew<UIParamHint>(context, p != nullptr ? p : floatParam(), &font);
        hint->position = box2i{0, 0, 40, 20};
    }
    ~HintFixture() { destroyAndFree(hint); }

    // Ticks of dt until the time reaches t (from now); returns the visibility after each.
    std::vector<float> run(double seconds, double dt = 0.01)
    {
        std::vector<float> seen;
        for (double t = 0; t < seconds - 1e-9; t += dt)
        {
            hint->onAnimate(dt, 0);
            seen.push_back(hint->visibility);
        }
        return seen;
    }

    Font font;
    UIParamHint* hint;
};

std::string text(TextRef t) { return std::string(t.ptr, t.length); }

} // namespace

TEST(ParamHint, HostChangesOutsideAnEditNeitherShowNorRebuild)
{
    HintFixture f;
    f.floatParam()->setFromHost(0.25);
    f.run(1.0);
    EXPECT_EQ(f.hint->visibility, 0.0f);
    EXPECT_EQ(f.hint->displayText.length, 0u);
    EXPECT_FALSE(f.hint->parameterChanged.load()); // consumed
}

TEST(ParamHint, TimelineOfShowHoldAndFade)
{
    HintFixture f;
    f.floatParam()->beginParamEdit();
    f.floatParam()->setFromGUINormalized(0.75);
    std::vector<float> v = f.run(0.15);
    EXPECT_LT(v[13], 1.0f);
    EXPECT_EQ(v[14], 1.0f); // 0.15 s after the first tick
    EXPECT_EQ(text(f.hint->displayText), "0.75 ");
    f.run(2.0); // held at full while the edit lasts
    EXPECT_EQ(f.hint->visibility, 1.0f);
    f.floatParam()->endParamEdit();
    v = f.run(0.84);
    EXPECT_EQ(v.back(), 1.0f); // stays about 0.85 s...
    v = f.run(0.32);
    EXPECT_LT(v[3], 1.0f);
    EXPECT_EQ(v.back(), 0.0f); // ...then fades out over 0.3 s
    EXPECT_GT(v[v.size() - 4], 0.0f);
    f.pullPBR();
    f.run(0.1);
    EXPECT_TRUE(f.pullPBR().empty()); // hidden and idle: no redraws
}

TEST(ParamHint, TextsAreValueSpaceUnit)
{
    {
        HintFixture f(nullptr);
        destroyAndFree(f.hint);
        f.hint = mallocNew<UIParamHint>(f.context, f.dryMixParam(), &f.font);
        f.dryMixParam()->beginParamEdit();
        f.run(0.01);
        EXPECT_EQ(text(f.hint->displayText), "-inf dB"); // Dry Mix at its default
        f.dryMixParam()->endParamEdit();
    }
    HintFixture f(nullptr);
    destroyAndFree(f.hint);
    f.hint = mallocNew<UIParamHint>(f.context, f.timeParam(), &f.font);
    f.timeParam()->beginParamEdit();
    f.timeParam()->setFromGUI(2.5);
    f.run(0.01);
    EXPECT_EQ(text(f.hint->displayText), "2.50 ms");
    f.timeParam()->setFromGUI(-7.25);
    f.run(0.01);
    EXPECT_EQ(text(f.hint->displayText), "-7.25 ms"); // rebuilt on the tick after each change
    f.timeParam()->endParamEdit();
}

TEST(ParamHint, QuarterVisibleShowsThePanelRisingAtHalfOpacity)
{
    HintFixture f;
    f.hint->labelDepthFrom = 5000;
    f.hint->visibility = 0.25f; // s = 0.5, e = 0
    f.hint->setDirtyWhole();
    Maps maps(40, 20);
    maps.render(*f.hint);
    const UIParamHint& h = *f.hint;
    for (int y : {0, 9, 10, 19})
        EXPECT_EQ((*h.diffuseOpacity)(20, y).l, 128) << y;
    EXPECT_EQ((*h.depthImage)(20, 9).l, 15000); // above the panel: the reset
    EXPECT_EQ((*h.depthImage)(20, 10).l, 5000); // the label at 80 %, clipped to the panel: rows 10 to 17
    EXPECT_EQ((*h.depthImage)(20, 17).l, 5000);
    EXPECT_EQ((*h.depthImage)(20, 18).l, 0);    // the panel
    EXPECT_EQ((*h.depthImage)(2, 12).l, 0);     // left of the label (inset 4)
    EXPECT_EQ((*h.depthImage)(4, 12).l, 5000);
    EXPECT_EQ((*h.materialImage)(20, 12), h.labelMaterial);

    f.hint->visibility = 1.0f;
    f.hint->setDirtyWhole();
    maps.render(*f.hint);
    EXPECT_EQ((*h.depthImage)(0, 0).l, 50000); // the label covers the whole element
    EXPECT_EQ((*h.depthImage)(39, 19).l, 50000);
    EXPECT_EQ((*h.materialOpacity)(0, 0).l, 255);

    f.hint->visibility = 0.0f;
    f.hint->setDirtyWhole();
    Maps hidden(40, 20);
    hidden.render(*f.hint);
    EXPECT_EQ((*h.diffuseOpacity)(20, 19).l, 0); // hidden: the masks keep the reset's 0
    EXPECT_EQ(hidden.depth(20, 19).l, 20000);
}
