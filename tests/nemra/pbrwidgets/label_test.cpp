/*
 * Tests UILabel and UILogo: which presses they take, how a link press reaches the browse function,
 * which calls mark them dirty, and the alpha they draw. Each test that can open a link holds a
 * BrowserStandIn for its whole body. That puts recordOpen in as the browse function, so every
 * opened address lands in g_opened, and the previous function comes back when the test ends.
 * Rendering checks draw into Maps and read the alpha back.
 */
#include "nemra/pbrwidgets/label.h"
#include "nemra/pbrwidgets/logo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gfx/resources.h"
#include "nemra/pbrwidgets/browse.h"
#include "widget_harness.h"

using namespace nemra;
using vek::box2i;
using widget_test::Fixture;
using widget_test::Maps;

namespace {

// Every address passed to the browse function while a BrowserStandIn is alive, in call order; it
// is cleared when one is constructed.
std::vector<std::string> g_opened;

void recordOpen(const char* address) noexcept { g_opened.push_back(address); }

// Puts the recorder in place of the browser for one test.
struct BrowserStandIn
{
    BrowserStandIn()
    {
        g_opened.clear();
        // Keeps the function that was replaced so the destructor can put it back.
        previous = setBrowseFunction(&recordOpen);
    }
    ~BrowserStandIn() { setBrowseFunction(previous); }
    BrowseFunction previous;
};

struct LabelFixture : Fixture
{
    LabelFixture() : font(quiltra::gfx::Lato_Semibold_ttf, quiltra::gfx::Lato_Semibold_ttf_size) {}
    Font font;
};

// Largest alpha in the image, or 0 for an empty one; text coverage varies from pixel to pixel, so
// only its peak can be predicted.
uint8_t maxAlpha(const OwnedImage<RGBA>& image)
{
    uint8_t m = 0;
    for (RGBA p : image.pixels())
        m = p.a > m ? p.a : m;
    return m;
}

} // namespace

TEST(Label, WithoutALinkTakesNoClicksAndIgnoresThePointer)
{
    BrowserStandIn browser;
    LabelFixture f;
    UILabel label(f.context, &f.font, "Gain");
    label.position = box2i{0, 0, 50, 20};
    EXPECT_FALSE(label.onMouseClick(5, 5, 0, false, {}));
    label.onMouseEnter();
    label.onMouseExit();
    label.onBeginDrag();
    // Without a link, neither the press nor the pointer calls mark anything dirty or reach the
    // browse function.
    EXPECT_TRUE(f.pullPBR().empty());
    EXPECT_TRUE(g_opened.empty());
    // Setters mark it dirty first.
    EXPECT_STREQ(label.text("Speed"), "Speed");
    EXPECT_EQ(f.pullPBR(), std::vector<box2i>{label.position});
}

TEST(Label, LinkedLabelOpensItsAddressAndBrightens)
{
    BrowserStandIn browser;
    LabelFixture f;
    UILabel label(f.context, &f.font, "Manual");
    label.position = box2i{0, 0, 80, 24};
    label.hasLink = true;
    label.link.assign("https://example.invalid/manual");
    label.textColor(RGBA{20, 20, 20, 200});
    label.onMouseEnter();
    EXPECT_FALSE(f.pullPBR().empty());
    EXPECT_TRUE(label.onMouseClick(5, 5, 1, false, {}));
    EXPECT_EQ(g_opened, std::vector<std::string>{"https://example.invalid/manual"});

    // Each call starts from alpha 0, so the peak alpha comes from the label alone.
    auto drawnAlpha = [&] {
        Maps maps(80, 24, RGBA{255, 255, 255, 0});
        maps.render(label);
        return maxAlpha(maps.diffuse);
    };
    // The three expectations are 1.0, 1.2 and 1.4 times the text alpha of 200: 200, 240 and 280,
    // and 280 is capped to 255.
    EXPECT_EQ(drawnAlpha(), 200);
    label.mouseOver = true;
    EXPECT_EQ(drawnAlpha(), 240);
    label.mouseOver = false;
    f.context->dragged = &label;
    EXPECT_EQ(drawnAlpha(), 255); // 280, capped
    f.context->dragged = nullptr;
}

