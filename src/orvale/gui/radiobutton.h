#pragma once
// A vertical list of round buttons, one per value of an integer parameter; the names of the values are
// part of the background picture. Item i stands for the value min + i and fills the rows h * i up to
// h * i + h - 1, h being the element height divided by the number of values.
//
// Threads: events and onAnimate on the user-interface thread, drawing on an editor worker, listener
// calls on any thread (they only mark the set dirty).

#include <cstdint>

#include "nemra/client/params.h"
#include "nemra/graphics/color.h"
#include "nemra/gui/element.h"

namespace orvale {

class OrvaleRadioButtonSet : public nemra::UIElement, public nemra::IParameterListener
{
public:
    OrvaleRadioButtonSet(nemra::UIContext* context, nemra::IntegerParameter* parameter) noexcept;
    ~OrvaleRadioButtonSet() noexcept override;

    bool onMouseClick(int x, int y, int button, bool isDoubleClick, nemra::MouseState mstate) noexcept override;
    void onMouseMove(int x, int y, int dx, int dy, nemra::MouseState mstate) noexcept override;
    void onMouseExit() noexcept override;
    void onDrawPBR(nemra::ImageRef<nemra::RGBA> diffuseMap, nemra::ImageRef<nemra::L16> depthMap,
                   nemra::ImageRef<nemra::RGBA> materialMap, nemra::BoxArray dirtyRects) noexcept override;
    void onAnimate(double dt, double time) noexcept override;

    // The height of one item; 0 when the element is lower than the number of values, a layout that
    // takes no clicks and draws nothing.
    virtual int getHeightByItem() const noexcept;
    void onParameterChanged(nemra::Parameter* sender) noexcept override;
    void onBeginParameterEdit(nemra::Parameter* sender) noexcept override;
    void onEndParameterEdit(nemra::Parameter* sender) noexcept override;

    int itemCount() const noexcept { return _count; }

    nemra::RGBA selectedDiffuse{200, 230, 255, 255};
    float buttonRadius = 5.0f;
    nemra::RGBA buttonDiffuse{120, 135, 148, 0};
    nemra::IntegerParameter* param = nullptr;
    int32_t mouseY = -1; // none until the pointer has moved over the set
    float* itemAnimations = nullptr;

private:
    int32_t _count = 1;
};

} // namespace orvale
