/*
 * Draws a vertical column of round PBR buttons for an integer parameter and sets that parameter
 * from clicks. The constructor derives the item count from the parameter range and allocates one
 * animation value per item. onAnimate eases those values toward the chosen item. onDrawPBR paints
 * each item's row band, a raised disc, and a dot whose alpha follows its animation. Mouse moves,
 * mouse exits and parameter changes only mark the whole element dirty, so each draw reads mouseY
 * and the parameter value afresh.
 */
#include "orvale/gui/radiobutton.h"

#include <cmath>
#include <cstdlib>

#include "nemra/core/nogc.h"
#include "nemra/graphics/draw.h"
#include "nemra/graphics/saturate.h"
#include "nemra/pbrwidgets/discblend.h"

namespace orvale {

using namespace nemra;
using vek::box2i;

OrvaleRadioButtonSet::OrvaleRadioButtonSet(UIContext* context, IntegerParameter* parameter) noexcept
    : UIElement(context, flagPBR | flagAnimated), param(parameter)
{
    // Computed in 64 bits so max - min + 1 cannot overflow int: min 0 and max 3 give 4 items. A
    // count outside 1 to 2^20 - 1 falls back to a single item.
    const int64_t count = static_cast<int64_t>(param->maxValue()) - param->minValue() + 1;
    _count = count > 0 && count < (1 << 20) ? static_cast<int32_t>(count) : 1;
    param->addListener(this);
    // calloc starts every animation at 0, so no dot glows until onAnimate raises the chosen one.
    itemAnimations = static_cast<float*>(std::calloc(static_cast<size_t>(_count), sizeof(float)));
    if (itemAnimations == nullptr)
        onOutOfMemory();
}

OrvaleRadioButtonSet::~OrvaleRadioButtonSet() noexcept
{
    // Undoes the constructor's addListener, so the parameter no longer calls into this element
    // once it is gone.
    param->removeListener(this);
    std::free(itemAnimations);
}

// Integer division: a height of 100 with 3 items gives 33 rows each, and one row is left over at
// the bottom.
int OrvaleRadioButtonSet::getHeightByItem() const noexcept { return position.height() / _count; }

void OrvaleRadioButtonSet::onMouseMove(int, int y, int, int, MouseState) noexcept
{
    mouseY = y;
    setDirtyWhole(UILayer::guessFromFlags);
}

void OrvaleRadioButtonSet::onMouseExit() noexcept { setDirtyWhole(UILayer::guessFromFlags); }
void OrvaleRadioButtonSet::onParameterChanged(Parameter*) noexcept { setDirtyWhole(UILayer::guessFromFlags); }
void OrvaleRadioButtonSet::onBeginParameterEdit(Parameter*) noexcept {}
void OrvaleRadioButtonSet::onEndParameterEdit(Parameter*) noexcept {}

bool OrvaleRadioButtonSet::onMouseClick(int, int y, int, bool, MouseState) noexcept
{
    const int h = getHeightByItem();
    // Rejects a zero item height and the leftover rows below the last item. With height 100 and 3
    // items, y = 99 fails y < 3 * 33 and is not taken.
    if (h <= 0 || y < 0 || y >= _count * h)
        return false;
    // y = 70 with h = 33 gives 2.12, truncated to item 2, which sets min + 2.
    int item = truncToInt(static_cast<float>(y) / static_cast<float>(h));
    item = item < 0 ? 0 : (item > _count ? _count : item);
    // The begin and end calls bracket the change, so the host sees it as one edit gesture.
    param->beginParamEdit();
    param->setFromGUI(param->minValue() + item);
    param->endParamEdit();
    return true;
}

void OrvaleRadioButtonSet::onAnimate(double dt, double) noexcept
{
    // Frame-rate independent easing: each call keeps exp(-15 dt) of the old value. At dt = 1/60
    // about 78 % stays and 22 % moves toward the target.
    const double e = std::exp(-15.0 * dt);
    const int chosen = param->value() - param->minValue();
    bool changed = false;
    for (int i = 0; i < _count; ++i)
    {
        const double target = i == chosen ? 1.0 : 0.0;
        const float a = static_cast<float>(itemAnimations[i] * e + target * (1.0 - e));
        // Steps of 0.001 or less are neither stored nor redrawn, so a settled animation stops
        // asking for redraws.
        if (std::fabs(a - itemAnimations[i]) > 0.001f)
        {
            itemAnimations[i] = a;
            changed = true;
        }
    }
    if (changed)
        setDirtyWhole(UILayer::guessFromFlags);
}

void OrvaleRadioButtonSet::onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                                     BoxArray dirtyRects) noexcept
{
    const int h = getHeightByItem();
    if (h <= 0)
        return;
    // mouseY is -1 until the first move, which gives no hovered item.
    const int hover = mouseY >= 0 ? mouseY / h : -1;
    const int chosen = param->value() - param->minValue();
    const float R = buttonRadius;
    const int32_t W = position.width();
    for (const box2i& r : dirtyRects)
    {
        const ImageRef<RGBA> diffuse = crop(diffuseMap, r.x0, r.y0, r.x1, r.y1).toRef();
        const ImageRef<L16> depth = crop(depthMap, r.x0, r.y0, r.x1, r.y1).toRef();
        const ImageRef<RGBA> material = crop(materialMap, r.x0, r.y0, r.x1, r.y1).toRef();
        for (int i = 0; i < _count; ++i)
        {
            // Only a hovered, unchosen item gets a band alpha of 30. Every other row is written
            // back to 0, which also clears an old hover band.
            const uint8_t band = mouseOver && i == hover && i != chosen ? 30 : 0;
            // The item's rows in element coordinates, shifted into the cropped image and clipped
            // to it, so the pixel loops stay inside the crop.
            const box2i rows = box2i{0, h * i, W, h * i + h}.translated(-r.x0, -r.y0).intersection(box2i{0, 0, diffuse.w, diffuse.h});
            for (int32_t y = rows.y0; y < rows.y1; ++y)
                for (int32_t x = rows.x0; x < rows.x1; ++x)
                    diffuse(x, y).a = band;

            // The disc centre lies 0.85 of half the item height from the left edge and at the
            // middle of the row, both moved into crop coordinates.
            const float cx = 0.85f * static_cast<float>(h) / 2 - static_cast<float>(r.x0);
            const float cy = static_cast<float>(h * i) + static_cast<float>(h) / 2 - static_cast<float>(r.y0);
            aaSoftDisc<1.0f>(depth, cx, cy, 0.0f, R, L16{40000}, 0.5f);
            blendDisc(diffuse, cx, cy, R, R - 1, buttonDiffuse);
            const float dot = 0.7f * R;
            // The animation in 0..1 maps the dot alpha from 20 (unselected) to 245 (fully
            // selected).
            const uint8_t glow = static_cast<uint8_t>(truncToInt(itemAnimations[i] * 225 + 20));
            blendDisc(diffuse, cx, cy, dot, dot - 1, RGBA{selectedDiffuse.r, selectedDiffuse.g, selectedDiffuse.b, glow});
            blendDisc(material, cx, cy, R, R - 1, RGBA{0, 40, 40, 255});
        }
    }
}

} // namespace orvale
