/*
 * Tests two choice widgets on the widget_test Fixture, whose host records parameter gestures as
 * strings, and on Maps, which renders into readable diffuse, depth and material images.
 * OrvaleRadioButtonSet splits its height into equal rows, one per value. Its tests cover hit
 * testing, the value each row stands for, the animated glow of the chosen dot, and the hover band.
 * They also cover a layout too low to draw. UIPushRadio maps values to given rectangles, with an
 * optional enable parameter. Its tests cover toggling, alt defaults, gaps, sinking and glowing,
 * clamping of the push depth, and rectangles with zero area.
 */
#include "orvale/gui/pushradio.h"
#include "orvale/gui/radiobutton.h"

#include <gtest/gtest.h>

#include "nemra/pbrwidgets/widget_harness.h"

using namespace nemra;
using namespace orvale;
using vek::box2i;
using widget_test::Fixture;
using widget_test::Maps;

namespace {
using Events = std::vector<std::string>;
}

TEST(RadioButtonSet, HitRowsOfItems)
{
    Fixture f;
    OrvaleRadioButtonSet set(f.context, f.threeParam());
    // 103 pixels over three items gives rows of 34 (integer division), so rows cover 0..33, 34..67
    // and 68..101, and y = 102 misses.
    set.position = box2i{0, 0, 118, 103};
    ASSERT_EQ(set.getHeightByItem(), 34);
    struct Case
    {
        int y;
        bool taken;
        int value;
    } cases[] = {{0, true, 0}, {33, true, 0}, {34, true, 1}, {67, true, 1}, {68, true, 2}, {101, true, 2}, {102, false, 2}};
    for (const Case& c : cases)
    {
        f.host.clear();
        EXPECT_EQ(set.onMouseClick(10, c.y, 0, false, {}), c.taken) << c.y;
        EXPECT_EQ(f.threeParam()->getValue(), c.value) << c.y;
        // Each taken click is one begin/set/end gesture, even when the value does not change, as
        // at y = 33 and y = 67.
        EXPECT_EQ(f.host.events, c.taken ? (Events{"begin 1", "set 1", "end 1"}) : Events{}) << c.y;
    }
}

TEST(RadioButtonSet, ItemsStandForMinimumPlusIndex)
{
    Fixture f;
    OrvaleRadioButtonSet set(f.context, f.fromOneParam()); // 1..3, value 2
    set.position = box2i{0, 0, 40, 90};
    for (int i = 0; i < 100; ++i)
        set.onAnimate(0.015, 0);
    // Value 2 of the range 1..3 is item index 1, so its animation reaches 1 and item 0 stays at 0.
    EXPECT_NEAR(set.itemAnimations[1], 1.0f, 0.01f);
    EXPECT_NEAR(set.itemAnimations[0], 0.0f, 0.01f);
    // y = 5 is in item 0 (rows of 30 in 90 pixels), which stands for the minimum, 1.
    EXPECT_TRUE(set.onMouseClick(5, 5, 0, false, {}));
    EXPECT_EQ(f.fromOneParam()->getValue(), 1);

    // The chosen dot glows 245, the others 20: the inner dot of item 0 (centre (12.75, 15)).
    for (int i = 0; i < 200; ++i)
        set.onAnimate(0.015, 0);
    Maps maps(40, 90, RGBA{0, 0, 0, 0});
    maps.render(set);
    EXPECT_GT(maps.diffuse(13, 15).a, 200);
    // Item 1's inner dot is centred 30 pixels lower, at y = 45, and no longer chosen, so it glows
    // only faintly.
    EXPECT_LT(maps.diffuse(13, 45).a, 30);
    EXPECT_EQ(maps.material(13, 15), (RGBA{0, 40, 40, 255}));
}