TEST(Label, SetCenterAndResizeAddsAPixelAroundTheMeasuredText)
{
    LabelFixture f;
    UILabel label(f.context, &f.font, "Oversampling");
    label.textSize(13);
    const box2i b = f.font.measureText("Oversampling", 12, 13, 0);
    // These are integer halves of the measured size; the expected box adds one pixel on each side
    // of them around the centre.
    const int hw = (b.x1 - b.x0) / 2, hh = (b.y1 - b.y0) / 2;
    f.pullPBR();
    label.setCenterAndResize(100, 50);
    EXPECT_EQ(label.position, (box2i{100 - hw - 1, 50 - hh - 1, 100 + hw + 1, 50 + hh + 1}));
    // Setting the centre and size marks nothing dirty.
    EXPECT_TRUE(f.pullPBR().empty());
    // Guards against an empty measurement, which would let the box check pass trivially.
    EXPECT_GT(hw, 10);
}

TEST(Logo, ClickOpensOnPressWithAnyButton)
{
    BrowserStandIn browser;
    Fixture f;
    UILogo logo(f.context, mallocNew<OwnedImage<RGBA>>(4, 4));
    logo.link.assign("https://example.invalid/");
    // A press with button 2 and a double-click press with button 0 both open the link, one call
    // each.
    EXPECT_TRUE(logo.onMouseClick(0, 0, 2, false, {}));
    EXPECT_TRUE(logo.onMouseClick(0, 0, 0, true, {}));
    EXPECT_EQ(g_opened.size(), 2u);
}

TEST(Logo, PictureBlendsByItsAlphaAndGlowsWhenHovered)
{
    Fixture f;
    auto* image = mallocNew<OwnedImage<RGBA>>(4, 3);
    for (RGBA& p : image->pixels())
        p = RGBA{200, 100, 50, 255};
    (*image)(1, 0) = RGBA{0, 0, 0, 0};
    UILogo logo(f.context, image);
    // The picture is 4 x 3, so only x 0..3 and y 0..2 can change; every other pixel must keep the
    // 9s.
    logo.position = box2i{0, 0, 10, 10}; // larger than its picture
    logo.hoverAnimation = 1.0f;
    Maps maps(10, 10, RGBA{9, 9, 9, 9});
    maps.render(logo);
    EXPECT_EQ(maps.diffuse(0, 0), (RGBA{200, 100, 50, 40})); // (255 * 40 + 128) >> 8
    EXPECT_EQ(maps.diffuse(1, 0), (RGBA{9, 9, 9, 1}));       // transparent: background, emissive (9 * 40 + 128) >> 8
    // Outside the picture nothing is read or drawn.
    EXPECT_EQ(maps.diffuse(4, 0), (RGBA{9, 9, 9, 9}));
    EXPECT_EQ(maps.diffuse(0, 3), (RGBA{9, 9, 9, 9}));
    logo.hoverAnimation = 0.0f;
    maps.render(logo);
    // With hoverAnimation at 0, the emissive alpha of an opaque pixel falls to 0.
    EXPECT_EQ(maps.diffuse(0, 0).a, 0);

    // A refused (empty) picture draws nothing.
    UILogo empty(f.context, mallocNew<OwnedImage<RGBA>>());
    empty.position = box2i{0, 0, 10, 10};
    Maps untouched(10, 10, RGBA{9, 9, 9, 9});
    untouched.render(empty);
    EXPECT_EQ(untouched.diffuse(0, 0), (RGBA{9, 9, 9, 9}));

    // Hovering eases the glow in.
    logo.mouseOver = true;
    // One 15 ms step toward 1 at rate 30 gives 1 - exp(-0.45), about 0.362.
    logo.onAnimate(0.015, 0);
    EXPECT_NEAR(logo.hoverAnimation, 1 - std::exp(-30 * 0.015), 1e-6);
}
