// The Carbon window (macOS builds only).

#if defined(NEMRA_MACOS)

#include "nemra/window/carbonwindow.h"

#include <cmath>

#include "dynbind/carbon/coreservices.h"

#include "nemra/core/fpcontrol.h"
#include "nemra/core/nogc.h"
#include "nemra/window/cocoawindow.h"

namespace nemra {

using namespace dynbind;

namespace {

constexpr uint32_t kFeaturesCompositing = 0x12000026;
constexpr uint32_t kFeatures = 0x26;

// Only the control's draw event goes to the handler installed on the control.
const EventTypeSpec kControlEvents[] = {{kEventClassControl, kEventControlDraw}};
// The mouse and raw key events are caught on the host's window and routed through the same
// callback as drawing.
const EventTypeSpec kWindowEvents[] = {
    {kEventClassMouse, kEventMouseUp},      {kEventClassMouse, kEventMouseDown},     {kEventClassMouse, kEventMouseMoved},
    {kEventClassMouse, kEventMouseDragged}, {kEventClassMouse, kEventMouseWheelMoved}, {kEventClassKeyboard, kEventRawKeyDown},
    {kEventClassKeyboard, kEventRawKeyUp},
};

// Rounds half away from zero, saturating.
int32_t roundCoordinate(double v) noexcept { return truncateCoordinate(v < 0 ? v - 0.5 : v + 0.5); }

// Reads exactly sizeof(T) bytes. Callers set a default before the read and ignore the result.
template <class T>
bool eventParameter(EventRef event, EventParamName name, EventParamType type, T* out) noexcept
{
    return GetEventParameter(event, name, type, nullptr, sizeof(T), nullptr, out) == noErr;
}

} // namespace

CarbonWindow::CarbonWindow(WindowUsage usage, void* parentWindow, void* parentControl, IWindowListener* listener, int width,
                           int height) noexcept
    : _listener(listener), _parentWindow(static_cast<WindowRef>(parentWindow)), _askedWidth(width), _askedHeight(height)
{
    (void)usage;
    // Without a clock the window cannot animate: it is refused like any window that cannot be made,
    // and the host goes on without the editor.
    struct mach_timebase_info timebase{};
    // mach_timebase_info gives the fraction numer/denom that turns ticks into nanoseconds, so one
    // second is denom × 10⁹ / numer ticks. For example, numer 125 and denom 3 give 24,000,000
    // ticks per second.
    if (mach_timebase_info(&timebase) != 0 || timebase.numer == 0)
    {
        _refused = true;
        return;
    }
    const uint64_t scaled = uint64_t(timebase.denom) * 1000000000ull;
    // The tick rate must be a whole number or the window is refused. numer 7 with denom 1 would
    // give 10⁹ / 7, which is not whole.
    if (scaled % timebase.numer != 0)
    {
        _refused = true;
        return;
    }
    _ticksPerSecond = scaled / timebase.numer;

    // The function tables are bound here, before any of the Carbon, Core Foundation or Core
    // Graphics calls below.
    acquireCarbonFunctions();
    acquireCoreFoundationFunctions();
    acquireCoreServicesFunctions();
    acquireCoreGraphicsFunctions();

    WindowAttributes attributes = 0;
    GetWindowAttributes(_parentWindow, &attributes);
    _isComposited = (attributes & kWindowCompositingAttribute) != 0;
    // A window that does not composite cannot hold the control: refuse before anything is made or
    // installed, so the host keeps running without an editor.
    if (!_isComposited)
    {
        _refused = true;
        return;
    }

    // Rect fields are in the order top, left, bottom, right, so the height goes in bottom and the
    // width in right.
    const Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    if (CreateUserPaneControl(_parentWindow, &bounds, _isComposited ? kFeaturesCompositing : kFeatures, &_control) != noErr ||
        _control == nullptr)
    {
        _control = nullptr;
        _refused = true;
        return;
    }
    // Both handlers and the timer get `this` as their user data; the destructor removes all three.
    InstallEventHandler(GetControlEventTarget(_control), &eventCallback, 1, kControlEvents, this, &_controlHandler);
    InstallEventHandler(GetWindowEventTarget(_parentWindow), &eventCallback, sizeof(kWindowEvents) / sizeof(kWindowEvents[0]),
                        kWindowEvents, this, &_windowHandler);
    // Starts at once and fires 60 times a second on the main event loop.
    InstallEventLoopTimer(GetMainEventLoop(), 0, 1.0 / 60.0, &timerCallback, this, &_timer);

    HIViewRef parent = static_cast<HIViewRef>(parentControl);
    // Without a parent control, the control goes into the window's content view.
    if (parent == nullptr)
        HIViewFindByID(HIViewGetRoot(_parentWindow), kHIViewWindowContentID, &parent);
    // The control is sized only once it has been added to its parent.
    if (HIViewAddSubview(parent, _control) == noErr)
        SizeControl(_control, static_cast<int16_t>(width), static_cast<int16_t>(height));

    // The sRGB colour space used when each drawn buffer is handed to Core Graphics.
    CFStringRef name = CFStringCreateWithCString(nullptr, "kCGColorSpaceSRGB", kCFStringEncodingUTF8);
    _colorSpace = CGColorSpaceCreateWithName(name);
    CFRelease(name);
    // Both times start equal, so the first onAnimate call sees an elapsed time near zero.
    _timeAtCreationInMs = _lastTimeInMs = getTimeMs();
}

CarbonWindow::~CarbonWindow() noexcept
{
    _terminated = true;
    if (_dataProvider != nullptr)
        CGDataProviderRelease(_dataProvider);
    if (_colorSpace != nullptr)
        CGColorSpaceRelease(_colorSpace);
    if (_timer != nullptr)
        RemoveEventLoopTimer(_timer);
    if (_controlHandler != nullptr)
        RemoveEventHandler(_controlHandler);
    if (_windowHandler != nullptr)
        RemoveEventHandler(_windowHandler);
    // The control stays in the host window.
}

void CarbonWindow::waitEventAndDispatch() noexcept { fatalStop("the Carbon window has no event loop of its own"); }

// With 24,000,000 ticks per second, 48,000,000 ticks give 48,000,000,000 / 24,000,000 = 2000 ms.
// The 32-bit result wraps after about 49.7 days.
uint32_t CarbonWindow::getTimeMs() noexcept
{
    // Ticks to milliseconds through 128 bits, then cut to the 32-bit clock.
    const unsigned __int128 ms = static_cast<unsigned __int128>(mach_absolute_time()) * 1000u / _ticksPerSecond;
    return static_cast<uint32_t>(ms);
}

OSStatus CarbonWindow::eventCallback(EventHandlerCallRef, EventRef event, void* userData) noexcept
{
    // Each entry from the host's event loop runs under the floating-point guard.
    HostEntryScope guard;
    return static_cast<CarbonWindow*>(userData)->handleEvent(event) ? noErr : eventNotHandledErr;
}

void CarbonWindow::timerCallback(EventLoopTimerRef, void* userData) noexcept
{
    HostEntryScope guard;
    static_cast<CarbonWindow*>(userData)->onTimer();
}

void CarbonWindow::mousePosition(EventRef event, int* x, int* y) noexcept
{
    HIPoint p{0, 0};
    eventParameter(event, kEventParamWindowMouseLocation, typeHIPoint, &p);
    // Turns the window-relative location into the control's own view coordinates.
    HIPointConvert(&p, kHICoordSpaceWindow, _parentWindow, kHICoordSpaceView, _control);
    *x = roundCoordinate(p.x - 2);
    *y = roundCoordinate(p.y - 3);
}

MouseState CarbonWindow::mouseState(EventRef event) noexcept
{
    uint32_t modifiers = 0;
    eventParameter(event, kEventParamKeyModifiers, typeUInt32, &modifiers);
    MouseState s;
    s.leftButtonDown = (modifiers & 0x80) != 0;
    s.ctrlPressed = (modifiers & 0x1000) != 0;
    s.shiftPressed = (modifiers & 0x200) != 0;
    s.altPressed = (modifiers & 0x800) != 0;
    return s;
}

bool CarbonWindow::handleEvent(EventRef event) noexcept
{
    const uint32_t eventClass = GetEventClass(event);
    const uint32_t kind = GetEventKind(event);
    if (eventClass == kEventClassMouse)
    {
        int x, y;
        switch (kind)
        {
        case kEventMouseDown:
        case kEventMouseUp:
        {
            uint16_t button = 0;
            eventParameter(event, kEventParamMouseButton, typeMouseButton, &button);
            // Buttons 1 to 3 become indices 0 to 2; any other button is left unhandled for the
            // host.
            const int index = int(button) - 1;
            if (index < 0 || index > 2)
                return false;
            mousePosition(event, &x, &y);
            const MouseState state = mouseState(event);
            if (kind == kEventMouseDown)
            {
                uint32_t clicks = 0;
                eventParameter(event, kEventParamClickCount, typeUInt32, &clicks);
                _listener->onMouseClick(x, y, static_cast<MouseButton>(index), clicks > 1, state);
            }
            else
                _listener->onMouseRelease(x, y, static_cast<MouseButton>(index), state);
            return false; // the host sees the click too
        }
        case kEventMouseMoved:
        case kEventMouseDragged:
            mousePosition(event, &x, &y);
            // The first move sets the last position to the current one, so its reported delta is
            // 0,0.
            if (_firstMouseMove)
            {
                _firstMouseMove = false;
                _lastMouseX = x;
                _lastMouseY = y;
            }
            _listener->onMouseMove(x, y, x - _lastMouseX, y - _lastMouseY, mouseState(event));
            _lastMouseX = x;
            _lastMouseY = y;
            return true;
        case kEventMouseWheelMoved:
        {
            uint16_t axis = 0;
            eventParameter(event, kEventParamMouseWheelAxis, typeMouseWheelAxis, &axis);
            // Any axis other than 1 is passed back to the host unhandled.
            if (axis != 1)
                return false;
            int32_t delta = 0;
            eventParameter(event, kEventParamMouseWheelDelta, typeSInt32, &delta);
            mousePosition(event, &x, &y);
            // The delta is passed as the second wheel amount; the first is always zero.
            _listener->onMouseWheel(x, y, 0, delta, mouseState(event));
            return true;
        }
        default: return false;
        }
    }
    if (eventClass == kEventClassKeyboard && (kind == kEventRawKeyDown || kind == kEventRawKeyUp))
    {
        // When a read fails, these defaults are what reach keyFromMacKey.
        uint32_t keyCode = 0xFFFFFFFF;
        eventParameter(event, kEventParamKeyCode, typeUInt32, &keyCode);
        uint8_t character = 0xFF;
        eventParameter(event, kEventParamKeyMacCharCodes, typeChar, &character);
        const Key key = keyFromMacKey(keyCode, character);
        // Whether the key counts as handled is up to the listener's answer.
        return kind == kEventRawKeyDown ? _listener->onKeyDown(key) : _listener->onKeyUp(key);
    }
    if (eventClass == kEventClassControl && kind == kEventControlDraw)
    {
        // Size changes are applied lazily at the next draw. The listener supplies a new buffer,
        // and the data provider wraps its pixels without a release callback, so the buffer stays
        // the listener's.
        if (_askedWidth != _width || _askedHeight != _height)
        {
            if (_dataProvider != nullptr)
                CGDataProviderRelease(_dataProvider);
            _dataProvider = nullptr;
            _width = _askedWidth;
            _height = _askedHeight;
            _windowBuffer = _listener->onResized(_width, _height);
            if (_windowBuffer.pixels != nullptr)
                _dataProvider = CGDataProviderCreateWithData(nullptr, _windowBuffer.pixels,
                                                             static_cast<size_t>(_windowBuffer.h) * _windowBuffer.pitch, nullptr);
        }
        // A recompute requested while no timer tick ran is done before drawing, so onDraw sees
        // current dirty areas.
        if (_recomputeDirtyAreasPending)
        {
            _recomputeDirtyAreasPending = false;
            _listener->recomputeDirtyAreas();
        }
        _listener->onDraw(WindowPixelFormat::RGBA8);
        CGContextRef context = nullptr;
        if (_isComposited && _dataProvider != nullptr && eventParameter(event, kEventParamCGContextRef, typeCGContextRef, &context))
        {
            // Flips the y axis so that the buffer's first row is drawn at the top of the control.
            CGContextTranslateCTM(context, 0, _height);
            CGContextScaleCTM(context, 1, -1);
            // Rows lie pitch bytes apart: width x 4 when the buffer is packed, as the editor's is.
            CGImageRef image = CGImageCreate(static_cast<size_t>(_width), static_cast<size_t>(_height), 8, 32, _windowBuffer.pitch,
                                             _colorSpace, 0, _dataProvider, nullptr, false, kCGRenderingIntentDefault);
            CGContextDrawImage(context, {{0, 0}, {double(_width), double(_height)}}, image);
            CGImageRelease(image);
        }
        return true;
    }
    return false;
}

void CarbonWindow::onTimer() noexcept
{
    const uint32_t now = getTimeMs();
    // Unsigned 32-bit differences stay right across the clock's wrap. For example, last 4294967290
    // and now 6 give 12 ms, passed on as 0.012 s.
    _listener->onAnimate(static_cast<uint32_t>(now - _lastTimeInMs) * 0.001, static_cast<uint32_t>(now - _timeAtCreationInMs) * 0.001);
    _lastTimeInMs = now;
    _listener->recomputeDirtyAreas();
    _recomputeDirtyAreasPending = false;
    const vek::box2i box = _listener->getDirtyRectangle();
    // An empty dirty box asks for no redraw.
    if (box.x0 == box.x1 || box.y0 == box.y1)
        return;
    const HIRect rect{{double(box.x0), double(box.y0)}, {double(box.x1 - box.x0), double(box.y1 - box.y0)}};
    // Marks only the dirty rectangle, so the next draw event covers just that area.
    HIViewSetNeedsDisplayInRect(_control, &rect, true);
}

} // namespace nemra

#endif
