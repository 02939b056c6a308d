// The window interface's value types, the factory, and the off-screen window's calling order.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "nemra/core/nogc.h"
#include "nemra/window/offscreen/offscreenwindow.h"
#include "nemra/window/window.h"

using namespace nemra;

// Each case maps a key to the character getCharFromKey gives, or 0 where the key has none; 71 and
// -1 lie outside the enumerators (unsupported is 70) and also give 0.
TEST(Window, CharactersOfKeys)
{
    const struct
    {
        Key key;
        uint32_t ch;
    } cases[] = {
        {Key::space, 32},   {Key::digit0, '0'},  {Key::digit7, 55},      {Key::digit9, '9'},   {Key::a, 'a'},
        {Key::z, 'z'},      {Key::A, 'A'},       {Key::Z, 'Z'},          {Key::backspace, 9},  {Key::enter, 0},
        {Key::escape, 0},   {Key::upArrow, 0},   {Key::downArrow, 0},    {Key::leftArrow, 0},  {Key::rightArrow, 0},
        {Key::unsupported, 0}, {static_cast<Key>(71), 0}, {static_cast<Key>(-1), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getCharFromKey(c.key), c.ch) << static_cast<int>(c.key);
    // Pins the enum's numbering: the digits start at 5, lowercase a..z run 15..40 and uppercase
    // A..Z run 41..66, so each block of 26 letters is contiguous.
    EXPECT_EQ(static_cast<int>(Key::digit0), 5);
    EXPECT_EQ(static_cast<int>(Key::a), 15);
    EXPECT_EQ(static_cast<int>(Key::A), 41);
    EXPECT_EQ(static_cast<int>(Key::Z), 66);
    EXPECT_EQ(static_cast<int>(Key::unsupported), 70);
}

TEST(Window, MouseStateIsEightFlagsInOrder)
{
    // The byte check expects a default MouseState to hold zero in every byte, and setting
    // shiftPressed alone to turn on only byte 6, so each flag takes a byte of its own.
    MouseState s;
    s.shiftPressed = true;
    unsigned char bytes[sizeof(MouseState)];
    std::memcpy(bytes, &s, sizeof bytes);
    for (size_t i = 0; i < sizeof bytes; ++i)
        EXPECT_EQ(bytes[i], i == 6 ? 1 : 0) << i;
    // Offsets 0, 4 and 7 put leftButtonDown first, x2ButtonDown fifth and altPressed last of the
    // eight bytes.
    EXPECT_EQ(offsetof(MouseState, leftButtonDown), 0u);
    EXPECT_EQ(offsetof(MouseState, x2ButtonDown), 4u);
    EXPECT_EQ(offsetof(MouseState, altPressed), 7u);
}

// Kinds without a back-end in the build give no window: every kind on Linux; on Windows all but
// automatic and Win32 (whose window has tests of its own).
TEST(Window, FactoryGivesNoWindowWithoutABackEnd)
{
#ifdef _WIN32
    const WindowBackend none[] = {WindowBackend::carbon, WindowBackend::cocoa, WindowBackend::x11};
#else
    const WindowBackend none[] = {WindowBackend::autodetect, WindowBackend::win32, WindowBackend::carbon,
                                  WindowBackend::cocoa, WindowBackend::x11};
#endif
    // Each kind is tried with plugin usage and null pointer arguments; the streamed number names
    // the kind that failed.
    for (const WindowBackend backend : none)
        EXPECT_EQ(createWindow(WindowUsage::pluginWindow, nullptr, nullptr, nullptr, backend, 100, 100), nullptr)
            << static_cast<int>(backend);
}

namespace {

// Records the listener calls of a window.
struct RecordingListener : IWindowListener
{
    // Return values are fixed per event (true for click and release, false for wheel and keys), so
    // the test can check that the window hands the listener's answer back to its caller.
    bool onMouseClick(int x, int y, MouseButton mb, bool dbl, MouseState) noexcept override
    {
        log.push_back("click " + std::to_string(x) + "," + std::to_string(y) + " " +
                      std::to_string(static_cast<int>(mb)) + (dbl ? " double" : ""));
        return true;
    }
    bool onMouseRelease(int, int, MouseButton, MouseState) noexcept override
    {
        log.push_back("release");
        return true;
    }
    bool onMouseWheel(int, int, int dx, int dy, MouseState) noexcept override
    {
        log.push_back("wheel " + std::to_string(dx) + "," + std::to_string(dy));
        return false;
    }
    void onMouseMove(int x, int y, int dx, int dy, MouseState) noexcept override
    {
        log.push_back("move " + std::to_string(x) + "," + std::to_string(y) + " by " + std::to_string(dx) + "," +
                      std::to_string(dy));
    }
    bool onKeyDown(Key) noexcept override
    {
        log.push_back("keyDown");
        return false;
    }
    bool onKeyUp(Key) noexcept override
    {
        log.push_back("keyUp");
        return false;
    }
    // Fills the whole buffer last returned by onResized with RGBA{1,2,3,4}, so the test can see
    // the draw reach every pixel of the window's screen.
    void onDraw(WindowPixelFormat pf) noexcept override
    {
        log.push_back("draw " + std::to_string(static_cast<int>(pf)));
        for (int y = 0; y < buffer.h; ++y)
            for (int x = 0; x < buffer.w; ++x)
                buffer(x, y) = RGBA{1, 2, 3, 4};
    }
    // Allocates width*height pixels and returns a view with a row pitch of width*4 bytes; the view
    // points into pixels, so each resize replaces both together.
    ImageRef<RGBA> onResized(int width, int height) noexcept override
    {
        log.push_back("resized " + std::to_string(width) + "x" + std::to_string(height));
        pixels.assign(static_cast<size_t>(width * height), RGBA{});
        buffer = ImageRef<RGBA>{width, height, static_cast<size_t>(width) * 4, pixels.data()};
        return buffer;
    }
    void recomputeDirtyAreas() noexcept override { log.push_back("recompute"); }
    // Returns the stored box, which is empty by default, so any frame after the first finds
    // nothing to paint.
    vek::box2i getDirtyRectangle() noexcept override
    {
        log.push_back("dirty?");
        return dirty;
    }
    void onMouseCaptureCancelled() noexcept override { log.push_back("captureCancelled"); }
    void onAnimate(double dt, double time) noexcept override
    {
        log.push_back("animate");
        lastDt = dt;
        lastTime = time;
    }

    std::vector<std::string> log;
    std::vector<RGBA> pixels;
    ImageRef<RGBA> buffer;
    vek::box2i dirty{};
    double lastDt = 0, lastTime = 0;
};

} // namespace

TEST(OffscreenWindow, CallsTheListenerAsANativeWindowDoes)
{
    RecordingListener l;
    // The constructor already asks the listener for a buffer of the requested 4x3 size; 0.015 is
    // the time step that each frame() advances.
    OffscreenWindow w(&l, 4, 3, WindowPixelFormat::ARGB8, 0.015);
    ASSERT_EQ(l.log, (std::vector<std::string>{"resized 4x3"}));

    // The first paint shows the whole window, invalidated by the resize.
    w.frame();
    // One frame calls animate, recompute and the dirty query in that order, then draws with the
    // pixel format given to the constructor (ARGB8 logs as 1), because the resize left the whole
    // window dirty.
    EXPECT_EQ(l.log, (std::vector<std::string>{"resized 4x3", "animate", "recompute", "dirty?", "draw 1"}));
    EXPECT_EQ(w.screen()(3, 2), (RGBA{1, 2, 3, 4}));
    OwnedImage<RGBA>* rgba = w.screenAsRGBA();
    // The listener wrote the bytes 1,2,3,4 as ARGB; screenAsRGBA reorders them, so alpha 1 moves
    // last and the pixel reads {2,3,4,1}.
    EXPECT_EQ((*rgba)(0, 0), (RGBA{2, 3, 4, 1})); // stored a, r, g, b
    // The converted copy belongs to the caller and is released with destroyAndFree.
    destroyAndFree(rgba);

    // Nothing dirty: no paint.
    l.log.clear();
    w.frame();
    EXPECT_EQ(l.log, (std::vector<std::string>{"animate", "recompute", "dirty?"}));
    // Two frames of 0.015 s each bring the time to 0.030 s, reported as 30 ms.
    EXPECT_DOUBLE_EQ(l.lastDt, 0.015);
    EXPECT_DOUBLE_EQ(l.lastTime, 0.030);
    EXPECT_EQ(w.getTimeMs(), 30u);

    // Input passes through; moves carry their distance.
    l.log.clear();
    // The first move starts from 0,0 and so reports a distance of 2,1; the second, from 2,1 to
    // 3,3, reports 1,2.
    w.move(2, 1);
    w.move(3, 3);
    // The right button logs as 1, and the double-click flag passes through.
    EXPECT_TRUE(w.click(3, 3, MouseButton::right, true));
    EXPECT_TRUE(w.release(3, 3));
    EXPECT_FALSE(w.wheel(1, 1, 0, -2));
    w.cancelCapture();
    EXPECT_EQ(l.log, (std::vector<std::string>{"move 2,1 by 2,1", "move 3,3 by 1,2", "click 3,3 1 double", "release",
                                               "wheel 0,-2", "captureCancelled"}));
}
