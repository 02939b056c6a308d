#include "nemra/pbrwidgets/slider.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "widget_harness.h"

using namespace nemra;
using vek::box2i;
using widget_test::Fixture;
using widget_test::Maps;

namespace {

using Events = std::vector<std::string>;

// Can run a hook in the middle of painting (after the value has been read).
class HookedSlider : public UISlider
{
public:
    using UISlider::UISlider;
    void onDrawBufferedPBR(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                           ImageRef<L8> diffuseOpacity, ImageRef<L8> depthOpacity,
                           ImageRef<L8> materialOpacity) noexcept override
    {
        UISlider::onDrawBufferedPBR(diffuse, depth, material, diffuseOpacity, depthOpacity, materialOpacity);
        if (afterPaint)
        {
            auto hook = std::move(afterPaint);
            afterPaint = nullptr;
            hook();
        }
    }
    std::function<void()> afterPaint;
};

struct SliderFixture : Fixture
{
    explicit SliderFixture(Parameter* p = nullptr, box2i pos = box2i{0, 0, 47, 68})
    {
        slider = mallocNew<HookedSlider>(context, p != nullptr ? p : floatParam());
        slider->position = pos;
        // The editor's settings.
        slider->handleHeight = 0.3f;
        slider->handleWidth = 0.4f;
        slider->trackWidth = 0.14f;
        host.clear();
    }
    ~SliderFixture() { destroyAndFree(slider); }

    // Rows of column x of the slider's own image where pred holds: {first, last + 1}.
    template <class T, class P>
    static std::pair<int, int> rows(const OwnedImage<T>& image, int x, P pred)
    {
        int first = -1, last = -1;
        for (int y = 0; y < image.h; ++y)
            if (pred(image(x, y)))
            {
                if (first < 0)
                    first = y;
                last = y;
            }
        return {first, last + 1};
    }

    HookedSlider* slider;
};

} // namespace

TEST(Slider, TrackTravelAndHandleRowsAtBothEnds)
{
    SliderFixture f;
    f.floatParam()->setFromHost(1.0);
    Maps maps(47, 68);
    maps.render(*f.slider);
    // tw = 7 at tx = 20, margin 7: the track's opacity covers rows 7 to 60.
    auto opaque = [](L8 m) { return m.l == 255; };
    EXPECT_EQ(SliderFixture::rows(*f.slider->depthOpacity, 20, opaque), std::make_pair(0, 61)); // and the handle, rows 0..19
    EXPECT_EQ(SliderFixture::rows(*f.slider->depthOpacity, 26, opaque), std::make_pair(0, 61));
    EXPECT_EQ(SliderFixture::rows(*f.slider->depthOpacity, 27, opaque), std::make_pair(0, 20)); // handle only
    EXPECT_EQ(SliderFixture::rows(*f.slider->depthOpacity, 14, opaque), std::make_pair(0, 20)); // hx = 14, hw = 19
    EXPECT_EQ(f.slider->depthOpacity->operator()(13, 5).l, 0);
    EXPECT_EQ(f.slider->depthOpacity->operator()(33, 5).l, 0);
    // At value 1 the lit section covers the whole travel, rows 8 to 59, under the handle's centre line.
    auto lit = [&](RGBA c) { return c == f.slider->trailDiffuseLit; };
    EXPECT_EQ(SliderFixture::rows(*f.slider->diffuseImage, 26, lit), std::make_pair(20, 60));
    // The handle's material and its grip profile: deepest at its top and bottom rows.
    EXPECT_EQ(f.slider->materialImage->operator()(20, 10), f.slider->handleMaterial);
    EXPECT_EQ(f.slider->depthImage->operator()(20, 0).l, 15000);
    EXPECT_GT(f.slider->depthImage->operator()(20, 5).l, 60000);

    f.floatParam()->setFromHost(0.0);
    maps.render(*f.slider);
    EXPECT_EQ(SliderFixture::rows(*f.slider->materialOpacity, 20, opaque), std::make_pair(48, 68));
    // Value 0: nothing lit, the unlit travel covers rows 8 to 59 outside the handle.
    auto unlit = [&](RGBA c) { return c == f.slider->trailDiffuseUnlit; };
    EXPECT_EQ(SliderFixture::rows(*f.slider->diffuseImage, 26, unlit), std::make_pair(8, 48));
    EXPECT_EQ(SliderFixture::rows(*f.slider->diffuseImage, 26, lit), std::make_pair(-1, 0));
    // Only the track and the handle reach the editor's maps.
    EXPECT_EQ(maps.depth(5, 5).l, 20000);
    EXPECT_EQ(maps.depth(22, 30).l, f.slider->trackDepth);
    EXPECT_EQ(maps.material(22, 30), (RGBA{1, 2, 3, 255}));
}

TEST(Slider, HandleAndTravelRowsStayInsideTheElement)
{
    // Fractions beyond the element and a handle under 4 pixels: every row is clipped (the sanitizer
    // builds would catch a write outside the images).
    for (float handleHeight : {0.02f, 0.0f, 1.5f, 3.0f})
        for (double v : {0.0, 0.5, 1.0})
        {
            SliderFixture f;
            f.slider->handleHeight = handleHeight;
            f.slider->handleWidth = 1.7f;
            f.slider->trackWidth = 1.3f;
            f.floatParam()->setFromHost(v);
            Maps maps(47, 68);
            maps.render(*f.slider);
            EXPECT_EQ(f.slider->diffuseImage->w, 47);
        }
}

