#include "nemra/pbrwidgets/bufferedelement.h"

#include <gtest/gtest.h>

#include <functional>

#include "widget_harness.h"

using namespace nemra;
using vek::box2i;
using widget_test::Fixture;
using widget_test::Maps;

namespace {

// Paints its left half opaque (diffuse (200, 0, 0, 200), depth 40000, material (9, 9, 9, 9)) and its
// right half at mask 128; counts paints; may run a hook in the middle of a paint.
class Painted : public UIBufferedElementPBR
{
public:
    explicit Painted(UIContext* context) : UIBufferedElementPBR(context, flagPBR | flagAnimated) {}

    void onDrawBufferedPBR(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                           ImageRef<L8> diffuseOpacity, ImageRef<L8> depthOpacity,
                           ImageRef<L8> materialOpacity) noexcept override
    {
        ++paints;
        seenReset = diffuse(0, 0) == RGBA{128, 128, 128, 0} && depth(0, 0).l == 15000 &&
                    material(0, 0) == RGBA{128, 255, 128, 255} && diffuseOpacity(0, 0).l == 0;
        const uint8_t painted = shade; // read before a change can land
        if (duringPaint)
            duringPaint();
        for (int y = 0; y < diffuse.h; ++y)
            for (int x = 0; x < diffuse.w; ++x)
            {
                const uint8_t m = x < diffuse.w / 2 ? 255 : 128;
                diffuse(x, y) = RGBA{painted, 0, 0, 200};
                depth(x, y).l = 40000;
                material(x, y) = RGBA{9, 9, 9, 9};
                diffuseOpacity(x, y).l = m;
                depthOpacity(x, y).l = m;
                materialOpacity(x, y).l = y == 0 ? 0 : m;
            }
    }

    int paints = 0;
    bool seenReset = false;
    uint8_t shade = 200;
    std::function<void()> duringPaint;
};

} // namespace

TEST(BufferedBlend, MaskArithmetic)
{
    // 255 copies, 0 keeps, rounding to nearest.
    EXPECT_EQ(blendMasked8(200, 100, 255), 200);
    EXPECT_EQ(blendMasked8(200, 100, 0), 100);
    EXPECT_EQ(blendMasked8(200, 100, 128), 150);
    EXPECT_EQ(blendMasked16(40000, 20000, 128), 30039);
    EXPECT_EQ(blendMasked16(32768, 0, 255), 32768);
    EXPECT_EQ(blendMasked16(65535, 0, 255), 65534);
    for (uint32_t s = 0; s < 256; s += 5)
        for (uint32_t d = 0; d < 256; d += 7)
            for (uint32_t m = 0; m < 256; m += 3)
            {
                const double exact = (m * s + (255.0 - m) * d) / 255.0;
                EXPECT_NEAR(blendMasked8(s, d, m), exact, 0.5 + 1e-9);
            }
}

TEST(BufferedElement, FirstDrawPaintsAndBlendsThroughTheMasks)
{
    Fixture f;
    Painted e(f.context);
    e.position = box2i{2, 1, 6, 4};
    Maps maps(8, 6, RGBA{100, 100, 100, 100}, 20000, RGBA{50, 50, 50, 50});
    maps.render(e);
    EXPECT_EQ(e.paints, 1); // never declared dirty: the size check paints
    EXPECT_TRUE(e.seenReset);
    EXPECT_FALSE(e.needsRedraw.load());
    EXPECT_EQ(maps.diffuse(2, 1), (RGBA{200, 0, 0, 200}));   // mask 255
    EXPECT_EQ(maps.diffuse(4, 1), (RGBA{150, 50, 50, 150})); // mask 128
    EXPECT_EQ(maps.depth(2, 2).l, 39999);                     // (65535 * 40000 + 32768) >> 16
    EXPECT_EQ(maps.depth(5, 2).l, blendMasked16(40000, 20000, 128));
    EXPECT_EQ(maps.material(3, 1), (RGBA{50, 50, 50, 50})); // material mask 0 on the first row
    EXPECT_EQ(maps.material(3, 2), (RGBA{9, 9, 9, 9}));
    EXPECT_EQ(maps.diffuse(1, 1), (RGBA{100, 100, 100, 100})); // outside the element
    EXPECT_EQ(maps.diffuse(6, 3), (RGBA{100, 100, 100, 100}));

    // A redraw caused by a neighbour blends the same images again without painting.
    Maps again(8, 6, RGBA{0, 0, 0, 0});
    again.render(e, {box2i{0, 0, 3, 2}});
    EXPECT_EQ(e.paints, 1);
    EXPECT_EQ(again.diffuse(2, 1), (RGBA{200, 0, 0, 200}));
    EXPECT_EQ(again.diffuse(3, 1), (RGBA{0, 0, 0, 0})); // outside the dirty rectangle
}

TEST(BufferedElement, DirtyDeclarationsRepaintEvenWithoutAList)
{
    Fixture f;
    Painted e(f.context);
    e.position = box2i{0, 0, 4, 4};
    Maps maps(4, 4);
    maps.render(e);
    ASSERT_EQ(e.paints, 1);
    e.setDirty(box2i{0, 0, 1, 1}, static_cast<UILayer>(7)); // a layer that selects no list
    EXPECT_TRUE(f.pullPBR().empty());
    EXPECT_TRUE(e.needsRedraw.load());
    maps.render(e);
    EXPECT_EQ(e.paints, 2);
    e.setDirtyWhole();
    EXPECT_EQ(f.pullPBR(), std::vector<box2i>{e.position});
    e.position = box2i{0, 0, 3, 4}; // a new size repaints too
    maps.render(e);
    EXPECT_EQ(e.paints, 3);
    maps.render(e);
    EXPECT_EQ(e.paints, 3);
}

TEST(BufferedElement, AChangeDuringThePaintIsPaintedByTheNextDraw)
{
    Fixture f;
    Painted e(f.context);
    e.position = box2i{0, 0, 4, 4};
    Maps maps(4, 4);
    maps.render(e);
    // The value changes (and the element is declared dirty) while the old value is being painted.
    e.shade = 10;
    e.duringPaint = [&] {
        e.shade = 250;
        e.setDirtyWhole();
        e.duringPaint = nullptr;
    };
    e.setDirtyWhole();
    f.pullPBR();
    maps.render(e);
    EXPECT_EQ(maps.diffuse(0, 0).r, 10);
    ASSERT_FALSE(f.pullPBR().empty()); // the editor draws the element again...
    maps.render(e);
    EXPECT_EQ(maps.diffuse(0, 0).r, 250); // ...and the newest value is painted
}

TEST(BufferedElement, AnElementReachingPastTheTopLeftEdgeBlendsItsVisiblePart)
{
    Fixture f;
    Painted e(f.context);
    e.position = box2i{-2, -1, 4, 3}; // 6 x 4, the left half opaque in its own columns 0 to 2
    Maps maps(6, 6, RGBA{100, 100, 100, 100});
    maps.render(e);
    EXPECT_EQ(maps.diffuse(0, 0), (RGBA{200, 0, 0, 200}));   // element column 2
    EXPECT_EQ(maps.diffuse(1, 0), (RGBA{150, 50, 50, 150})); // element column 3
    EXPECT_EQ(maps.diffuse(0, 3), (RGBA{100, 100, 100, 100}));
}
