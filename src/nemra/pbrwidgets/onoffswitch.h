#pragma once
// A rocker button that flips a boolean parameter at each click; its colour, glow and tilt ease
// between the off and the on position.
//
// Threads: events and onAnimate on the user-interface thread, drawing on an editor worker,
// onParameterChanged on any thread (it only marks the switch dirty).

#include <cstdint>

#include "nemra/client/params.h"
#include "nemra/graphics/color.h"
#include "nemra/gui/element.h"

namespace nemra {

class UIOnOffSwitch : public UIElement, public IParameterListener
{
public:
    UIOnOffSwitch(UIContext* context, BoolParameter* parameter) noexcept;
    ~UIOnOffSwitch() noexcept override;

    bool onMouseClick(int x, int y, int button, bool isDoubleClick, MouseState mstate) noexcept override;
    void onMouseEnter() noexcept override;
    void onMouseExit() noexcept override;
    void onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                   BoxArray dirtyRects) noexcept override;
    void onAnimate(double dt, double time) noexcept override;

    void onParameterChanged(Parameter* sender) noexcept override;
    void onBeginParameterEdit(Parameter* sender) noexcept override;
    void onEndParameterEdit(Parameter* sender) noexcept override;

    RGBA diffuseOff{230, 80, 43, 0};
    RGBA diffuseOn{230, 80, 43, 200};
    RGBA material{192, 10, 128, 255};
    float animationSpeed = 10.0f;
    uint16_t depthLow = 0;
    uint16_t depthHigh = 30000;
    uint16_t backgroundDepth = 0;
    bool horizontal = false;
    BoolParameter* param = nullptr;
    float onAnimation = 0.0f;
};

} // namespace nemra
