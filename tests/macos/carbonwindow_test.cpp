// The Carbon window in stand-in compositing host windows: handlers and timer installed and removed
// in pairs, events converted, drawing through Core Graphics with the flip transform, refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "coregraphics/coregraphicsstandin.h"
#include "hitoolbox/hitoolboxstandin.h"
#include "nemra/core/nogc.h"
#include "nemra/window/window.h"
#include "recordinglistener.h"
#include "system/machstandin.h"

namespace {

using namespace macostest;
namespace hi = standin::hitoolbox;
namespace cg = standin::coregraphics;
using hi::fourCC;

// Lets std::unique_ptr close an IWindow through destroyAndFree, so the fixture and tests close a
// window just by resetting the pointer.
struct WindowDeleter
{
    void operator()(IWindow* w) const { destroyAndFree(w); }
};
using WindowPtr = std::unique_ptr<IWindow, WindowDeleter>;

// Style bit the host window must carry for createWindow to accept it; a window built without it is
// refused in RefusesAWindowThatDoesNotComposite.
constexpr uint32_t kCompositing = 0x80000;
// Status the host's dispatch returns when no installed handler takes the event; a handled event
// gives 0.
constexpr int32_t kNotHandled = -9874;
// Parameter types as HIToolbox publishes them.
const uint32_t typeHIPoint = fourCC("hipt"), typeUInt32 = fourCC("magn"), typeSInt32 = fourCC("long"), typeMouseButton = fourCC("mbtn"),
               typeMouseWheelAxis = fourCC("mwax"), typeChar = fourCC("TEXT");

// Value stored in the "wmou" parameter of each mouse event, in structure coordinates of the host
// window.
struct HIPoint
{
    double x, y;
};

class CarbonWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With a 1/1 time base each absolute tick is one nanosecond, so the clock starts at 5
        // seconds.
        standin::mach::setTimebase(1, 1);
        standin::mach::setAbsoluteTime(5000000000ull);
        host = hi::makeWindow(500, 400, kCompositing | 0x10);
        // Baseline count of live Core Graphics objects; TearDown expects the same count once the
        // window is gone.
        cgLive = cg::liveObjects();
    }
    void TearDown() override
    {
        // The window is closed first so the next three checks see its handlers, timer and Core
        // Graphics objects already released; the host is destroyed only after that.
        window.reset();
        EXPECT_TRUE(hi::installedHandlers().empty());
        EXPECT_TRUE(hi::installedTimers().empty());
        EXPECT_EQ(cg::liveObjects(), cgLive);
        hi::destroyWindow(host);
    }

    // The defaults put a 300 by 200 control in the host's content view; a non-null parentControl
    // becomes the control's parent instead.
    void open(void* parentControl = nullptr, int width = 300, int height = 200)
    {
        window.reset(createWindow(WindowUsage::pluginWindow, host, parentControl, &listener, WindowBackend::carbon, width, height));
        ASSERT_NE(window, nullptr);
        // The system handle of a Carbon window is its user pane control, which the draw and
        // display calls below target.
        control = static_cast<hi::ViewRef>(window->systemHandle());
    }

    // A mouse event at a point of the window's structure (the content starts 22 below its top).
    hi::EventRef mouse(uint32_t kind, double wx, double wy, uint32_t modifiers = 0)
    {
        hi::EventRef e = hi::makeEvent(fourCC("mous"), kind);
        hi::setParameter(e, fourCC("wmou"), typeHIPoint, HIPoint{wx, wy});
        hi::setParameter(e, fourCC("kmod"), typeUInt32, modifiers);
        return e;
    }
    int32_t send(hi::EventRef e)
    {
        // The event goes through the host's handler chain, so the result is the window handler's
        // answer or kNotHandled; the event is destroyed either way, so send takes ownership of it.
        const int32_t r = hi::sendToWindow(host, e);
        hi::destroyEvent(e);
        return r;
    }

    hi::WindowRef host = nullptr;
    hi::ViewRef control = nullptr;
    long cgLive = 0;
    RecordingListener listener;
    WindowPtr window;
};

