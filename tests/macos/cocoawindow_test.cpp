// The Cocoa window inside stand-in AppKit views: its run-time view class, events as AppKit delivers
// them, the timer, invalidation and the bitmap it hands to Core Image.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "appkit/appkitstandin.h"
#include "dynbind/cocoa/cocoa.h"
#include "foundation/foundationstandin.h"
#include "nemra/core/nogc.h"
#include "nemra/window/window.h"
#include "recordinglistener.h"

namespace {

using namespace macostest;
using standin::NSPoint;
using standin::NSRect;
namespace appkit = standin::appkit;
namespace foundation = standin::foundation;
namespace objc = standin::objc;

struct WindowDeleter
{
    void operator()(IWindow* w) const { destroyAndFree(w); }
};
using WindowPtr = std::unique_ptr<IWindow, WindowDeleter>;

// A host window whose content view holds the parent view at (20, 30).
class CocoaWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        foundation::setReferenceTime(820000000.0);
        dynbind::acquireCocoaFunctions(); // what binding keeps for the process is not the window's
        liveAtStart = objc::liveObjects();
        hostWindow = appkit::makeHostWindow(500, 400);
        parent = objc::send<id>(objc::send<id>(reinterpret_cast<id>(objc_getClass("NSView")), "alloc"), "initWithFrame:" ,
                                NSRect{{20, 30}, {400, 300}});
        objc::send(appkit::contentView(hostWindow), "addSubview:", parent);
        objc::send(parent, "release");
    }
    void TearDown() override
    {
        window.reset();
        objc::send(hostWindow, "release");
        objc::drainAutoreleasePool();
        EXPECT_EQ(objc::liveObjects(), liveAtStart); // nothing of the window is left behind
    }

    void open(int width = 300, int height = 200)
    {
        window.reset(createWindow(WindowUsage::pluginWindow, parent, nullptr, &listener, WindowBackend::cocoa, width, height));
        ASSERT_NE(window, nullptr);
        view = static_cast<id>(window->systemHandle());
    }

    // Sends an AppKit event message to the view, then drains the pool as the event loop does.
    void deliver(const char* selector, const appkit::EventFields& fields)
    {
        objc::send(view, selector, appkit::makeEvent(fields));
        objc::drainAutoreleasePool();
    }
    static appkit::EventFields at(double x, double y)
    {
        appkit::EventFields e;
        e.locationInWindow = {x, y};
        return e;
    }

    long liveAtStart = 0;
    id hostWindow = nullptr;
    id parent = nullptr;
    id view = nullptr;
    RecordingListener listener;
    WindowPtr window;
};

TEST_F(CocoaWindowTest, EachWindowRegistersItsOwnViewClass)
{
    open();
    const std::string first = object_getClassName(view);
    WindowPtr second(createWindow(WindowUsage::pluginWindow, nullptr, nullptr, &listener, WindowBackend::autodetect, 10, 10));
    const std::string other = object_getClassName(static_cast<id>(second->systemHandle()));
    for (const std::string& name : {first, other})
    {
        EXPECT_EQ(name.size(), 52u);
        EXPECT_EQ(name.rfind("NemraCustomView_", 0), 0u);
        EXPECT_EQ(name[16 + 8], '-');
    }
    EXPECT_NE(first, other);
    EXPECT_EQ(class_getSuperclass(object_getClass(view)), objc_getClass("NSView"));
    for (const char* sel : {"keyDown:", "keyUp:", "mouseDown:", "mouseUp:", "rightMouseDown:", "rightMouseUp:", "otherMouseDown:",
                            "otherMouseUp:", "mouseMoved:", "mouseDragged:", "rightMouseDragged:", "otherMouseDragged:",
                            "acceptsFirstResponder", "isOpaque", "acceptsFirstMouse:", "viewDidMoveToWindow", "drawRect:", "onTimer:",
                            "mouseEntered:", "mouseExited:", "scrollWheel:"})
    {
        Method m = class_getInstanceMethod(object_getClass(view), sel_registerName(sel));
        ASSERT_NE(m, nullptr) << sel;
        // Declared by the run-time class itself, not inherited.
        EXPECT_NE(m, class_getInstanceMethod(objc_getClass("NSView"), sel_registerName(sel))) << sel;
    }
    EXPECT_STREQ(method_getTypeEncoding(class_getInstanceMethod(object_getClass(view), sel_registerName("drawRect:"))),
                 "v@:{CGRect={CGPoint=dd}{CGSize=dd}}");
    EXPECT_STREQ(method_getTypeEncoding(class_getInstanceMethod(object_getClass(view), sel_registerName("isOpaque"))), "c@:");
    EXPECT_EQ(objc::send<BOOL>(view, "isOpaque"), 1);
    EXPECT_EQ(objc::send<BOOL>(view, "acceptsFirstResponder"), 1);
    EXPECT_EQ(objc::send<BOOL>(view, "acceptsFirstMouse:", static_cast<id>(nullptr)), 1);
}

