// Paints racing parameter changes from another thread, as a host automates while the editor draws:
// listeners mark elements dirty from the host's thread while the user-interface thread ticks and
// paints on the pool. Run under the thread sanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "nemra/client/params.h"
#include "nemra/core/nogc.h"
#include "nemra/gui/graphics.h"
#include "nemra/window/offscreen/offscreenwindow.h"

using namespace nemra;
using vek::box2i;

namespace {

// A bar whose length follows a parameter; the listener only marks it dirty, the value is read when
// drawing.
class Bar : public UIElement, public IParameterListener
{
public:
    Bar(UIContext* context, Parameter* param, uint32_t flags) : UIElement(context, flags), param(param)
    {
        param->addListener(this);
    }
    ~Bar() noexcept override { param->removeListener(this); }

    void onParameterChanged(Parameter*) noexcept override
    {
        setDirtyWhole();
        setDirty(box2i{0, 0, 4, 4}, UILayer::rawOnly);
    }
    void onBeginParameterEdit(Parameter*) noexcept override {}
    void onEndParameterEdit(Parameter*) noexcept override {}

    int length(int width) const { return static_cast<int>(param->getNormalized() * width); }

    void onDrawPBR(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material, BoxArray rects) noexcept override
    {
        const int n = length(diffuse.w);
        for (const box2i& r : rects)
            for (int y = r.y0; y < r.y1; ++y)
                for (int x = r.x0; x < r.x1; ++x)
                {
                    diffuse(x, y) = x < n ? RGBA{220, 90, 40, 0} : RGBA{40, 40, 50, 0};
                    depth(x, y) = L16{static_cast<uint16_t>(x < n ? 40000 : 20000)};
                    material(x, y) = RGBA{120, 0, 60, 255};
                }
    }
    void onDrawRaw(ImageRef<RGBA> raw, BoxArray rects) noexcept override
    {
        for (const box2i& r : rects)
            for (int y = r.y0; y < r.y1; ++y)
                for (int x = r.x0; x < r.x1; ++x)
                    raw(x, y).g = 255;
    }

    Parameter* param;
};

} // namespace

TEST(GUIGraphicsStress, PaintsRacingParameterChanges)
{
    LinearFloatParameter* params[3];
    GUIGraphics* gui = mallocNew<GUIGraphics>(300, 120, flagPBR);
    gui->minParallelPixels = 0; // small as it is, every step on the pool
    // Opened and sized first: the root's reflow gives every child the whole editor.
    gui->openUI(nullptr, nullptr, DAW::Unknown, GraphicsBackend::x11);
    OffscreenWindow* window = mallocNew<OffscreenWindow>(gui->windowListener, 300, 120);
    for (int i = 0; i < 3; ++i)
    {
        params[i] = mallocNew<LinearFloatParameter>(i, "p", "", 0.0, 1.0, 0.5);
        Bar* bar = mallocNew<Bar>(gui->context, params[i], flagPBR | flagRaw);
        bar->position = box2i{10 + i * 95, 10, 95 + i * 95, 110};
        gui->appendChild(bar);
    }

    constexpr int changes = 3000;
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    std::thread host([&] {
        // Start once the first frame is under way, so that changes and paints overlap.
        while (frames.load() == 0)
            std::this_thread::yield();
        for (int k = 0; k < changes; ++k)
            params[k % 3]->setFromHost(((k * 37) % 101) / 100.0);
        params[0]->setFromHost(0.25);
        params[1]->setFromHost(1.0);
        params[2]->setFromHost(0.0);
        done = true;
    });
    while (!done.load())
    {
        frames.fetch_add(1);
        window->frame();
    }
    host.join();
    // Whatever the interleaving, one more frame shows the last values.
    window->frame();
    const OwnedImage<RGBA>& diffuse = gui->diffuseMap->level(0);
    EXPECT_EQ(diffuse(10 + 85 / 4 - 1, 50).r, 220);
    EXPECT_EQ(diffuse(10 + 85 / 4 + 1, 50).r, 40);
    EXPECT_EQ(diffuse(105 + 84, 50).r, 220);
    EXPECT_EQ(diffuse(200, 50).r, 40);

    destroyAndFree(window);
    destroyAndFree(gui); // the bars unregister from their parameters first
    for (LinearFloatParameter* p : params)
        destroyAndFree(p);
}
