#pragma once
// Shared pieces of the editor tests: an element that records what it is asked and draws plain
// colours, and writing a picture into the build folder.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "nemra/graphics/color.h"
#include "nemra/graphics/image.h"
#include "nemra/gui/context.h"
#include "nemra/gui/element.h"
#include "nemra/window/window.h"
#include "vek/math/box.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "stb_image_write.h"
#pragma GCC diagnostic pop

namespace guitest {

using nemra::BoxArray;
using nemra::ImageRef;
using nemra::L16;
using nemra::MouseState;
using nemra::RGBA;
using vek::box2i;

// Records events by name into a shared log; takes clicks, wheels and keys when told to; draws a flat
// colour, depth and material into the PBR maps and a colour on the raw layer.
class Probe : public nemra::UIElement
{
public:
    Probe(nemra::UIContext* context, uint32_t flags, std::string name, std::vector<std::string>* log)
        : UIElement(context, flags), name(std::move(name)), log(log)
    {
    }

    bool onMouseClick(int x, int y, int, bool, MouseState) noexcept override
    {
        record("click " + std::to_string(x) + "," + std::to_string(y));
        return takesClicks;
    }
    bool onMouseWheel(int x, int y, int, int, MouseState) noexcept override
    {
        record("wheel " + std::to_string(x) + "," + std::to_string(y));
        return takesWheel;
    }
    void onMouseMove(int x, int y, int, int, MouseState) noexcept override
    {
        record("move " + std::to_string(x) + "," + std::to_string(y));
    }
    void onMouseDrag(int x, int y, int, int, MouseState) noexcept override
    {
        record("drag " + std::to_string(x) + "," + std::to_string(y));
    }
    void onBeginDrag() noexcept override { record("beginDrag"); }
    void onStopDrag() noexcept override { record("stopDrag"); }
    void onMouseEnter() noexcept override { record("enter"); }
    void onMouseExit() noexcept override { record("exit"); }
    void onFocusEnter() noexcept override { record("focus"); }
    void onFocusExit() noexcept override { record("unfocus"); }
    bool onKeyDown(nemra::Key) noexcept override
    {
        record("keyDown");
        return takesKeys;
    }
    bool onKeyUp(nemra::Key) noexcept override
    {
        record("keyUp");
        return takesKeys;
    }
    void onAnimate(double, double) noexcept override { record("animate"); }

    void onDrawRaw(ImageRef<RGBA> rawMap, BoxArray dirtyRects) noexcept override
    {
        rawDraws.fetch_add(1);
        for (const box2i& r : dirtyRects)
            for (int y = r.y0; y < r.y1; ++y)
                for (int x = r.x0; x < r.x1; ++x)
                    rawMap(x, y) = rawColour;
    }

    void onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                   BoxArray dirtyRects) noexcept override
    {
        pbrDraws.fetch_add(1);
        const RGBA d = diffuse.load();
        for (const box2i& r : dirtyRects)
            for (int y = r.y0; y < r.y1; ++y)
                for (int x = r.x0; x < r.x1; ++x)
                {
                    // A bevel of depth towards the centre, so the lighting has something to show.
                    const int ex = std::min(x, diffuseMap.w - 1 - x), ey = std::min(y, diffuseMap.h - 1 - y);
                    const int edge = std::min(std::min(ex, ey), 8);
                    diffuseMap(x, y) = d;
                    depthMap(x, y) = L16{static_cast<uint16_t>(depth + edge * 1500)};
                    materialMap(x, y) = material;
                }
    }

    void record(const std::string& event)
    {
        if (log != nullptr)
            log->push_back(name + " " + event);
    }

    std::string name;
    std::vector<std::string>* log;
    bool takesClicks = true;
    bool takesWheel = true;
    bool takesKeys = false;
    std::atomic<RGBA> diffuse{RGBA{200, 60, 40, 0}};
    int depth = 30000;
    RGBA material{80, 0, 200, 255};
    RGBA rawColour{250, 250, 250, 255};
    std::atomic<int> rawDraws{0};
    std::atomic<int> pbrDraws{0};
};

// Writes an RGBA picture as PNG when the working folder is a build folder (ctest runs the tests in
// the build's tests folder); elsewhere it does nothing. Returns false only on a failed write.
inline bool writePng(const std::string& name, const nemra::OwnedImage<RGBA>& image)
{
    std::error_code error;
    if (!std::filesystem::exists("CTestTestfile.cmake", error))
        return true;
    return stbi_write_png(name.c_str(), image.w, image.h, 4, image.buffer(), image.w * 4) != 0;
}

// Depth as grey (the high byte), for a person to look at.
inline nemra::OwnedImage<RGBA> depthAsGrey(const ImageRef<L16>& depth)
{
    nemra::OwnedImage<RGBA> out(depth.w, depth.h);
    for (int y = 0; y < depth.h; ++y)
        for (int x = 0; x < depth.w; ++x)
        {
            const uint8_t g = static_cast<uint8_t>(depth(x, y).l >> 8);
            out(x, y) = RGBA{g, g, g, 255};
        }
    return out;
}

// An RGBA view copied with alpha forced to 255 (a diffuse map keeps its emissive amount in alpha).
inline nemra::OwnedImage<RGBA> opaqueCopy(const ImageRef<RGBA>& view)
{
    nemra::OwnedImage<RGBA> out(view.w, view.h);
    for (int y = 0; y < view.h; ++y)
        for (int x = 0; x < view.w; ++x)
        {
            RGBA p = view(x, y);
            p.a = 255;
            out(x, y) = p;
        }
    return out;
}

} // namespace guitest
