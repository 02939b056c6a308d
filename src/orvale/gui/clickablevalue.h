/*
 * Declares the dot element; its colour, size and target fields are public and read at each draw or
 * click, so they can be set after construction.
 */
#pragma once
// A small dot that sets a float parameter to a fixed value when clicked.

#include "nemra/client/params.h"
#include "nemra/graphics/color.h"
#include "nemra/gui/element.h"

namespace orvale {

class UIClickableValue : public nemra::UIElement
{
public:
    UIClickableValue(nemra::UIContext* context, nemra::FloatParameter* parameter, float targetValue) noexcept;

    bool onMouseClick(int x, int y, int button, bool isDoubleClick, nemra::MouseState mstate) noexcept override;
    void onMouseEnter() noexcept override;
    void onMouseExit() noexcept override;
    void onDrawPBR(nemra::ImageRef<nemra::RGBA> diffuseMap, nemra::ImageRef<nemra::L16> depthMap,
                   nemra::ImageRef<nemra::RGBA> materialMap, nemra::BoxArray dirtyRects) noexcept override;

    nemra::RGBA diffuse{80, 80, 80, 0};
    nemra::RGBA diffuseHovered{100, 80, 255, 80};
    float discRadius = 3.0f;
    float discAlpha = 1.0f;
    // Not owned; must be non-null whenever a click can arrive, as onMouseClick dereferences it.
    nemra::FloatParameter* param = nullptr;
    float targetValue = 0.0f;
};

} // namespace orvale
