// The Cocoa window (macOS builds only).

#if defined(NEMRA_MACOS)

#include "nemra/window/cocoawindow.h"

#include <cstring>

#include "nemra/core/fpcontrol.h"
#include "nemra/core/nogc.h"
#include "nemra/core/random.h"

namespace nemra {

using namespace dynbind;

// Virtual key codes are matched first, so the key a code names wins over the character it types;
// other keys fall back to the character, and anything left is unsupported.
Key keyFromMacKey(uint32_t keyCode, uint32_t character) noexcept
{
    switch (keyCode)
    {
    case 0x24: return Key::enter;
    case 0x33: return Key::backspace;
    case 0x35: return Key::escape;
    // Keypad 8 and 9 are listed on their own because their codes do not follow 0x59, the end of
    // the contiguous keypad range below.
    case 0x5B: return Key::digit8;
    case 0x5C: return Key::digit9;
    case 0x7B: return Key::leftArrow;
    case 0x7C: return Key::rightArrow;
    case 0x7D: return Key::downArrow;
    case 0x7E: return Key::upArrow;
    default: break;
    }
    // keyCode 0x55 gives digit0 + 3, that is digit3; this needs digit0 to digit9 to be consecutive
    // enumerators.
    if (keyCode >= 0x52 && keyCode <= 0x59) // keypad 0 to 7
        return static_cast<Key>(static_cast<int32_t>(Key::digit0) + static_cast<int32_t>(keyCode - 0x52));
    if (character >= '0' && character <= '9')
        return static_cast<Key>(static_cast<int32_t>(Key::digit0) + static_cast<int32_t>(character - '0'));
    // Lower- and upper-case letters give distinct keys, offset from Key::a and Key::A: 'c' gives a
    // + 2.
    if (character >= 'a' && character <= 'z')
        return static_cast<Key>(static_cast<int32_t>(Key::a) + static_cast<int32_t>(character - 'a'));
    if (character >= 'A' && character <= 'Z')
        return static_cast<Key>(static_cast<int32_t>(Key::A) + static_cast<int32_t>(character - 'A'));
    return Key::unsupported;
}

int32_t truncateCoordinate(double v) noexcept
{
    // Only NaN compares unequal to itself.
    if (!(v == v))
        return 0;
    // The limits are tested before the cast because converting an out-of-range double to int32_t
    // is undefined; 3e9 gives INT32_MAX, and -0.9 truncates to 0.
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

namespace {

// The name of the last registered view class: "NemraCustomView_", 36 UUID characters, terminator.
constexpr char kViewClassPrefix[] = "NemraCustomView_";
// Overwritten each time a plug-in window is made, so it holds the newest class name only.
char viewClassName[16 + 36 + 1];
Class viewClass = nullptr;

// Reads the record pointer that setThis stored in the view; it is null once the destructor has
// cleared it.
CocoaWindow* windowOf(id self) noexcept
{
    auto* record = static_cast<NemraCustomView*>(getThis(self));
    return record != nullptr ? record->window : nullptr;
}

// A view outliving its window (still retained by someone else) finds no window and does nothing.
void keyDown(id self, SEL, id event) noexcept
{
    HostEntryScope guard;
    CocoaWindow* w = windowOf(self);
    // An unhandled key, or a view with no window, goes to NSView's keyDown: so the rest of the
    // responder chain sees it; key-ups are never passed on.
    if (w == nullptr || !w->handleKeyEvent({event}, false))
        sendMessageSuper(self, objc_getClass("NSView"), "keyDown:", event);
}

void keyUp(id self, SEL, id event) noexcept
{
    HostEntryScope guard;
    if (CocoaWindow* w = windowOf(self))
        w->handleKeyEvent({event}, true);
}

template <MouseButton button, bool released>
void mouseClick(id self, SEL, id event) noexcept
{
    HostEntryScope guard;
    if (CocoaWindow* w = windowOf(self))
        w->handleMouseClicks({event}, button, released);
}

template <bool released>
void otherMouseClick(id self, SEL, id event) noexcept
{
    HostEntryScope guard;
    CocoaWindow* w = windowOf(self);
    // Only button number 2 is reported, as middle; other extra buttons are dropped.
    if (w != nullptr && NSEvent{{event}}.buttonNumber() == 2)
        w->handleMouseClicks({event}, MouseButton::middle, released);
}

void mouseMove(id self, SEL, id event) noexcept
{
    HostEntryScope guard;
    if (CocoaWindow* w = windowOf(self))
        w->handleMouseMove({event});
}

BOOL yes(id, SEL) noexcept { return YES; }
// Answers acceptsFirstMouse:, so a click that activates the window also reaches the editor.
BOOL yesWithEvent(id, SEL, id) noexcept { return YES; }

void viewDidMoveToWindow(id self, SEL) noexcept
{
    HostEntryScope guard;
    const NSView view{{self}};
    const NSWindow window = view.window();
    if (window)
    {
        // The view becomes first responder so key events reach keyDown:, and the window is told to
        // send mouseMoved:, which AppKit does not send by default.
        window.makeFirstResponder(view);
        window.setAcceptsMouseMovedEvents(true);
    }
}

void drawRect(id self, SEL, NSRect rect) noexcept
{
    HostEntryScope guard;
    if (CocoaWindow* w = windowOf(self))
        w->drawRect(rect);
}

void onTimer(id self, SEL, id) noexcept
{
    HostEntryScope guard;
    if (CocoaWindow* w = windowOf(self))
        w->onTimer();
}

// Each entry pushes the arrow cursor and each exit pops it, so the two must stay paired.
void mouseEntered(id, SEL, id) noexcept
{
    HostEntryScope guard;
    NSCursor::arrowCursor().push();
}

void mouseExited(id, SEL, id) noexcept
{
    HostEntryScope guard;
    NSCursor::pop();
}

void scrollWheel(id self, SEL, id event) noexcept
{
    HostEntryScope guard;
    if (CocoaWindow* w = windowOf(self))
        w->handleMouseWheel({event});
}

// The runtime calls each function with self and the selector first, so its parameters must match
// the type string it is registered with.
template <class F>
IMP imp(F f) noexcept
{
    return reinterpret_cast<IMP>(f);
}

// BOOL is "c" on x86-64, and an NSRect is encoded as the CGRect it is on LP64.
constexpr char kEventTypes[] = "v@:@";
const MethodEntry kViewMethods[] = {
    {"keyDown:", imp(&keyDown), kEventTypes},
    {"keyUp:", imp(&keyUp), kEventTypes},
    {"mouseDown:", imp(&mouseClick<MouseButton::left, false>), kEventTypes},
    {"mouseUp:", imp(&mouseClick<MouseButton::left, true>), kEventTypes},
    {"rightMouseDown:", imp(&mouseClick<MouseButton::right, false>), kEventTypes},
    {"rightMouseUp:", imp(&mouseClick<MouseButton::right, true>), kEventTypes},
    {"otherMouseDown:", imp(&otherMouseClick<false>), kEventTypes},
    {"otherMouseUp:", imp(&otherMouseClick<true>), kEventTypes},
    {"mouseMoved:", imp(&mouseMove), kEventTypes},
    {"mouseDragged:", imp(&mouseMove), kEventTypes},
    {"rightMouseDragged:", imp(&mouseMove), kEventTypes},
    {"otherMouseDragged:", imp(&mouseMove), kEventTypes},
    {"acceptsFirstResponder", imp(&yes), "c@:"},
    {"isOpaque", imp(&yes), "c@:"},
    {"acceptsFirstMouse:", imp(&yesWithEvent), "c@:@"},
    {"viewDidMoveToWindow", imp(&viewDidMoveToWindow), "v@:"},
    {"drawRect:", imp(&drawRect), "v@:{CGRect={CGPoint=dd}{CGSize=dd}}"},
    {"onTimer:", imp(&onTimer), kEventTypes},
    {"mouseEntered:", imp(&mouseEntered), kEventTypes},
    {"mouseExited:", imp(&mouseExited), kEventTypes},
    {"scrollWheel:", imp(&scrollWheel), kEventTypes},
};
// Registration takes its count from sizeof, so adding or removing an entry must change this number
// too.
static_assert(sizeof(kViewMethods) / sizeof(kViewMethods[0]) == 21);

uint32_t currentMs() noexcept
{
    // About 8e11 ms since 2001: through 64 bits, then cut to the 32-bit clock.
    const double ms = NSDate::timeIntervalSinceReferenceDate() * 1000.0;
    // Negative, NaN or too-large values give 0. The cast to uint32_t keeps the low 32 bits, so the
    // clock wraps, and the unsigned differences in onTimer still give the right elapsed time
    // across a wrap.
    if (!(ms >= 0.0) || ms >= 18446744073709551615.0)
        return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

NSString makeRunLoopMode() noexcept
{
    // The length passed excludes the terminator: 22 code units minus 1 gives 21 characters.
    static const char16_t mode[] = u"kCFRunLoopCommonModes";
    return NSString::stringWith(mode, sizeof(mode) / sizeof(char16_t) - 1);
}

} // namespace

CocoaWindow::CocoaWindow(WindowUsage usage, void* parentView, IWindowListener* listener, int width, int height) noexcept
    : _listener(listener), _askedWidth(width), _askedHeight(height), _isStandalone(usage == WindowUsage::hostWindow)
{
    // The Cocoa functions are bound before any other Cocoa call below.
    acquireCocoaFunctions();
    NSApplicationLoad();
    _colorSpace = NSColorSpace::sRGBColorSpace();
    _cgColorSpaceRef = _colorSpace.getCGColorSpace();
    // Both clocks start together, so the first onAnimate reports the time since creation as its
    // delta.
    _timeAtCreationInMs = _lastTimeInMs = currentMs();

    if (!_isStandalone)
    {
        // Each plug-in window registers a fresh class under a new random name.
        generateNullTerminatedRandomUUID(viewClassName, kViewClassPrefix);
        viewClass = registerSubclass(viewClassName, "NSView", kViewMethods, sizeof(kViewMethods) / sizeof(kViewMethods[0]), nullptr);
        if (viewClass == nullptr)
        {
            _refused = true;
            return;
        }
        _customView.window = this;
        _customView.view = {sendMessage<id>(viewClass, "alloc")};
        if (!_customView.view)
        {
            _refused = true;
            return;
        }
        // The record is set on the allocated object and again on what the initialiser returns,
        // because the returned object is the view that is kept.
        setThis(_customView.view.ptr, &_customView);
        // An initialiser that fails has released the object already.
        _customView.view = _customView.view.initWithFrame({{0, 0}, {double(_askedWidth), double(_askedHeight)}});
        if (!_customView.view)
        {
            _refused = true;
            return;
        }
        setThis(_customView.view.ptr, &_customView);
        // A repeating 1/60 s timer sends onTimer: to the view; it is scheduled on the current run
        // loop in the common modes.
        _customView.timer = NSTimer::timerWithTimeInterval(1.0 / 60.0, _customView.view.ptr, sel_registerName("onTimer:"), nullptr, true);
        // Kept for the window's life: the string itself is autoreleased.
        _customView.runLoopMode = {makeRunLoopMode().retain().ptr};
        NSRunLoop::currentRunLoop().addTimer(_customView.timer, _customView.runLoopMode);
        if (parentView != nullptr)
            NSView{{static_cast<id>(parentView)}}.addSubview(_customView.view);
    }
    else
    {
        _nsApplication = NSApplication::sharedApplication();
        _nsApplication.setActivationPolicy(0);
        // Standalone: a top-level window with the given content size at the origin is brought to
        // the front, and the application is activated.
        _nsWindow = NSWindow::alloc().initWithContentRect({{0, 0}, {double(width), double(height)}}, 0, 2, false);
        _nsWindow.makeKeyAndOrderFront(nullptr);
        _nsApplication.activateIgnoringOtherApps(true);
    }
}

CocoaWindow::~CocoaWindow() noexcept
{
    _terminated = true;
    if (!_isStandalone)
    {
        // The timer is invalidated first so it sends no more onTimer:. The view's record is
        // cleared before the release, so a view still retained elsewhere reaches no window.
        if (_customView.timer)
            _customView.timer.invalidate();
        _customView.timer = {};
        if (_customView.view)
        {
            setThis(_customView.view.ptr, nullptr);
            _customView.view.removeFromSuperview();
            _customView.view.release();
        }
        if (_customView.runLoopMode)
            _customView.runLoopMode.release();
        _customView = {};
    }
    else if (_nsWindow)
    {
        _nsWindow.close();
        _nsWindow = {};
    }
}

void CocoaWindow::waitEventAndDispatch() noexcept
{
    if (!_isStandalone)
        fatalStop("waitEventAndDispatch is for standalone windows only");
    // Blocks until an event of any type arrives (every mask bit is set), then hands it to the
    // application for dispatch.
    const NSEvent event = _nsWindow.nextEventMatchingMask(~NSUInteger(0));
    _nsApplication.sendEvent(event);
}

uint32_t CocoaWindow::getTimeMs() noexcept { return currentMs(); }

void* CocoaWindow::systemHandle() noexcept
{
    // The content view is returned when standalone, the custom view in a plug-in.
    return _isStandalone ? static_cast<void*>(_nsWindow.contentView().ptr) : static_cast<void*>(_customView.view.ptr);
}

void CocoaWindow::mousePosition(NSEvent event, int* x, int* y) noexcept
{
    // The point is converted from window to view coordinates, then y is flipped to count down from
    // the top: with _height 300 and p.y 100.0, y is 300 - 100 - 3 = 197.
    const NSPoint p = _customView.view.convertPointFromView(event.locationInWindow(), NSView{});
    *x = truncateCoordinate(p.x) - 2;
    *y = _height - truncateCoordinate(p.y) - 3;
}

MouseState CocoaWindow::mouseState(NSEvent event) noexcept
{
    // The buttons come from the current global state, not from the event, with bits 0, 1 and 2
    // read as left, right and middle; the modifiers come from the event.
    const NSUInteger buttons = NSEvent::pressedMouseButtons();
    const NSUInteger flags = event.modifierFlags();
    MouseState s;
    s.leftButtonDown = (buttons & 1) != 0;
    s.rightButtonDown = (buttons & 2) != 0;
    s.middleButtonDown = (buttons & 4) != 0;
    s.ctrlPressed = (flags & NSControlKeyMask) != 0;
    s.shiftPressed = (flags & NSShiftKeyMask) != 0;
    s.altPressed = (flags & NSAlternateKeyMask) != 0;
    return s;
}

bool CocoaWindow::handleKeyEvent(NSEvent event, bool released) noexcept
{
    uint32_t character = 0;
    // The first UTF-16 unit of the unmodified characters, or 0 when the event carries none.
    const NSString chars = event.charactersIgnoringModifiers();
    if (chars && chars.length() > 0)
        character = chars.characterAtIndex(0);
    const Key key = keyFromMacKey(event.keyCode(), character);
    return released ? _listener->onKeyUp(key) : _listener->onKeyDown(key);
}

void CocoaWindow::handleMouseClicks(NSEvent event, MouseButton button, bool released) noexcept
{
    int x, y;
    mousePosition(event, &x, &y);
    const MouseState state = mouseState(event);
    if (released)
        _listener->onMouseRelease(x, y, button, state);
    else
    {
        // A press resets the move tracking, so the first move after it reports a delta of zero.
        _firstMouseMove = true;
        _listener->onMouseClick(x, y, button, event.clickCount() > 1, state);
    }
}

void CocoaWindow::handleMouseMove(NSEvent event) noexcept
{
    int x, y;
    mousePosition(event, &x, &y);
    // The first move has no previous position, so it is taken as its own and gives dx = dy = 0.
    if (_firstMouseMove)
    {
        _firstMouseMove = false;
        _lastMouseX = x;
        _lastMouseY = y;
    }
    _listener->onMouseMove(x, y, x - _lastMouseX, y - _lastMouseY, mouseState(event));
    _lastMouseX = x;
    _lastMouseY = y;
}

void CocoaWindow::handleMouseWheel(NSEvent event) noexcept
{
    int x, y;
    mousePosition(event, &x, &y);
    // Deltas are scaled by 10 and rounded by adding 0.5 before truncation toward zero: 0.26 gives
    // 3, while -0.26 gives -2.1, truncated to -2.
    const int dx = truncateCoordinate(event.deltaX() * 10 + 0.5);
    const int dy = truncateCoordinate(event.deltaY() * 10 + 0.5);
    _listener->onMouseWheel(x, y, dx, dy, mouseState(event));
}

void CocoaWindow::drawRect(NSRect rect) noexcept
{
    const CIContext context = NSGraphicsContext::currentContext().getCIContext();
    // _width starts at 0, so the first draw always calls onResized and takes the editor's buffer;
    // later draws call it again only when the asked size changes.
    if (_askedWidth != _width || _askedHeight != _height)
    {
        _width = _askedWidth;
        _height = _askedHeight;
        _windowBuffer = _listener->onResized(_width, _height);
    }
    // The dirty areas are recomputed here only until a timer tick has done it.
    if (_recomputeDirtyAreasPending)
    {
        _recomputeDirtyAreasPending = false;
        _listener->recomputeDirtyAreas();
    }
    _listener->onDraw(WindowPixelFormat::ARGB8);
    // onDraw runs even without a buffer; only the blit is skipped.
    if (_windowBuffer.pixels == nullptr)
        return;
    const size_t length = static_cast<size_t>(_windowBuffer.h) * _windowBuffer.pitch;
    // The CIImage reads the editor's pixels in place, without copying, so the buffer must stay
    // valid while it is drawn; the same rect is copied from the image into the view.
    _imageData = NSData::dataWithBytesNoCopy(_windowBuffer.pixels, length, false);
    // Rows lie pitch bytes apart: width x 4 when the buffer is packed, as the editor's is.
    const CIImage image = CIImage::imageWithBitmapData(_imageData, _windowBuffer.pitch, {double(_width), double(_height)},
                                                       kCIFormatARGB8, _cgColorSpaceRef);
    context.drawImage(image, rect, rect);
}

void CocoaWindow::onTimer() noexcept
{
    const uint32_t now = currentMs();
    // Elapsed times are unsigned millisecond differences turned into seconds: 16 ms gives 0.016.
    _listener->onAnimate(static_cast<uint32_t>(now - _lastTimeInMs) * 0.001, static_cast<uint32_t>(now - _timeAtCreationInMs) * 0.001);
    _lastTimeInMs = now;
    _listener->recomputeDirtyAreas();
    _recomputeDirtyAreasPending = false;
    const vek::box2i box = _listener->getDirtyRectangle();
    // An empty rectangle asks for no redraw.
    if (box.x0 == box.x1 || box.y0 == box.y1)
        return;
    const NSRect bounds = _customView.view.bounds();
    // The box counts rows down from the top while the view's origin is at the bottom: with bounds
    // height 300 and a box from y 10 to 50, the rect starts at 250 and is 40 high.
    _customView.view.setNeedsDisplayInRect(
        {{double(box.x0), bounds.size.height - double(box.y1)}, {double(box.x1 - box.x0), double(box.y1 - box.y0)}});
}

} // namespace nemra

#endif
