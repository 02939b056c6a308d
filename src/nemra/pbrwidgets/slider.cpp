/*
 * Draws and drives a vertical fader bound to a float or an integer parameter, which the
 * constructor identifies by dynamic_cast. A drag runs through onBeginDrag, onMouseDrag and
 * onStopDrag: the first opens an edit, the second turns vertical pointer motion into a normalized
 * value, and the third closes the edit and resets the drag state. onAnimate eases dragAnimation
 * toward 1 while this slider is the context's dragged element. onDrawBufferedPBR reads
 * dragAnimation to shrink the handle and brightens the lit section during the drag.
 */
#include "nemra/pbrwidgets/slider.h"

#include <cmath>
#include <limits>

#include "nemra/graphics/draw.h"
#include "nemra/graphics/saturate.h"
#include "nemra/gui/context.h"
#include "nemra/pbrwidgets/knob.h"

namespace nemra {

using vek::box2i;

// If the parameter is neither type, both casts yield null, and clicks and drags leave the value
// alone.
UISlider::UISlider(UIContext* context, Parameter* parameter) noexcept
    : UIBufferedElementPBR(context, flagPBR | flagAnimated), param(parameter)
{
    _floatParam = dynamic_cast<FloatParameter*>(parameter);
    _intParam = dynamic_cast<IntegerParameter*>(parameter);
    param->addListener(this);
    // Infinity and minus infinity make an empty crosspoint range.
    clearCrosspoints();
}

UISlider::~UISlider() noexcept { param->removeListener(this); }

void UISlider::clearCrosspoints() noexcept
{
    crosspointMin = std::numeric_limits<float>::infinity();
    crosspointMax = -std::numeric_limits<float>::infinity();
}

void UISlider::onParameterChanged(Parameter*) noexcept { setDirtyWhole(UILayer::guessFromFlags); }
void UISlider::onBeginParameterEdit(Parameter*) noexcept {}
void UISlider::onEndParameterEdit(Parameter*) noexcept {}
void UISlider::onMouseEnter() noexcept { setDirtyWhole(UILayer::guessFromFlags); }
void UISlider::onMouseExit() noexcept { setDirtyWhole(UILayer::guessFromFlags); }

void UISlider::onAnimate(double dt, double) noexcept
{
    // Approaches the target exponentially at a rate of 30 per second: dt = 1/60 gives e ≈ 0.61, so
    // starting from 0 the first frame reaches about 0.39.
    const double e = std::exp(-30.0 * dt);
    const double target = context != nullptr && context->dragged == this ? 1.0 : 0.0;
    const float n = static_cast<float>(dragAnimation * e + target * (1.0 - e));
    // Steps of 0.001 or less are dropped, so dragAnimation settles near the target rather than
    // exactly on it, and redraws stop.
    if (std::fabs(n - dragAnimation) > 0.001f)
    {
        dragAnimation = n;
        setDirtyWhole(UILayer::guessFromFlags);
    }
}

bool UISlider::onMouseClick(int, int, int, bool isDoubleClick, MouseState mstate) noexcept
{
    // A plain single click is consumed with no change. An alt-click or a double-click resets the
    // value to the default, bracketed by begin and end edit so the host sees one gesture.
    if (!mstate.altPressed && !isDoubleClick)
        return true;
    param->beginParamEdit();
    if (_floatParam != nullptr)
        _floatParam->setFromGUI(_floatParam->defaultValue());
    else if (_intParam != nullptr)
        _intParam->setFromGUI(_intParam->defaultValue());
    param->endParamEdit();
    return true;
}

void UISlider::onBeginDrag() noexcept
{
    param->beginParamEdit();
    setDirtyWhole(UILayer::guessFromFlags);
}

void UISlider::onStopDrag() noexcept
{
    param->endParamEdit();
    setDirtyWhole(UILayer::guessFromFlags);
    // Dropping the remainder and the crosspoints keeps one drag from carrying into the next.
    dragRemainder = 0.0f;
    clearCrosspoints();
}

void UISlider::onMouseDrag(int, int y, int, int dy, MouseState mstate) noexcept
{
    // For an integer parameter the stored normalized value snaps to a step; adding dragRemainder
    // restores the position the drag has actually reached.
    const double old = static_cast<double>(dragRemainder) + param->getNormalized();
    double next;
    if (mstate.altPressed)
        next = param->getNormalizedDefault();
    else
    {
        const float k = mstate.ctrlPressed || mstate.shiftPressed ? 0.1f : 1.0f;
        const float H = static_cast<float>(position.height());
        // Downward motion lowers the value, and one element height moves the full range: H = 200,
        // dy = 10, k = 1 and sensitivity 1 give next = old - 0.05. Ctrl or shift makes the drag
        // ten times finer.
        next = old - static_cast<double>(static_cast<float>(dy) / H * k * sensivity());
    }
    double c;
    // Nothing is set when applyDragCrosspoints returns false or when its result equals the
    // starting value.
    if (!applyDragCrosspoints(old, next, y, crosspointMin, crosspointMax, c))
        return;
    if (c == old)
        return;
    if (_floatParam != nullptr)
        _floatParam->setFromGUINormalized(c);
    else if (_intParam != nullptr)
    {
        _intParam->setFromGUINormalized(c);
        // The sub-step part is kept: if c = 0.34 and the parameter holds 0.3, the remainder is
        // 0.04 and the next move starts from 0.34.
        dragRemainder = static_cast<float>(c - _intParam->getNormalized());
    }
}

namespace {

template <class T>
void fillRows(const ImageRef<T>& view, int32_t x0, int32_t x1, int32_t y0, int32_t y1, T value) noexcept
{
    // Every row and column is kept inside the element.
    if (x0 < 0)
        x0 = 0;
    if (y0 < 0)
        y0 = 0;
    if (x1 > view.w)
        x1 = view.w;
    if (y1 > view.h)
        y1 = view.h;
    for (int32_t y = y0; y < y1; ++y)
    {
        T* row = view.scanline(y);
        for (int32_t x = x0; x < x1; ++x)
            row[x] = value;
    }
}

// Rounds halves up for non-negative input.
int32_t roundHalfUp(float v) noexcept { return truncToInt(v + 0.5f); }

} // namespace

void UISlider::onDrawBufferedPBR(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                                 ImageRef<L8> diffuseOpacity, ImageRef<L8> depthOpacity,
                                 ImageRef<L8> materialOpacity) noexcept
{
    const int32_t W = diffuse.w;
    const int32_t H = diffuse.h;
    const float fW = static_cast<float>(W);
    const float fH = static_cast<float>(H);
    const float a = dragAnimation;
    const double v = param->getNormalized();
    const bool dragged = context != nullptr && context->dragged == this;

    // Handle size: a dragged handle shrinks by 12 % in height and 6 % in width.
    const int32_t hh = roundHalfUp((1 - 0.12f * a) * (fH * handleHeight));
    // With H = 200 and handleHeight 0.25 the handle is 50 rows tall, or 44 when dragAnimation is
    // 1.
    const int32_t hw = roundHalfUp((1 - 0.06f * a) * (fW * handleWidth));

    // Track.
    const int32_t tw = roundHalfUp(fW * trackWidth);
    // The margin uses the undragged handle height, so the track keeps its length during a drag; W
    // = 40 and H = 200 give tw = 8, margin 21 and th = 158.
    int32_t margin = truncToInt(static_cast<float>(roundHalfUp(fH * handleHeight) - tw) * 0.5f + 0.5f);
    if (margin < 0)
        margin = 0;
    const int32_t tx = roundHalfUp(static_cast<float>(W - tw) * 0.5f);
    const int32_t th = H - 2 * margin;
    if (th > 0 && tw != 0)
    {
        // The track writes no material and leaves materialOpacity untouched, so the material below
        // shows through.
        fillRows(depth, tx, tx + tw, margin, margin + th, L16{trackDepth});
        fillRows(diffuseOpacity, tx, tx + tw, margin, margin + th, L8{255});
        fillRows(depthOpacity, tx, tx + tw, margin, margin + th, L8{255});
    }

    // Lit colour.
    RGBA lit = v < trailBase ? trailDiffuseNegative : trailDiffuseLit;
    if (dragged)
    {
        // While dragged, the alpha grows by half again, capped at 255: 130 becomes 195.
        const uint32_t boosted = (3u * lit.a) >> 1;
        lit.a = boosted >= 255 ? 255 : static_cast<uint8_t>(boosted);
    }

    // Travel: the lit section follows the handle's centre.
    const float G = static_cast<float>(H + 4 - hh);
    const float half = static_cast<float>(hh) * 0.5f;
    // Maps a position from 0 to 1 onto the rows the handle's centre travels, reaching two rows
    // further at each end: H = 200 and hh = 50 give G = 154, row 23 for 0 and row 177 for 1.
    auto row = [&](double p) { return truncToInt(static_cast<float>(p) * G + 0.5f + half - 2); };
    if (tw != 0)
    {
        const int32_t r0 = row(0), r1 = row(1);
        const int32_t lo = r0 < r1 ? r0 : r1, hi = r0 < r1 ? r1 : r0;
        if (lo < hi)
            fillRows(diffuse, tx, tx + tw, lo, hi, trailDiffuseUnlit);
        // Positions are flipped so that value 1 is at the top. The lit section runs from the trail
        // base to the value, so v = 0.5 with trailBase 0 covers rows 100 to 177.
        const int32_t b = row(1.0 - static_cast<double>(trailBase)), c = row(1.0 - v);
        const int32_t lo2 = b < c ? b : c, hi2 = b < c ? c : b;
        if (lo2 < hi2)
            fillRows(diffuse, tx, tx + tw, lo2, hi2, lit);
    }

    // Handle.
    const int32_t hx = roundHalfUp(static_cast<float>(W - hw) * 0.5f);
    // v = 1 puts the handle at row 0, and v = 0 puts it at H - hh.
    const int32_t hy = roundHalfUp(static_cast<float>(H - hh) * static_cast<float>(1.0 - v));
    if (hh > 0 && hw != 0)
    {
        RGBA colour = handleDiffuse;
        // Hovering adds 50 to the alpha, capped at 255, but not while dragged.
        if (mouseOver && !dragged)
            colour.a = colour.a + 50 >= 255 ? 255 : static_cast<uint8_t>(colour.a + 50);
        fillRows(diffuse, hx, hx + hw, hy, hy + hh, colour);

        const int32_t y0 = hy, y1 = hy + hh;
        // The quarter, half and three-quarter rows of the handle, used for the depth bands below.
        const int32_t q1 = (y1 + 3 * y0 + 2) / 4, mid = (y0 + y1) / 2, q3 = (y0 + 3 * y1 + 2) / 4;
        auto band = [&](int32_t from, int32_t to, uint16_t first, uint16_t second) {
            verticalSlope(depth, box2i{hx, from, hx + hw, to}, L16{first}, L16{second});
        };
        // Grip raises two ridges at the quarter rows with a shallower dip between them; convex
        // peaks at the middle, concave dips there, and flat is level. Any other value leaves the
        // handle's depth as the track left it.
        switch (handleStyle)
        {
        case SliderHandleStyle::grip:
            band(y0, q1, 15000, 65535);
            band(q1, mid, 65535, 51400);
            band(mid, q3, 51400, 65535);
            band(q3, y1, 65535, 15000);
            break;
        case SliderHandleStyle::convex:
            band(y0, mid, 20000, 50000);
            band(mid, y1, 50000, 20000);
            break;
        case SliderHandleStyle::concave:
            band(y0, mid, 50000, 20000);
            band(mid, y1, 20000, 50000);
            break;
        case SliderHandleStyle::flat:
            fillRows(depth, hx, hx + hw, y0, y1, L16{50000});
            break;
        default:
            break;
        }
        // The material and all three masks are opaque over the handle, so it covers the track.
        fillRows(material, hx, hx + hw, y0, y1, handleMaterial);
        fillRows(diffuseOpacity, hx, hx + hw, y0, y1, L8{255});
        fillRows(depthOpacity, hx, hx + hw, y0, y1, L8{255});
        fillRows(materialOpacity, hx, hx + hw, y0, y1, L8{255});
    }
}

} // namespace nemra