TEST(Slider, IntegerParameterStepsThroughTheDragRemainder)
{
    SliderFixture f(nullptr, box2i{0, 0, 20, 100});
    destroyAndFree(f.slider);
    f.slider = mallocNew<HookedSlider>(f.context, f.threeParam()); // 0, 1, 2: normalised 0, 0.5, 1
    f.slider->position = box2i{0, 0, 20, 100};
    f.slider->onMouseClick(10, 50, 0, false, {});
    f.slider->onBeginDrag();
    std::vector<int> values;
    for (int i = 0; i < 8; ++i)
    {
        f.slider->onMouseDrag(10, 49 - i * 10, 0, -10, {}); // +0.1 each
        values.push_back(f.threeParam()->getValue());
    }
    // The value steps when the dragged position passes halfway between two values (0.25, 0.75).
    EXPECT_EQ(values, (std::vector<int>{0, 0, 1, 1, 1, 1, 1, 2}));
    EXPECT_NEAR(f.slider->dragRemainder, 0.8 - 1.0, 1e-5);
    f.slider->onStopDrag();
    EXPECT_EQ(f.slider->dragRemainder, 0.0f);
}

TEST(Slider, DefaultOnDoubleOrAltClickOnlyAndCrosspointsClearedAtTheRelease)
{
    SliderFixture f;
    f.floatParam()->setFromHost(0.9);
    f.host.clear();
    EXPECT_TRUE(f.slider->onMouseClick(1, 1, 0, false, {}));
    EXPECT_TRUE(f.host.events.empty()); // a plain click changes nothing until the pointer moves
    EXPECT_TRUE(f.slider->onMouseClick(1, 1, 0, true, {}));
    EXPECT_EQ(f.host.events, (Events{"begin 0", "set 0", "end 0"}));
    EXPECT_EQ(f.floatParam()->getNormalized(), 0.5);
    f.host.clear();
    EXPECT_TRUE(f.slider->onMouseClick(46, 67, 1, false, widget_test::withAlt()));
    EXPECT_EQ(f.host.events, (Events{"begin 0", "set 0", "end 0"}));

    // A drag that ends at 0 with the pointer below the crossing; the next drag responds at once.
    f.host.clear();
    f.slider->onBeginDrag();
    f.slider->onMouseDrag(20, 120, 0, 100, {});
    EXPECT_EQ(f.floatParam()->getNormalized(), 0.0);
    f.slider->onMouseDrag(20, 125, 0, -10, {}); // below the crossing at 120: ignored
    EXPECT_EQ(f.floatParam()->getNormalized(), 0.0);
    f.slider->onStopDrag();
    EXPECT_EQ(f.slider->crosspointMin, std::numeric_limits<float>::infinity());
    f.slider->onBeginDrag();
    f.slider->onMouseDrag(20, 125, 0, -10, {});
    EXPECT_GT(f.floatParam()->getNormalized(), 0.0);
    f.slider->onStopDrag();
    EXPECT_EQ(f.host.events.front(), "begin 0");
    EXPECT_EQ(f.host.events.back(), "end 0");
}

TEST(Slider, HostChangeDuringAPaintShowsAfterTheNextPaint)
{
    SliderFixture f;
    f.floatParam()->setFromHost(1.0);
    Maps maps(47, 68);
    maps.render(*f.slider);
    f.pullPBR();
    f.slider->setDirtyWhole();
    f.slider->afterPaint = [&] { f.floatParam()->setFromHost(0.0); }; // automation lands mid-paint
    maps.render(*f.slider);
    auto opaque = [](L8 m) { return m.l == 255; };
    EXPECT_EQ(SliderFixture::rows(*f.slider->materialOpacity, 20, opaque), std::make_pair(0, 20)); // the old value
    const std::vector<box2i> dirty = f.pullPBR();
    ASSERT_FALSE(dirty.empty());
    maps.render(*f.slider, dirty);
    EXPECT_EQ(SliderFixture::rows(*f.slider->materialOpacity, 20, opaque), std::make_pair(48, 68)); // the newest
}

TEST(Slider, HoverAndDragShowInTheHandleAndTrail)
{
    SliderFixture f;
    f.floatParam()->setFromHost(1.0);
    Maps maps(47, 68);
    f.slider->mouseOver = true;
    f.slider->onMouseEnter();
    EXPECT_FALSE(f.pullPBR().empty());
    maps.render(*f.slider);
    EXPECT_EQ(f.slider->diffuseImage->operator()(20, 10).a, 16 + 50);
    f.context->dragged = f.slider;
    f.slider->dragAnimation = 1.0f;
    f.slider->setDirtyWhole();
    maps.render(*f.slider);
    EXPECT_EQ(f.slider->diffuseImage->operator()(20, 10).a, 16);
    EXPECT_EQ(f.slider->diffuseImage->operator()(26, 40).a, 195); // 130 * 3 / 2
    // A dragged handle shrinks: 12 % in height, 6 % in width.
    auto opaque = [](L8 m) { return m.l == 255; };
    EXPECT_EQ(SliderFixture::rows(*f.slider->materialOpacity, 20, opaque), std::make_pair(0, 18));
    f.context->dragged = nullptr;
}
