/*
 * Implements the rotary knob. geometry() turns the element's position into a centred square and a
 * body radius, and hit testing and both drawing passes build on it. A vertical drag is turned into
 * a change of the normalised parameter value and passed through applyDragCrosspoints, which keeps
 * its end-stop heights in crosspointMin and crosspointMax; these are reset in the constructor and
 * at each drag stop. onAnimate eases dragAnimation towards 1 while the knob is dragged, and
 * drawKnob reads it for the body depth, LED distance and LED colours. onDrawPBR draws the trail
 * first and then the body, once for each dirty rectangle.
 */
#include "nemra/pbrwidgets/knob.h"

#include <cmath>
#include <limits>

#include "nemra/graphics/draw.h"
#include "nemra/graphics/saturate.h"
#include "nemra/gui/context.h"
#include "nemra/pbrwidgets/discblend.h"

namespace nemra {

using vek::box2i;

namespace {

// Kept in long double so the angle sums below are formed at that precision and rounded to float
// only once.
constexpr long double kPi = 3.141592653589793238462643383279502884L;

// The cropped view starts at the rectangle's corner, so callers subtract r.x0 and r.y0 from
// element-local centres before drawing into it.
ImageRef<RGBA> cropRef(const ImageRef<RGBA>& v, const box2i& r) noexcept { return crop(v, r.x0, r.y0, r.x1, r.y1).toRef(); }
ImageRef<L16> cropRef(const ImageRef<L16>& v, const box2i& r) noexcept { return crop(v, r.x0, r.y0, r.x1, r.y1).toRef(); }

} // namespace

// Example: the crosspoints start at +inf and -inf, so the first move passes. Moving from 0.05 to
// -0.1 at y = 120 sets crosspointMin to 120, and the value clamps to 0. A later move at y = 125 is
// then dropped, while moves at y <= 120 are accepted again.
bool applyDragCrosspoints(double oldValue, double newValue, int y, float& crosspointMin, float& crosspointMax,
                          double& clamped) noexcept
{
    const float yf = static_cast<float>(y);
    // Screen y grows downward and a downward drag lowers the value, so the 0 stop is crossed going
    // down and the 1 stop going up.
    if (yf > crosspointMin || yf < crosspointMax)
        return false;
    if (oldValue > 0 && newValue <= 0)
        crosspointMin = yf;
    if (oldValue < 1 && newValue >= 1)
        crosspointMax = yf;
    double c = newValue;
    if (c < 0)
        c = 0;
    if (c > 1)
        c = 1;
    // As soon as the clamped value leaves an end, that end's height is forgotten, so filtering
    // applies only while the value sits at 0 or 1.
    if (c > 0)
        crosspointMin = std::numeric_limits<float>::infinity();
    if (c < 1)
        crosspointMax = -std::numeric_limits<float>::infinity();
    clamped = c;
    return true;
}

// param must be non-null and must outlive the knob, because the destructor unregisters from it.
// The crosspoint fields have no initialiser, so they are set here.
UIKnob::UIKnob(UIContext* context, FloatParameter* parameter) noexcept
    : UIElement(context, flagPBR | flagAnimated), param(parameter)
{
    param->addListener(this);
    clearCrosspoints();
}

UIKnob::~UIKnob() noexcept { param->removeListener(this); }

void UIKnob::clearCrosspoints() noexcept
{
    crosspointMin = std::numeric_limits<float>::infinity();
    crosspointMax = -std::numeric_limits<float>::infinity();
}

UIKnob::Geometry UIKnob::geometry() const noexcept
{
    const int32_t W = position.width();
    const int32_t H = position.height();
    const int32_t S = W < H ? W : H;
    int32_t sx0 = 0, sy0 = 0;
    if (W > H)
        sx0 = (W - S) / 2;
    else
        sy0 = (H - S) / 2;
    Geometry g;
    g.side = static_cast<float>(S);
    g.cx = static_cast<float>(sx0 + (sx0 + S) - 1) * 0.5f;
    g.cy = static_cast<float>(sy0 + (sy0 + S) - 1) * 0.5f;
    g.radius = g.side * 0.5f * knobRadius;
    return g;
}

bool UIKnob::containsPoint(int x, int y) const noexcept
{
    const Geometry g = geometry();
    const float dx = g.cx - static_cast<float>(x);
    const float dy = g.cy - static_cast<float>(y);
    // With side 60, any point closer than 30 pixels to the centre counts, even though the body
    // radius is 22.5.
    return std::sqrt(dx * dx + dy * dy) < g.side * 0.5f;
}

// With the defaults, minAngle -2.356 becomes 2.356 and maxAngle 2.356 becomes 7.069.
float UIKnob::getMinAngle() const noexcept { return static_cast<float>(static_cast<long double>(minAngle) + kPi * 1.5L); }
float UIKnob::getMaxAngle() const noexcept { return static_cast<float>(static_cast<long double>(maxAngle) + kPi * 1.5L); }
float UIKnob::getBaseAngle() const noexcept { return static_cast<float>(static_cast<long double>(baseAngle) + kPi * 1.5L); }

float UIKnob::getValueAngle() const noexcept
{
    // Linear in the normalised value. For example, 0.5 with the defaults gives the midpoint, about
    // 4.712.
    const double v = param->getNormalized();
    return static_cast<float>(static_cast<double>(getMinAngle()) * (1.0 - v) + static_cast<double>(getMaxAngle()) * v);
}

// This can run on any thread, so it only marks the knob dirty; the value is read again when the
// knob is drawn.
void UIKnob::onParameterChanged(Parameter*) noexcept { setDirtyWhole(UILayer::guessFromFlags); }
void UIKnob::onBeginParameterEdit(Parameter*) noexcept {}
void UIKnob::onEndParameterEdit(Parameter*) noexcept {}

void UIKnob::onAnimate(double dt, double) noexcept
{
    // With speed 40 and dt = 1/60, e is about 0.513, so each frame covers roughly half of the
    // remaining gap. Redraws stop once a step is no larger than 0.001.
    const double e = std::exp(-static_cast<double>(animationSpeed) * dt);
    const double target = context != nullptr && context->dragged == this ? 1.0 : 0.0;
    const float n = static_cast<float>(dragAnimation * e + target * (1.0 - e));
    if (std::fabs(n - dragAnimation) > 0.001f)
    {
        dragAnimation = n;
        setDirtyWhole(UILayer::guessFromFlags);
    }
}

void UIKnob::onMouseMove(int x, int y, int, int, MouseState) noexcept
{
    // Stored for drawKnob, which lights the body while the pointer is over the disc and the knob
    // is not being dragged.
    mouseOverDisc = containsPoint(x, y);
    setDirtyWhole(UILayer::guessFromFlags);
}

void UIKnob::onMouseExit() noexcept
{
    mouseOverDisc = false;
    setDirtyWhole(UILayer::guessFromFlags);
}

bool UIKnob::onMouseClick(int x, int y, int, bool isDoubleClick, MouseState mstate) noexcept
{
    // A click outside the disc is reported as not handled.
    if (!containsPoint(x, y))
        return false;
    if (mstate.altPressed || isDoubleClick)
    {
        // An Alt-click or double click resets to the default inside one begin/end edit pair.
        param->beginParamEdit();
        param->setFromGUI(param->defaultValue());
        param->endParamEdit();
    }
    return true;
}

void UIKnob::onBeginDrag() noexcept
{
    // This edit stays open for the whole drag; onMouseDrag sets values without its own begin/end
    // and relies on it.
    param->beginParamEdit();
    setDirtyWhole(UILayer::guessFromFlags);
}

void UIKnob::onStopDrag() noexcept
{
    param->endParamEdit();
    // Resetting here means the next drag starts with no end-stop filtering.
    clearCrosspoints();
    setDirtyWhole(UILayer::guessFromFlags);
}

void UIKnob::onMouseDrag(int, int y, int, int dy, MouseState mstate) noexcept
{
    const double old = param->getNormalized();
    double next;
    if (mstate.altPressed)
        next = param->getNormalizedDefault();
    else
    {
        const float k = mstate.ctrlPressed || mstate.shiftPressed ? 0.1f : 1.0f;
        const float H = static_cast<float>(position.height());
        // Example: H = 100, dy = 10 and sensitivity 0.25 give a step of 0.025, so 0.5 goes to
        // 0.475. With Ctrl or Shift held, the step is 0.0025.
        const float step = static_cast<float>(dy) / H * k * sensivity();
        next = old - static_cast<double>(step);
    }
    double c;
    if (!applyDragCrosspoints(old, next, y, crosspointMin, crosspointMax, c))
        return;
    // A move that lands on the same clamped value, for example further pushing at 0, sends nothing
    // to the parameter.
    if (c == old)
        return;
    param->setFromGUINormalized(c);
}

void UIKnob::onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                       BoxArray dirtyRects) noexcept
{
    // The knob is drawn second, so its diffuse lies on top wherever the two overlap, for example
    // when the trail offsets move the trail.
    drawTrail(diffuseMap, depthMap, materialMap, dirtyRects);
    drawKnob(diffuseMap, depthMap, materialMap, dirtyRects);
}

