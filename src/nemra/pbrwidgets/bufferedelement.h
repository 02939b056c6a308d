#pragma once
// A PBR element that keeps its own diffuse, depth and material layers, each with an opacity mask. It
// repaints them only when declared dirty or resized, and blends them into the editor's maps through
// the masks on every redraw of its area, so it may draw partly transparent shapes without knowing
// what lies beneath.
//
// Threads: setDirty and setDirtyWhole from any thread; onDrawPBR (and so onDrawBufferedPBR) on an
// editor worker, the only code that touches the six images.

#include <atomic>

#include "nemra/graphics/color.h"
#include "nemra/graphics/image.h"
#include "nemra/gui/element.h"

namespace nemra {

class UIBufferedElementPBR : public UIElement
{
public:
    UIBufferedElementPBR(UIContext* context, uint32_t flags) noexcept;
    ~UIBufferedElementPBR() noexcept override;

    // As UIElement's, and the layers are repainted at the next draw. The flag is raised before the
    // rectangle is marked, and taken with an exchange before painting, so a change that lands while
    // the element paints is painted by the draw that its rectangle causes.
    void setDirtyWhole(UILayer layer = UILayer::guessFromFlags) noexcept override;
    void setDirty(vek::box2i rect, UILayer layer = UILayer::guessFromFlags) noexcept override;

    void onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                   BoxArray dirtyRects) noexcept override;

    // Paints the whole element into its own layers: six views of the element's size, origin at its
    // top-left corner, reset to a transparent grey (masks 0, diffuse (128, 128, 128, 0), depth 15000,
    // material (128, 255, 128, 255)).
    virtual void onDrawBufferedPBR(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                                   ImageRef<L8> diffuseOpacity, ImageRef<L8> depthOpacity,
                                   ImageRef<L8> materialOpacity) noexcept = 0;

    OwnedImage<RGBA>* diffuseImage = nullptr;
    OwnedImage<L16>* depthImage = nullptr;
    OwnedImage<RGBA>* materialImage = nullptr;
    OwnedImage<L8>* diffuseOpacity = nullptr;
    OwnedImage<L8>* depthOpacity = nullptr;
    OwnedImage<L8>* materialOpacity = nullptr;
    std::atomic<bool> needsRedraw{false};
};

// The mask blends. RGBA and material: (m * s + (255 - m) * d + 127) / 255 per channel, rounded to
// nearest. Depth: w = m * 257, (w * s + (65535 - w) * d + 32768) >> 16 in 32 unsigned bits.
inline uint8_t blendMasked8(uint32_t s, uint32_t d, uint32_t m) noexcept
{
    return static_cast<uint8_t>((m * s + (255u - m) * d + 127u) / 255u);
}

inline uint16_t blendMasked16(uint32_t s, uint32_t d, uint32_t m) noexcept
{
    const uint32_t w = m * 257u;
    return static_cast<uint16_t>((w * s + (65535u - w) * d + 32768u) >> 16);
}

// A raw-layer counterpart that the program never instantiates: two owned images and a redraw flag.
class UIBufferedElementRaw : public UIElement
{
public:
    UIBufferedElementRaw(UIContext* context, uint32_t flags) noexcept;
    ~UIBufferedElementRaw() noexcept override;

    OwnedImage<RGBA>* rawImage = nullptr;
    OwnedImage<L8>* opacityImage = nullptr;
    std::atomic<bool> needsRedraw{false};
};

} // namespace nemra