TEST_F(CarbonWindowTest, EmbedsAUserPaneAndInstallsHandlersAndTimer)
{
    open();
    const hi::ViewInfo info = hi::viewInfo(control);
    EXPECT_TRUE(info.userPane);
    EXPECT_EQ(info.features, 0x12000026u);
    EXPECT_EQ(info.parent, hi::contentView(host));
    EXPECT_EQ(info.width, 300);
    EXPECT_EQ(info.height, 200);

    const auto handlers = hi::installedHandlers();
    // Exactly two handlers in this order: one on the control for a single control event kind, one
    // on the window for five mouse kinds and two keyboard kinds.
    ASSERT_EQ(handlers.size(), 2u);
    EXPECT_EQ(handlers[0].target, "control");
    EXPECT_EQ(handlers[0].types, (std::vector<std::pair<uint32_t, uint32_t>>{{fourCC("cntl"), 4}}));
    EXPECT_EQ(handlers[1].target, "window");
    const uint32_t mous = fourCC("mous"), keyb = fourCC("keyb");
    EXPECT_EQ(handlers[1].types, (std::vector<std::pair<uint32_t, uint32_t>>{{mous, 2}, {mous, 1}, {mous, 5}, {mous, 6}, {mous, 10},
                                                                             {keyb, 1}, {keyb, 3}}));
    const auto timers = hi::installedTimers();
    ASSERT_EQ(timers.size(), 1u);
    // Zero delay and a 1/60 s interval: the timer fires at once, then sixty times a second.
    EXPECT_EQ(timers[0].delay, 0.0);
    EXPECT_DOUBLE_EQ(timers[0].interval, 1.0 / 60.0);

    // Close and reopen: everything removed, then installed again; the control stays in the host.
    window.reset();
    EXPECT_TRUE(hi::installedHandlers().empty());
    EXPECT_TRUE(hi::installedTimers().empty());
    open();
    EXPECT_EQ(hi::installedHandlers().size(), 2u);
    EXPECT_EQ(hi::installedTimers().size(), 1u);
}

TEST_F(CarbonWindowTest, GoesUnderTheGivenParentControl)
{
    open(hi::contentView(host));
    hi::ViewRef first = control;
    window.reset();
    // The first window's control stays in the host after its window closes, so it can parent the
    // second, smaller control.
    open(first, 40, 30);
    EXPECT_EQ(hi::viewInfo(control).parent, first);
    EXPECT_EQ(hi::viewInfo(control).width, 40);
}

TEST_F(CarbonWindowTest, RefusesAWindowThatDoesNotComposite)
{
    hi::WindowRef plain = hi::makeWindow(300, 200, 0x10);
    const size_t panes = hi::userPanes().size();
    // Without the compositing bit createWindow returns null and leaves no handlers, timers or
    // extra user panes behind.
    IWindow* w = createWindow(WindowUsage::pluginWindow, plain, nullptr, &listener, WindowBackend::carbon, 300, 200);
    EXPECT_EQ(w, nullptr);
    EXPECT_TRUE(hi::installedHandlers().empty());
    EXPECT_TRUE(hi::installedTimers().empty());
    EXPECT_EQ(hi::userPanes().size(), panes);
    hi::destroyWindow(plain);
}

