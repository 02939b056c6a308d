/*
 * Drives an IWindowListener with no platform behind it. The constructor and resize call onResized
 * and mark the whole picture invalid. tick advances a fixed-step clock and merges the listener's
 * dirty rectangle into the invalid box. paint runs only while that box is non-empty: it calls
 * onDraw, copies the box row by row from the editor's buffer into the owned screen, and then
 * clears the box. The input methods pass straight to the listener, each inside a HostEntryScope,
 * and toRGBA reorders the stored channels on request.
 */
#include "nemra/window/offscreen/offscreenwindow.h"

#include <cstring>

#include "nemra/core/fpcontrol.h"
#include "nemra/core/nogc.h"

namespace nemra {

using vek::box2i;

OffscreenWindow::OffscreenWindow(IWindowListener* listener, int width, int height, WindowPixelFormat pf,
                                 double tickSeconds) noexcept
    : _listener(listener), _pf(pf), _tickSeconds(tickSeconds)
{
    resize(width, height);
}

OffscreenWindow::~OffscreenWindow() noexcept = default;

void OffscreenWindow::waitEventAndDispatch() noexcept
{
    frame();
}

uint32_t OffscreenWindow::getTimeMs() noexcept
{
    // The clock is truncated toward zero through 64 bits before being cut to 32 bits, so 1.9996 s
    // gives 1999 ms.
    return static_cast<uint32_t>(static_cast<int64_t>(_time * 1000.0));
}

// Every call into the listener runs inside the floating-point guard, as a native window's do.

void OffscreenWindow::resize(int width, int height) noexcept
{
    HostEntryScope guard;
    _buffer = _listener->onResized(width, height);
    _screen.size(width, height);
    const PixelSpan<RGBA> px = _screen.pixels();
    // The screen starts as zero bytes, so any part the editor's buffer does not cover stays zero.
    if (px.length != 0)
        std::memset(static_cast<void*>(px.ptr), 0, px.length * sizeof(RGBA));
    _invalid = box2i{0, 0, width, height};
}

box2i OffscreenWindow::tick() noexcept
{
    HostEntryScope guard;
    // Time is counted in ticks, so the clock of a long run does not drift by accumulated rounding.
    ++_ticks;
    _time = static_cast<double>(_ticks) * _tickSeconds;
    _listener->onAnimate(_tickSeconds, _time);
    _listener->recomputeDirtyAreas();
    const box2i dirty = _listener->getDirtyRectangle();
    // An empty dirty box leaves the invalid area as it was; otherwise the two are merged into the
    // box spanning both.
    if (!dirty.empty())
        _invalid = _invalid.empty() ? dirty : _invalid.expandedToCorners(dirty);
    return dirty;
}

bool OffscreenWindow::paint() noexcept
{
    HostEntryScope guard;
    if (_invalid.empty())
        return false;
    _listener->onDraw(_pf);
    ++_paints;
    // Like a platform blit: only the invalidated area reaches the screen, clipped to both pictures.
    const box2i r = _invalid.intersection(box2i{0, 0, _buffer.w, _buffer.h}).intersection(box2i{0, 0, _screen.w, _screen.h});
    if (!r.empty() && _buffer.pixels != nullptr)
        for (int y = r.y0; y < r.y1; ++y)
            std::memcpy(_screen.scanline(y) + r.x0, _buffer.scanline(y) + r.x0,
                        static_cast<size_t>(r.x1 - r.x0) * sizeof(RGBA));
    _invalid = box2i{};
    return true;
}

void OffscreenWindow::frame() noexcept
{
    tick();
    paint();
}

bool OffscreenWindow::click(int x, int y, MouseButton mb, bool isDoubleClick, MouseState mstate) noexcept
{
    HostEntryScope guard;
    return _listener->onMouseClick(x, y, mb, isDoubleClick, mstate);
}

bool OffscreenWindow::release(int x, int y, MouseButton mb, MouseState mstate) noexcept
{
    HostEntryScope guard;
    return _listener->onMouseRelease(x, y, mb, mstate);
}

void OffscreenWindow::move(int x, int y, MouseState mstate) noexcept
{
    HostEntryScope guard;
    // The previous position starts at (0, 0), so a first move to (5, 7) reports a distance of (5,
    // 7).
    const int dx = x - _lastX, dy = y - _lastY;
    _lastX = x;
    _lastY = y;
    _listener->onMouseMove(x, y, dx, dy, mstate);
}

bool OffscreenWindow::wheel(int x, int y, int wheelDeltaX, int wheelDeltaY, MouseState mstate) noexcept
{
    HostEntryScope guard;
    return _listener->onMouseWheel(x, y, wheelDeltaX, wheelDeltaY, mstate);
}

bool OffscreenWindow::keyDown(Key key) noexcept
{
    HostEntryScope guard;
    return _listener->onKeyDown(key);
}

bool OffscreenWindow::keyUp(Key key) noexcept
{
    HostEntryScope guard;
    return _listener->onKeyUp(key);
}

void OffscreenWindow::cancelCapture() noexcept
{
    HostEntryScope guard;
    _listener->onMouseCaptureCancelled();
}

RGBA toRGBA(RGBA stored, WindowPixelFormat pf) noexcept
{
    switch (pf)
    {
    case WindowPixelFormat::BGRA8: return RGBA{stored.b, stored.g, stored.r, stored.a};
    // In ARGB8 alpha sits in the first slot (r), with red, green and blue in the next three.
    case WindowPixelFormat::ARGB8: return RGBA{stored.g, stored.b, stored.a, stored.r};
    case WindowPixelFormat::RGBA8: return stored;
    }
    return stored;
}

OwnedImage<RGBA>* OffscreenWindow::screenAsRGBA() const noexcept
{
    // The caller owns the new picture; every pixel is reordered from the channel order _pf.
    OwnedImage<RGBA>* out = mallocNew<OwnedImage<RGBA>>(_screen.w, _screen.h);
    for (int y = 0; y < _screen.h; ++y)
        for (int x = 0; x < _screen.w; ++x)
            (*out)(x, y) = toRGBA(_screen(x, y), _pf);
    return out;
}

} // namespace nemra
