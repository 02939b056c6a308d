#pragma once
// The seam between the editor and the operating system's windowing: input value types, the channel
// order of a window buffer, the window kinds, the window (IWindow) and what it calls on the editor
// (IWindowListener), and the one window factory. Nothing here depends on a platform.

#include <cstdint>

#include "nemra/graphics/color.h"
#include "nemra/graphics/image.h"
#include "vek/math/box.h"

namespace nemra {

// The keys the editor tells apart; a window maps any other key to unsupported.
enum class Key : int32_t
{
    space = 0,
    upArrow = 1,
    downArrow = 2,
    leftArrow = 3,
    rightArrow = 4,
    digit0 = 5, digit1, digit2, digit3, digit4, digit5, digit6, digit7, digit8, digit9,
    a = 15, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z,
    A = 41, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    backspace = 67,
    enter = 68,
    escape = 69,
    unsupported = 70,
};

enum class MouseButton : int32_t
{
    left = 0,
    right = 1,
    middle = 2,
    x1 = 3,
    x2 = 4,
};

// Buttons and modifiers held, passed by value with every mouse event (eight one-byte flags).
struct MouseState
{
    bool leftButtonDown = false;
    bool rightButtonDown = false;
    bool middleButtonDown = false;
    bool x1ButtonDown = false;
    bool x2ButtonDown = false;
    bool ctrlPressed = false; // the control key on macOS too, not command
    bool shiftPressed = false;
    bool altPressed = false; // option on macOS
};
static_assert(sizeof(MouseState) == 8);

// The byte order of the 8-bit channels a window shows. The editor renders RGBA and reorders its output
// after each draw; alpha is always 255 in what the window receives.
enum class WindowPixelFormat : int32_t
{
    BGRA8 = 0,
    ARGB8 = 1,
    RGBA8 = 2,
};

// The same values as GraphicsBackend. No build makes an X11 window.
enum class WindowBackend : int32_t
{
    autodetect = 0,
    win32 = 1,
    carbon = 2,
    cocoa = 3,
    x11 = 4,
};

enum class WindowUsage : int32_t
{
    pluginWindow = 0, // a child view inside a view that the host owns
    hostWindow = 1,   // a top-level window of a standalone program
};

// A native window owned by an editor. It keeps its listener and the buffer view of its last
// onResized; both belong to the editor and outlive it. After its destruction it calls nothing.
class IWindow
{
public:
    virtual ~IWindow() noexcept = default;
    // Waits for and handles one platform event (standalone event loops; the editor never calls it).
    virtual void waitEventAndDispatch() noexcept = 0;
    // Whether the user closed the window (standalone use).
    virtual bool terminated() noexcept = 0;
    // A millisecond clock of the window.
    virtual uint32_t getTimeMs() noexcept = 0;
    // The platform handle of the window's view; what openUI hands to the host.
    virtual void* systemHandle() noexcept = 0;
};

// What a window calls on the editor. User-interface thread, inside the window's floating-point guard.
// Positions are in window pixels, origin top left, y down.
//
// Calling order: onResized before the first onDraw and on every change of client size; on each timer
// tick onAnimate, recomputeDirtyAreas, then getDirtyRectangle, whose box the window invalidates when it
// is not empty; onDraw when the platform paints.
class IWindowListener
{
public:
    virtual ~IWindowListener() noexcept = default;
    // A button went down; true when an element took it.
    virtual bool onMouseClick(int x, int y, MouseButton mb, bool isDoubleClick, MouseState mstate) noexcept = 0;
    // A button went up.
    virtual bool onMouseRelease(int x, int y, MouseButton mb, MouseState mstate) noexcept = 0;
    // A positive wheelDeltaY is a turn away from the user.
    virtual bool onMouseWheel(int x, int y, int wheelDeltaX, int wheelDeltaY, MouseState mstate) noexcept = 0;
    // The pointer moved by (dx, dy) since the previous move.
    virtual void onMouseMove(int x, int y, int dx, int dy, MouseState mstate) noexcept = 0;
    virtual bool onKeyDown(Key key) noexcept = 0;
    virtual bool onKeyUp(Key key) noexcept = 0;
    // Renders every pending dirty area into the buffer, in the channel order pf.
    virtual void onDraw(WindowPixelFormat pf) noexcept = 0;
    // The client area has this size; returns the buffer the window shows from now on, valid until
    // the next onResized or the end of the editor.
    virtual ImageRef<RGBA> onResized(int width, int height) noexcept = 0;
    // After each animation tick: gathers the areas that elements marked dirty.
    virtual void recomputeDirtyAreas() noexcept = 0;
    // The bounding box of the areas gathered by the last recomputeDirtyAreas; empty: nothing to paint.
    virtual vek::box2i getDirtyRectangle() noexcept = 0;
    // The window lost the pointer capture while a button was held: ends any drag as a release does.
    virtual void onMouseCaptureCancelled() noexcept = 0;
    // dt: seconds since the previous tick; time: seconds since the window started.
    virtual void onAnimate(double dt, double time) noexcept = 0;
};

// Makes a window of the given client size inside parentInfo (controlInfo is the parent control, for
// the Carbon back-end only), attached and with its timer running. Null when the build has no back-end
// of that kind, or when the platform refuses to make the window (nothing is left behind then). The
// caller owns the result and ends it with destroyAndFree.
IWindow* createWindow(WindowUsage usage, void* parentInfo, void* controlInfo, IWindowListener* listener,
                      WindowBackend backend, int width, int height) noexcept;

// The character a key types: 32 for space, '0'..'9', 'a'..'z', 'A'..'Z', 9 for backspace (the text
// box's order to delete), 0 for every other key.
uint32_t getCharFromKey(Key key) noexcept;

} // namespace nemra
