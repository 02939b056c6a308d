/*
 * Tests three widgets through the widget_test Fixture and Maps. The Fixture supplies the
 * parameters and a host that records each parameter gesture as strings such as "begin 1", "set 1",
 * "end 1". Maps renders a widget into diffuse, depth and material images whose pixels are then
 * read back. OrvaleDropdown is checked for how clicks open it, choose a row and close it, and for
 * what it draws closed and open. UIClickableValue is checked for its click and hover colours, and
 * UIImageKnob for copying the frames of its picture.
 */
#include "orvale/gui/clickablevalue.h"
#include "orvale/gui/dropdown.h"
#include "orvale/gui/imageknob.h"

#include <gtest/gtest.h>

#include "gfx/resources.h"
#include "nemra/pbrwidgets/widget_harness.h"

using namespace nemra;
using namespace orvale;
using vek::box2i;
using widget_test::Fixture;
using widget_test::Maps;

namespace {
using Events = std::vector<std::string>;
}

TEST(Dropdown, RowsOpenChooseAndClose)
{
    Fixture f;
    Font font(quiltra::gfx::Lato_Semibold_ttf, quiltra::gfx::Lato_Semibold_ttf_size);
    const char* labels[] = {"One", "Two", "Three"};
    // The labels count is passed separately and must match the array.
    OrvaleDropdown d(f.context, f.threeParam(), &font, labels, 3);
    // 3 values + header in 80 pixels: rows of 20.
    d.position = box2i{0, 0, 60, 80};
    // The header plus three value rows share the 80-pixel height: 80 / 4 = 20 per row.
    EXPECT_EQ(d.getHeightByItem(), 20.0f);
    // y = 30 falls in the first value row, but while closed only the header (0..20) answers.
    EXPECT_FALSE(d.onMouseClick(5, 30, 0, false, {})); // closed: only the header takes clicks
    EXPECT_TRUE(d.onMouseClick(5, 10, 0, false, {}));
    EXPECT_TRUE(d.isOpen);
    // y = 70 lies in 60..80, the third value row below the header, so it picks index 2. The choice
    // closes the dropdown and arrives as a single begin/set/end gesture.
    EXPECT_TRUE(d.onMouseClick(5, 70, 0, false, {})); // row 3: min + 2
    EXPECT_EQ(f.threeParam()->getValue(), 2);
    EXPECT_FALSE(d.isOpen);
    EXPECT_EQ(f.host.events, (Events{"begin 1", "set 1", "end 1"}));
    f.host.clear();
    EXPECT_TRUE(d.onMouseClick(5, 10, 0, false, {}));
    // A second click on the open header only closes it; the host records no events.
    EXPECT_TRUE(d.onMouseClick(5, 10, 0, false, {})); // the header closes without a change
    EXPECT_FALSE(d.isOpen);
    EXPECT_TRUE(f.host.events.empty());
    // Alt on the header resets the parameter to its default (0 here) and still opens the list.
    EXPECT_TRUE(d.onMouseClick(5, 10, 0, false, widget_test::withAlt())); // alt on the header: default, opens
    EXPECT_EQ(f.threeParam()->getValue(), 0);
    EXPECT_TRUE(d.isOpen);
    // Losing focus closes an open list.
    d.onFocusExit();
    EXPECT_FALSE(d.isOpen);
}

TEST(Dropdown, ShowsTheHeaderClosedAndEveryRowOpen)
{
    Fixture f;
    Font font(quiltra::gfx::Lato_Semibold_ttf, quiltra::gfx::Lato_Semibold_ttf_size);
    const char* labels[] = {"Zero", "One", "Two", "Three"};
    OrvaleDropdown d(f.context, f.fromOneParam(), &font, labels, 4); // 1..3, value 2
    d.position = box2i{0, 0, 60, 80};
    Maps closed(60, 80);
    closed.render(d);
    EXPECT_EQ(closed.depth(30, 10).l, 0);     // header
    // A depth of 20000 below the header means nothing was drawn there while closed.
    EXPECT_EQ(closed.depth(30, 30).l, 20000); // nothing below it
    d.isOpen = true;
    // 300 frames of 15 ms give the opening animation 4.5 seconds to finish before rendering.
    for (int i = 0; i < 300; ++i)
        d.onAnimate(0.015, 0);
    Maps open(60, 80);
    open.render(d);
    EXPECT_EQ(open.depth(30, 70).l, 65535);
    // y = 50 falls in the second value row (40..60), which stands for min + 1 = 2, the current
    // value. It is drawn with currentEntryDiffuse, and the third row with entryDiffuse.
    EXPECT_EQ(open.diffuse(1, 50), d.currentEntryDiffuse); // row 2 holds value 2
    EXPECT_EQ(open.diffuse(1, 70), d.entryDiffuse);
    EXPECT_EQ(open.material(1, 70), d.material);
}

TEST(ClickableValue, ClickSetsTheTargetWithinAGesture)
{
    Fixture f;
    UIClickableValue dot(f.context, f.timeParam(), 5.0f);
    dot.position = box2i{0, 0, 9, 9};
    // A click at (0, 0) is inside the 9 x 9 box; it sets the target 5.0 in one gesture on the time
    // parameter.
    EXPECT_TRUE(dot.onMouseClick(0, 0, 1, false, {}));
    EXPECT_EQ(f.timeParam()->getValue(), 5.0);
    EXPECT_EQ(f.host.events, (Events{"begin 7", "set 7", "end 7"}));
    Maps maps(9, 9, RGBA{0, 0, 0, 0});
    maps.render(dot);
    EXPECT_EQ(maps.diffuse(4, 4), dot.diffuse);
    // The corner keeps the transparent background, so the dot does not cover its box's corners.
    EXPECT_EQ(maps.diffuse(0, 0), (RGBA{0, 0, 0, 0}));
    dot.mouseOver = true;
    maps.render(dot);
    EXPECT_EQ(maps.diffuse(4, 4), dot.diffuseHovered);
}

TEST(ImageKnob, DrawsItsTurnedPictureOverTheTrail)
{
    Fixture f;
    // Four 8 x 8 frames: opacity where x + y is even in the left half, diffuse red, depth grey 128, material blue.
    auto* image = mallocNew<OwnedImage<RGBA>>(32, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            (*image)(x, y) = RGBA{255, 255, 255, 255};
            (*image)(x + 8, y) = RGBA{250, 0, 0, 7};
            (*image)(x + 16, y) = RGBA{128, 128, 128, 255};
            (*image)(x + 24, y) = RGBA{0, 0, 250, 255};
        }
    // The image goes in as level 0 of the pyramid.
    Mipmap<RGBA> pyramid(0, image);
    UIImageKnob knob(f.context, f.floatParam(), &pyramid);
    knob.position = box2i{0, 0, 21, 21};
    Maps maps(21, 21, RGBA{0, 0, 0, 0}, 0);
    maps.render(knob);
    // The centre pixel takes the diffuse and material frames' colours unchanged.
    EXPECT_EQ(maps.diffuse(10, 10), (RGBA{250, 0, 0, 7}));
    EXPECT_EQ(maps.material(10, 10), (RGBA{0, 0, 250, 255}));
    // The depth frame's grey 128 is widened to 16 bits by multiplying by 257 (255 * 257 = 65535),
    // giving 32896.
    EXPECT_EQ(maps.depth(10, 10).l, 128 * 257);
}
