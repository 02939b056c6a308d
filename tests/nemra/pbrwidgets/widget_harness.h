#pragma once
// What the widget tests share: a small client whose host records every command, parameters of each
// kind, a context, maps to draw into, and mouse states.

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nemra/client/client.h"
#include "nemra/client/params.h"
#include "nemra/graphics/color.h"
#include "nemra/graphics/image.h"
#include "nemra/gui/context.h"
#include "nemra/gui/element.h"

namespace widget_test {

// The host side: every command in arrival order, as text, and the values automated.
class RecordingHost : public nemra::IHostCommand
{
public:
    void beginParamEdit(int index) noexcept override { events.push_back("begin " + std::to_string(index)); }
    void paramAutomate(int index, float value) noexcept override
    {
        events.push_back("set " + std::to_string(index));
        values.push_back(value);
    }
    void endParamEdit(int index) noexcept override { events.push_back("end " + std::to_string(index)); }
    bool requestResize(int, int) noexcept override { return false; }
    nemra::DAW getDAW() noexcept override { return nemra::DAW::Unknown; }

    void clear()
    {
        events.clear();
        values.clear();
    }

    std::vector<std::string> events;
    std::vector<float> values;
};

// A client holding one parameter of each kind the widgets edit, by index:
// 0 linear float [0, 1] default 0.5; 1 integer 0..2 default 0; 2 bool default false;
// 3 integer 1..3 default 2; 4 integer 0..8 default 3; 5 gain (-inf .. +12 dB, default -inf, "Dry Mix");
// 6 bool default true; 7 linear float [-10, 10] default 0 with unit "ms".
class WidgetClient : public nemra::Client
{
public:
    nemra::IGraphics* createGraphics() noexcept override { return nullptr; }
    void reset(double, int, int, int) noexcept override {}
    void processAudio(const float* const*, float**, int, nemra::TimeInfo) noexcept override {}
    nemra::Buffer<nemra::Parameter*> buildParameters() noexcept override
    {
        using namespace nemra;
        Vec<Parameter*> v;
        v.pushBack(mallocNew<LinearFloatParameter>(0, "Float", "", 0.0, 1.0, 0.5));
        v.pushBack(mallocNew<IntegerParameter>(1, "Three", "", 0, 2, 0));
        v.pushBack(mallocNew<BoolParameter>(2, "Flag", false));
        v.pushBack(mallocNew<IntegerParameter>(3, "From one", "", 1, 3, 2));
        v.pushBack(mallocNew<IntegerParameter>(4, "Nine", "", 0, 8, 3));
        v.pushBack(mallocNew<GainParameter>(5, "Dry Mix", 12.0, -std::numeric_limits<double>::infinity(), 2.0));
        v.pushBack(mallocNew<BoolParameter>(6, "On", true));
        v.pushBack(mallocNew<LinearFloatParameter>(7, "Time", "ms", -10.0, 10.0, 0.0));
        return v.detachData();
    }
};

struct Fixture
{
    Fixture()
    {
        client = nemra::makeClient<WidgetClient>();
        client->setHostCommands(&host);
        context = nemra::mallocNew<nemra::UIContext>();
    }
    ~Fixture()
    {
        nemra::destroyAndFree(context);
        nemra::destroyAndFree(client);
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    nemra::FloatParameter* floatParam() const { return static_cast<nemra::FloatParameter*>(client->param(0)); }
    nemra::IntegerParameter* threeParam() const { return static_cast<nemra::IntegerParameter*>(client->param(1)); }
    nemra::BoolParameter* flagParam() const { return static_cast<nemra::BoolParameter*>(client->param(2)); }
    nemra::IntegerParameter* fromOneParam() const { return static_cast<nemra::IntegerParameter*>(client->param(3)); }
    nemra::IntegerParameter* nineParam() const { return static_cast<nemra::IntegerParameter*>(client->param(4)); }
    nemra::FloatParameter* dryMixParam() const { return static_cast<nemra::FloatParameter*>(client->param(5)); }
    nemra::BoolParameter* onParam() const { return static_cast<nemra::BoolParameter*>(client->param(6)); }
    nemra::FloatParameter* timeParam() const { return static_cast<nemra::FloatParameter*>(client->param(7)); }

    // Rectangles waiting on the context's lists (emptied by the call).
    std::vector<vek::box2i> pullPBR()
    {
        nemra::Vec<vek::box2i> v;
        context->dirtyListPBR.pullAllRectangles(v);
        return std::vector<vek::box2i>(v.begin(), v.end());
    }
    std::vector<vek::box2i> pullRaw()
    {
        nemra::Vec<vek::box2i> v;
        context->dirtyListRaw.pullAllRectangles(v);
        return std::vector<vek::box2i>(v.begin(), v.end());
    }

    RecordingHost host;
    WidgetClient* client = nullptr;
    nemra::UIContext* context = nullptr;
};

// Three maps of one size, filled with a known background.
struct Maps
{
    Maps(int w, int h, nemra::RGBA diffuse = {10, 20, 30, 0}, uint16_t depth = 20000,
         nemra::RGBA material = {1, 2, 3, 255})
        : diffuse(w, h), depth(w, h), material(w, h)
    {
        for (auto& p : this->diffuse.pixels())
            p = diffuse;
        for (auto& p : this->depth.pixels())
            p.l = depth;
        for (auto& p : this->material.pixels())
            p = material;
    }

    // Draws the element through the tree's own clipping, with the given window-pixel areas (the
    // whole element when none are given).
    void render(nemra::UIElement& e, std::vector<vek::box2i> areas = {})
    {
        if (areas.empty())
            areas.push_back(e.position);
        e.renderPBR(diffuse.toRef(), depth.toRef(), material.toRef(),
                    nemra::BoxArray(areas.data(), areas.size()));
    }

    nemra::OwnedImage<nemra::RGBA> diffuse;
    nemra::OwnedImage<nemra::L16> depth;
    nemra::OwnedImage<nemra::RGBA> material;
};

inline nemra::MouseState withAlt()
{
    nemra::MouseState m;
    m.altPressed = true;
    return m;
}
inline nemra::MouseState withCtrl()
{
    nemra::MouseState m;
    m.ctrlPressed = true;
    return m;
}
inline nemra::MouseState withShift()
{
    nemra::MouseState m;
    m.shiftPressed = true;
    return m;
}

} // namespace widget_test
