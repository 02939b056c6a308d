#pragma once
// Turns rectangles of the background into push buttons, one per value of an integer or boolean
// parameter: the chosen button sinks into the surface and glows. An optional boolean parameter
// switches the glow off. Only depth and emissive change; colours come from the background.
//
// Threads: events and onAnimate on the user-interface thread, drawing on an editor worker, listener
// calls on any thread (they only mark the widget dirty).

#include <cstddef>
#include <cstdint>

#include "nemra/client/params.h"
#include "nemra/gui/element.h"

namespace orvale {

class UIPushRadio : public nemra::UIElement, public nemra::IParameterListener
{
public:
    // parameter: an IntegerParameter (one rectangle per value from min to max) or a BoolParameter
    // (two rectangles, off then on). enableParameter may be null. Rectangles are element-local and
    // copied; a missing one counts as empty.
    UIPushRadio(nemra::UIContext* context, nemra::Parameter* parameter, nemra::BoolParameter* enableParameter,
                const vek::box2i* rects, size_t rectCount) noexcept;
    ~UIPushRadio() noexcept override;

    bool onMouseClick(int x, int y, int button, bool isDoubleClick, nemra::MouseState mstate) noexcept override;
    void onMouseMove(int x, int y, int dx, int dy, nemra::MouseState mstate) noexcept override;
    void onMouseExit() noexcept override;
    void onDrawPBR(nemra::ImageRef<nemra::RGBA> diffuseMap, nemra::ImageRef<nemra::L16> depthMap,
                   nemra::ImageRef<nemra::RGBA> materialMap, nemra::BoxArray dirtyRects) noexcept override;
    void onAnimate(double dt, double time) noexcept override;

    virtual void updateMouse(int x, int y) noexcept;
    virtual int currentValue() const noexcept;
    void onParameterChanged(nemra::Parameter* sender) noexcept override;
    void onBeginParameterEdit(nemra::Parameter* sender) noexcept override;
    void onEndParameterEdit(nemra::Parameter* sender) noexcept override;
    virtual void setDirtyButton(int i) noexcept;

    // The first button whose rectangle holds (x, y), or -1.
    int buttonAt(int x, int y) const noexcept;

    uint8_t hoverEmissive = 20;
    uint8_t selectedEmissive = 60;
    int32_t pushDepth = -40000;
    nemra::Parameter* param = nullptr;
    nemra::BoolParameter* enableParam = nullptr;
    int32_t buttonCount = 0;
    int32_t hoveredButton = -1;
    vek::box2i* buttonRects = nullptr;
    float* buttonAnimations = nullptr;

private:
    nemra::IntegerParameter* _intParam = nullptr;
    nemra::BoolParameter* _boolParam = nullptr;
};

} // namespace orvale
