// The Win32 window under a real window system (wine with a virtual X server in the test runs): it
// is driven with window messages, as Windows drives it, and talks to a recording listener.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "nemra/core/nogc.h"
#include "nemra/window/win32window.h"

using namespace nemra;

namespace {

struct Call
{
    std::string what;
    int a = 0, b = 0, c = 0, d = 0;
    MouseState state{};
};

// Records every call; answers "handled" as told, and paints a pattern that depends on the pixel's
// place and on a paint counter.
class RecordingListener final : public IWindowListener
{
public:
    std::vector<Call> calls;
    bool handle = true;
    vek::box2i dirty{};
    std::vector<RGBA> pixels;
    int width = 0, height = 0;
    int draws = 0;
    int animations = 0;

    static RGBA patternAt(int x, int y) noexcept
    {
        return RGBA{static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 5), static_cast<uint8_t>((x ^ y) & 0xFF), 255};
    }

    bool onMouseClick(int x, int y, MouseButton mb, bool dbl, MouseState s) noexcept override
    {
        calls.push_back({"click", x, y, static_cast<int>(mb), dbl ? 1 : 0, s});
        return handle;
    }
    bool onMouseRelease(int x, int y, MouseButton mb, MouseState s) noexcept override
    {
        calls.push_back({"release", x, y, static_cast<int>(mb), 0, s});
        return handle;
    }
    bool onMouseWheel(int x, int y, int dx, int dy, MouseState s) noexcept override
    {
        calls.push_back({"wheel", x, y, dx, dy, s});
        return handle;
    }
    void onMouseMove(int x, int y, int dx, int dy, MouseState s) noexcept override
    {
        calls.push_back({"move", x, y, dx, dy, s});
    }
    bool onKeyDown(Key key) noexcept override
    {
        calls.push_back({"keydown", static_cast<int>(key)});
        return handle;
    }
    bool onKeyUp(Key key) noexcept override
    {
        calls.push_back({"keyup", static_cast<int>(key)});
        return handle;
    }
    void onDraw(WindowPixelFormat pf) noexcept override
    {
        calls.push_back({"draw", static_cast<int>(pf)});
        ++draws;
        // The window asks for blue, green, red, alpha.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const RGBA c = patternAt(x, y);
                pixels[static_cast<size_t>(y * width + x)] = RGBA{c.b, c.g, c.r, 255};
            }
    }
    ImageRef<RGBA> onResized(int w, int h) noexcept override
    {
        calls.push_back({"resized", w, h});
        width = w;
        height = h;
        pixels.assign(static_cast<size_t>(w * h), RGBA{0, 0, 0, 255});
        ImageRef<RGBA> ref;
        ref.w = w;
        ref.h = h;
        ref.pitch = static_cast<size_t>(w) * sizeof(RGBA);
        ref.pixels = pixels.data();
        return ref;
    }
    void recomputeDirtyAreas() noexcept override { calls.push_back({"recompute"}); }
    vek::box2i getDirtyRectangle() noexcept override
    {
        const vek::box2i box = dirty;
        dirty = {};
        return box;
    }
    void onMouseCaptureCancelled() noexcept override { calls.push_back({"captureCancelled"}); }
    void onAnimate(double, double) noexcept override
    {
        calls.push_back({"animate"});
        ++animations;
    }

    int count(const std::string& what) const
    {
        int n = 0;
        for (const Call& c : calls)
            n += c.what == what ? 1 : 0;
        return n;
    }
    const Call* last(const std::string& what) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->what == what)
                return &*it;
        return nullptr;
    }
};

// A top-level window of the test's own, standing for the host's window: it records the keys that
// reach it.
struct HostWindow
{
    HWND hwnd = nullptr;
    static inline std::vector<UINT> keysSeen;

