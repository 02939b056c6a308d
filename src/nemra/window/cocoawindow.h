#pragma once
// The macOS window of the editor inside an AppKit view: an NSView subclass declared at run time
// (one per window, "NemraCustomView_" and a random UUID) whose methods find the window through the
// instance variable "this" and turn AppKit events into listener calls.

#include <cstdint>

#include "dynbind/cocoa/appkit.h"
#include "nemra/graphics/color.h"
#include "nemra/graphics/image.h"
#include "nemra/window/window.h"

namespace nemra {

class CocoaWindow;

// One per window: the view, the window it belongs to, its timer and the timer's run-loop mode.
struct NemraCustomView
{
    dynbind::NSView view;
    CocoaWindow* window = nullptr;
    dynbind::NSTimer timer;
    dynbind::NSString runLoopMode;
};

// The key of a Mac virtual key code, or else of the character it types (0: none).
// Shared by the Cocoa and Carbon windows.
Key keyFromMacKey(uint32_t keyCode, uint32_t character) noexcept;

// Truncation toward zero of a coordinate, saturating at the 32-bit range (NaN gives 0).
int32_t truncateCoordinate(double v) noexcept;

class CocoaWindow final : public IWindow
{
public:
    // Plug-in use: a view of the given size, added to the parent view when there is one.
    // Standalone use (hostWindow): a top-level window of that content size.
    // A view that the runtime refuses to make (its class, or the view itself) leaves the window
    // empty: refused() is true and the owner destroys it. User-interface (main) thread.
    CocoaWindow(WindowUsage usage, void* parentView, IWindowListener* listener, int width, int height) noexcept;
    ~CocoaWindow() noexcept override;

    bool refused() const noexcept { return _refused; }

    void waitEventAndDispatch() noexcept override;
    bool terminated() noexcept override { return _terminated; }
    uint32_t getTimeMs() noexcept override;
    void* systemHandle() noexcept override;

    // Called by the view's methods, on the main thread, inside the floating-point guard.
    bool handleKeyEvent(dynbind::NSEvent event, bool released) noexcept;
    void handleMouseClicks(dynbind::NSEvent event, MouseButton button, bool released) noexcept;
    void handleMouseMove(dynbind::NSEvent event) noexcept;
    void handleMouseWheel(dynbind::NSEvent event) noexcept;
    void drawRect(dynbind::NSRect rect) noexcept;
    void onTimer() noexcept;

private:
    void mousePosition(dynbind::NSEvent event, int* x, int* y) noexcept;
    MouseState mouseState(dynbind::NSEvent event) noexcept;

    IWindowListener* _listener;
    bool _refused = false;
    dynbind::NSColorSpace _colorSpace;
    dynbind::CGColorSpaceRef _cgColorSpaceRef = nullptr;
    dynbind::NSData _imageData;
    dynbind::NSWindow _nsWindow;
    dynbind::NSApplication _nsApplication;
    NemraCustomView _customView;
    bool _terminated = false;
    int32_t _lastMouseX = 0;
    int32_t _lastMouseY = 0;
    bool _firstMouseMove = true;
    int32_t _width = 0;
    int32_t _height = 0;
    int32_t _askedWidth;
    int32_t _askedHeight;
    ImageRef<RGBA> _windowBuffer;
    uint32_t _timeAtCreationInMs;
    uint32_t _lastTimeInMs;
    bool _recomputeDirtyAreasPending = true;
    bool _isStandalone;
};

} // namespace nemra