TEST_F(CarbonWindowTest, MouseEventsAreConverted)
{
    open();
    // Structure point (52.5, 75.4) is (52.5, 53.4) in the control: x = round(50.5), y = round(50.4).
    hi::EventRef down = mouse(1, 52.5, 75.4, 0x80 | 0x1000 | 0x200 | 0x800 | 0x100);
    hi::setParameter(down, fourCC("mbtn"), typeMouseButton, uint16_t(1));
    hi::setParameter(down, fourCC("ccnt"), typeUInt32, uint32_t(2));
    EXPECT_EQ(send(down), kNotHandled); // the host sees clicks too
    hi::EventRef up = mouse(2, 0.4, 22.6);
    hi::setParameter(up, fourCC("mbtn"), typeMouseButton, uint16_t(3));
    EXPECT_EQ(send(up), kNotHandled);
    hi::EventRef fourth = mouse(1, 10, 30);
    // Buttons 1, 2 and 3 report as 0, 1 and 2; button 4 yields no listener event at all, though
    // the host still gets kNotHandled.
    hi::setParameter(fourth, fourCC("mbtn"), typeMouseButton, uint16_t(4));
    hi::setParameter(fourth, fourCC("ccnt"), typeUInt32, uint32_t(1));
    EXPECT_EQ(send(fourth), kNotHandled);
    // Control coordinates are structure x minus 2 and y minus 25, rounded: the release at (0.4,
    // 22.6) becomes (-1.6, -2.4) and both round to -2. A click count of 2 shows as 1 after the
    // button, a count of 1 as 0.
    EXPECT_EQ(listener.take(), (std::vector<std::string>{"click 51 50 0 1 L----csa", "release -2 -2 2 --------"}));

    // Moves: the first one reports nothing moved; later ones are relative, also across clicks.
    EXPECT_EQ(send(mouse(5, 100, 100)), 0);
    // Deltas are taken from the previous move: 104 - 100 = 4 and 97 - 100 = -3.
    EXPECT_EQ(send(mouse(6, 104, 97)), 0);
    hi::EventRef click = mouse(1, 150, 150);
    hi::setParameter(click, fourCC("mbtn"), typeMouseButton, uint16_t(2));
    hi::setParameter(click, fourCC("ccnt"), typeUInt32, uint32_t(1));
    send(click);
    // The click at (150, 150) does not reset the reference point, so this delta is 110 - 104 = 6
    // and 100 - 97 = 3.
    EXPECT_EQ(send(mouse(5, 110, 100)), 0);
    EXPECT_EQ(listener.take(), (std::vector<std::string>{"move 98 75 0 0 --------", "move 102 72 4 -3 --------",
                                                         "click 148 125 1 0 --------", "move 108 75 6 3 --------"}));

    // Vertical wheel only; a horizontal one is left to the host.
    hi::EventRef wheel = mouse(10, 100, 100);
    hi::setParameter(wheel, fourCC("mwax"), typeMouseWheelAxis, uint16_t(1));
    hi::setParameter(wheel, fourCC("mwdl"), typeSInt32, int32_t(-3));
    // A vertical wheel is handled, returning 0, and passes its delta of -3 unchanged.
    EXPECT_EQ(send(wheel), 0);
    hi::EventRef horizontal = mouse(10, 100, 100);
    hi::setParameter(horizontal, fourCC("mwax"), typeMouseWheelAxis, uint16_t(0));
    hi::setParameter(horizontal, fourCC("mwdl"), typeSInt32, int32_t(5));
    EXPECT_EQ(send(horizontal), kNotHandled);
    EXPECT_EQ(listener.take(), std::vector<std::string>{"wheel 98 75 0 -3 --------"});
}

TEST_F(CarbonWindowTest, KeysGoThroughTheSharedTable)
{
    open();
    struct Case
    {
        uint32_t code;
        int character; // -1: no character parameter
        Key key;
    };
    // Codes 0x53, 0x5C and 0x19 all map to digit keys; space and a code sent without a character
    // give Key::unsupported.
    const Case cases[] = {{0x24, 13, Key::enter},      {0x33, 8, Key::backspace},   {0x35, 27, Key::escape},
                          {0x53, '1', Key::digit1},    {0x5C, '9', Key::digit9},    {0x7E, 30, Key::upArrow},
                          {0x00, 'a', Key::a},         {0x01, 'S', Key::S},         {0x19, '9', Key::digit9},
                          {0x31, ' ', Key::unsupported}, {0x60, -1, Key::unsupported}};
    for (const Case& c : cases)
        for (bool taken : {false, true})
        {
            // keyAnswer sets the return value: keys the listener takes give 0, the others
            // kNotHandled so the host keeps them.
            listener.keyAnswer = taken;
            // Kind 1 is reported as keydown and kind 3 as keyup, both reported whether or not the
            // listener takes them.
            for (uint32_t kind : {1u, 3u})
            {
                hi::EventRef e = hi::makeEvent(fourCC("keyb"), kind);
                hi::setParameter(e, fourCC("kcod"), typeUInt32, c.code);
                if (c.character >= 0)
                    hi::setParameter(e, fourCC("kchr"), typeChar, uint8_t(c.character));
                EXPECT_EQ(send(e), taken ? 0 : kNotHandled);
            }
            const std::string k = std::to_string(int(c.key));
            EXPECT_EQ(listener.take(), (std::vector<std::string>{"keydown " + k, "keyup " + k})) << c.code;
        }
}

