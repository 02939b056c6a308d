// The editor's window on Windows: a child of the host's window (or a top-level window without one)
// that turns messages into listener calls, runs the 15 ms animation timer and copies the editor's
// buffer to the screen. It owns no pixels: the buffer belongs to the editor.

#include "nemra/window/win32window.h"

#include <cstring>

#include <windows.h>

#include "nemra/core/fpcontrol.h"
#include "nemra/core/nogc.h"
#include "nemra/core/random.h"
#include "nemra/core/vec.h"

namespace nemra {
namespace {

constexpr UINT_PTR kAnimationTimerId = 144;
constexpr UINT kAnimationPeriodMs = 15;

class Win32Window final : public IWindow
{
public:
    // A window that Windows refuses to make (a bad parent, an exhausted desktop heap, no display)
    // is left empty: refused() is true and the owner destroys it.
    Win32Window(HWND parent, IWindowListener* listener, int width, int height) noexcept;
    ~Win32Window() noexcept override { release(); }

    bool refused() const noexcept { return _hwnd == nullptr; }

    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    void waitEventAndDispatch() noexcept override;
    bool terminated() noexcept override { return false; }
    uint32_t getTimeMs() noexcept override;
    void* systemHandle() noexcept override { return _hwnd; }

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept;
    LRESULT handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept;

    bool press(MouseButton button, bool isDoubleClick, WPARAM wParam) noexcept;
    bool releaseButton(MouseButton button, WPARAM wParam) noexcept;
    void updateScreen() noexcept;
    void paint() noexcept;
    bool readUpdateRegion() noexcept;
    MouseState mouseState(WPARAM wParam) const noexcept;

    // Ends the window and brings every field back to what a window has before construction, so a
    // later destruction (or a second one) finds nothing left to release.
    void release() noexcept;

    HWND _hwnd = nullptr;
    WNDCLASSW _wndClass{};
    bool _classRegistered = false;
    HRGN _updateRegion = nullptr;
    Vec<uint8_t> _regionData;
    Vec<RECT> _dirtyRects;
    int64_t _counterFrequency = 0;
    uint32_t _startTimeMs = 0;
    uint32_t _lastTickMs = 0;
    IWindowListener* _listener = nullptr;
    ImageRef<RGBA> _buffer{};
    int _width = 0;
    int _height = 0;
    int _lastMouseX = 0;
    int _lastMouseY = 0;
    wchar_t _className[43] = {};
};

Win32Window::Win32Window(HWND parent, IWindowListener* listener, int width, int height) noexcept
{
    HostEntryScope guard;
    HINSTANCE instance = GetModuleHandleA(nullptr);

    generateNullTerminatedRandomUUID(_className, L"nemra_");
    _wndClass.style = CS_OWNDC | CS_DBLCLKS;
    _wndClass.lpfnWndProc = &Win32Window::windowProc;
    _wndClass.cbClsExtra = 0;
    _wndClass.cbWndExtra = 0;
    _wndClass.hInstance = instance;
    _wndClass.hIcon = nullptr;
    _wndClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    _wndClass.hbrBackground = nullptr;
    _wndClass.lpszMenuName = nullptr;
    _wndClass.lpszClassName = _className;
    if (RegisterClassW(&_wndClass) == 0)
    {
        debugLog("nemra: window class registration failed\n");
        release();
        return;
    }
    _classRegistered = true;

    DWORD style = WS_VISIBLE;
    if (parent != nullptr)
        style |= WS_CHILD;
    else
        parent = GetDesktopWindow();

    _hwnd = CreateWindowExW(0, _className, nullptr, style, CW_USEDEFAULT, CW_USEDEFAULT, width, height, parent,
                            nullptr, instance, this);
    if (_hwnd == nullptr)
    {
        debugLog("nemra: window creation failed\n");
        release();
        return;
    }

    _updateRegion = CreateRectRgn(0, 0, 0, 0);
    _listener = listener;
    SetWindowLongPtrA(_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    if (_listener != nullptr)
        SetTimer(_hwnd, kAnimationTimerId, kAnimationPeriodMs, nullptr);

    SetFocus(_hwnd);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    _counterFrequency = frequency.QuadPart;
    _startTimeMs = getTimeMs();
    _lastTickMs = _startTimeMs;
}

void Win32Window::release() noexcept
{
    if (_hwnd != nullptr)
    {
        // Nothing may reach this object through the window from here on, not even the messages that
        // DestroyWindow sends itself.
        SetWindowLongPtrA(_hwnd, GWLP_USERDATA, 0);
        DestroyWindow(_hwnd);
        _hwnd = nullptr;
    }
    if (_classRegistered)
    {
        UnregisterClassW(_className, GetModuleHandleA(nullptr));
        _classRegistered = false;
    }
    if (_updateRegion != nullptr)
    {
        DeleteObject(_updateRegion);
        _updateRegion = nullptr;
    }
    _regionData = Vec<uint8_t>();
    _dirtyRects = Vec<RECT>();
    _wndClass = WNDCLASSW{};
    _listener = nullptr;
    _buffer = ImageRef<RGBA>{};
    _counterFrequency = 0;
    _startTimeMs = _lastTickMs = 0;
    _width = _height = 0;
    _lastMouseX = _lastMouseY = 0;
    std::memset(_className, 0, sizeof(_className));
}

void Win32Window::waitEventAndDispatch() noexcept
{
    MSG msg;
    // -1: the window handle is no longer valid (or the call failed); nothing to dispatch.
    if (GetMessageW(&msg, _hwnd, 0, 0) == -1)
        return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

uint32_t Win32Window::getTimeMs() noexcept
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return millisecondsFromCounter(counter.QuadPart, _counterFrequency);
}

LRESULT CALLBACK Win32Window::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (window == nullptr)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    HostEntryScope guard;
    return window->handle(hwnd, msg, wParam, lParam);
}

MouseState Win32Window::mouseState(WPARAM wParam) const noexcept
{
    return mouseStateFromKeyFlags(static_cast<uint64_t>(wParam), (GetKeyState(VK_MENU) & 0x8000) != 0);
}

LRESULT Win32Window::handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    if (_listener == nullptr)
        return DefWindowProcW(hwnd, msg, wParam, lParam);