TEST(RadioButtonSet, HoverBandOnlyAfterAMoveAndNeverOnTheChosenItem)
{
    Fixture f;
    OrvaleRadioButtonSet set(f.context, f.threeParam()); // value 0
    set.position = box2i{0, 0, 60, 90};
    // mouseOver alone does not give the set a pointer row, so no band is drawn until a move
    // arrives.
    set.mouseOver = true; // before any move the pointer row is unknown: no band
    Maps maps(60, 90, RGBA{0, 0, 0, 99});
    maps.render(set);
    EXPECT_EQ(maps.diffuse(50, 40).a, 0);
    set.onMouseMove(50, 40, 0, 0, {});
    maps.render(set);
    // y = 40 is in item 1, which is not chosen, so its row gets the band of alpha 30. Item 0 at y
    // = 10 stays bare.
    EXPECT_EQ(maps.diffuse(50, 40).a, 30);
    EXPECT_EQ(maps.diffuse(50, 10).a, 0);
    set.onMouseMove(50, 10, 0, 0, {});
    maps.render(set);
    EXPECT_EQ(maps.diffuse(50, 10).a, 0); // the chosen item
}

TEST(RadioButtonSet, TooLowALayoutTakesNoClicksAndDrawsNothing)
{
    Fixture f;
    OrvaleRadioButtonSet set(f.context, f.nineParam()); // 9 values
    // 8 pixels over 9 values gives an item height of 0 in integer division. Clicks, moves and
    // drawing then all do nothing.
    set.position = box2i{0, 0, 20, 8};                  // item height 0
    EXPECT_EQ(set.getHeightByItem(), 0);
    EXPECT_FALSE(set.onMouseClick(1, 1, 0, false, {}));
    set.onMouseMove(1, 1, 0, 0, {});
    Maps maps(20, 8, RGBA{5, 5, 5, 5});
    maps.render(set);
    EXPECT_EQ(maps.diffuse(1, 1), (RGBA{5, 5, 5, 5}));
    EXPECT_TRUE(f.host.events.empty());
}

TEST(PushRadio, TwoButtonsOverAFlagToggle)
{
    Fixture f;
    const box2i rects[2] = {{0, 0, 10, 10}, {10, 0, 20, 10}};
    // Two buttons on a flag parameter: false is button 0 and true is button 1.
    UIPushRadio radio(f.context, f.flagParam(), nullptr, rects, 2); // false: button 0 chosen
    radio.position = box2i{0, 0, 20, 10};
    // Clicking the chosen button picks the other one, so with two buttons the click toggles.
    EXPECT_TRUE(radio.onMouseClick(3, 3, 0, false, {})); // the chosen one: chooses the other
    EXPECT_TRUE(f.flagParam()->getValue());
    EXPECT_TRUE(radio.onMouseClick(13, 3, 0, false, {})); // now the chosen one again
    EXPECT_FALSE(f.flagParam()->getValue());
    EXPECT_TRUE(radio.onMouseClick(13, 3, 0, false, {})); // the other one: chooses it
    EXPECT_TRUE(f.flagParam()->getValue());
    // Each of the three clicks makes a begin/set/end gesture: 3 * 3 = 9 events.
    EXPECT_EQ(f.host.events.size(), 9u);
}

TEST(PushRadio, NineButtonsDefaultsAndMisses)
{
    Fixture f;
    std::vector<box2i> rects;
    // Buttons are 8 wide with 2-pixel gaps: button i covers x from 10i to 10i + 8.
    for (int i = 0; i < 9; ++i)
        rects.push_back(box2i{i * 10, 0, i * 10 + 8, 10});
    UIPushRadio radio(f.context, f.nineParam(), nullptr, rects.data(), rects.size());
    radio.position = box2i{0, 0, 90, 10};
    // x = 44 lies in button 4 (40..48), so the value becomes 4.
    EXPECT_TRUE(radio.onMouseClick(44, 5, 0, false, {}));
    EXPECT_EQ(f.nineParam()->getValue(), 4);
    // x = 71 lies in button 7, but alt sets the parameter's default, 3, instead.
    EXPECT_TRUE(radio.onMouseClick(71, 5, 0, false, widget_test::withAlt()));
    EXPECT_EQ(f.nineParam()->getValue(), 3);
    f.host.clear();
    // x = 49 lies in the gap between 48 and 50; a miss with or without alt sends no events.
    EXPECT_FALSE(radio.onMouseClick(49, 5, 0, false, {})); // between two buttons
    EXPECT_FALSE(radio.onMouseClick(49, 5, 0, false, widget_test::withAlt()));
    EXPECT_TRUE(f.host.events.empty());
}

