// The editor in a window of the host's own: a top-level window sized from the editor's rectangle,
// the editor opened inside it, messages pumped until the window is closed or the time is up.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "v2host.h"

namespace {

// WM_CLOSE destroys the frame, and WM_DESTROY posts WM_QUIT, which ends the message loop in
// editCommand. Every other message goes to the default procedure.
LRESULT CALLBACK frameProc(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_CLOSE)
    {
        DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY)
    {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, w, l);
}

} // namespace

namespace v2h {

// Steps: open an effect, require the editor flag, size the frame from editGetRect, create the
// frame, open the editor inside it, pump messages, then close the editor before the frame goes.
int editCommand(const Library& library, double seconds)
{
    Host host;
    Plugin plugin(library, host);
    if (!plugin.valid())
    {
        std::fprintf(stderr, "the entry point returned no plug-in\n");
        return 1;
    }
    if ((plugin.effect->flags & flag::hasEditor) == 0)
    {
        std::fprintf(stderr, "the plug-in has no editor\n");
        return 1;
    }
    int width = 640, height = 480;
    Rect16* rect = nullptr;
    // editGetRect answers through the pointer argument. When the answer is not 1 or the rectangle
    // is null, the frame keeps 640 x 480.
    if (plugin.dispatch(op::editGetRect, 0, 0, &rect) == 1 && rect != nullptr)
    {
        width = rect->right - rect->left;
        height = rect->bottom - rect->top;
    }

    WNDCLASSA wc{};
    wc.lpfnWndProc = frameProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "vst2host editor frame";
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    RegisterClassA(&wc);
    RECT r{0, 0, width, height};
    // Grows the rectangle by the frame's borders and title bar, so the client area matches the
    // editor's size.
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND frame = CreateWindowA(wc.lpszClassName, "vst2host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                               CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
    if (frame == nullptr)
    {
        std::fprintf(stderr, "cannot create the host window\n");
        return 1;
    }
    // The frame's window handle is the parent the editor opens into.
    if (plugin.dispatch(op::editOpen, 0, 0, frame) != 1)
    {
        std::fprintf(stderr, "the plug-in opened no editor\n");
        DestroyWindow(frame);
        return 1;
    }
    std::printf("editor open (%d x %d) for %g s\n", width, height, seconds);
    // The messages that opening queued are handled once, however short the time.
    const ULONGLONG end = GetTickCount64() + ULONGLONG(std::llround(seconds * 1000.0));
    MSG msg;
    bool running = true;
    while (running)
    {
        // Every queued message is handled before the time is checked. WM_QUIT stops the loop after
        // this pass.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            if (msg.message == WM_QUIT)
                running = false;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // With 0 seconds, end equals the start time, so the loop makes exactly one pass. Otherwise
        // it waits at most 15 ms for input, which keeps the deadline checked often.
        const ULONGLONG now = GetTickCount64();
        if (now >= end)
            running = false;
        else if (running)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(std::min<ULONGLONG>(15, end - now)), QS_ALLINPUT);
    }
    // The editor is closed first. IsWindow is needed because a closed frame has already been
    // destroyed by frameProc.
    plugin.dispatch(op::editClose);
    if (IsWindow(frame))
        DestroyWindow(frame);
    return 0;
}

} // namespace v2h
