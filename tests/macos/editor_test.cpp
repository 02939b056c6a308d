// An editor of the GUI toolkit opened through the macOS window factory inside stand-in host views:
// what reaches the screen through Core Image (Cocoa) or Core Graphics (Carbon) equals the off-screen
// render of the same editor, before and after an edit, and clicks reach its elements.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "appkit/appkitstandin.h"
#include "coregraphics/coregraphicsstandin.h"
#include "foundation/foundationstandin.h"
#include "hitoolbox/hitoolboxstandin.h"
#include "nemra/core/nogc.h"
#include "nemra/gui/graphics.h"
#include "nemra/gui/guitest.h"
#include "nemra/window/offscreen/offscreenwindow.h"

namespace {

using namespace nemra;
using guitest::Probe;
namespace appkit = standin::appkit;
namespace hi = standin::hitoolbox;
namespace cg = standin::coregraphics;
namespace objc = standin::objc;

constexpr int kWidth = 320, kHeight = 200;

// A probe that keeps its place when the editor lays out again (each resize does).
class FixedProbe : public Probe
{
public:
    FixedProbe(UIContext* context, uint32_t flags, std::string name, std::vector<std::string>* log, vek::box2i place)
        : Probe(context, flags, std::move(name), log), place(place)
    {
    }
    void reflow(vek::box2i) noexcept override { position = place; }
    vek::box2i place;
};

// A small lit editor: a background and two raised probes.
struct TestEditor
{
    explicit TestEditor(std::vector<std::string>* log = nullptr) : log(log) { gui = mallocNew<GUIGraphics>(kWidth, kHeight, flagPBR); }
    ~TestEditor() { destroyAndFree(gui); }

    // Opens the editor (which lays out its root), then places the elements.
    void* open(void* parent, void* control, GraphicsBackend backend)
    {
        void* handle = gui->openUI(parent, control, DAW::Unknown, backend);
        background = add("background", {0, 0, kWidth, kHeight}, flagPBR);
        background->diffuse = RGBA{40, 50, 70, 0};
        background->depth = 20000;
        knob = add("knob", {30, 40, 150, 160}, flagPBR);
        knob->diffuse = RGBA{200, 60, 40, 90};
        knob->zOrder = 1; // above the background, for clicks too
        button = add("button", {200, 20, 300, 80}, flagPBR);
        button->diffuse = RGBA{230, 220, 60, 0};
        button->depth = 40000;
        return handle;
    }

    Probe* add(const char* name, vek::box2i pos, uint32_t flags)
    {
        Probe* p = mallocNew<FixedProbe>(gui->context, flags, name, log, pos);
        p->position = pos;
        gui->appendChild(p);
        return p;
    }

    std::vector<std::string>* log;
    GUIGraphics* gui;
    Probe* background = nullptr;
    Probe* knob = nullptr;
    Probe* button = nullptr;
};

// The reference: the same editor state rendered through the off-screen window. What that window shows
// (it copies the invalidated area, as AppKit paints the rectangle it asks for) or the editor's whole
// buffer (which the Carbon window draws whole at every paint; lit tiles may reach past a dirty area).
OwnedImage<RGBA>* offscreenRender(void (*edit)(TestEditor&), bool wholeBuffer = false)
{
    TestEditor editor;
    editor.open(nullptr, nullptr, GraphicsBackend::x11);
    OffscreenWindow window(editor.gui->windowListener, kWidth, kHeight, WindowPixelFormat::RGBA8);
    window.frame();
    if (edit != nullptr)
    {
        edit(editor);
        window.frame();
    }
    if (!wholeBuffer)
        return window.screenAsRGBA();
    auto* copy = mallocNew<OwnedImage<RGBA>>(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            (*copy)(x, y) = window.buffer()(x, y);
    return copy;
}

void recolourKnob(TestEditor& e)
{
    e.knob->diffuse = RGBA{30, 160, 220, 120};
    e.knob->setDirtyWhole();
}

// Counts pixels that differ; the first one is reported.
int differences(const OwnedImage<RGBA>& expected, uint32_t (*actual)(void*, int, int), void* source)
{
    int count = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            const RGBA e = expected(x, y);
            const uint32_t want = uint32_t(e.r) | uint32_t(e.g) << 8 | uint32_t(e.b) << 16 | 0xFF000000u;
            const uint32_t got = actual(source, x, y);
            if (got != want && count++ == 0)
                ADD_FAILURE() << "first difference at " << x << "," << y << ": " << std::hex << got << " instead of " << want;
        }
    return count;
}

OwnedImage<RGBA> toImage(uint32_t (*pixel)(void*, int, int), void* source)
{
    OwnedImage<RGBA> out(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            const uint32_t p = pixel(source, x, y);
            out(x, y) = RGBA{uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), 255};
        }
    return out;
}

uint32_t surfacePixel(void* s, int x, int y)
{
    const auto* surface = static_cast<const standin::coreimage::Surface*>(s);
    return surface->pixels[size_t(y) * size_t(surface->width) + size_t(x)];
}

uint32_t contextPixel(void* c, int x, int y) { return cg::pixel(static_cast<CGContextStandin*>(c), x, y); }

