#pragma once
// The rotary control: a round body in relief, a ring-shaped value trail around it and LED dots on the
// body that turn with the value. Vertical drags edit a float parameter; it lights up while dragged.
//
// Threads: events and onAnimate on the user-interface thread, drawing on an editor worker (reading
// the parameter under its lock), onParameterChanged on any thread (it only marks the knob dirty).

#include <cstdint>

#include "nemra/client/params.h"
#include "nemra/graphics/color.h"
#include "nemra/gui/element.h"

namespace nemra {

enum class KnobStyle : int32_t
{
    hollow = 0,
    cylinder = 1,
    cone = 2,
    dome = 3,
};

class UIKnob : public UIElement, public IParameterListener
{
public:
    UIKnob(UIContext* context, FloatParameter* parameter) noexcept;
    ~UIKnob() noexcept override;

    bool onMouseClick(int x, int y, int button, bool isDoubleClick, MouseState mstate) noexcept override;
    void onMouseMove(int x, int y, int dx, int dy, MouseState mstate) noexcept override;
    void onBeginDrag() noexcept override;
    void onMouseDrag(int x, int y, int dx, int dy, MouseState mstate) noexcept override;
    void onStopDrag() noexcept override;
    void onMouseExit() noexcept override;
    void onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                   BoxArray dirtyRects) noexcept override;
    void onAnimate(double dt, double time) noexcept override;

    virtual float sensivity() const noexcept { return _sensivity; }
    virtual float sensivity(float value) noexcept { return _sensivity = value; }
    virtual void drawTrail(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                           BoxArray dirtyRects) noexcept;
    virtual void drawKnob(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                          BoxArray dirtyRects) noexcept;
    void onParameterChanged(Parameter* sender) noexcept override;
    void onBeginParameterEdit(Parameter* sender) noexcept override;
    void onEndParameterEdit(Parameter* sender) noexcept override;
    // The angles in the drawing primitives' convention (the fields plus 3 pi / 2).
    virtual float getMinAngle() const noexcept;
    virtual float getMaxAngle() const noexcept;
    virtual float getBaseAngle() const noexcept;
    virtual float getValueAngle() const noexcept;
    virtual void clearCrosspoints() noexcept;

    // The disc inscribed in the centred square answers, not only the body. Element-local.
    bool containsPoint(int x, int y) const noexcept;

    // Geometry of the current position: the side S of the centred square, its centre and the body
    // radius R.
    struct Geometry
    {
        float side;
        float cx;
        float cy;
        float radius;
    };
    Geometry geometry() const noexcept;

    float knobRadius = 0.75f;
    RGBA knobDiffuse{233, 235, 236, 0};
    RGBA knobMaterial{0, 255, 128, 255};
    KnobStyle style = KnobStyle::hollow;
    int32_t ledCount = 7;
    float ledRadiusMin = 0.127f;
    float ledRadiusMax = 0.127f;
    RGBA ledDiffuseLit{255, 140, 220, 215};
    RGBA ledDiffuseUnlit{255, 140, 220, 40};
    float ledDistance = 0.8f;
    float ledDistanceDragged = 0.7f;
    uint16_t ledDepth = 65000;
    RGBA trailDiffuseLit{230, 80, 43, 192};
    RGBA trailDiffuseUnlit{150, 40, 20, 8};
    float trailRadiusMin = 0.85f;
    float trailRadiusMax = 0.97f;
    float trailOffsetX = 0.0f;
    float trailOffsetY = 0.0f;
    float minAngle = static_cast<float>(-2.35619449019234492885);
    float baseAngle = static_cast<float>(-2.35619449019234492885);
    float maxAngle = static_cast<float>(2.35619449019234492885);
    RGBA trailDiffuseNegative{43, 80, 230, 192};
    bool useTrailDiffuseNegative = false;
    float animationSpeed = 40.0f;
    FloatParameter* param = nullptr;
    float dragAnimation = 0.0f;
    bool mouseOverDisc = false;
    float crosspointMin;
    float crosspointMax;

protected:
    float _sensivity = 0.25f;
};

// The end-stop hysteresis shared by the knob and the slider: once a drag has pushed the value to 0 or
// 1, moves beyond the height where that happened are ignored until the pointer comes back. Returns
// false for a move to ignore; otherwise sets clamped to the new value clamped into [0, 1].
bool applyDragCrosspoints(double oldValue, double newValue, int y, float& crosspointMin, float& crosspointMax,
                          double& clamped) noexcept;

} // namespace nemra
