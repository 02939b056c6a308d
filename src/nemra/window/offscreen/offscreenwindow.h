#pragma once
// A window without a screen, for tests and tools: it calls an editor's IWindowListener the way a
// native window does (a resize before the first paint, animation ticks with a fixed time step, input
// events, paints of the invalidated area) and keeps what it would have shown in a picture of its own,
// in the channel order it asked for. Not part of any plug-in.
//
// Open the editor with GraphicsBackend::x11 before making this window: no build makes a native window
// of that kind, so the editor opens without one (on Windows and macOS automatic would make a real one).

#include <cstdint>

#include "nemra/graphics/color.h"
#include "nemra/graphics/image.h"
#include "nemra/window/window.h"
#include "vek/math/box.h"

namespace nemra {

class OffscreenWindow : public IWindow
{
public:
    // Calls onResized at once, as a native window does when it is made.
    OffscreenWindow(IWindowListener* listener, int width, int height,
                    WindowPixelFormat pf = WindowPixelFormat::BGRA8, double tickSeconds = 0.015) noexcept;
    ~OffscreenWindow() noexcept override;

    // One tick and, when something was invalidated, one paint.
    void waitEventAndDispatch() noexcept override;
    bool terminated() noexcept override { return false; }
    // The window's clock: the number of ticks times the time step.
    uint32_t getTimeMs() noexcept override;
    void* systemHandle() noexcept override { return this; }

    // A new client size: onResized, and the whole window invalidated.
    void resize(int width, int height) noexcept;
    // onAnimate, recomputeDirtyAreas, then getDirtyRectangle, which is invalidated; returns that box.
    vek::box2i tick() noexcept;
    // onDraw when something is invalidated, then the invalidated area copied from the editor's buffer
    // to the screen. Returns whether it painted.
    bool paint() noexcept;
    // tick() then paint().
    void frame() noexcept;

    // Input, as a native window reports it. Moves carry the distance from the previous move.
    bool click(int x, int y, MouseButton mb = MouseButton::left, bool isDoubleClick = false, MouseState mstate = {}) noexcept;
    bool release(int x, int y, MouseButton mb = MouseButton::left, MouseState mstate = {}) noexcept;
    void move(int x, int y, MouseState mstate = {}) noexcept;
    bool wheel(int x, int y, int wheelDeltaX, int wheelDeltaY, MouseState mstate = {}) noexcept;
    bool keyDown(Key key) noexcept;
    bool keyUp(Key key) noexcept;
    void cancelCapture() noexcept;

    // What the window shows, in its own channel order, and the same converted to RGBA. The caller ends
    // the converted picture with destroyAndFree.
    const OwnedImage<RGBA>& screen() const noexcept { return _screen; }
    OwnedImage<RGBA>* screenAsRGBA() const noexcept;
    // The editor's buffer as returned by the last onResized.
    ImageRef<RGBA> buffer() const noexcept { return _buffer; }
    WindowPixelFormat pixelFormat() const noexcept { return _pf; }
    vek::box2i invalidated() const noexcept { return _invalid; }
    double time() const noexcept { return _time; }
    int paintCount() const noexcept { return _paints; }

private:
    IWindowListener* _listener;
    WindowPixelFormat _pf;
    double _tickSeconds;
    double _time = 0.0;
    int64_t _ticks = 0;
    int _paints = 0;
    int _lastX = 0, _lastY = 0;
    ImageRef<RGBA> _buffer;
    OwnedImage<RGBA> _screen;
    vek::box2i _invalid{};
};

// The RGBA colour of a pixel stored in the channel order pf.
RGBA toRGBA(RGBA stored, WindowPixelFormat pf) noexcept;

} // namespace nemra