TEST_F(CocoaWindowTest, PluginViewJoinsTheHostViewWithItsTimer)
{
    open();
    EXPECT_EQ(appkit::superviewOf(view), parent);
    const NSRect frame = appkit::frameOf(view);
    EXPECT_EQ(frame.size.width, 300);
    EXPECT_EQ(frame.size.height, 200);
    // viewDidMoveToWindow made it first responder with mouse-moved events on.
    EXPECT_EQ(appkit::firstResponder(hostWindow), view);
    EXPECT_TRUE(appkit::acceptsMouseMovedEvents(hostWindow));
    EXPECT_GE(appkit::applicationLoadCount(), 1);

    const auto timers = foundation::timers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_DOUBLE_EQ(timers[0].interval, 1.0 / 60.0);
    EXPECT_EQ(timers[0].target, view);
    EXPECT_EQ(timers[0].selector, "onTimer:");
    EXPECT_TRUE(timers[0].repeats);
    EXPECT_EQ(timers[0].modes, std::vector<std::u16string>{u"kCFRunLoopCommonModes"});

    // Closing invalidates the timer and takes the view out; reopening works the same way.
    window.reset();
    EXPECT_TRUE(foundation::timers().empty());
    EXPECT_TRUE(appkit::subviewsOf(parent).empty());
    open(120, 80);
    EXPECT_EQ(appkit::superviewOf(view), parent);
    EXPECT_EQ(foundation::timers().size(), 1u);
}

TEST_F(CocoaWindowTest, MouseEventsAreConverted)
{
    open();
    appkit::display(view, true); // the height comes from the first draw
    listener.take();
    appkit::setPressedMouseButtons(1);

    // Window point (130.9, 180.6) is (110.9, 150.6) in the view: x = 110 - 2, y = 200 - 150 - 3.
    appkit::EventFields press = at(130.9, 180.6);
    press.clickCount = 2;
    press.modifierFlags = 0x40000 | 0x20000 | 0x100000; // control, shift, command
    deliver("mouseDown:", press);
    appkit::setPressedMouseButtons(0);
    appkit::EventFields release = at(130.9, 180.6);
    release.modifierFlags = 0x80000; // option
    deliver("mouseUp:", release);
    appkit::setPressedMouseButtons(2 | 4);
    deliver("rightMouseDown:", at(40, 40));
    appkit::EventFields middle = at(40, 40);
    middle.buttonNumber = 2;
    deliver("otherMouseDown:", middle);
    middle.buttonNumber = 3; // extra buttons are ignored
    deliver("otherMouseDown:", middle);
    deliver("otherMouseUp:", middle);
    EXPECT_EQ(listener.take(), (std::vector<std::string>{
                                   "click 108 47 0 1 L----cs-",
                                   "release 108 47 0 -------a",
                                   "click 18 187 1 0 -RM-----",
                                   "click 18 187 2 0 -RM-----",
                               }));

    // The first move after a press reports no movement; later ones are relative to the last.
    appkit::setPressedMouseButtons(0);
    deliver("mouseMoved:", at(60, 100));
    deliver("mouseDragged:", at(65, 98));
    deliver("mouseDown:", at(70, 100));
    deliver("rightMouseDragged:", at(71, 100));
    deliver("otherMouseDragged:", at(75, 90));
    EXPECT_EQ(listener.take(), (std::vector<std::string>{
                                   "move 38 127 0 0 --------",
                                   "move 43 129 5 2 --------",
                                   "click 48 127 0 0 --------",
                                   "move 49 127 0 0 --------",
                                   "move 53 137 4 10 --------",
                               }));

    // Wheel steps: tenths, rounded by adding a half and truncating toward zero.
    appkit::EventFields wheel = at(60, 100);
    wheel.deltaX = 0.26;
    wheel.deltaY = -0.3;
    deliver("scrollWheel:", wheel);
    EXPECT_EQ(listener.take(), std::vector<std::string>{"wheel 38 127 3 -2 --------"});

    // Entering and leaving push and pop the arrow cursor.
    const int depth = appkit::cursorDepth();
    deliver("mouseEntered:", at(0, 0));
    EXPECT_EQ(appkit::cursorDepth(), depth + 1);
    deliver("mouseExited:", at(0, 0));
    EXPECT_EQ(appkit::cursorDepth(), depth);
}

