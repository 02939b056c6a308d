// The host's editor window on Windows.

#include "editorwindow.h"

#include <windows.h>

namespace vh {
namespace {

const wchar_t* const hostClassName = L"nemra_vst3host_editor";

// The host window draws nothing itself: every message takes the default handling, and the black
// class brush shows wherever the editor does not paint.
LRESULT CALLBACK hostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The class is registered once per process; each later call returns at once.
void registerHostClass()
{
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSW wc{};
    wc.lpfnWndProc = hostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = hostClassName;
    RegisterClassW(&wc);
    registered = true;
}

// Finds a top-level window of the editor's ("nemra_" and a UUID), not the host's own.
BOOL CALLBACK findEditorWindow(HWND hwnd, LPARAM out)
{
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    // Returning FALSE ends EnumWindows at the first window whose class has the shared prefix but
    // is not the host's own class.
    if (wcsncmp(name, L"nemra_", 6) == 0 && wcscmp(name, hostClassName) != 0)
    {
        *reinterpret_cast<HWND*>(out) = hwnd;
        return FALSE;
    }
    return TRUE;
}

} // namespace

// Each step in this constructor depends on the one before: the view, then the window type, then
// the size, then the host window, then attaching. Any failure returns with the reason in _error
// and _attached false. The view is kept even then, so the destructor releases it.
EditorWindow::EditorWindow(Instance& instance, bool withParent) : _instance(instance)
{
    auto* view = static_cast<PlugView*>(instance.controller->vtbl->createView(instance.controller, "editor"));
    if (view == nullptr)
    {
        _error = "the plug-in has no editor view";
        return;
    }
    _view = view;
    if (view->vtbl->isPlatformTypeSupported(view, "HWND") != result::ok)
    {
        _error = "the plug-in's editor does not take a Windows window";
        return;
    }
    ViewRect size{};
    if (view->vtbl->getSize(view, &size) != result::ok)
    {
        _error = "the plug-in's editor did not give its size";
        return;
    }
    // The size comes from the view's rectangle, e.g. left 0 and right 640 give a width of 640.
    _width = size.right - size.left;
    _height = size.bottom - size.top;

    if (withParent)
    {
        registerHostClass();
        RECT r{0, 0, _width, _height};
        const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
        // The rectangle is grown by the caption and border, so the client area comes out exactly
        // the editor's size.
        AdjustWindowRect(&r, style, FALSE);
        _host = CreateWindowExW(0, hostClassName, L"Quiltra", style, 20, 20, r.right - r.left, r.bottom - r.top,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (_host == nullptr)
        {
            _error = "could not make the host window";
            return;
        }
    }
    // Without a parent, _host is still null here, so the view is attached to no window.
    if (view->vtbl->attached(view, _host, "HWND") != result::ok)
    {
        _error = "the plug-in's editor refused the host window";
        return;
    }
    _attached = true;
}

// The view is detached before it is released, and the host window is destroyed only after that, so
// the editor never outlives the window it was attached to.
EditorWindow::~EditorWindow()
{
    if (_view != nullptr)
    {
        if (_attached)
            _view->vtbl->removed(_view);
        _view->vtbl->release(_view);
    }
    if (_host != nullptr)
        DestroyWindow(static_cast<HWND>(_host));
}

void* EditorWindow::editorWindow() const
{
    if (!_attached)
        return nullptr;
    // With a host window, the editor's window is taken to be its first child.
    if (_host != nullptr)
        return FindWindowExW(static_cast<HWND>(_host), nullptr, nullptr, nullptr);
    // Without a parent the editor made a top-level window of its own: the newest one of ours.
    HWND found = nullptr;
    EnumWindows(findEditorWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

bool EditorWindow::reattach()
{
    if (_view == nullptr)
        return false;
    if (_attached)
        _view->vtbl->removed(_view);
    // The view is attached again to the same host window, or to none if there never was one. A
    // refusal leaves the editor closed.
    _attached = _view->vtbl->attached(_view, _host, "HWND") == result::ok;
    return _attached;
}

void EditorWindow::pump(int milliseconds)
{
    // The deadline is kept in wrapping tick arithmetic. The signed difference below stays correct
    // across the counter's wrap: with the tick count at 0xFFFFFFF0 and 32 ms requested, end is
    // 0x10 and end minus now is still 32.
    const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
    for (;;)
    {
        MSG msg;
        // Passing a null window drains messages for every window on this thread, including any
        // window the editor made for itself.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (static_cast<int32_t>(end - GetTickCount()) <= 0)
            break;
        // Waiting for input or 5 ms at most keeps the loop from spinning while it still notices
        // the deadline soon after it passes.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

void EditorWindow::mouse(unsigned message, int x, int y, unsigned keyFlags)
{
    HWND editor = static_cast<HWND>(editorWindow());
    if (editor == nullptr)
        return;
    // x fills the low 16 bits and y the high 16, the usual packing for mouse coordinates; a
    // negative x such as -1 becomes 0xFFFF.
    const LPARAM where = static_cast<LPARAM>(static_cast<uint16_t>(x) | (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16));
    // SendMessageW returns only once the editor has handled the message.
    SendMessageW(editor, message, keyFlags, where);
}

std::vector<uint8_t> EditorWindow::capture()
{
    std::vector<uint8_t> rgba;
    // Captures the host window when there is one, otherwise the editor's own top-level window,
    // always at the size the view reported.
    HWND window = static_cast<HWND>(_host != nullptr ? _host : editorWindow());
    if (window == nullptr || _width <= 0 || _height <= 0)
        return rgba;
    HDC wdc = GetDC(window);
    HDC mem = CreateCompatibleDC(wdc);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = _width;
    // A negative height makes the bitmap top-down, so row 0 is the top of the window, matching the
    // order of the RGBA rows.
    bi.bmiHeader.biHeight = -_height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(wdc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, _width, _height, wdc, 0, 0, SRCCOPY);
    // Pending drawing is flushed before the bitmap's memory is read directly.
    GdiFlush();
    rgba.resize(static_cast<size_t>(_width) * static_cast<size_t>(_height) * 4);
    const auto* bgra = static_cast<const uint8_t*>(bits);
    for (size_t i = 0; i < rgba.size(); i += 4)
    {
        // GDI pixels are stored as blue, green, red, unused; red and blue are swapped here and
        // alpha is forced to opaque.
        rgba[i + 0] = bgra[i + 2];
        rgba[i + 1] = bgra[i + 1];
        rgba[i + 2] = bgra[i + 0];
        rgba[i + 3] = 255;
    }
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(window, wdc);
    return rgba;
}

} // namespace vh