    switch (msg)
    {
    case WM_PAINT:
        paint();
        return 0;

    case WM_CLOSE:
        release();
        return 0;

    case WM_DESTROY:
        // The host destroyed its window (and so ours) before closing the editor: the handle is gone,
        // and no late message may reach the listener. The class goes with the object.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        _hwnd = nullptr;
        _listener = nullptr;
        return 0;

    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        return 0;

    case WM_KEYDOWN:
    case WM_KEYUP:
    {
        const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        const Key key = keyFromVirtualKey(static_cast<uint32_t>(wParam), shift);
        const bool handled = msg == WM_KEYDOWN ? _listener->onKeyDown(key) : _listener->onKeyUp(key);
        if (handled)
        {
            updateScreen();
            return 0;
        }
        // Let the host see the key; a top-level window is its own root and must not send to itself.
        HWND root = GetAncestor(hwnd, GA_ROOT);
        if (root != nullptr && root != hwnd)
            SendMessageW(root, msg, wParam, lParam);
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }

    case WM_TIMER:
        if (wParam == kAnimationTimerId)
        {
            const uint32_t now = getTimeMs();
            const double dt = static_cast<uint32_t>(now - _lastTickMs) * 0.001;
            const double time = static_cast<uint32_t>(now - _startTimeMs) * 0.001;
            _listener->onAnimate(dt, time);
            _lastTickMs = now;
            updateScreen();
        }
        return 0;

    case WM_MOUSEMOVE:
    {
        const int x = pointXFromLParam(static_cast<int64_t>(lParam));
        const int y = pointYFromLParam(static_cast<int64_t>(lParam));
        _listener->onMouseMove(x, y, x - _lastMouseX, y - _lastMouseY, mouseState(wParam));
        _lastMouseX = x;
        _lastMouseY = y;
        updateScreen();
        return 0;
    }

    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        return press(MouseButton::left, msg == WM_LBUTTONDBLCLK, wParam) ? 0 : DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        return press(MouseButton::right, msg == WM_RBUTTONDBLCLK, wParam) ? 0 : DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        return press(MouseButton::middle, msg == WM_MBUTTONDBLCLK, wParam) ? 0 : DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
        return press(xButtonFromWParam(static_cast<uint64_t>(wParam)), msg == WM_XBUTTONDBLCLK, wParam)
                   ? 0
                   : DefWindowProcA(hwnd, msg, wParam, lParam);

    case WM_LBUTTONUP:
        return releaseButton(MouseButton::left, wParam) ? 0 : DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_RBUTTONUP:
        return releaseButton(MouseButton::right, wParam) ? 0 : DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_MBUTTONUP:
        return releaseButton(MouseButton::middle, wParam) ? 0 : DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_XBUTTONUP:
        return releaseButton(xButtonFromWParam(static_cast<uint64_t>(wParam)), wParam)
                   ? 0
                   : DefWindowProcA(hwnd, msg, wParam, lParam);

    case WM_MOUSEWHEEL:
    {
        RECT r{};
        GetWindowRect(hwnd, &r);
        const int x = pointXFromLParam(static_cast<int64_t>(lParam)) - r.left;
        const int y = pointYFromLParam(static_cast<int64_t>(lParam)) - r.top;
        const int steps = wheelStepsFromWParam(static_cast<uint64_t>(wParam));
        // The change reaches the screen with the next tick.
        if (_listener->onMouseWheel(x, y, 0, steps, mouseState(wParam)))
            return 0;
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }

    case WM_CAPTURECHANGED:
        _listener->onMouseCaptureCancelled();
        return DefWindowProcA(hwnd, msg, wParam, lParam);

    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

bool Win32Window::press(MouseButton button, bool isDoubleClick, WPARAM wParam) noexcept
{
    SetFocus(_hwnd);
    SetCapture(_hwnd);
    // The listener may not be there any more if taking the capture closed the window.
    if (_listener == nullptr)
        return false;
    const bool handled = _listener->onMouseClick(_lastMouseX, _lastMouseY, button, isDoubleClick, mouseState(wParam));
    if (handled)
        updateScreen();
    return handled;
}

bool Win32Window::releaseButton(MouseButton button, WPARAM wParam) noexcept
{
    ReleaseCapture();
    if (_listener == nullptr)
        return false;
    const bool handled = _listener->onMouseRelease(_lastMouseX, _lastMouseY, button, mouseState(wParam));
    if (handled)
        updateScreen();
    return handled;
}

void Win32Window::updateScreen() noexcept
{
    if (_listener == nullptr || _hwnd == nullptr)
        return;
    _listener->recomputeDirtyAreas();
    const vek::box2i box = _listener->getDirtyRectangle();
    if (box.width() != 0 && box.height() != 0)
    {
        const RECT r{box.x0, box.y0, box.x1, box.y1};
        InvalidateRect(_hwnd, &r, FALSE);
        UpdateWindow(_hwnd);
    }
}

// The update region's rectangles into the rectangle array; false when Windows could not give them.
bool Win32Window::readUpdateRegion() noexcept
{
    _dirtyRects.clear();
    GetUpdateRgn(_hwnd, _updateRegion, FALSE);

    const DWORD size = GetRegionData(_updateRegion, 0, nullptr);
    if (_regionData.length() < size)
        _regionData.resize(size); // capacity grows to twice the size
    if (size != 0 && GetRegionData(_updateRegion, size, reinterpret_cast<RGNDATA*>(_regionData.ptr())) != size)
        return false;
    if (size < sizeof(RGNDATAHEADER))
        return true;
    const auto* data = reinterpret_cast<const RGNDATA*>(_regionData.ptr());
    // A count that the data does not hold is not believed.
    if (data->rdh.nCount > (size - sizeof(RGNDATAHEADER)) / sizeof(RECT))
        return false;
    const auto* rects = reinterpret_cast<const RECT*>(data->Buffer);
    for (DWORD i = 0; i < data->rdh.nCount; ++i)
        _dirtyRects.pushBack(rects[i]);
    return true;
}

// A paint step that fails skips this paint: the region is validated, or Windows would ask again at
// once and forever; the next tick's invalidation paints again.
void Win32Window::paint() noexcept
{
    RECT client;
    if (!readUpdateRegion() || !GetClientRect(_hwnd, &client))
    {
        debugLog("nemra: paint skipped\n");
        ValidateRect(_hwnd, nullptr);
        return;
    }
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    if (width != _width || height != _height)
    {
        _width = width;
        _height = height;
        _buffer = _listener->onResized(width, height);
    }

    _listener->onDraw(WindowPixelFormat::BGRA8);

    PAINTSTRUCT ps;
    HDC dc = BeginPaint(_hwnd, &ps);
    if (dc != nullptr && _buffer.pixels != nullptr)
    {
        BITMAPINFOHEADER header{};
        header.biSize = sizeof(BITMAPINFOHEADER);
        header.biWidth = _buffer.w;
        header.biHeight = -_buffer.h; // top-down rows
        header.biPlanes = 1;
        header.biBitCount = 32;
        header.biCompression = BI_RGB;
        header.biSizeImage = static_cast<DWORD>(static_cast<size_t>(_buffer.h) * _buffer.pitch);
        header.biXPelsPerMeter = 72;
        header.biYPelsPerMeter = 72;
        for (const RECT& r : _dirtyRects)
        {
            // Only what lies inside the buffer can be copied.
            const LONG left = r.left < 0 ? 0 : r.left;
            const LONG top = r.top < 0 ? 0 : r.top;
            const LONG right = r.right > _buffer.w ? _buffer.w : r.right;
            const LONG bottom = r.bottom > _buffer.h ? _buffer.h : r.bottom;
            const LONG w = right - left;
            const LONG h = bottom - top;
            if (w <= 0 || h <= 0)
                continue;
            SetDIBitsToDevice(dc, left, top, static_cast<DWORD>(w), static_cast<DWORD>(h), left, _buffer.h - bottom, 0,
                              static_cast<UINT>(_buffer.h), _buffer.pixels, reinterpret_cast<const BITMAPINFO*>(&header),
                              DIB_RGB_COLORS);
        }
    }
    EndPaint(_hwnd, &ps);
}

} // namespace

IWindow* createWin32Window(void* parent, IWindowListener* listener, int width, int height) noexcept
{
    auto* window = mallocNew<Win32Window>(static_cast<HWND>(parent), listener, width, height);
    if (window->refused())
    {
        destroyAndFree(window);
        return nullptr;
    }
    return window;
}

} // namespace nemra