    static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM w, LPARAM l)
    {
        if (msg == WM_KEYDOWN || msg == WM_KEYUP)
            keysSeen.push_back(msg);
        return DefWindowProcW(h, msg, w, l);
    }

    HostWindow()
    {
        static bool registered = false;
        if (!registered)
        {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &HostWindow::proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"quiltra_test_host";
            RegisterClassW(&wc);
            registered = true;
        }
        hwnd = CreateWindowExW(0, L"quiltra_test_host", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 560,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        keysSeen.clear();
    }
    ~HostWindow()
    {
        if (hwnd != nullptr && IsWindow(hwnd))
            DestroyWindow(hwnd);
    }
};

void pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Pumps messages until the condition holds (or a generous limit passes, which fails the test).
template <class F>
bool pumpUntil(F done)
{
    for (int i = 0; i < 2000 && !done(); ++i)
    {
        pump();
        Sleep(5);
    }
    return done();
}

LPARAM point(int x, int y) { return static_cast<LPARAM>(static_cast<uint16_t>(x) | (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16)); }

HWND handleOf(IWindow* w) { return static_cast<HWND>(w->systemHandle()); }

} // namespace

TEST(Win32Window, IsAChildOfTheHostWindowWithAUniqueClass)
{
    HostWindow host;
    RecordingListener l1, l2;
    IWindow* w1 = createWindow(WindowUsage::pluginWindow, host.hwnd, nullptr, &l1, WindowBackend::autodetect, 626, 487);
    IWindow* w2 = createWindow(WindowUsage::pluginWindow, host.hwnd, nullptr, &l2, WindowBackend::win32, 100, 80);
    ASSERT_NE(w1, nullptr);
    ASSERT_NE(w2, nullptr);
    EXPECT_EQ(GetParent(handleOf(w1)), host.hwnd);
    EXPECT_TRUE((GetWindowLongW(handleOf(w1), GWL_STYLE) & WS_CHILD) != 0);

    wchar_t n1[64] = {}, n2[64] = {};
    GetClassNameW(handleOf(w1), n1, 64);
    GetClassNameW(handleOf(w2), n2, 64);
    EXPECT_EQ(std::wstring(n1).size(), 42u);
    EXPECT_EQ(std::wstring(n1).rfind(L"nemra_", 0), 0u);
    EXPECT_NE(std::wstring(n1), std::wstring(n2));

    RECT client;
    GetClientRect(handleOf(w1), &client);
    EXPECT_EQ(client.right, 626);
    EXPECT_EQ(client.bottom, 487);

    // Other kinds are not made on Windows.
    EXPECT_EQ(createWindow(WindowUsage::pluginWindow, host.hwnd, nullptr, &l1, WindowBackend::cocoa, 10, 10), nullptr);
    EXPECT_EQ(createWindow(WindowUsage::pluginWindow, host.hwnd, nullptr, &l1, WindowBackend::carbon, 10, 10), nullptr);
    EXPECT_EQ(createWindow(WindowUsage::pluginWindow, host.hwnd, nullptr, &l1, WindowBackend::x11, 10, 10), nullptr);

    destroyAndFree(w1);
    destroyAndFree(w2);
}