TEST_F(CarbonWindowTest, DrawsThroughCoreGraphicsUpright)
{
    open();
    CGContextStandin* context = cg::makeContext(300, 200);
    EXPECT_EQ(hi::drawControl(control, context), 0);
    // The first paint reports the size and recomputes before drawing; later paints only draw.
    EXPECT_EQ(listener.take(), (std::vector<std::string>{"resized 300 200", "recompute", "draw 2"}));
    // Translating by the height and then scaling y by -1 turns Core Graphics' bottom-up space, so
    // buffer row 0 lands at the top; every pixel is then checked against patternPixel.
    EXPECT_EQ(cg::contextCalls(context), (std::vector<std::string>{"translate 0 200", "scale 1 -1", "draw 0 0 300 200"}));
    // width, height, 8 bits per component, 32 per pixel, width x 4 per row, bitmap info 0, no
    // interpolation, default intent.
    EXPECT_EQ(cg::lastImageParameters(), "300 200 8 32 1200 0 0 0");
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            ASSERT_EQ(cg::pixel(context, x, y), patternPixel(x, y, 300, 200)) << x << " " << y;
    // Later paints: no new size, nothing pending.
    EXPECT_EQ(hi::drawControl(control, context), 0);
    EXPECT_EQ(listener.take(), std::vector<std::string>{"draw 2"});
    for (int y = 0; y < 200; y += 7)
        for (int x = 0; x < 300; x += 7)
            ASSERT_EQ(cg::pixel(context, x, y), patternPixel(x, y, 300, 200)) << x << " " << y;
    cg::destroyContext(context);
}

TEST_F(CarbonWindowTest, TimerAnimatesAndInvalidates)
{
    // 24 MHz ticks (time base 125/3), and a clock whose milliseconds pass 2^32.
    standin::mach::setTimebase(125, 3);
    const uint64_t perMs = 24000;
    // 24000 ticks times 125/3 is 1,000,000 ns, one millisecond; the clock starts at 3 * 2^32 - 5
    // ms, whose low 32 bits are 2^32 - 5.
    standin::mach::setAbsoluteTime((uint64_t(1) << 32) * perMs * 3 - 5 * perMs);
    open();
    EXPECT_EQ(window->getTimeMs(), uint32_t(0xFFFFFFFF - 4));
    // 12 ms past the wrap is 17 ms after opening, which the animate line reports as 0.017 s for
    // both values.
    standin::mach::setAbsoluteTime((uint64_t(1) << 32) * perMs * 3 + 12 * perMs);
    // The box is min x, min y, max x, max y: {10, 20, 110, 70} becomes a 100 by 50 rectangle at
    // (10, 20).
    listener.dirty = {10, 20, 110, 70};
    EXPECT_EQ(hi::fireTimers(), 1);
    EXPECT_EQ(listener.take(), (std::vector<std::string>{"animate 0.017 0.017", "recompute", "dirty"}));
    const auto rects = hi::takeNeedsDisplay(control);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].x, 10);
    EXPECT_EQ(rects[0].y, 20); // view space runs top-down: no flip
    EXPECT_EQ(rects[0].width, 100);
    EXPECT_EQ(rects[0].height, 50);
    EXPECT_TRUE(rects[0].needs);
    // A zero-width box marks nothing for display.
    listener.dirty = {5, 5, 5, 50};
    hi::fireTimers();
    EXPECT_TRUE(hi::takeNeedsDisplay(control).empty());
}

// A clock the window cannot use refuses the window as any other failure does: no window, nothing
// installed, the host goes on; a later open with a working clock succeeds.
TEST_F(CarbonWindowTest, AClockThatFailsRefusesTheWindow)
{
    struct Timebase
    {
        uint32_t numer, denom;
        int result;
    };
    // Three settings: a 7/1 base, a nonzero result from the time base query, and a zero numerator;
    // each must give a null window with no handler or timer installed.
    for (const Timebase t : {Timebase{7, 1, 0}, Timebase{1, 1, 5}, Timebase{0, 1, 0}})
    {
        SCOPED_TRACE(t.numer);
        standin::mach::setTimebase(t.numer, t.denom, t.result);
        EXPECT_EQ(createWindow(WindowUsage::pluginWindow, host, nullptr, &listener, WindowBackend::carbon, 10, 10), nullptr);
        EXPECT_TRUE(hi::installedHandlers().empty());
        EXPECT_TRUE(hi::installedTimers().empty());
    }
    // Restoring 1/1 lets open() succeed, and TearDown then checks that closing removes everything
    // again.
    standin::mach::setTimebase(1, 1);
    open();
}

} // namespace
