/*
 * Turns every window callback into one line of text in calls, so a test can drain them with take()
 * and compare whole sequences. keyAnswer and clickAnswer set what the key and button callbacks
 * return. onResized must run before onDraw does anything: it sets width, height and pitchPixels,
 * sizes buffer, and hands the window an image over that same storage. onDraw then fills every
 * pixel with patternPixel in the byte order picked by its format argument. Until a resize, width
 * and height are zero and a draw records its line but writes nothing.
 */
#pragma once
// A window listener for the window tests: records every call as text, answers as told, and draws a
// known picture into its own buffer in the channel order the window asks for.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "nemra/window/window.h"

namespace macostest {

using namespace nemra;

// Eight fixed positions, one letter per flag or '-' when clear; left button with ctrl held reads
// "L----c--".
inline std::string stateText(MouseState s)
{
    std::string t;
    t += s.leftButtonDown ? 'L' : '-';
    t += s.rightButtonDown ? 'R' : '-';
    t += s.middleButtonDown ? 'M' : '-';
    t += s.x1ButtonDown ? '1' : '-';
    t += s.x2ButtonDown ? '2' : '-';
    t += s.ctrlPressed ? 'c' : '-';
    t += s.shiftPressed ? 's' : '-';
    t += s.altPressed ? 'a' : '-';
    return t;
}

// The picture: red and green follow x and y, blue marks the top-left quarter. RGBA in memory.
inline uint32_t patternPixel(int x, int y, int width, int height)
{
    // The first column gives 0 and the last 255. For width 5, x=4 gives 4*255/4=255 and x=2 gives
    // 510/4=127. A one-pixel-wide image divides by 1 instead of 0.
    const uint32_t r = uint32_t(x * 255 / (width > 1 ? width - 1 : 1));
    const uint32_t g = uint32_t(y * 255 / (height > 1 ? height - 1 : 1));
    // The quarter uses integer halves, so for width 5 only columns 0 and 1 count.
    const uint32_t b = (x < width / 2 && y < height / 2) ? 200u : 30u;
    // Red goes in the lowest byte and alpha, always 255, in the highest, so on a little-endian
    // machine the bytes read R, G, B, A.
    return r | g << 8 | b << 16 | 0xFF000000u;
}

class RecordingListener : public IWindowListener
{
public:
    std::vector<std::string> calls;
    // Both key callbacks return keyAnswer, click and release return clickAnswer, and the wheel
    // always returns true.
    bool keyAnswer = false;
    bool clickAnswer = false;
    // getDirtyRectangle returns this unchanged; it stays zeroed until a test sets it.
    vek::box2i dirty{};
    // Each onResized reassigns this and returns a new image pointing at its data.
    std::vector<uint32_t> buffer;
    int width = 0, height = 0;
    size_t pitchPixels = 0;

    // Swapping with an empty vector returns everything recorded and leaves calls empty, so each
    // check sees only what came after the last take.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }

    bool onMouseClick(int x, int y, MouseButton mb, bool isDoubleClick, MouseState s) noexcept override
    {
        add("click %d %d %d %d ", x, y, int(mb), int(isDoubleClick), s);
        return clickAnswer;
    }
    bool onMouseRelease(int x, int y, MouseButton mb, MouseState s) noexcept override
    {
        add("release %d %d %d ", x, y, int(mb), s);
        return clickAnswer;
    }
    bool onMouseWheel(int x, int y, int dx, int dy, MouseState s) noexcept override
    {
        add("wheel %d %d %d %d ", x, y, dx, dy, s);
        return true;
    }
    void onMouseMove(int x, int y, int dx, int dy, MouseState s) noexcept override { add("move %d %d %d %d ", x, y, dx, dy, s); }
    bool onKeyDown(Key key) noexcept override
    {
        calls.push_back("keydown " + std::to_string(int(key)));
        return keyAnswer;
    }
    bool onKeyUp(Key key) noexcept override
    {
        calls.push_back("keyup " + std::to_string(int(key)));
        return keyAnswer;
    }
    void onDraw(WindowPixelFormat pf) noexcept override
    {
        calls.push_back("draw " + std::to_string(int(pf)));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const uint32_t p = patternPixel(x, y, width, height);
                const uint8_t r = uint8_t(p), g = uint8_t(p >> 8), b = uint8_t(p >> 16), a = uint8_t(p >> 24);
                // Each 32-bit element is treated as four bytes, so the order written below does
                // not depend on the machine's endianness.
                uint8_t* out = reinterpret_cast<uint8_t*>(&buffer[size_t(y) * pitchPixels + size_t(x)]);
                // The format value indexes the rows: 0 writes B,G,R,A, 1 writes A,R,G,B and 2
                // writes R,G,B,A, so it must be 0, 1 or 2.
                const uint8_t order[3][4] = {{b, g, r, a}, {a, r, g, b}, {r, g, b, a}};
                for (int i = 0; i < 4; ++i)
                    out[i] = order[int(pf)][i];
            }
    }
    ImageRef<RGBA> onResized(int w, int h) noexcept override
    {
        calls.push_back("resized " + std::to_string(w) + " " + std::to_string(h));
        width = w;
        height = h;
        pitchPixels = size_t(w);
        buffer.assign(size_t(w) * size_t(h), 0);
        ImageRef<RGBA> ref;
        ref.w = w;
        ref.h = h;
        // Rows are packed with no padding, so the pitch in bytes is four times the width.
        ref.pitch = pitchPixels * 4;
        ref.pixels = reinterpret_cast<RGBA*>(buffer.data());
        return ref;
    }
    void recomputeDirtyAreas() noexcept override { calls.push_back("recompute"); }
    vek::box2i getDirtyRectangle() noexcept override
    {
        calls.push_back("dirty");
        return dirty;
    }
    void onMouseCaptureCancelled() noexcept override { calls.push_back("cancelled"); }
    void onAnimate(double dt, double time) noexcept override
    {
        char buf[96];
        // Three decimals keep the text comparable; a dt of 0.0166667 records as 0.017.
        std::snprintf(buf, sizeof buf, "animate %.3f %.3f", dt, time);
        calls.push_back(buf);
    }

private:
    // The format ends in a space, so the eight state letters follow it directly, as in "release 3
    // 4 <button> L-------".
    void add(const char* format, int a, int b, int c, int d, MouseState s)
    {
        char buf[128];
        std::snprintf(buf, sizeof buf, format, a, b, c, d);
        calls.push_back(buf + stateText(s));
    }
    void add(const char* format, int a, int b, int c, MouseState s)
    {
        char buf[128];
        std::snprintf(buf, sizeof buf, format, a, b, c);
        calls.push_back(buf + stateText(s));
    }
};

} // namespace macostest
