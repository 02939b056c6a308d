#pragma once
// A picture drawn over the background that glows while hovered; a click opens an address in the
// system's browser.
//
// Threads: events and onAnimate on the user-interface thread (the browser is asked there), drawing on
// an editor worker.

#include <cstdint>

#include "nemra/graphics/color.h"
#include "nemra/graphics/image.h"
#include "nemra/gui/element.h"
#include "nemra/pbrwidgets/label.h"

namespace nemra {

class UILogo : public UIElement
{
public:
    // Takes ownership of image (made with mallocNew), whose pixel (x, y) is drawn at element-local
    // (x, y). Null or empty draws nothing.
    UILogo(UIContext* context, OwnedImage<RGBA>* image) noexcept;
    ~UILogo() noexcept override;

    bool onMouseClick(int x, int y, int button, bool isDoubleClick, MouseState mstate) noexcept override;
    void onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                   BoxArray dirtyRects) noexcept override;
    void onAnimate(double dt, double time) noexcept override;

    OwnedText link{"https://quiltra.invalid/"};
    float animationSpeed = 30.0f;
    uint8_t emissiveBase = 0;
    uint8_t emissiveHovered = 40;
    uint8_t emissiveIdle = 0;
    float hoverAnimation = 0.0f;
    OwnedImage<RGBA>* image = nullptr;
};

} // namespace nemra
