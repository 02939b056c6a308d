#pragma once
// The vertical fader: a track with a lit section showing the value and a handle that moves along it.
// A buffered element: outside the track and the handle it is transparent. It edits a float or an
// integer parameter; with an integer one the fraction of the drag is kept, so the handle steps
// through the values at the pointer's pace.
//
// Threads: events and onAnimate on the user-interface thread, painting on an editor worker,
// onParameterChanged on any thread (it only marks the slider dirty).

#include <cstdint>

#include "nemra/client/params.h"
#include "nemra/pbrwidgets/bufferedelement.h"

namespace nemra {

enum class SliderHandleStyle : int32_t
{
    grip = 0,
    convex = 1,
    concave = 2,
    flat = 3,
};

class UISlider : public UIBufferedElementPBR, public IParameterListener
{
public:
    // parameter: a FloatParameter or an IntegerParameter.
    UISlider(UIContext* context, Parameter* parameter) noexcept;
    ~UISlider() noexcept override;

    bool onMouseClick(int x, int y, int button, bool isDoubleClick, MouseState mstate) noexcept override;
    void onBeginDrag() noexcept override;
    void onMouseDrag(int x, int y, int dx, int dy, MouseState mstate) noexcept override;
    void onStopDrag() noexcept override;
    void onMouseEnter() noexcept override;
    void onMouseExit() noexcept override;
    void onAnimate(double dt, double time) noexcept override;
    void onDrawBufferedPBR(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                           ImageRef<L8> diffuseOpacity, ImageRef<L8> depthOpacity,
                           ImageRef<L8> materialOpacity) noexcept override;

    virtual float sensivity() const noexcept { return _sensivity; }
    virtual float sensivity(float value) noexcept { return _sensivity = value; }
    void onParameterChanged(Parameter* sender) noexcept override;
    void onBeginParameterEdit(Parameter* sender) noexcept override;
    void onEndParameterEdit(Parameter* sender) noexcept override;
    virtual void clearCrosspoints() noexcept;

    uint16_t trackDepth = 30000;
    RGBA trailDiffuseUnlit{130, 90, 45, 5};
    RGBA trailDiffuseLit{240, 165, 102, 130};
    float trackWidth = 0.2f;
    RGBA trailDiffuseNegative{240, 165, 102, 130};
    float trailBase = 0.0f;
    SliderHandleStyle handleStyle = SliderHandleStyle::grip;
    float handleHeight = 0.25f;
    float handleWidth = 0.7f;
    RGBA handleDiffuse{248, 245, 233, 16};
    RGBA handleMaterial{0, 255, 128, 255};
    Parameter* param = nullptr;
    float dragAnimation = 0.0f;
    float crosspointMin;
    float crosspointMax;
    float dragRemainder = 0.0f;

protected:
    float _sensivity = 1.0f;

private:
    FloatParameter* _floatParam = nullptr;
    IntegerParameter* _intParam = nullptr;
};

} // namespace nemra