TEST_F(CocoaWindowTest, KeysAreTranslatedAndUnhandledPressesReachTheView)
{
    open();
    struct Case
    {
        unsigned short code;
        const char16_t* chars;
        Key key;
    };
    const Case cases[] = {
        {0x24, u"\r", Key::enter},         {0x33, u"\x7f", Key::backspace}, {0x35, u"\x1b", Key::escape},
        {0x52, u"0", Key::digit0},         {0x59, u"7", Key::digit7},       {0x5B, u"8", Key::digit8},
        {0x5C, u"9", Key::digit9},         {0x7B, nullptr, Key::leftArrow}, {0x7C, nullptr, Key::rightArrow},
        {0x7D, nullptr, Key::downArrow},   {0x7E, nullptr, Key::upArrow},   {0x00, u"a", Key::a},
        {0x06, u"z", Key::z},              {0x00, u"A", Key::A},            {0x12, u"1", Key::digit1},
        {0x31, u" ", Key::unsupported},    {0x30, u"\t", Key::unsupported}, {0x7A, u"", Key::unsupported},
        {0x7A, nullptr, Key::unsupported}, {0x2C, u"/x", Key::unsupported},
    };
    for (const Case& c : cases)
    {
        appkit::EventFields e;
        e.keyCode = c.code;
        e.hasCharacters = c.chars != nullptr;
        if (c.chars)
            e.characters = c.chars;
        listener.keyAnswer = false;
        const size_t unhandled = appkit::unhandledKeys().size();
        deliver("keyDown:", e);
        deliver("keyUp:", e);
        const std::string k = std::to_string(int(c.key));
        EXPECT_EQ(listener.take(), (std::vector<std::string>{"keydown " + k, "keyup " + k})) << c.code;
        // Not taken by the editor: AppKit's own keyDown: gets it (keyUp: is not passed on).
        ASSERT_EQ(appkit::unhandledKeys().size(), unhandled + 1);
        EXPECT_EQ(appkit::unhandledKeys().back(), c.code);

        listener.keyAnswer = true;
        deliver("keyDown:", e);
        EXPECT_EQ(appkit::unhandledKeys().size(), unhandled + 1);
        listener.take();
    }
}

TEST_F(CocoaWindowTest, TimerTicksAnimateAndInvalidateFlippedRectangles)
{
    // Milliseconds since 2001 near 8.2e11 (beyond 32 bits), 10 ms below a 2^32 boundary.
    const double start = (std::ldexp(1.0, 32) * 191 - 10) / 1000.0;
    foundation::setReferenceTime(start);
    open(300, 200);
    EXPECT_EQ(window->getTimeMs(), uint32_t(0xFFFFFFFF - 9));
    foundation::setReferenceTime(start + 0.0166);
    listener.dirty = {10, 20, 110, 70};
    EXPECT_EQ(foundation::fireTimers(), 1);
    EXPECT_EQ(listener.take(), (std::vector<std::string>{"animate 0.016 0.016", "recompute", "dirty"}));
    const std::vector<NSRect> rects = appkit::takeNeedsDisplay(view);
    ASSERT_EQ(rects.size(), 1u);
    // y counted from the bottom of the view's bounds.
    EXPECT_EQ(rects[0].origin.x, 10);
    EXPECT_EQ(rects[0].origin.y, 200 - 70);
    EXPECT_EQ(rects[0].size.width, 100);
    EXPECT_EQ(rects[0].size.height, 50);

    // Across the 32-bit wrap of the clock, and with empty boxes: no repaint.
    foundation::setReferenceTime(start + 0.0333);
    for (vek::box2i empty : {vek::box2i{5, 5, 5, 50}, vek::box2i{5, 7, 50, 7}})
    {
        listener.dirty = empty;
        foundation::fireTimers();
        EXPECT_TRUE(appkit::takeNeedsDisplay(view).empty());
    }
    EXPECT_EQ(listener.take(), (std::vector<std::string>{"animate 0.017 0.033", "recompute", "dirty", "animate 0.000 0.033", "recompute",
                                                         "dirty"}));
}

