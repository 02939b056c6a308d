#pragma once
// The macOS window of the editor inside a compositing Carbon window: a user-pane control that
// receives mouse, keyboard and draw events through Carbon event handlers, ticks a 1/60 s event-loop
// timer and paints the editor's buffer through Core Graphics.

#include <cstdint>

#include "dynbind/carbon/carbon.h"
#include "nemra/graphics/color.h"
#include "nemra/graphics/image.h"
#include "nemra/window/window.h"

namespace nemra {

class CarbonWindow final : public IWindow
{
public:
    // Embeds a control of the given size in the parent window (under parentControl, or the window's
    // content view when it is null). A window that is not compositing, a control that cannot be
    // made or a Mach clock that fails is refused: nothing is made or installed and refused() is
    // true. User-interface (main) thread.
    CarbonWindow(WindowUsage usage, void* parentWindow, void* parentControl, IWindowListener* listener, int width, int height) noexcept;
    ~CarbonWindow() noexcept override;

    bool refused() const noexcept { return _refused; }

    void waitEventAndDispatch() noexcept override;
    bool terminated() noexcept override { return _terminated; }
    uint32_t getTimeMs() noexcept override;
    void* systemHandle() noexcept override { return _control; }

    // Carbon callbacks (main event loop thread); user data is the window.
    static dynbind::OSStatus eventCallback(dynbind::EventHandlerCallRef callRef, dynbind::EventRef event, void* userData) noexcept;
    static void timerCallback(dynbind::EventLoopTimerRef timer, void* userData) noexcept;

private:
    bool handleEvent(dynbind::EventRef event) noexcept;
    void onTimer() noexcept;
    void mousePosition(dynbind::EventRef event, int* x, int* y) noexcept;
    MouseState mouseState(dynbind::EventRef event) noexcept;

    IWindowListener* _listener;
    bool _terminated = false;
    bool _isComposited = false;
    bool _refused = false;
    dynbind::ControlRef _control = nullptr;
    dynbind::WindowRef _parentWindow;
    dynbind::EventHandlerRef _controlHandler = nullptr;
    dynbind::EventHandlerRef _windowHandler = nullptr;
    dynbind::EventLoopTimerRef _timer = nullptr;
    dynbind::CGColorSpaceRef _colorSpace = nullptr;
    dynbind::CGDataProviderRef _dataProvider = nullptr;
    ImageRef<RGBA> _windowBuffer;
    int32_t _width = 0;
    int32_t _height = 0;
    int32_t _askedWidth;
    int32_t _askedHeight;
    uint32_t _timeAtCreationInMs = 0;
    uint32_t _lastTimeInMs = 0;
    uint64_t _ticksPerSecond = 0;
    bool _recomputeDirtyAreasPending = true;
    bool _firstMouseMove = true;
    int32_t _lastMouseX = 0;
    int32_t _lastMouseY = 0;
};

} // namespace nemra