TEST(PushRadio, SinksTheChosenButtonGlowsOnlyWhenEnabledAndSaturatesTheDepth)
{
    Fixture f;
    const box2i rects[3] = {{0, 0, 10, 10}, {10, 0, 20, 10}, {20, 0, 30, 10}};
    UIPushRadio radio(f.context, f.threeParam(), f.flagParam(), rects, 3); // value 0, enable false
    radio.position = box2i{0, 0, 30, 10};
    // The chosen button's depth is the background plus pushDepth: 30000 - 10000 = 20000. Other
    // buttons keep 30000.
    radio.pushDepth = -10000;
    for (int i = 0; i < 300; ++i)
        radio.onAnimate(0.015, 0);
    ASSERT_NEAR(radio.buttonAnimations[0], 1.0f, 0.01f);
    // Pinned to exactly 1 so the sunken depth is exact rather than almost reached.
    radio.buttonAnimations[0] = 1.0f;
    Maps maps(30, 10, RGBA{7, 7, 7, 7}, 30000);
    maps.render(radio);
    EXPECT_EQ(maps.depth(5, 5).l, 20000);
    EXPECT_EQ(maps.depth(15, 5).l, 30000);
    // With the enable flag false, the chosen button keeps the background diffuse with no glow.
    EXPECT_EQ(maps.diffuse(5, 5), (RGBA{7, 7, 7, 7})); // disabled: no glow

    // Enabling from the host must request a redraw, seen as a non-empty pull.
    f.flagParam()->setFromHost(1.0);
    EXPECT_FALSE(f.pullPBR().empty());
    radio.mouseOver = true;
    radio.onMouseMove(25, 5, 0, 0, {});
    EXPECT_EQ(radio.hoveredButton, 2);
    Maps lit(30, 10, RGBA{7, 7, 7, 7}, 30000);
    lit.render(radio);
    // Once enabled, the chosen button's diffuse alpha becomes 60 and the hovered one's 20. The
    // third button keeps the background's 7.
    EXPECT_EQ(lit.diffuse(5, 5), (RGBA{7, 7, 7, 60}));
    EXPECT_EQ(lit.diffuse(25, 5), (RGBA{7, 7, 7, 20}));
    EXPECT_EQ(lit.diffuse(15, 5), (RGBA{7, 7, 7, 7}));

    // A push deeper than the background stops at 0 instead of wrapping.
    radio.pushDepth = -40000;
    Maps shallow(30, 10, RGBA{7, 7, 7, 7}, 30000);
    shallow.render(radio);
    // 30000 - 40000 would be negative; the depth is clamped to 0.
    EXPECT_EQ(shallow.depth(5, 5).l, 0);
}

TEST(PushRadio, EmptyButtonsAreNeverHitNorDrawn)
{
    Fixture f;
    // The second rectangle has zero width (x 12..12), so value 1 has no area.
    const box2i rects[3] = {{0, 0, 10, 10}, {12, 3, 12, 9}, {20, 0, 30, 10}}; // value 1 has no button
    // 0.5 on a three-value parameter selects the middle value, 1.
    f.threeParam()->setFromHost(0.5);                                        // value 1 chosen
    UIPushRadio radio(f.context, f.threeParam(), nullptr, rects, 3);
    radio.position = box2i{0, 0, 30, 10};
    for (int i = 0; i < 300; ++i)
        radio.onAnimate(0.015, 0);
    EXPECT_GT(radio.buttonAnimations[1], 0.99f);
    EXPECT_FALSE(radio.onMouseClick(12, 5, 0, false, {}));
    radio.onMouseMove(12, 5, 0, 0, {});
    // -1 means no button is hovered: a zero-width button contains no point.
    EXPECT_EQ(radio.hoveredButton, -1);
    // The first pull drains pending redraws, so the second one shows only what setDirtyButton(1)
    // asked for: nothing, for an empty button.
    f.pullPBR();
    radio.setDirtyButton(1);
    EXPECT_TRUE(f.pullPBR().empty());
    Maps maps(30, 10, RGBA{7, 7, 7, 7}, 30000);
    maps.render(radio);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 30; ++x)
        {
            EXPECT_EQ(maps.depth(x, y).l, 30000);
            EXPECT_EQ(maps.diffuse(x, y), (RGBA{7, 7, 7, 7}));
        }
}
