/*
 * Tests a text box, a bar graph and a colour-correction widget, plus the grading-table function
 * they rely on. Each widget test builds on the harness's Fixture, which supplies the context and
 * recording host, and drives the widget by calling its event and animation methods directly.
 * Drawing tests render into Maps or a raw image restricted to given rectangles, then compare
 * pixels inside and outside those rectangles against the known background.
 */
#include "nemra/pbrwidgets/bargraph.h"
#include "nemra/pbrwidgets/colorcorrection.h"
#include "nemra/pbrwidgets/textbox.h"

#include <gtest/gtest.h>

#include <string>

#include "gfx/resources.h"
#include "widget_harness.h"

using namespace nemra;
using vek::box2i;
using widget_test::Fixture;
using widget_test::Maps;

TEST(TextBox, TypingBackspaceAndDeactivation)
{
    Fixture f;
    Font font(quiltra::gfx::Lato_Semibold_ttf, quiltra::gfx::Lato_Semibold_ttf_size);
    UITextBox box(f.context, &font, 12, RGBA{0, 0, 0, 0}, RGBA{240, 240, 240, 0});
    box.position = box2i{0, 0, 60, 20};
    EXPECT_FALSE(box.onKeyDown(Key::a)); // not active yet
    EXPECT_TRUE(box.onMouseClick(3, 3, 0, false, {}));
    // The text comes back as a pointer and a length, so it is copied into a std::string to compare
    // against literals.
    auto text = [&] { return std::string(box.getText().ptr, box.getText().length); };
    EXPECT_TRUE(box.onKeyDown(Key::backspace)); // on an empty text: taken, nothing changes
    EXPECT_EQ(text(), "");
    EXPECT_TRUE(box.onKeyDown(Key::a));
    EXPECT_TRUE(box.onKeyDown(Key::b));
    EXPECT_TRUE(box.onKeyDown(Key::backspace));
    EXPECT_TRUE(box.onKeyDown(Key::Q));
    EXPECT_TRUE(box.onKeyDown(Key::digit7));
    EXPECT_TRUE(box.onKeyDown(Key::enter)); // no character, still taken
    EXPECT_EQ(text(), "aQ7");
    box.onMouseExit();
    EXPECT_FALSE(box.onKeyDown(Key::c)); // refused once the pointer has left
    EXPECT_EQ(text(), "aQ7");
}

TEST(TextBox, FillStaysInsideTheDirtyRectangle)
{
    Fixture f;
    Font font(quiltra::gfx::Lato_Semibold_ttf, quiltra::gfx::Lato_Semibold_ttf_size);
    UITextBox box(f.context, &font, 12, RGBA{0, 0, 0, 0}, RGBA{240, 240, 240, 0});
    box.position = box2i{0, 0, 60, 20};
    Maps maps(60, 20, RGBA{1, 1, 1, 1});
    // Only the 10 by 5 rectangle is passed, so (9, 4) is the last pixel the fill may touch; column
    // 10 and row 5 must keep the Maps background {1, 1, 1, 1}.
    maps.render(box, {box2i{0, 0, 10, 5}});
    EXPECT_EQ(maps.diffuse(9, 4), (RGBA{240, 240, 240, 0}));
    EXPECT_EQ(maps.diffuse(10, 4), (RGBA{1, 1, 1, 1}));
    EXPECT_EQ(maps.diffuse(9, 5), (RGBA{1, 1, 1, 1}));
}

