// Host automation from another thread while the editor animates and paints: whatever the
// interleaving, once the host stops, the next frames show its newest values.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "nemra/gui/graphics.h"
#include "nemra/pbrwidgets/knob.h"
#include "nemra/pbrwidgets/slider.h"
#include "nemra/window/offscreen/offscreenwindow.h"
#include "widget_harness.h"

using namespace nemra;
using vek::box2i;

namespace {

class Panel : public GUIGraphics
{
public:
    Panel() : GUIGraphics(160, 100, flagPBR) {}
    void reflow(box2i availableSpace) noexcept override { position = availableSpace; }
};

// A knob and a slider over two parameters, opened in an off-screen window.
struct Editor : widget_test::Fixture
{
    Editor() : widget_test::Fixture(false)
    {
        gui = mallocNew<Panel>();
        knob = mallocNew<UIKnob>(gui->context, floatParam());
        knob->position = box2i{10, 10, 80, 80};
        gui->appendChild(knob);
        slider = mallocNew<UISlider>(gui->context, timeParam());
        slider->position = box2i{100, 10, 147, 78};
        gui->appendChild(slider);
        gui->openUI(nullptr, nullptr, DAW::Unknown, GraphicsBackend::automatic);
        window = mallocNew<OffscreenWindow>(gui->windowListener, 160, 100, WindowPixelFormat::RGBA8);
    }
    ~Editor()
    {
        destroyAndFree(window);
        destroyAndFree(gui);
    }

    Panel* gui;
    UIKnob* knob;
    UISlider* slider;
    OffscreenWindow* window;
};

template <class T>
int differingPixels(const OwnedImage<T>& x, const OwnedImage<T>& y)
{
    int n = 0;
    for (int j = 0; j < x.h; ++j)
        for (int i = 0; i < x.w; ++i)
            n += x(i, j) != y(i, j);
    return n;
}

} // namespace

TEST(WidgetsStress, AutomationRacingPaintsIsNeverLost)
{
    for (int round = 0; round < 8; ++round)
    {
        Editor e;
        e.window->frame();
        std::atomic<bool> done{false};
        const double finalKnob = 0.13 + round * 0.07;
        const double finalSlider = 0.91 - round * 0.1;
        std::thread host([&] {
            for (int i = 0; i < 400; ++i)
            {
                e.client->setParameterFromHost(0, static_cast<float>((i % 97) / 96.0));
                e.client->setParameterFromHost(7, static_cast<float>((i % 89) / 88.0));
            }
            e.client->setParameterFromHost(0, static_cast<float>(finalKnob));
            e.client->setParameterFromHost(7, static_cast<float>(finalSlider));
            done.store(true);
        });
        while (!done.load())
            e.window->frame();
        host.join();
        e.window->frame();
        e.window->frame();

        // The same editor built with the final values from the start.
        Editor reference;
        reference.client->setParameterFromHost(0, static_cast<float>(finalKnob));
        reference.client->setParameterFromHost(7, static_cast<float>(finalSlider));
        reference.window->resize(160, 100);
        reference.window->frame();
        reference.window->frame();
        // What the widgets drew (the lit picture also keeps traces of earlier frames' glow outside the
        // re-lit areas, so the maps are compared).
        EXPECT_EQ(differingPixels(e.gui->diffuseMap->level(0), reference.gui->diffuseMap->level(0)), 0) << round;
        EXPECT_EQ(differingPixels(e.gui->depthMap->level(0), reference.gui->depthMap->level(0)), 0) << round;
        EXPECT_EQ(differingPixels(e.gui->materialMap->level(0), reference.gui->materialMap->level(0)), 0) << round;
    }
}