void UIKnob::drawTrail(ImageRef<RGBA> diffuseMap, ImageRef<L16>, ImageRef<RGBA>, BoxArray dirtyRects) noexcept
{
    const Geometry g = geometry();
    // With side 60, the trail ring spans radii 25.5 to 29.1, outside the 22.5 body at the default
    // sizes.
    const float r1 = trailRadiusMin * g.side / 2;
    const float r2 = trailRadiusMax * g.side / 2;
    const float base = getBaseAngle();
    const float value = getValueAngle();
    RGBA lit = trailDiffuseLit;
    if (useTrailDiffuseNegative && base > value)
        lit = trailDiffuseNegative;
    // While dragged, the lit alpha is doubled and capped: 192 becomes 255. The unlit sector keeps
    // its alpha.
    if (context != nullptr && context->dragged == this)
        lit.a = lit.a * 2 >= 255 ? 255 : static_cast<uint8_t>(lit.a * 2);
    // The angles are sorted so the lit sector covers the span between base and value on whichever
    // side of base the value lies.
    const float from = base < value ? base : value;
    const float to = base < value ? value : base;
    for (const box2i& r : dirtyRects)
    {
        const ImageRef<RGBA> view = cropRef(diffuseMap, r);
        const float cx = g.cx - static_cast<float>(r.x0) + trailOffsetX * g.radius;
        const float cy = g.cy - static_cast<float>(r.y0) + trailOffsetY * g.radius;
        // The whole range is drawn unlit first, and the lit part is drawn over it.
        aaFillSector(view, cx, cy, r1, r2, getMinAngle(), getMaxAngle(), trailDiffuseUnlit);
        aaFillSector(view, cx, cy, r1, r2, from, to, lit);
    }
}