TEST(MacEditorTest, CocoaViewShowsTheEditorsPixels)
{
    OwnedImage<RGBA>* first = offscreenRender(nullptr);
    OwnedImage<RGBA>* second = offscreenRender(&recolourKnob);

    std::vector<std::string> log;
    id host = appkit::makeHostWindow(kWidth, kHeight);
    {
        TestEditor editor(&log);
        id view = static_cast<id>(editor.open(appkit::contentView(host), nullptr, GraphicsBackend::cocoa));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(appkit::superviewOf(view), appkit::contentView(host));

        const standin::coreimage::Surface& s = appkit::display(view, true);
        EXPECT_EQ(differences(*first, &surfacePixel, const_cast<standin::coreimage::Surface*>(&s)), 0);
        OwnedImage<RGBA> shot = toImage(&surfacePixel, const_cast<standin::coreimage::Surface*>(&s));
        EXPECT_TRUE(guitest::writePng("macos_cocoa_editor.png", shot));

        // An edit, a timer tick that invalidates the knob, and the paint AppKit then makes.
        recolourKnob(editor);
        standin::foundation::fireTimers();
        const auto rects = appkit::takeNeedsDisplay(view);
        ASSERT_FALSE(rects.empty());
        for (const auto& r : rects)
            objc::send<void, standin::NSRect>(view, "setNeedsDisplayInRect:", r);
        appkit::display(view, false);
        EXPECT_EQ(differences(*second, &surfacePixel, const_cast<standin::coreimage::Surface*>(&s)), 0);

        // A click at view (60, 130), the editor's (58, 67), lands in the knob.
        appkit::EventFields click;
        click.locationInWindow = {60, 130};
        objc::send(view, "mouseDown:", appkit::makeEvent(click));
        objc::drainAutoreleasePool();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& e) { return e.rfind("knob click ", 0) == 0; }))
            << ::testing::PrintToString(log);
        editor.gui->closeUI();
        EXPECT_TRUE(appkit::subviewsOf(appkit::contentView(host)).empty());
    }
    objc::send(host, "release");
    objc::drainAutoreleasePool();
    destroyAndFree(first);
    destroyAndFree(second);
}

TEST(MacEditorTest, CarbonControlShowsTheEditorsPixels)
{
    OwnedImage<RGBA>* first = offscreenRender(nullptr, true);
    OwnedImage<RGBA>* second = offscreenRender(&recolourKnob, true);
    hi::WindowRef host = hi::makeWindow(kWidth, kHeight, 0x80000);
    {
        TestEditor editor;
        auto control = static_cast<hi::ViewRef>(editor.open(host, nullptr, GraphicsBackend::carbon));
        ASSERT_NE(control, nullptr);
        CGContextStandin* context = cg::makeContext(kWidth, kHeight);
        EXPECT_EQ(hi::drawControl(control, context), 0);
        EXPECT_EQ(differences(*first, &contextPixel, context), 0);
        OwnedImage<RGBA> shot = toImage(&contextPixel, context);
        EXPECT_TRUE(guitest::writePng("macos_carbon_editor.png", shot));

        recolourKnob(editor);
        hi::fireTimers();
        EXPECT_FALSE(hi::takeNeedsDisplay(control).empty());
        EXPECT_EQ(hi::drawControl(control, context), 0);
        EXPECT_EQ(differences(*second, &contextPixel, context), 0);
        cg::destroyContext(context);
        editor.gui->closeUI();
    }
    // A window that does not composite gets no editor view, and the host goes on.
    hi::WindowRef plain = hi::makeWindow(kWidth, kHeight, 0);
    {
        TestEditor editor;
        EXPECT_EQ(editor.open(plain, nullptr, GraphicsBackend::carbon), nullptr);
    }
    hi::destroyWindow(plain);
    hi::destroyWindow(host);
    destroyAndFree(first);
    destroyAndFree(second);
}

TEST(MacEditorTest, FactoryMakesOnlyTheMacBackends)
{
    TestEditor editor;
    for (GraphicsBackend b : {GraphicsBackend::win32, GraphicsBackend::x11})
        EXPECT_EQ(editor.gui->openUI(nullptr, nullptr, DAW::Unknown, b), nullptr);
    EXPECT_EQ(createWindow(WindowUsage::pluginWindow, nullptr, nullptr, editor.gui->windowListener, WindowBackend::x11, 10, 10), nullptr);
    EXPECT_EQ(createWindow(WindowUsage::pluginWindow, nullptr, nullptr, editor.gui->windowListener, WindowBackend::win32, 10, 10), nullptr);
    for (WindowBackend b : {WindowBackend::autodetect, WindowBackend::cocoa})
    {
        IWindow* w = createWindow(WindowUsage::pluginWindow, nullptr, nullptr, editor.gui->windowListener, b, 10, 10);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(std::string(object_getClassName(static_cast<id>(w->systemHandle()))).rfind("NemraCustomView_", 0), 0u);
        destroyAndFree(w);
    }
    objc::drainAutoreleasePool();
}

} // namespace