TEST(Win32Window, MessagesReachTheListener)
{
    HostWindow host;
    RecordingListener l;
    IWindow* w = createWindow(WindowUsage::pluginWindow, host.hwnd, nullptr, &l, WindowBackend::autodetect, 200, 150);
    ASSERT_NE(w, nullptr);
    HWND h = handleOf(w);
    l.calls.clear();

    SendMessageW(h, WM_MOUSEMOVE, MK_SHIFT, point(10, 20));
    SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, point(-5, 22));
    const Call* move = l.last("move");
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->a, -5);
    EXPECT_EQ(move->b, 22);
    EXPECT_EQ(move->c, -15);
    EXPECT_EQ(move->d, 2);
    EXPECT_TRUE(move->state.leftButtonDown);

    // Buttons use the last position of a move, not the position in their own message.
    SendMessageW(h, WM_LBUTTONDBLCLK, MK_LBUTTON, point(99, 99));
    const Call* click = l.last("click");
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(click->a, -5);
    EXPECT_EQ(click->b, 22);
    EXPECT_EQ(click->c, static_cast<int>(MouseButton::left));
    EXPECT_EQ(click->d, 1);
    EXPECT_EQ(GetCapture(), h);

    SendMessageW(h, WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON2), point(1, 1));
    EXPECT_EQ(l.last("click")->c, static_cast<int>(MouseButton::x2));
    EXPECT_EQ(l.last("click")->d, 0);
    SendMessageW(h, WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON1), point(1, 1));
    EXPECT_EQ(l.last("release")->c, static_cast<int>(MouseButton::x1));

    // The wheel: screen coordinates made relative to the window; steps of 120.
    RECT r;
    GetWindowRect(h, &r);
    SendMessageW(h, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, static_cast<WORD>(-240)), point(r.left + 30, r.top + 40));
    const Call* wheel = l.last("wheel");
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->a, 30);
    EXPECT_EQ(wheel->b, 40);
    EXPECT_EQ(wheel->c, 0);
    EXPECT_EQ(wheel->d, -2);
    EXPECT_TRUE(wheel->state.ctrlPressed);

    SendMessageW(h, WM_KEYDOWN, 'Q', 0);
    EXPECT_EQ(l.last("keydown")->a, static_cast<int>(Key::q));
    SendMessageW(h, WM_KEYUP, VK_NUMPAD7, 0);
    EXPECT_EQ(l.last("keyup")->a, static_cast<int>(Key::digit7));
    EXPECT_TRUE(HostWindow::keysSeen.empty());

    // A key the editor does not take goes on to the host's top-level window.
    l.handle = false;
    SendMessageW(h, WM_KEYDOWN, VK_F1, 0);
    EXPECT_EQ(l.last("keydown")->a, static_cast<int>(Key::unsupported));
    ASSERT_EQ(HostWindow::keysSeen.size(), 1u);
    EXPECT_EQ(HostWindow::keysSeen[0], static_cast<UINT>(WM_KEYDOWN));

    // Losing the capture ends a drag; so does the release, which gives the capture back.
    l.handle = true;
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    const int cancelled = l.count("captureCancelled");
    ReleaseCapture();
    EXPECT_EQ(l.count("captureCancelled"), cancelled + 1);
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    SendMessageW(h, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(l.count("captureCancelled"), cancelled + 2);
    EXPECT_EQ(GetCapture(), nullptr);

    destroyAndFree(w);
}

TEST(Win32Window, TimerTicksAnimateThenAsksForDirtyAreas)
{
    HostWindow host;
    RecordingListener l;
    IWindow* w = createWindow(WindowUsage::pluginWindow, host.hwnd, nullptr, &l, WindowBackend::autodetect, 64, 64);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return l.animations >= 3; }));
    // Each tick: onAnimate, then recomputeDirtyAreas.
    for (size_t i = 0; i + 1 < l.calls.size(); ++i)
    {
        if (l.calls[i].what == "animate")
        {
            EXPECT_EQ(l.calls[i + 1].what, "recompute");
        }
    }
    destroyAndFree(w);
}