void UIKnob::drawKnob(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                      BoxArray dirtyRects) noexcept
{
    const Geometry g = geometry();
    const float R = g.radius;
    const float a = dragAnimation;
    const bool dragged = context != nullptr && context->dragged == this;
    const uint8_t emissive = mouseOverDisc && !dragged ? 30 : 0;
    const float valueAngle = getValueAngle();
    // The depth goes from 65535 at rest to 45000 when fully dragged; at a = 0.5 it is 55268. The
    // hollow style does not use it.
    const uint16_t pressed = static_cast<uint16_t>(truncToInt((1 - a) * 65535.0f + a * 45000.0f + 0.5f));

    for (const box2i& r : dirtyRects)
    {
        const float cx = g.cx - static_cast<float>(r.x0);
        const float cy = g.cy - static_cast<float>(r.y0);
        const ImageRef<L16> depth = cropRef(depthMap, r);
        const ImageRef<RGBA> diffuse = cropRef(diffuseMap, r);
        const ImageRef<RGBA> material = cropRef(materialMap, r);

        switch (style)
        {
        case KnobStyle::hollow:
        {
            // Example: R = 22.5 gives inner = 13.5. The ring is raised to 65535 and the centre is
            // recessed to 38400.
            const float inner = 3 * R / 5 > 0 ? 3 * R / 5 : 0.0f;
            aaSoftDisc<1.0f>(depth, cx, cy, inner, R, L16{65535}, 1.0f);
            aaSoftDisc<1.0f>(depth, cx, cy, 0.0f, inner, L16{38400}, 1.0f);
            break;
        }
        case KnobStyle::cylinder:
            aaSoftDisc<1.0f>(depth, cx, cy, R - 5, R, L16{pressed}, 1.0f);
            break;
        case KnobStyle::cone:
            aaSoftDisc<1.0f>(depth, cx, cy, 0.0f, R, L16{pressed}, 1.0f);
            break;
        case KnobStyle::dome:
            aaSoftDisc<1.2f>(depth, cx, cy, 2.0f, R, L16{pressed}, 1.0f);
            break;
        default:
            break;
        }

        // The diffuse disc has a one-pixel edge, and its alpha carries the hover glow (30) instead
        // of knobDiffuse's own alpha. The material disc fades over the outer five pixels.
        blendDisc(diffuse, cx, cy, R, R - 1, RGBA{knobDiffuse.r, knobDiffuse.g, knobDiffuse.b, emissive});
        blendDisc(material, cx, cy, R, R - 5, knobMaterial);

        for (int32_t i = 0; i < ledCount; ++i)
        {
            // The LEDs are spaced evenly around the circle, and all of them turn with the value
            // angle.
            const float t = static_cast<float>(2 * kPi * i / ledCount);
            const float theta = static_cast<float>(static_cast<double>(valueAngle) + kPi / 2) + t;
            // With the defaults, the LEDs move in from 0.8R to 0.7R as the drag animation rises;
            // at R = 22.5 that is 18 to 15.75 pixels.
            const float dist = ledDistance * (1 - a) + ledDistanceDragged * a;
            const float lx = cx + std::sin(theta) * R * dist;
            const float ly = cy - std::cos(theta) * R * dist;
            // f is 1 at t = 0 and falls to -1 at t = pi. LED 0 gets ledRadiusMax, and the size
            // varies only when the minimum and maximum differ, which they do not by default.
            const float f = static_cast<float>(2 * std::fabs(static_cast<long double>(t) - kPi) / kPi - 1);
            float lr = ledRadiusMin * (1 - f) + ledRadiusMax * f;
            lr = (lr > 0 ? lr : 0.0f) * R;
            // Each channel moves from the unlit towards the lit colour with the drag animation;
            // with the defaults, alpha goes from 40 to 215.
            auto mix = [a](uint8_t lit, uint8_t unlit) {
                return static_cast<uint8_t>(truncToInt(static_cast<float>(lit) * a + static_cast<float>(unlit) * (1 - a)));
            };
            const RGBA colour{mix(ledDiffuseLit.r, ledDiffuseUnlit.r), mix(ledDiffuseLit.g, ledDiffuseUnlit.g),
                              mix(ledDiffuseLit.b, ledDiffuseUnlit.b), mix(ledDiffuseLit.a, ledDiffuseUnlit.a)};
            // Each LED is raised to ledDepth and blended with a fixed material that has full
            // weight inside 0.714 of its radius.
            aaSoftDisc<1.0f>(depth, lx, ly, 0.0f, lr, L16{ledDepth}, 1.0f);
            blendDisc(diffuse, lx, ly, lr, 0.0f, colour);
            blendDisc(material, lx, ly, lr, 0.714f * lr, RGBA{128, 128, 255, 255});
        }
    }
}

} // namespace nemra