TEST(Bargraph, LEDLevelsColoursAndClamping)
{
    Fixture f;
    std::vector<RGBA> colours(10, RGBA{200, 100, 0, 0});
    UIBargraph bars(f.context, 2, colours.data(), 10, -1.0f, 1.0f);
    bars.position = box2i{0, 0, 100, 100};
    const float in[3] = {0.2f, -5.0f, 9.0f}; // 0.6; below the minimum; one value too many
    bars.setValues(in, 3);
    // With a range of -1 to 1, the input 0.2 normalises to (0.2 + 1) / 2 = 0.6.
    EXPECT_FLOAT_EQ(bars.getValue(0), 0.6f);
    EXPECT_EQ(bars.getValue(1), 0.0f);
    // The first animation step queues the whole element as dirty; the second, with unchanged
    // values, queues nothing.
    bars.onAnimate(0.015, 0);
    EXPECT_EQ(f.pullPBR(), std::vector<box2i>{bars.position});
    bars.onAnimate(0.015, 0);
    EXPECT_TRUE(f.pullPBR().empty());

    Maps maps(100, 100, RGBA{0, 0, 0, 0});
    maps.render(bars);
    // g = 6, bar pitch 44, LED pitch 8.8: LED j of bar 0 is centred near (6 + 0.5 * 44, 6 + (j + 0.5) * 8.8).
    auto led = [&](int j) { return maps.diffuse(28, static_cast<int>(6 + (j + 0.5) * 8.8)); };
    for (int j = 5; j < 10; ++j)
        EXPECT_EQ(led(j), (RGBA{163, 81, 0, 160})) << j; // fully lit: (200 * 415 + 255) / 510
    EXPECT_EQ(led(4).a, 67);                            // partly lit
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(led(j), (RGBA{100, 50, 0, 0})) << j; // unlit: half as bright, dark
    EXPECT_EQ(maps.depth(28, 10).l, 16000);
    EXPECT_EQ(maps.material(28, 10), (RGBA{0, 128, 255, 255}));

    // Drawing stays inside the dirty rectangles.
    Maps part(100, 100, RGBA{0, 0, 0, 0});
    // Only the top-left 50 by 30 area is drawn: (28, 10) lies inside and gets the LED depth 16000,
    // while (28, 50) and (72, 10) lie outside and keep the background 20000.
    part.render(bars, {box2i{0, 0, 50, 30}});
    EXPECT_EQ(part.depth(28, 10).l, 16000);
    EXPECT_EQ(part.depth(28, 50).l, 20000);
    EXPECT_EQ(part.depth(72, 10).l, 20000);
}

TEST(ColorCorrection, TablesForIdentityContrastAndGain)
{
    uint8_t t[256];
    computeGradingTable(t, 0, 1, 1, 0);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(t[i], i);
    // The last argument is contrast: 64 drops to 40 while the midpoint 128 and both ends stay
    // fixed.
    computeGradingTable(t, 0, 1, 1, 1);
    EXPECT_EQ(t[64], 40);
    EXPECT_EQ(t[128], 128);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[255], 255);
    // A gain of 2 doubles 64 to 128 and saturates every input from 128 upward at 255.
    computeGradingTable(t, 0, 1, 2, 0);
    for (int i = 128; i < 256; ++i)
        EXPECT_EQ(t[i], 255);
    EXPECT_EQ(t[64], 128);
    computeGradingTable(t, 0, 1, 1, -0.02f);
    for (int i = 1; i < 256; ++i)
        EXPECT_GE(t[i], t[i - 1]); // still within 0..255 and monotonic
    computeGradingTable(t, 0.1f, 1, 1, 0);
    EXPECT_EQ(t[0], 26); // lift raises the black level
}

TEST(ColorCorrection, GradesRedGreenBlueOfTheRawLayerOnly)
{
    Fixture f;
    UIColorCorrection cc(f.context);
    cc.position = box2i{0, 0, 4, 4};
    // Each row grades one channel: red has gain 2, green is the identity, and blue has contrast 1,
    // so 64 becomes {128, 64, 40} and alpha 7 is left alone.
    const float m[3][4] = {{0, 1, 2, 0}, {0, 1, 1, 0}, {0, 1, 1, 1}};
    cc.setLiftGammaGainContrastRGB(m);
    EXPECT_EQ(f.pullRaw(), std::vector<box2i>{cc.position});
    EXPECT_TRUE(f.pullPBR().empty());
    OwnedImage<RGBA> raw(4, 4);
    for (RGBA& p : raw.pixels())
        p = RGBA{64, 64, 64, 7};
    const box2i area{0, 0, 2, 4};
    // The area covers columns 0 and 1 only, so column 2 must keep its original pixels.
    cc.renderRaw(raw.toRef(), BoxArray(&area, 1));
    EXPECT_EQ(raw(1, 3), (RGBA{128, 64, 40, 7}));
    EXPECT_EQ(raw(2, 3), (RGBA{64, 64, 64, 7}));
}
