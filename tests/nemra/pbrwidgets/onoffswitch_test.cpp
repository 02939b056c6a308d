#include "nemra/pbrwidgets/onoffswitch.h"

#include <gtest/gtest.h>

#include "widget_harness.h"

using namespace nemra;
using vek::box2i;
using widget_test::Fixture;
using widget_test::Maps;

namespace {
using Events = std::vector<std::string>;
}

TEST(OnOffSwitch, EveryClickFlipsWithAGesturePairAndAltSetsTheDefault)
{
    Fixture f;
    UIOnOffSwitch sw(f.context, f.flagParam());
    sw.position = box2i{0, 0, 19, 27};
    f.host.clear();
    EXPECT_TRUE(sw.onMouseClick(3, 3, 0, false, {}));
    EXPECT_TRUE(f.flagParam()->getValue());
    // The second press of a double click flips it again.
    EXPECT_TRUE(sw.onMouseClick(3, 3, 0, true, {}));
    EXPECT_FALSE(f.flagParam()->getValue());
    EXPECT_TRUE(sw.onMouseClick(3, 3, 2, false, {}));
    EXPECT_TRUE(f.flagParam()->getValue());
    EXPECT_TRUE(sw.onMouseClick(3, 3, 0, false, widget_test::withAlt()));
    EXPECT_FALSE(f.flagParam()->getValue());
    EXPECT_TRUE(sw.onMouseClick(3, 3, 0, false, widget_test::withAlt()));
    EXPECT_FALSE(f.flagParam()->getValue());
    Events expected;
    for (int i = 0; i < 5; ++i)
        expected.insert(expected.end(), {"begin 2", "set 2", "end 2"});
    EXPECT_EQ(f.host.events, expected);
    EXPECT_EQ(f.host.values, (std::vector<float>{1, 0, 1, 0, 0}));
}

TEST(OnOffSwitch, ButtonRectangleColoursAndTilt)
{
    Fixture f;
    UIOnOffSwitch sw(f.context, f.flagParam());
    sw.position = box2i{0, 0, 19, 27};
    Maps maps(19, 27, RGBA{1, 1, 1, 1}, 20000);
    maps.render(sw);
    // The button spans (2, 3) to (17, 24); the whole element's depth is the background's first.
    EXPECT_EQ(maps.diffuse(2, 3), sw.diffuseOff);
    EXPECT_EQ(maps.diffuse(16, 23), sw.diffuseOff);
    EXPECT_EQ(maps.diffuse(1, 3), (RGBA{1, 1, 1, 1}));
    EXPECT_EQ(maps.diffuse(17, 23), (RGBA{1, 1, 1, 1}));
    EXPECT_EQ(maps.diffuse(16, 24), (RGBA{1, 1, 1, 1}));
    EXPECT_EQ(maps.depth(0, 0).l, 0);
    EXPECT_EQ(maps.depth(18, 26).l, 0);
    EXPECT_EQ(maps.material(5, 5), sw.material);
    // Off: high at the top, low at the bottom.
    EXPECT_EQ(maps.depth(5, 3).l, 30000);
    EXPECT_LT(maps.depth(5, 23).l, 2000) << maps.depth(5, 23).l;

    // Halfway: a flat ramp at 15000, alpha 100 (140 while hovered).
    sw.onAnimation = 0.5f;
    maps.render(sw);
    EXPECT_EQ(maps.depth(5, 3).l, 15000);
    EXPECT_EQ(maps.depth(5, 23).l, 15000);
    EXPECT_EQ(maps.diffuse(5, 5).a, 100);
    sw.mouseOver = true;
    maps.render(sw);
    EXPECT_EQ(maps.diffuse(5, 5).a, 140);

    // The animation follows the value and asks for redraws until it settles.
    f.flagParam()->setFromHost(1.0);
    EXPECT_FALSE(f.pullPBR().empty());
    for (int i = 0; i < 300; ++i)
        sw.onAnimate(0.015, 0);
    EXPECT_NEAR(sw.onAnimation, 1.0f, 0.01f); // it stops once a step is under 0.001
    f.pullPBR();
    sw.onAnimate(0.015, 0);
    EXPECT_TRUE(f.pullPBR().empty());
}