TEST(Win32Window, PaintsTheDirtyRectangleAtItsPlace)
{
    HostWindow host;
    RecordingListener l;
    IWindow* w = createWindow(WindowUsage::pluginWindow, host.hwnd, nullptr, &l, WindowBackend::autodetect, 300, 200);
    ASSERT_NE(w, nullptr);
    HWND h = handleOf(w);
    // The first paint (the whole window) sizes the buffer.
    ASSERT_TRUE(pumpUntil([&] { return l.draws >= 1; }));
    ASSERT_NE(l.last("resized"), nullptr);
    EXPECT_EQ(l.last("resized")->a, 300);
    EXPECT_EQ(l.last("resized")->b, 200);
    EXPECT_EQ(l.last("draw")->a, static_cast<int>(WindowPixelFormat::BGRA8));

    // A handled event with a dirty box away from the origin paints at once.
    const int drawsBefore = l.draws;
    l.dirty = {130, 70, 190, 150};
    SendMessageW(h, WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(l.draws, drawsBefore + 1);

    // Read the window's pixels back and compare with the buffer.
    HDC wdc = GetDC(h);
    HDC mem = CreateCompatibleDC(wdc);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 300;
    bi.bmiHeader.biHeight = -200;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(wdc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, 300, 200, wdc, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* px = static_cast<const uint8_t*>(bits);
    int mismatches = 0;
    for (int y = 70; y < 150; ++y)
        for (int x = 130; x < 190; ++x)
        {
            const RGBA want = RecordingListener::patternAt(x, y);
            const uint8_t* p = px + (static_cast<size_t>(y) * 300 + static_cast<size_t>(x)) * 4;
            if (p[0] != want.b || p[1] != want.g || p[2] != want.r)
                ++mismatches;
        }
    EXPECT_EQ(mismatches, 0);
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(h, wdc);

    // A box without width causes no paint.
    const int drawsAfter = l.draws;
    l.dirty = {10, 10, 10, 50};
    SendMessageW(h, WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(l.draws, drawsAfter);

    destroyAndFree(w);
}

TEST(Win32Window, ClosedOrDestroyedByItsHostIsStillSafeToEnd)
{
    {
        // WM_CLOSE: the window ends itself; destroying the object afterwards releases nothing twice.
        HostWindow host;
        RecordingListener l;
        IWindow* w = createWindow(WindowUsage::pluginWindow, host.hwnd, nullptr, &l, WindowBackend::autodetect, 50, 50);
        HWND h = handleOf(w);
        SendMessageW(h, WM_CLOSE, 0, 0);
        EXPECT_FALSE(IsWindow(h));
        EXPECT_EQ(w->systemHandle(), nullptr);
        const size_t calls = l.calls.size();
        pump();
        EXPECT_EQ(l.calls.size(), calls);
        destroyAndFree(w);
    }
    {
        // The host destroys its window (and ours with it) before the editor closes: no late timer or
        // paint reaches the listener, and the later destruction is safe.
        auto* host = new HostWindow;
        RecordingListener l;
        IWindow* w = createWindow(WindowUsage::pluginWindow, host->hwnd, nullptr, &l, WindowBackend::autodetect, 50, 50);
        HWND h = handleOf(w);
        delete host;
        EXPECT_FALSE(IsWindow(h));
        const size_t calls = l.calls.size();
        Sleep(40);
        pump();
        EXPECT_EQ(l.calls.size(), calls);
        destroyAndFree(w);
    }
}

TEST(Win32Window, WithoutAParentAnUnhandledKeyDoesNotComeBackToItself)
{
    RecordingListener l;
    l.handle = false;
    IWindow* w = createWindow(WindowUsage::pluginWindow, nullptr, nullptr, &l, WindowBackend::autodetect, 120, 90);
    ASSERT_NE(w, nullptr);
    HWND h = handleOf(w);
    EXPECT_EQ(GetAncestor(h, GA_ROOT), h);
    SendMessageW(h, WM_KEYDOWN, VK_F2, 0);
    EXPECT_EQ(l.count("keydown"), 1);
    ASSERT_TRUE(pumpUntil([&] { return l.draws >= 1; }));
    destroyAndFree(w);
}

// Windows refuses the window when the parent handle is no window (a host window already destroyed,
// or a made-up handle): no window comes back, nothing reaches the listener, the process goes on, and
// the next window inside a real parent is made as usual.
TEST(Win32Window, AParentThatIsNoWindowGivesNoWindow)
{
    HWND destroyed;
    {
        HostWindow gone;
        destroyed = gone.hwnd;
    }
    ASSERT_FALSE(IsWindow(destroyed));
    for (HWND parent : {destroyed, reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7FF0DEAD))})
    {
        RecordingListener l;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(createWindow(WindowUsage::pluginWindow, parent, nullptr, &l, WindowBackend::autodetect, 200, 150),
                      nullptr);
        Sleep(40);
        pump();
        EXPECT_TRUE(l.calls.empty());
    }

    HostWindow host;
    RecordingListener l;
    IWindow* w = createWindow(WindowUsage::pluginWindow, host.hwnd, nullptr, &l, WindowBackend::autodetect, 200, 150);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetParent(handleOf(w)), host.hwnd);
    ASSERT_TRUE(pumpUntil([&] { return l.draws >= 1; }));
    destroyAndFree(w);
}