TEST_F(CocoaWindowTest, DrawHandsTheBufferToCoreImageAsARGB)
{
    open(300, 200);
    const standin::coreimage::Surface& s = appkit::display(view, true);
    EXPECT_EQ(listener.take(), (std::vector<std::string>{"resized 300 200", "recompute", "draw 1"}));
    ASSERT_EQ(s.draws.size(), 1u);
    EXPECT_EQ(s.draws[0], "0 0 300 200 from 0 0 300 200");
    EXPECT_EQ(s.lastImage, "23 1200 300 200 kCGColorSpaceSRGB"); // kCIFormatARGB8, width x 4 bytes per row
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            ASSERT_EQ(s.pixels[size_t(y) * 300 + size_t(x)], patternPixel(x, y, 300, 200)) << x << " " << y;

    // A later paint of a part: no resize, no recompute left pending; the same rectangle both ways.
    objc::send<void, NSRect>(view, "setNeedsDisplayInRect:", NSRect{{10, 20}, {30, 40}});
    appkit::display(view, false);
    EXPECT_EQ(listener.take(), std::vector<std::string>{"draw 1"});
    EXPECT_EQ(s.draws.back(), "10 20 30 40 from 10 20 30 40");
}

TEST_F(CocoaWindowTest, ViewOutlivingItsWindowDoesNothing)
{
    open();
    id kept = objc::send<id>(view, "retain");
    window.reset();
    appkit::EventFields e = at(10, 10);
    e.keyCode = 0x24;
    objc::send(kept, "mouseDown:", appkit::makeEvent(e));
    objc::send(kept, "keyDown:", appkit::makeEvent(e));
    objc::send<void, NSRect>(kept, "drawRect:", NSRect{{0, 0}, {1, 1}});
    EXPECT_TRUE(listener.take().empty());
    EXPECT_EQ(appkit::unhandledKeys().back(), 0x24);
    objc::send(kept, "release");
}

TEST(CocoaStandaloneTest, TopLevelWindowAndItsEventLoop)
{
    RecordingListener listener;
    WindowPtr window(createWindow(WindowUsage::hostWindow, nullptr, nullptr, &listener, WindowBackend::cocoa, 320, 240));
    ASSERT_NE(window, nullptr);
    id content = static_cast<id>(window->systemHandle());
    id nsWindow = appkit::windowOf(content);
    ASSERT_NE(nsWindow, nullptr);
    EXPECT_EQ(appkit::windowSetup(nsWindow), "0 0 320 240 0 2 0");
    EXPECT_TRUE(appkit::isKeyAndFront(nsWindow));
    EXPECT_EQ(appkit::applicationState().substr(0, 4), "0 1 ");
    appkit::queueEvent(nsWindow, appkit::makeEvent({}));
    window->waitEventAndDispatch();
    EXPECT_EQ(appkit::lastEventMask(), ~0ul);
    EXPECT_EQ(appkit::applicationState(), "0 1 1");
    EXPECT_FALSE(window->terminated());
    window.reset();
    objc::drainAutoreleasePool();
}

// A view that AppKit refuses to make: no window, nothing left in the parent or on the run loop (the
// fixture checks that no object is left behind), and the next window is made as usual.
TEST_F(CocoaWindowTest, AViewThatCannotBeMadeGivesNoWindow)
{
    const size_t timers = foundation::timers().size();
    appkit::refuseViewInits(1);
    EXPECT_EQ(createWindow(WindowUsage::pluginWindow, parent, nullptr, &listener, WindowBackend::cocoa, 300, 200), nullptr);
    EXPECT_TRUE(appkit::subviewsOf(parent).empty());
    EXPECT_EQ(foundation::timers().size(), timers);
    EXPECT_TRUE(listener.take().empty());
    open();
    EXPECT_EQ(appkit::superviewOf(view), parent);
}

TEST(CocoaStandaloneTest, EventLoopOfAPluginViewStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RecordingListener listener;
    EXPECT_DEATH(
        {
            IWindow* w = createWindow(WindowUsage::pluginWindow, nullptr, nullptr, &listener, WindowBackend::cocoa, 10, 10);
            w->waitEventAndDispatch();
        },
        "standalone windows only");
}

} // namespace
